#pragma once
// Tab 2 "Состояние": partitions, expanders and actuator groups of the
// connected expander, and the control commands.
#include <QWidget>

#include "model/system_config.h"

namespace norvane {

class CMainDialog;

class CControlPage : public QWidget {
  Q_OBJECT
 public:
  CControlPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent = nullptr);

 private:
  SystemConfig* system_;
  CMainDialog* mainWindow_;
};

}  // namespace norvane
