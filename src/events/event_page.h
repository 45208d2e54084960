#pragma once
// Tab 0 "События": the event log of the connected expander. The page owns the
// monitoring thread and its "Включить обмен данными" switch; the main window
// asks it to stop the exchange before a sibling tool takes the serial port.
#include <QWidget>

#include "model/system_config.h"

namespace norvane {

class CMainDialog;

class CEventPage : public QWidget {
  Q_OBJECT
 public:
  CEventPage(SystemConfig* system, CMainDialog* mainWindow, QWidget* parent = nullptr);

  // "Включить обмен данными" is on: the monitoring thread polls the expander.
  bool ExchangeOn() const { return exchangeOn_; }
  // Switches the exchange off (the thread leaves the port alone from then on).
  void StopExchange();

 private:
  SystemConfig* system_;
  CMainDialog* mainWindow_;
  bool exchangeOn_ = false;
};

}  // namespace norvane
