#pragma once
// The GSM modem's page "SMS / Частные пользователи" (CSystemGSMAddProps), the
// dialog of one user phone "Свойства номера телефона" (CGSMPhone), its
// control dialog "Управление с этого номера" (CGSMPhoneControl) and the help
// window of the SMS commands. The rules are in model/gsm_phone_rules.h.
//
// The page edits the user phone records and names in the sheet's working
// copy; the phone dialog works on its own copy of the eight records, which the
// page takes back when the dialog is accepted; the control dialog's values go
// into the phone dialog's copy. The sheet commits.
#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor_context.h"
#include "editor/field_binder.h"
#include "editor/property_sheet.h"
#include "editor/system_device_target.h"
#include "model/gsm_phone_rules.h"

class QAbstractButton;
class QComboBox;
class QMenu;

namespace Ui {
class GsmUsersPage;
class GsmPhoneDialog;
class GsmControlDialog;
}  // namespace Ui

namespace norvane {

// "Информация о формате SMS-команд управления": the read-only help text.
class CSmsCommandHelp : public QDialog {
  Q_OBJECT
 public:
  explicit CSmsCommandHelp(QWidget* parent = nullptr);
};

class CGSMPhoneControl : public QDialog {
  Q_OBJECT
 public:
  // `live` tells which expanders, relays and actuators exist.
  CGSMPhoneControl(const QString& number, const CallControl& control, const SystemConfig& live,
                   QWidget* parent = nullptr);
  ~CGSMPhoneControl() override;
  const CallControl& control() const { return c_; }

 private:
  void Load();
  void Changed();
  void FillRelays();

  std::unique_ptr<Ui::GsmControlDialog> ui_;
  const SystemConfig& live_;
  CallControl c_;
  std::array<QAbstractButton*, 16> toggles_{};
  std::array<QAbstractButton*, 5> permissions_{};
  std::vector<RelayChoice> relays_;
};

class CGSMPhone : public QDialog {
  Q_OBJECT
 public:
  // Phone u of the eight `records`; the names come from `copy` (the sheet's
  // working copy, modem in slot s), the partitions in use from `inUse`.
  CGSMPhone(int u, const PhoneRecords& records, const SystemConfig& copy, int s, std::uint16_t inUse,
            const SystemConfig& live, MessagePort& messages, QWidget* parent = nullptr);
  ~CGSMPhone() override;
  const PhoneRecords& records() const { return records_; }
  std::string number() const;
  std::string name() const;
  // "Настроить": the control dialog for this phone.
  void Configure();

  void accept() override;

 private:
  PhoneRecord Record() { return RecordOf(records_, u_); }
  void DrawPartitions();
  void DrawEvents();

  std::unique_ptr<Ui::GsmPhoneDialog> ui_;
  int u_;
  PhoneRecords records_;
  std::vector<int> columns_;
  const SystemConfig& live_;
  MessagePort& messages_;
  FieldBinder binder_;
};

class CSystemGSMAddProps : public SheetPage {
  Q_OBJECT
 public:
  CSystemGSMAddProps(EditorContext& context, const SystemDeviceTarget& target, QWidget* parent = nullptr);
  ~CSystemGSMAddProps() override;

  // The list's commands (the context menu and double click; tests call them too).
  void Add();
  void OpenPhone(int u);
  void DeletePhone(int u);
  void DeleteAllPhones();
  // The record of the selected row, or -1.
  int SelectedPhone() const;
  // The list's context menu for the current selection (the caller owns it);
  // each action's data is its PhoneCommand.
  enum class PhoneCommand : int { Add, DeleteAll, Delete, Properties };
  QMenu* CreatePhoneMenu();

  void firstShow() override;
  bool leave() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Draw();
  void FitColumns();
  void Menu(const QPoint& at);
  void LoadNumbers();
  void ChooseCentre(int entry);
  bool Ask(const std::string& text);

  EditorContext& context_;
  SystemDeviceTarget target_;
  std::unique_ptr<Ui::GsmUsersPage> ui_;
  FieldBinder binder_;
  std::uint16_t inUse_ = 0;
  std::vector<int> columns_;
};

}  // namespace norvane
