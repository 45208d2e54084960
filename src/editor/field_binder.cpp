/*
 * Keeps a property page's controls and the working copy's bytes in step, each control tied to one
 * field. The bind calls record a Binding per control and connect its user signal to UserChanged,
 * which builds the new shown value, asks the guard, writes through the field, then reloads the
 * other controls of that field. load and LoadOne copy the bytes into the controls under a signal
 * blocker, so loading never writes back. refresh re-runs the enable and visible predicates after
 * every load and write. loadOnFirstShow defers the first load until the page's first Show event.
 */
#include "editor/field_binder.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>

namespace norvane {
namespace {
// Marks the extra entry of a value no list entry holds.
constexpr const char* kUnlistedEntry = "norvaneUnlisted";
}  // namespace

// Example: entries carrying item data 5 and 7 with the second chosen give 7; entries without data
// give the index, here 1.
int ComboValue(const QComboBox* list) {
  const int i = list->currentIndex();
  if (i < 0) return -1;
  const QVariant data = list->itemData(i);
  return data.isValid() ? data.toInt() : i;
}

FieldBinder::FieldBinder(ScopeSource source, int expander, QObject* parent)
    : QObject(parent), source_(std::move(source)), expander_(expander), item_([] { return 0; }) {}

// System-scope fields are located with the binder's expander and item_(), which gives 0 until
// setItem replaces it; fields of other scopes are used as they are.
Field FieldBinder::Where(const Field& field) const {
  return field.scope == Scope::System ? Located(field, expander_, item_()) : field;
}

std::span<std::uint8_t> FieldBinder::Bytes(const Field& field) const { return source_(field.scope); }

std::uint32_t FieldBinder::value(const Field& field) const { return ReadShown(Bytes(field), Where(field)); }

// The predicates run before modified is emitted, so a slot connected to modified already sees
// updated enabled and visible states.
void FieldBinder::write(const Field& field, std::uint32_t shown) {
  WriteShown(Bytes(field), Where(field), shown);
  refresh();
  Q_EMIT modified(&field);
}

void FieldBinder::bind(QAbstractButton* box, const Field& field, Guard guard) {
  box->setObjectName(QString::fromUtf8(field.id.data(), static_cast<int>(field.id.size())));
  bindings_.push_back({box, &field, -1, std::move(guard)});
  const std::size_t index = bindings_.size() - 1;
  connect(box, &QAbstractButton::clicked, this, [this, index] { UserChanged(index); });
}

// The guard is copied into each bit's binding rather than moved, because every box shares it. Each
// box is named "<id>/k".
void FieldBinder::bindBits(std::vector<QAbstractButton*> boxes, const Field& field, Guard guard) {
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    if (boxes[k] == nullptr) continue;  // a bit no control shows
    boxes[k]->setObjectName(QString::fromUtf8(field.id.data(), static_cast<int>(field.id.size())) +
                            QStringLiteral("/%1").arg(k));
    bindings_.push_back({boxes[k], &field, static_cast<int>(k), guard});
    const std::size_t index = bindings_.size() - 1;
    connect(boxes[k], &QAbstractButton::clicked, this, [this, index] { UserChanged(index); });
  }
}

// Entries come from the field's texts only when the list is empty, so entries a page added with
// their own item data are kept.
void FieldBinder::bind(QComboBox* list, const Field& field, Guard guard) {
  list->setObjectName(QString::fromUtf8(field.id.data(), static_cast<int>(field.id.size())));
  if (list->count() == 0) {
    for (std::string_view t : field.texts)
      list->addItem(QString::fromUtf8(t.data(), static_cast<int>(t.size())));
  }
  bindings_.push_back({list, &field, -1, std::move(guard)});
  const std::size_t index = bindings_.size() - 1;
  connect(list, &QComboBox::activated, this, [this, index] { UserChanged(index); });
}

void FieldBinder::bind(QSpinBox* spin, const Field& field, Guard guard) {
  spin->setObjectName(QString::fromUtf8(field.id.data(), static_cast<int>(field.id.size())));
  spin->setRange(field.min, field.Max());
  bindings_.push_back({spin, &field, -1, std::move(guard)});
  const std::size_t index = bindings_.size() - 1;
  connect(spin, &QSpinBox::valueChanged, this, [this, index] { UserChanged(index); });
}

void FieldBinder::bind(QAbstractSlider* slider, const Field& field, Guard guard) {
  slider->setObjectName(QString::fromUtf8(field.id.data(), static_cast<int>(field.id.size())));
  slider->setRange(field.min, field.Max());
  bindings_.push_back({slider, &field, -1, std::move(guard)});
  const std::size_t index = bindings_.size() - 1;
  connect(slider, &QAbstractSlider::valueChanged, this, [this, index] { UserChanged(index); });
}

void FieldBinder::enableWhen(QWidget* widget, std::function<bool()> predicate) {
  predicates_.push_back({widget, std::move(predicate), false});
}

void FieldBinder::showWhen(QWidget* widget, std::function<bool()> predicate) {
  predicates_.push_back({widget, std::move(predicate), true});
}

// The blocker keeps the setChecked and setValue calls below from firing valueChanged or clicked,
// which would run UserChanged and write the value back.
void FieldBinder::LoadOne(const Binding& b) {
  if (!b.widget) return;
  const QSignalBlocker blocker(b.widget);
  const std::uint32_t shown = value(*b.field);
  if (auto* box = qobject_cast<QAbstractButton*>(b.widget)) {
    // With a bit, the box shows that bit alone: shown 0b0101 checks the boxes of bits 0 and 2.
    box->setChecked(b.bit < 0 ? shown != 0 : ((shown >> b.bit) & 1u) != 0);
  } else if (auto* list = qobject_cast<QComboBox*>(b.widget)) {
    // The entry that holds the value: item data, else the index.
    int found = -1;
    for (int i = 0; i < list->count(); ++i) {
      // Entries flagged with UserRole+1 are the "?" entry from an earlier load. They are skipped
      // in the search and removed below, so at most one exists at a time.
      if (list->itemData(i, Qt::UserRole + 1).toBool()) continue;
      const QVariant data = list->itemData(i);
      if ((data.isValid() ? data.toUInt() : static_cast<std::uint32_t>(i)) == shown) {
        found = i;
        break;
      }
    }
    // A stored value no entry holds: one extra entry "?" carrying it.
    for (int i = list->count() - 1; i >= 0; --i)
      if (list->itemData(i, Qt::UserRole + 1).toBool()) list->removeItem(i);
    if (found < 0) {
      // The "?" entry carries the stored value as its item data, so ComboValue writes that same
      // value back unless another entry is picked.
      list->addItem(QStringLiteral("?"), shown);
      found = list->count() - 1;
      list->setItemData(found, true, Qt::UserRole + 1);
      list->setProperty(kUnlistedEntry, true);
    }
    list->setCurrentIndex(found);
  } else if (auto* spin = qobject_cast<QSpinBox*>(b.widget)) {
    spin->setValue(static_cast<int>(shown));
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(b.widget)) {
    slider->setValue(static_cast<int>(shown));
  }
}

void FieldBinder::load() {
  for (const Binding& b : bindings_) LoadOne(b);
  refresh();
}

void FieldBinder::refresh() {
  for (const Predicate& p : predicates_) {
    if (!p.widget) continue;
    const bool on = p.test();
    if (p.visible) {
      p.widget->setVisible(on);
    } else {
      p.widget->setEnabled(on);
    }
  }
}

void FieldBinder::UserChanged(std::size_t index) {
  // This is a copy, so the guard and the write below still work on this binding even if bindings_
  // grows and reallocates meanwhile.
  const Binding b = bindings_[index];
  if (!b.widget) return;
  // The current value is read first because a bit box only changes its own bit. Example: shown
  // 0b0101 with bit 1 checked gives 0b0111.
  std::uint32_t shown = value(*b.field);
  if (auto* box = qobject_cast<QAbstractButton*>(b.widget)) {
    if (b.bit < 0) {
      shown = box->isChecked() ? 1u : 0u;
    } else {
      shown = box->isChecked() ? (shown | (1u << b.bit)) : (shown & ~(1u << b.bit));
    }
  } else if (auto* list = qobject_cast<QComboBox*>(b.widget)) {
    const int v = ComboValue(list);
    if (v < 0) return;  // nothing chosen: nothing written
    shown = static_cast<std::uint32_t>(v);
  } else if (auto* spin = qobject_cast<QSpinBox*>(b.widget)) {
    shown = static_cast<std::uint32_t>(spin->value());
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(b.widget)) {
    shown = static_cast<std::uint32_t>(slider->value());
  }
  // A refused value reloads only this control from the unchanged bytes, which undoes the user's
  // change on screen.
  if (b.guard && !b.guard(shown)) {
    LoadOne(b);
    refresh();
    return;
  }
  write(*b.field, shown);
  // Other controls of the same field (bits, or a second view) follow.
  for (std::size_t i = 0; i < bindings_.size(); ++i)
    if (i != index && bindings_[i].field == b.field) LoadOne(bindings_[i]);
}

void FieldBinder::loadOnFirstShow(QWidget* page) {
  firstShow_ = page;
  page->installEventFilter(this);
}

// The filter removes itself before loading, so load runs once. The event still goes on to the base
// class, so the page is shown as usual.
bool FieldBinder::eventFilter(QObject* watched, QEvent* event) {
  if (watched == firstShow_ && event->type() == QEvent::Show) {
    firstShow_->removeEventFilter(this);
    firstShow_ = nullptr;
    load();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace norvane
