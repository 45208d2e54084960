#pragma once
// Tab 3 "Качество связи": signal levels, traffic and fire-detector readings
// of the radio links. The main window asks it to refresh its lists after a
// system was opened.
#include <QWidget>

#include "model/system_config.h"

namespace norvane {

class CMainDialog;

class CNetPage : public QWidget {
  Q_OBJECT
 public:
  CNetPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent = nullptr);

  // Rebuilds the lists of expanders and devices from the record.
  void RefreshLists();

 private:
  SystemConfig* system_;
  CMainDialog* mainWindow_;
};

}  // namespace norvane
