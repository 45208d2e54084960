#pragma once
// Tab 1 "Конфигурирование": the network tree, the device list and their
// commands. The main window asks it to rebuild its views after every file
// command, and to open the system properties for a new system.
#include <QWidget>

#include "model/system_config.h"

namespace norvane {

class CMainDialog;

class CConfig : public QWidget {
  Q_OBJECT
 public:
  CConfig(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent = nullptr);

  // Rebuilds the network tree and the device list from the record.
  void RebuildTree();
  // Opens the system properties sheet (after "Новая система").
  void ShowSystemProperties();

 private:
  SystemConfig* system_;
  CMainDialog* mainWindow_;
};

}  // namespace norvane
