#include "editor/config_page.h"

#include "shell/page_placeholder.h"

namespace norvane {

CConfig::CConfig(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent)
    : QWidget(parent), system_(system), mainWindow_(mainWindow) {
  setObjectName("CConfig");
  FillPlaceholderPage(this, QStringLiteral("Конфигурирование"),
                      QStringLiteral("Дерево радиосети и список устройств появятся здесь."));
}

void CConfig::RebuildTree() {}

void CConfig::ShowSystemProperties() {}

}  // namespace norvane
