#include "state/control_page.h"

#include "shell/page_placeholder.h"

namespace norvane {

CControlPage::CControlPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent)
    : QWidget(parent), system_(system), mainWindow_(mainWindow) {
  setObjectName("CControlPage");
  FillPlaceholderPage(this, QStringLiteral("Состояние"),
                      QStringLiteral("Состояние разделов, расширителей и групп исполнительных устройств "
                                     "появится здесь."));
}

}  // namespace norvane
