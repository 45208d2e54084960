#pragma once
// The main window's status bar: which COM name the program talks through and
// the device it opens ("COM1 → /dev/ttyUSB0"), whether that device is there,
// and the exchange with the connected expander as the monitoring thread sees it.
#include <QString>
#include <QTimer>
#include <QWidget>
#include <string>

class QLabel;

namespace norvane {

// The exchange as the event page's monitoring thread reports it.
enum class ExchangeState { kOff, kConnecting, kConnected, kNoAnswer };

class CStatusPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CStatusPanel(QWidget* parent = nullptr);

  // The COM name and the device it leads to; the device is looked at anew.
  void SetPort(const std::string& comName, const std::string& device);
  // The port's field may be left out where another field names the device (the demo's mark).
  void SetPortShown(bool shown);
  // Looks again whether the device is there (it is also looked at every few seconds).
  void RefreshDevice();

  QString PortText() const;
  QString DeviceText() const;
  QString ExchangeText() const;

 public Q_SLOTS:
  // `expander`: the number of the connected expander (kConnected only).
  void SetExchange(norvane::ExchangeState state, int expander = -1);

 private:
  QLabel* port_;
  QLabel* device_;
  QLabel* exchange_;
  std::string devicePath_;
  QTimer deviceTimer_;
};

}  // namespace norvane
