#pragma once
// The sheet "Настройки программы": page "Общие" with the program settings and,
// on this platform, page "Порты" with the serial device each COM name opens.
// The sheet edits copies; Apply() hands the fields back after OK, and the
// main window then writes the settings and the mapping files.
#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "shell/port_map.h"
#include "storage/settings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTabWidget;

namespace norvane {

// What the ports page offers: the serial devices found, the stable names of
// USB adapters, a line on how to get access to them, and a note (the demo).
struct PortChoices {
  std::vector<std::string> devices;
  std::vector<StableSerialName> stableNames;
  std::string accessAdvice;
  QString note;
  // The machine's own view: found devices, by-id names and the group advice.
  static PortChoices System(const QString& note = {});
};

class CSettingsSheet : public QDialog {
  Q_OBJECT
 public:
  CSettingsSheet(QWidget* parent, MessagePort& messages, const ProgramSettings& settings,
                 const PortDeviceMap& ports, const PortChoices& choices);
  // `devices`: the serial devices the machine has, offered in every port's list.
  // `portNote`: a line shown on the ports page (the demo mapping), may be empty.
  // `messages` shows the refusal of a device name that cannot be used.
  CSettingsSheet(QWidget* parent, MessagePort& messages, const ProgramSettings& settings,
                 const PortDeviceMap& ports, const std::vector<std::string>& devices,
                 const QString& portNote = {});

  // Takes the fields over into the block and the mapping (after OK).
  void Apply(ProgramSettings& settings, PortDeviceMap& ports) const;

  QTabWidget* tabs() const { return tabs_; }

 public Q_SLOTS:
  void accept() override;

 private:
  QWidget* BuildGeneralPage(const ProgramSettings& settings);
  QWidget* BuildPortsPage(const PortDeviceMap& ports, const PortChoices& choices);
  void UpdateRssiControls();
  void UpdatePortState(int comNumber);

  MessagePort& messages_;
  QTabWidget* tabs_;
  QComboBox* port_;
  QCheckBox* rtsCts_;
  QCheckBox* syncClock_;
  QCheckBox* writeProtocol_;
  QCheckBox* rssiLog_;
  QCheckBox* rssiPerSystem_;
  QSpinBox* rssiPeriod_;
  QCheckBox* openLast_;
  QCheckBox* showEmptyPartitions_;
  QCheckBox* playSounds_;
  QCheckBox* linkAllRelays_;
  QCheckBox* firstGlobal_;
  QGroupBox* restoreGroup_;
  QCheckBox* restoreOnAlarm_;
  QCheckBox* restoreOnFault_;
  std::array<QComboBox*, kComPortCount> devices_{};
  std::array<QLabel*, kComPortCount> portStates_{};
};

}  // namespace norvane
