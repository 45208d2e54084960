#pragma once
// FieldBinder: the one place where a property page's controls meet the fields
// of the record (model/fields.h). A page binds each control to a field with
// one line; the binder
//   - loads every bound control from the working copy under a signal blocker,
//     and does so when the page is first shown (loadOnFirstShow), so pages
//     need no copy-in code;
//   - shows a stored value that no list entry holds as an extra entry "?" and
//     writes it back unchanged unless the user picks another entry (a write
//     is never -1 and never an unmasked value);
//   - writes through the field (masked, through its codec) as soon as the user
//     changes a control, so the working copy always holds the page's state;
//   - asks a guard before a write (a rule that refuses or a question); a
//     refused write puts the control back;
//   - re-runs the enable/visible predicates after every write and emits
//     modified(field).
//
// Where the bytes are: the binder asks a ScopeSource for the bytes of a scope
// (the working copy's expander, slot, partition...), so the same pages edit a
// slot of the record or the template of the add command. Fields of the whole
// record indexed by expander and item (re-arming, relay tables, bypass bits)
// are located with the binder's expander and the current item.
//
// Controls: QCheckBox / any checkable QAbstractButton (a one-bit field, or bit
// k of a wider field with bindBits), QComboBox (entries from the field's
// texts, or entries the page put in with their shown value as item data),
// QSpinBox and QAbstractSlider (the field's range).
//
// Used by the expander, device and system sheets; the device pages of the
// actuators, keypads and system devices bind the same way.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "model/fields.h"

class QAbstractButton;
class QAbstractSlider;
class QComboBox;
class QSpinBox;
class QWidget;

namespace norvane {

class FieldBinder : public QObject {
  Q_OBJECT
 public:
  using ScopeSource = std::function<std::span<std::uint8_t>(Scope)>;
  // A guard sees the field and the shown value about to be written; false
  // refuses the write (the control is loaded again).
  using Guard = std::function<bool(std::uint32_t shown)>;

  FieldBinder(ScopeSource source, int expander, QObject* parent = nullptr);

  // The item of fields indexed by item (the partition a page shows, ...).
  void setItem(std::function<int()> item) { item_ = std::move(item); }

  void bind(QAbstractButton* box, const Field& field, Guard guard = {});
  void bind(QComboBox* list, const Field& field, Guard guard = {});
  void bind(QSpinBox* spin, const Field& field, Guard guard = {});
  // A slider's positions are the field's shown values (its range).
  void bind(QAbstractSlider* slider, const Field& field, Guard guard = {});
  // Box k is bit k of the field (a null box: a bit no control shows).
  void bindBits(std::vector<QAbstractButton*> boxes, const Field& field, Guard guard = {});

  void enableWhen(QWidget* widget, std::function<bool()> predicate);
  void showWhen(QWidget* widget, std::function<bool()> predicate);

  // Loads every control from the record, then runs the predicates.
  void load();
  // Runs the predicates only.
  void refresh();
  // Loads when `page` is shown the first time (and not before).
  void loadOnFirstShow(QWidget* page);

  // The field's shown value in the record, and a write as a control would make it.
  std::uint32_t value(const Field& field) const;
  void write(const Field& field, std::uint32_t shown);

 Q_SIGNALS:
  void modified(const Field* field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Binding {
    QPointer<QWidget> widget;
    const Field* field;
    int bit;  // -1: the whole field
    Guard guard;
  };
  struct Predicate {
    QPointer<QWidget> widget;
    std::function<bool()> test;
    bool visible;
  };
  std::span<std::uint8_t> Bytes(const Field& field) const;
  Field Where(const Field& field) const;
  void LoadOne(const Binding& b);
  void UserChanged(std::size_t index);

  ScopeSource source_;
  int expander_;
  std::function<int()> item_;
  std::vector<Binding> bindings_;
  std::vector<Predicate> predicates_;
  QPointer<QWidget> firstShow_;
};

// The combo entry the user chose as a shown value: its item data when the
// page set one, else its index; -1 when nothing is chosen.
int ComboValue(const QComboBox* list);

}  // namespace norvane
