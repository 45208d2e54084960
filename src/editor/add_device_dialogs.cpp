/*
 * Builds the modal choosers for adding devices and the one-line comment editor. Each dialog stores
 * its result only when it is accepted, and leaves checking and placing to the caller. CAddDevice
 * lists ChoiceEntry rows built by its static helpers from the catalogue tables; its accept turns
 * the selected row into that entry's code. CAddDeviceNew lays the four lists of a
 * ChildDeviceChooser out in a two-by-two grid, keeps at most one selection across them and checks
 * the quantity before closing. CCustomComments passes the edited line to its store callback and
 * closes only on a done outcome.
 */
#include "editor/add_device_dialogs.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/editor_icons.h"
#include "model/device_list.h"
#include "model/network_tree.h"
#include "model/text_codec.h"

namespace norvane {

namespace {

// Uses the view's explicit length, so the text needs no terminating null.
QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The arrows of "Количество" stop at 32 while typing goes up to what the
// dialog checks on "Добавить".
class QuantitySpin : public QSpinBox {
 public:
  // spinMax bounds only the arrows and stepping. The typed range comes from setRange, which the
  // caller sets separately.
  QuantitySpin(QWidget* parent, int spinMax) : QSpinBox(parent), spinMax_(spinMax) {}
  // Stepping clamps into [minimum, spinMax_]. With spinMax_ 32 and a typed 50, one step up gives
  // clamp(51, min, 32) = 32, so an arrow brings an over-limit value back down.
  void stepBy(int steps) override { setValue(std::clamp(value() + steps, minimum(), spinMax_)); }

 protected:
  // Each arrow is enabled against spinMax_ rather than maximum(), so the up arrow greys out at
  // spinMax_ while typing can still reach the range maximum.
  StepEnabled stepEnabled() const override {
    StepEnabled enabled = StepNone;
    if (value() > minimum()) enabled |= StepDownEnabled;
    if (value() < spinMax_) enabled |= StepUpEnabled;
    return enabled;
  }

 private:
  int spinMax_;
};

// Adds a right-aligned row with "Добавить" and "Отмена" to the dialog's layout. "Добавить" is the
// default button, so Enter also runs accept, which each dialog overrides to collect its choice.
void AddButtons(QDialog* dialog, QBoxLayout* layout) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* add = new QPushButton(QStringLiteral("Добавить"), dialog);
  add->setObjectName("addButton");
  add->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
  cancel->setObjectName("cancelButton");
  buttons->addWidget(add);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Connecting to the virtual accept through a member pointer calls the subclass override.
  QObject::connect(add, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

// --- CAddDevice ---------------------------------------------------------------------

CAddDevice::CAddDevice(QWidget* parent, std::vector<ChoiceEntry> entries)
    : QDialog(parent), entries_(std::move(entries)) {
  setObjectName("CAddDevice");
  setWindowTitle(QStringLiteral("Добавить устройство"));
  list_ = new QListWidget(this);
  list_->setObjectName("choiceList");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setIconSize(QSize(16, 16));
  // Rows are created in the order of entries_, so a row index is also an index into entries_;
  // accept relies on that.
  for (const ChoiceEntry& entry : entries_) new QListWidgetItem(EditorIcon(entry.icon), entry.text, list_);
  // The selection mark stands on the first entry, which is not selected.
  if (list_->count() > 0) list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  // Qt selects the clicked row on press, so a double click accepts with that row already selected.
  connect(list_, &QListWidget::itemDoubleClicked, this, &CAddDevice::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  AddButtons(this, layout);
  resize(300, 220);
}

// An empty list ends as rejected and leaves result_ at -1. Otherwise, with no selection, row 0 is
// taken; Enter right after opening returns the first entry's code.
void CAddDevice::accept() {
  if (entries_.empty()) return QDialog::reject();
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  const int row = selected.isEmpty() ? 0 : list_->row(selected.front());
  result_ = entries_[static_cast<std::size_t>(row)].code;
  QDialog::accept();
}

// Each catalogue choice keeps its order and code, and all coordinator models share one icon.
std::vector<ChoiceEntry> CAddDevice::CoordinatorModels() {
  std::vector<ChoiceEntry> entries;
  for (const CatalogueChoice& c : kCoordinatorModelChoices)
    entries.push_back({Utf8(c.text), c.code, kIconCoordinator});
  return entries;
}

// Only kModelGart gets kIconGart; every other expander model gets kIconLodm.
std::vector<ChoiceEntry> CAddDevice::ExpanderModels() {
  std::vector<ChoiceEntry> entries;
  for (const CatalogueChoice& c : kExpanderModelChoices)
    entries.push_back({Utf8(c.text), c.code, c.code == kModelGart ? kIconGart : kIconLodm});
  return entries;
}

// The icon of each kind comes from SystemDeviceIcon applied to its code.
std::vector<ChoiceEntry> CAddDevice::SystemDeviceKinds() {
  std::vector<ChoiceEntry> entries;
  for (const CatalogueChoice& c : kSystemDeviceChoices)
    entries.push_back({Utf8(c.text), c.code, SystemDeviceIcon(c.code)});
  return entries;
}

// --- CAddDeviceNew ------------------------------------------------------------------

CAddDeviceNew::CAddDeviceNew(QWidget* parent, MessagePort& messages, const ChildDeviceChooser& chooser)
    : QDialog(parent), messages_(messages), chooser_(chooser) {
  setObjectName("CAddDeviceNew");
  setWindowTitle(QStringLiteral("Добавить дочернее устройство"));
  // Object names by group index, listed in group order.
  static constexpr const char* kNames[kAddDeviceGroupCount] = {"securityList", "fireList", "controlList",
                                                               "actuatorList"};
  auto* grid = new QGridLayout;
  for (int g = 0; g < kAddDeviceGroupCount; ++g) {
    // chooser_ is the dialog's own copy, held by value, so its lists and entries stay valid even
    // when the caller passed a temporary.
    const AddDeviceList& group = chooser_.lists[static_cast<std::size_t>(g)];
    auto* list = new QListWidget(this);
    list->setObjectName(kNames[g]);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setIconSize(QSize(16, 16));
    // A disabled group shows an empty, greyed list. It still gets a widget in lists_, so the later
    // loops need no null checks.
    if (group.enabled) {
      for (const AddDeviceEntry& entry : group.entries) {
        // The icon depends on the type decoded from the add code, on the entry's variant and on
        // whether the code is global.
        const int type = TypeOfAddCode(entry.code);
        new QListWidgetItem(EditorIcon(DeviceIcon(type, entry.variant, IsGlobalAddCode(entry.code))),
                            Utf8(entry.text), list);
      }
      // Only the current-row mark is set, not a selection. Accepting an untouched dialog therefore
      // leaves choice_.code at its default.
      if (list->count() > 0) list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    } else {
      list->setEnabled(false);
    }
    // Focus changes and selection changes both clear the other lists, so at most one list holds a
    // selection when accept runs.
    list->installEventFilter(this);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
      // The signal also fires when clearSelection empties a list. The empty check stops that from
      // clearing the other lists in turn.
      if (!list->selectedItems().isEmpty()) KeepOnlySelectionIn(list);
    });
    connect(list, &QListWidget::itemDoubleClicked, this, &CAddDeviceNew::accept);
    lists_[static_cast<std::size_t>(g)] = list;
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(Utf8(group.caption), this));
    column->addWidget(list);
    // g / 2 and g % 2 put groups 0 and 1 on the top row and groups 2 and 3 below them.
    grid->addLayout(column, g / 2, g % 2);
  }
  auto* quantityRow = new QHBoxLayout;
  quantityRow->addWidget(new QLabel(QStringLiteral("Количество"), this));
  // Typing may pass the arrows' limit, so that the check on "Добавить" sees it.
  quantity_ = new QuantitySpin(this, chooser_.quantitySpinMax);
  quantity_->setObjectName("quantity");
  // 99 caps what can be typed, and the setValue that follows is clamped into this range. The
  // chooser's limits are checked in accept.
  quantity_->setRange(chooser_.quantityMin, 99);
  quantity_->setValue(chooser_.quantityDefault);
  quantityRow->addWidget(quantity_);
  quantityRow->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addLayout(quantityRow);
  AddButtons(this, layout);
  resize(680, 460);
}

// Clears every list except keep. Lists with nothing selected are skipped, so they emit no
// selection signals.
void CAddDeviceNew::KeepOnlySelectionIn(QListWidget* keep) {
  for (QListWidget* list : lists_) {
    if (list != keep && !list->selectedItems().isEmpty()) list->clearSelection();
  }
}

// Acts on focus alone, before any click selects, so entering a list by Tab or by click drops the
// other lists' selections. The event is always passed on.
bool CAddDeviceNew::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (auto* list = qobject_cast<QListWidget*>(watched)) KeepOnlySelectionIn(list);
  }
  return QDialog::eventFilter(watched, event);
}

// Walks all groups, and the last group with a valid selected row wins. The selection handling
// normally leaves only one such group.
void CAddDeviceNew::accept() {
  ChildDeviceChoice choice;
  for (int g = 0; g < kAddDeviceGroupCount; ++g) {
    const QList<QListWidgetItem*> selected = lists_[static_cast<std::size_t>(g)]->selectedItems();
    if (selected.isEmpty()) continue;
    const int row = lists_[static_cast<std::size_t>(g)]->row(selected.front());
    const std::vector<AddDeviceEntry>& entries = chooser_.lists[static_cast<std::size_t>(g)].entries;
    // A row outside the entries vector is skipped rather than indexed.
    if (row < 0 || row >= static_cast<int>(entries.size())) continue;
    choice.code = entries[static_cast<std::size_t>(row)].code;
    choice.variant = entries[static_cast<std::size_t>(row)].variant;
  }
  // Commits text that is still being typed, so a value entered without leaving the box is the one
  // checked.
  quantity_->interpretText();
  const int q = quantity_->value();
  // A failed check shows the chooser's range, refocuses the box and keeps the dialog open with
  // choice_ untouched.
  if (!IsQuantityValid(q)) {
    messages_.Show("Введите целое число от " + std::to_string(chooser_.quantityMin) + " до " +
                       std::to_string(chooser_.quantityMax) + ".",
                   "Ошибка", MessageIcon::Error);
    quantity_->setFocus();
    return;
  }
  choice.quantity = q;
  // choice_ is written only here, after the quantity has passed.
  choice_ = choice;
  QDialog::accept();
}

// --- CCustomComments ----------------------------------------------------------------

CCustomComments::CCustomComments(QWidget* parent, MessagePort& messages, const QString& text, Store store)
    : QDialog(parent), messages_(messages), store_(std::move(store)) {
  setObjectName("CCustomComments");
  setWindowTitle(QStringLiteral("Пользовательские комментарии"));
  auto* group = new QGroupBox(QStringLiteral("Редактор"), this);
  edit_ = new QLineEdit(text, group);
  edit_->setObjectName("commentEdit");
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(edit_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName("cancelButton");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  // OK goes to the overridden accept, which may refuse; Cancel rejects directly.
  connect(ok, &QPushButton::clicked, this, &CCustomComments::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  resize(340, 120);
}

// Reads the current edit whether or not the dialog was accepted.
QString CCustomComments::text() const { return edit_->text(); }

// Without a store the text is accepted as it is. With one, the UTF-8 text goes to the store and
// the outcome goes to ShowRefusal. Unless the outcome is done, the edit regains focus and the
// dialog stays open.
void CCustomComments::accept() {
  if (store_) {
    const EditOutcome outcome = store_(edit_->text().toStdString());
    ShowRefusal(messages_, outcome);
    if (!outcome.done()) {
      edit_->setFocus();
      return;
    }
  }
  QDialog::accept();
}

}  // namespace norvane
