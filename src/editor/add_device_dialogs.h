#pragma once
// The add dialogs of the configuration page. "Добавить устройство"
// (CAddDevice) picks one entry of a list: the coordinator's model, a new
// expander's model or the kind of a new system device. "Добавить дочернее
// устройство" (CAddDeviceNew) picks the type, variant and quantity of new
// child devices from four lists. Both only return a choice; the commands
// check capacities and place the devices through the core.
#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <span>
#include <vector>

#include "model/catalogue.h"
#include "model/editing.h"
#include "model/ports.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace norvane {

struct ChoiceEntry {
  QString text;
  int code = 0;
  int icon = 0;  // icon role
};

class CAddDevice : public QDialog {
  Q_OBJECT
 public:
  CAddDevice(QWidget* parent, std::vector<ChoiceEntry> entries);

  // The code of the chosen entry once the dialog ended with "Добавить"
  // (entry 0 when nothing was selected); -1 before and after "Отмена".
  int result() const { return result_; }
  QListWidget* list() const { return list_; }

  // The entries of the three model choices and of the system-device kinds.
  static std::vector<ChoiceEntry> CoordinatorModels();
  static std::vector<ChoiceEntry> ExpanderModels();
  static std::vector<ChoiceEntry> SystemDeviceKinds();

 public Q_SLOTS:
  void accept() override;

 private:
  std::vector<ChoiceEntry> entries_;
  QListWidget* list_;
  int result_ = -1;
};

class CAddDeviceNew : public QDialog {
  Q_OBJECT
 public:
  // The lists and quantity limits offered for an expander (ChildDeviceChoices).
  CAddDeviceNew(QWidget* parent, MessagePort& messages, const ChildDeviceChooser& chooser);

  const ChildDeviceChoice& choice() const { return choice_; }
  QListWidget* list(AddDeviceGroup group) const { return lists_[static_cast<int>(group)]; }
  QSpinBox* quantity() const { return quantity_; }

 public Q_SLOTS:
  // "Добавить": the selected entry (if any) and a checked quantity.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void KeepOnlySelectionIn(QListWidget* keep);

  MessagePort& messages_;
  ChildDeviceChooser chooser_;
  std::array<QListWidget*, kAddDeviceGroupCount> lists_{};
  QSpinBox* quantity_;
  ChildDeviceChoice choice_;
};

// "Пользовательские комментарии": one line of text. OK hands the text to
// `store` (the core's SetComment); a refusal is shown and the dialog stays open.
class CCustomComments : public QDialog {
  Q_OBJECT
 public:
  using Store = std::function<EditOutcome(const std::string& utf8)>;
  CCustomComments(QWidget* parent, MessagePort& messages, const QString& text, Store store);
  QString text() const;
  QLineEdit* edit() const { return edit_; }

 public Q_SLOTS:
  void accept() override;

 private:
  MessagePort& messages_;
  Store store_;
  QLineEdit* edit_;
};

}  // namespace norvane
