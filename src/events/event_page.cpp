#include "events/event_page.h"

#include "shell/page_placeholder.h"

namespace norvane {

CEventPage::CEventPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent)
    : QWidget(parent), system_(system), mainWindow_(mainWindow) {
  setObjectName("CEventPage");
  FillPlaceholderPage(this, QStringLiteral("События"),
                      QStringLiteral("Журнал событий подключённого расширителя появится здесь."));
}

void CEventPage::StopExchange() { exchangeOn_ = false; }

}  // namespace norvane
