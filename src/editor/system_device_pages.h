#pragma once
// The pages of the system-device sheet: the auto-dialer ПЛЕС-АВ и.1
// (CSystemDialProps with its dialog CSystemAdditionalDialProps), the RF
// transmitter Селвак (CSelvakProps with CSystemAdditionalSelvakProps1), the
// GSM modem's first page "Общие / ПЦН" (CSystemGSMProps) and the Ethernet
// unit КВЕР-10 (CSystemKver10Props).
//
// The pages bind to the device's blocks in the sheet's working copy. Texts the
// binder does not cover (numbers typed into a field, phone numbers, IP
// addresses, the SIM PIN) are checked and written when the page is left or
// the sheet is closed with OK; a refusal keeps the page open. The
// "Дополнительно" dialogs edit a copy of the block and write it back only on
// "Принять".
#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/editor_context.h"
#include "editor/field_binder.h"
#include "editor/property_sheet.h"
#include "editor/system_device_target.h"

class QLineEdit;
class QAbstractButton;

namespace Ui {
class SysDevDialPage;
class SysDevDialAdditional;
class SysDevSelvakPage;
class SysDevSelvakAdditional;
class SysDevGsmPage;
class SysDevKverPage;
}  // namespace Ui

namespace norvane {

// What a page types into line edits: numbers with a range, phone numbers and
// addresses (runs of bytes) and the SIM PIN. Each entry remembers the text it
// was loaded with; numbers are checked on every leave, the other texts only
// once the user changed them (a stored number the hint does not describe stays
// as it is until it is edited).
class TypedEntries {
 public:
  void addNumber(QLineEdit* edit, const Field& field);
  void addRun(QLineEdit* edit, const RunField& field,
              int phoneKind);  // phoneKind: PhoneKind, or -1 for addresses
  void addPin(QLineEdit* edit, const Field& field);
  // Loads every entry from the bytes.
  void load(std::span<const std::uint8_t> bytes);
  // Checks and writes every entry; the first refusal is shown, the focus goes
  // to its field and false is returned (nothing more is written).
  bool apply(std::span<std::uint8_t> bytes, MessagePort& messages);

 private:
  enum class Kind { Number, Run, Pin };
  struct Entry {
    QLineEdit* edit = nullptr;
    Kind kind = Kind::Number;
    const Field* field = nullptr;
    const RunField* run = nullptr;
    int phoneKind = -1;
    QString loaded{};
  };
  std::vector<Entry> entries_;
};

// Radio buttons that choose the shown value of a field: button k is value k.
class RadioChoice {
 public:
  RadioChoice(FieldBinder& binder, std::vector<QAbstractButton*> buttons, const Field& field);
  void load();

 private:
  FieldBinder& binder_;
  std::vector<QAbstractButton*> buttons_;
  const Field& field_;
};

// The base of the pages: binder on the device's blocks, typed entries, and
// what OK writes whatever the user did.
class SystemDevicePage : public SheetPage {
  Q_OBJECT
 public:
  SystemDevicePage(EditorContext& context, const SystemDeviceTarget& target, const char* className);
  FieldBinder& binder() { return binder_; }
  bool leave() override;

 protected:
  // Loads the bound controls and the typed entries (the subclasses call it at
  // the end of their constructors, so OK on a page never shown writes what
  // the page was loaded with).
  void Load();
  std::span<std::uint8_t> Blocks() const { return target_.Bytes(Scope::SystemDevice); }
  EditorContext& context_;
  SystemDeviceTarget target_;
  FieldBinder binder_;
  TypedEntries entries_;
};

class CSystemDialProps : public SystemDevicePage {
  Q_OBJECT
 public:
  CSystemDialProps(EditorContext& context, const SystemDeviceTarget& target);
  ~CSystemDialProps() override;
  // "Дополнительно".
  void Additional();

 private:
  void ProtocolChanged();
  std::unique_ptr<Ui::SysDevDialPage> ui_;
  std::unique_ptr<RadioChoice> information_;
};

// A "Дополнительно" dialog: edits a copy of the device's 64-byte block through
// its own binder; "Принять" finishes the copy as the kind asks and writes back
// what the dialog owns (WriteBack), "Отмена" drops the copy.
class AdditionalDialog : public QDialog {
 public:
  AdditionalDialog(std::span<std::uint8_t> block, int kind, QWidget* parent);
  void accept() override;

 protected:
  // Copies the dialog's bytes into the page's block (all 64 by default).
  virtual void WriteBack();
  std::span<std::uint8_t> block_;
  int kind_;
  std::array<std::uint8_t, 64> copy_{};
  FieldBinder binder_;
};

class CSystemAdditionalDialProps : public AdditionalDialog {
  Q_OBJECT
 public:
  CSystemAdditionalDialProps(std::span<std::uint8_t> block, QWidget* parent);
  ~CSystemAdditionalDialProps() override;

 private:
  std::unique_ptr<Ui::SysDevDialAdditional> ui_;
  std::unique_ptr<RadioChoice> dialing_, ratio_;
};

class CSelvakProps : public SystemDevicePage {
  Q_OBJECT
 public:
  CSelvakProps(EditorContext& context, const SystemDeviceTarget& target);
  ~CSelvakProps() override;
  void Additional();

 private:
  std::unique_ptr<Ui::SysDevSelvakPage> ui_;
};

class CSystemAdditionalSelvakProps1 : public AdditionalDialog {
  Q_OBJECT
 public:
  CSystemAdditionalSelvakProps1(std::span<std::uint8_t> block, QWidget* parent);
  ~CSystemAdditionalSelvakProps1() override;

 private:
  void WriteBack() override;
  std::unique_ptr<Ui::SysDevSelvakAdditional> ui_;
  std::unique_ptr<RadioChoice> relay_, arming_;
};

class CSystemGSMProps : public SystemDevicePage {
  Q_OBJECT
 public:
  CSystemGSMProps(EditorContext& context, const SystemDeviceTarget& target);
  ~CSystemGSMProps() override;

 private:
  std::unique_ptr<Ui::SysDevGsmPage> ui_;
};

class CSystemKver10Props : public SystemDevicePage {
  Q_OBJECT
 public:
  CSystemKver10Props(EditorContext& context, const SystemDeviceTarget& target);
  ~CSystemKver10Props() override;

 private:
  std::unique_ptr<Ui::SysDevKverPage> ui_;
};

}  // namespace norvane
