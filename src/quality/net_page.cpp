#include "quality/net_page.h"

#include "shell/page_placeholder.h"

namespace norvane {

CNetPage::CNetPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent)
    : QWidget(parent), system_(system), mainWindow_(mainWindow) {
  setObjectName("CNetPage");
  FillPlaceholderPage(this, QStringLiteral("Качество связи"),
                      QStringLiteral("Уровни сигналов и качество радиосвязи появятся здесь."));
}

void CNetPage::RefreshLists() {}

}  // namespace norvane
