// Key fob and keypad pages and the key-press dialog.
#include "editor/press_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "editor/device_sheet_page.h"
#include "editor/dialog_buttons.h"
#include "editor/field_binder.h"
#include "model/device_fields.h"
#include "model/sheet_rules.h"
#include "ui_action_dialog.h"
#include "ui_fizm_page.h"
#include "ui_press_page.h"
#include "ui_valk_page.h"

namespace norvane {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Shared base of both common pages: it shows the device address and binds the partition field
// before the derived constructor binds the rest.
template <typename Ui>
class KeyedPage : public DeviceSheetPage<Ui> {
 public:
  KeyedPage(const DeviceSheetTarget& t, const char* className) : DeviceSheetPage<Ui>(t, className) {
    this->ShowAddress();
    this->binder_.bind(this->ui_.partition, fields::kSlotPartition);
  }
};

class CFizmCommonProps : public KeyedPage<Ui::FizmPage> {
 public:
  explicit CFizmCommonProps(const DeviceSheetTarget& t) : KeyedPage(t, "CFizmCommonProps") {
    binder_.bind(ui_.interval, fields::kFobInterval);
    binder_.bind(ui_.supervision, fields::kFobSupervisionList);
    binder_.bind(ui_.lockUsed, fields::kFobLockUsed);
    binder_.bind(ui_.starFree, fields::kFobStarFree);
    binder_.bind(ui_.autoLock, fields::kFobAutoLock);
    binder_.bind(ui_.lockCombo, fields::kFobLockCombo);
    binder_.bind(ui_.soundOn, fields::kFobSoundOn);
    binder_.bind(ui_.batteryCheck, fields::kFobBatteryCheck);
    // The four lock-related widgets are enabled only while the bound lock-used value is non-zero.
    const auto locking = [this] { return binder_.value(fields::kFobLockUsed) != 0; };
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui_.starFree, ui_.autoLock, ui_.lockCombo, ui_.label_lockCombo})
      binder_.enableWhen(w, locking);
  }
};

class CValkRCommonProps : public KeyedPage<Ui::ValkPage> {
 public:
  explicit CValkRCommonProps(const DeviceSheetTarget& t) : KeyedPage(t, "CValkRCommonProps") {
    binder_.bind(ui_.interval, fields::kSlotControlInterval);
    binder_.bind(ui_.supervision, fields::kSlotSupervision4);
    binder_.bind(ui_.indicationScope, fields::kValkIndicationScope);
    binder_.bind(ui_.indicationHalf, fields::kValkIndicationHalf);
    binder_.bind(ui_.soundOn, fields::kValkSoundOn);
    binder_.bind(ui_.backlightOn, fields::kValkBacklightOn);
    binder_.bind(ui_.alarmLimit, fields::kValkAlarmLimit);
    binder_.bind(ui_.tamperOff, fields::kValkTamperOff);
    // Worked out once at construction: only device 0 can edit the indication scope.
    const bool coordinator = t.n == 0;
    binder_.enableWhen(ui_.indicationScope, [coordinator] { return coordinator; });
  }
};

// "Нажатия клавиш" of both devices.
class CPressProps : public SheetPage {
 public:
  // This builds 20 columns: the press name, the action, partitions 1 to 16, РР and Реле. Draw
  // fills columns 0 to 19 in the same order.
  explicit CPressProps(const DeviceSheetTarget& t) : t_(t) {
    ui_.setupUi(this);
    setObjectName(QString::fromLatin1(t.type == 4 ? "CFizmButtonProps" : "CValkRButtonProps"));
    QTableWidget* list = ui_.presses;
    QStringList header{QStringLiteral("Нажатие"), QStringLiteral("Действие")};
    for (int p = 1; p <= 16; ++p) header << QString::number(p);
    header << QStringLiteral("РР") << QStringLiteral("Реле");
    list->setColumnCount(static_cast<int>(header.size()));
    list->setHorizontalHeaderLabels(header);
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { Properties(row); });
    connect(list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { Menu(at); });
    Draw();
  }

  // A press's dialog; true when it closed with "Принять".
  bool Properties(int row) {
    // Type 4 is the key fob. Its empty row and any row at or past PressRows open nothing and
    // return false.
    if (row < 0 || (t_.type == 4 && row == kFobEmptyRow) || row >= PressRows(t_.type)) return false;
    // The fob's request row is not a press record. Its code comes from the slot's global flag, and
    // its set from the request partitions in the parameter block.
    const bool request = t_.type == 4 && row == kFobRequestRow;
    PressInput in;
    if (request) {
      in.code = GlobalRequest() ? 1 : 0;
      in.set = FobRequestPartitions(Block());
    } else {
      in = InputFromPress(ReadPress(Block(), row));
    }
    // The dialog gets the sheet session's copy for its checks, and device 0 counts as the
    // coordinator.
    CAction dialog(Q(PressName(t_.type, row)), request, in, t_.n == 0, t_.session->copy(), this);
    dialog.setMessages(messages_);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Nothing is written unless the dialog was accepted.
    Store(row, dialog.input());
    return true;
  }
  void Store(int row, const PressInput& in) {
    if (t_.type == 4 && row == kFobRequestRow) {
      // Row 13: the global flag of the slot and bytes 18 and 31 only.
      Write(t_.Bytes(Scope::Slot), fields::kFobGlobalRequest, in.code == 1 ? 1 : 0);
      SetFobRequestPartitions(Block(), in.set);
    } else {
      WritePress(Block(), row, PressFromInput(in));
    }
    Draw();
  }
  void Default(int row) {
    // Taking the minimum with kFobPresses also keeps any row at or past kFobPresses out of the
    // defaults.
    if (row < 0 || row >= std::min(PressRows(t_.type), kFobPresses)) return;  // rows 12, 13: no default
    WritePress(Block(), row, DefaultPress(t_.type, row));
    Draw();
  }
  // Every press row is overwritten only after a Yes, and the table is redrawn afterwards.
  void AllDefaults(MessagePort& messages) {
    if (messages.Show(kAllDefaultsQuestion, "Подтверждение", MessageIcon::Question, MessageButtons::YesNo) !=
        MessageAnswer::Yes)
      return;
    SetAllPressDefaults(Block(), t_.type);
    Draw();
  }
  void setMessages(MessagePort* m) { messages_ = m; }

 private:
  std::span<std::uint8_t> Block() const { return t_.Bytes(Scope::ParamBlock); }
  bool GlobalRequest() const { return Read(t_.Bytes(Scope::Slot), fields::kFobGlobalRequest) != 0; }
  void Menu(const QPoint& at) {
    QTableWidget* list = ui_.presses;
    // This gives -1 when nothing is selected, even if the table still has a current row, so only
    // the global entry is offered then.
    const int row = list->selectedItems().isEmpty() ? -1 : list->currentRow();
    QMenu menu(this);
    QAction* one = nullptr;
    QAction* props = nullptr;
    // The key fob's empty row 12 and request row 13 have no default; row 12 no properties.
    if (row >= 0 && row < std::min(PressRows(t_.type), kFobPresses))
      one = menu.addAction(QStringLiteral("По умолчанию"));
    QAction* all = menu.addAction(QStringLiteral("Все по умолчанию"));
    if (row >= 0 && !(t_.type == 4 && row == kFobEmptyRow)) {
      menu.addSeparator();
      props = menu.addAction(QStringLiteral("Свойства"));
    }
    // The menu runs modally. A null result means it was dismissed, and because chosen is then
    // non-null, actions never created (still null) cannot match it.
    QAction* chosen = menu.exec(list->viewport()->mapToGlobal(at));
    if (chosen == nullptr) return;
    if (chosen == one) Default(row);
    // "All defaults" needs the message port, because AllDefaults asks for confirmation through it.
    if (chosen == all && messages_) AllDefaults(*messages_);
    if (chosen == props) Properties(row);
  }
  void Draw() {
    QTableWidget* list = ui_.presses;
    const int rows = PressRows(t_.type);
    list->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
      // Each redraw builds fresh items for every cell. The global request flag is passed so the
      // request row can show it.
      const PressCells c = PressRowCells(Block(), t_.type, r, GlobalRequest());
      list->setItem(r, 0, new QTableWidgetItem(Q(c.name)));
      list->setItem(r, 1, new QTableWidgetItem(Q(c.action)));
      for (int k = 0; k < 16; ++k)
        list->setItem(
            r, k + 2,
            new QTableWidgetItem(c.marks[static_cast<std::size_t>(k)] ? QStringLiteral("+") : QString()));
      list->setItem(r, 18, new QTableWidgetItem(Q(c.expander)));
      list->setItem(r, 19, new QTableWidgetItem(Q(c.relay)));
    }
  }
  DeviceSheetTarget t_;
  Ui::PressPage ui_;
  MessagePort* messages_ = nullptr;
};

}  // namespace

// Each combo is filled from its list, and a stored value that the list does not hold gets an extra
// "?" entry carrying it. That way input() returns the stored value unchanged unless another entry
// is picked.
CAction::CAction(const QString& pressName, bool requestRow, const PressInput& input, bool coordinator,
                 const SystemConfig& sys, QWidget* parent)
    : QDialog(parent), requestRow_(requestRow), in_(input), sys_(sys) {
  setObjectName(QStringLiteral("CAction"));
  setWindowTitle(QStringLiteral("Свойства нажатия"));
  auto* body = new QWidget(this);
  Ui::ActionDialog ui;
  ui.setupUi(body);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(body);
  AddAcceptCancel(this);
  ui.pressName->setText(pressName);
  action_ = ui.action;
  lodm_ = ui.lodm;
  relay_ = ui.relay;
  command_ = ui.command;
  bool listed = false;
  for (const ActionChoice& c : ActionChoices(requestRow, coordinator)) {
    action_->addItem(Q(c.text), c.code);
    if (c.code == in_.code) {
      action_->setCurrentIndex(action_->count() - 1);
      listed = true;
    }
  }
  if (!listed) {
    // A stored code the list does not offer: kept as an extra entry.
    action_->addItem(QStringLiteral("?"), in_.code);
    action_->setCurrentIndex(action_->count() - 1);
  }
  // Stored values the lists do not offer show as "?" and are written back
  // unchanged unless the user picks another entry.
  bool lodmListed = false;
  for (int m : LodmExpanders(sys)) {
    lodm_->addItem(QString::number(m), m);
    if (m == in_.expander) {
      lodm_->setCurrentIndex(lodm_->count() - 1);
      lodmListed = true;
    }
  }
  if (!lodmListed) {
    lodm_->addItem(QStringLiteral("?"), in_.expander);
    lodm_->setCurrentIndex(lodm_->count() - 1);
  }
  for (std::string_view r : kRelayNames)
    relay_->addItem(QString::fromUtf8(r.data(), static_cast<int>(r.size())), relay_->count());
  if (in_.relay >= 0 && in_.relay < static_cast<int>(kRelayNames.size())) {
    relay_->setCurrentIndex(in_.relay);
  } else {
    relay_->addItem(QStringLiteral("?"), in_.relay);
    relay_->setCurrentIndex(relay_->count() - 1);
  }
  // Group commands use the same rule, with data equal to index.
  for (const char* c : kGroupCommands) command_->addItem(QString::fromUtf8(c), command_->count());
  if (in_.command >= 0 && in_.command < static_cast<int>(kGroupCommands.size())) {
    command_->setCurrentIndex(in_.command);
  } else {
    command_->addItem(QStringLiteral("?"), in_.command);
    command_->setCurrentIndex(command_->count() - 1);
  }
  // Sixteen checkable partition buttons are laid out two rows of eight, and toggle k is partition
  // k.
  auto* grid = new QGridLayout(ui.toggles);
  for (int k = 0; k < 16; ++k) {
    auto* b = new QPushButton(QString::number(k + 1), ui.toggles);
    b->setObjectName(QStringLiteral("toggle%1").arg(k + 1));
    b->setCheckable(true);
    grid->addWidget(b, k / 8, k % 8);
    toggles_[static_cast<std::size_t>(k)] = b;
    connect(b, &QPushButton::clicked, this, [this, k] { Toggle(k); });
  }
  // The combo is connected only after the toggles exist, because Apply touches every toggle. Apply
  // is then called once for the starting code.
  connect(action_, &QComboBox::currentIndexChanged, this, [this] { Apply(); });
  Apply();
}

int CAction::Code() const { return action_->currentData().toInt(); }

void CAction::Apply() {
  // Everything starts disabled and visible, and the code's data kind then enables only what it
  // uses.
  for (QPushButton* b : toggles_) {
    b->setEnabled(false);
    b->setVisible(true);
  }
  lodm_->setEnabled(false);
  relay_->setEnabled(false);
  command_->setEnabled(false);
  const int code = Code();
  if (requestRow_) {
    for (QPushButton* b : toggles_) b->setEnabled(true);
  } else {
    switch (PressDataOf(code)) {
      case PressData::OnePartition:
        for (QPushButton* b : toggles_) b->setEnabled(true);
        break;
      case PressData::Relay:
        lodm_->setEnabled(true);
        relay_->setEnabled(true);
        break;
      case PressData::Groups:
        // Groups use only eight toggles, so 9 to 16 are hidden, which matches the 8-bit mask in
        // input().
        for (int k = 0; k < 16; ++k) {
          toggles_[static_cast<std::size_t>(k)]->setEnabled(k < 8);
          toggles_[static_cast<std::size_t>(k)]->setVisible(k < 8);
        }
        command_->setEnabled(true);
        break;
      case PressData::None:
        break;
      case PressData::Partitions:
        for (QPushButton* b : toggles_) b->setEnabled(true);
        break;
    }
  }
  Show();
}

void CAction::Show() {
  // For a one-partition code, only the toggle at in_.partition is checked. Otherwise each bit of
  // set checks its toggle, so set 0x0005 checks buttons 1 and 3.
  const bool one = !requestRow_ && PressDataOf(Code()) == PressData::OnePartition;
  for (int k = 0; k < 16; ++k)
    toggles_[static_cast<std::size_t>(k)]->setChecked(one ? k == in_.partition : ((in_.set >> k) & 1) != 0);
}

void CAction::Toggle(int k) {
  // A click on a checkable button flips its own state first, and Show then overrides it from in_.
  // One-partition codes act like radio buttons, while others flip bit k, so k = 2 on set 0x0001
  // gives 0x0005.
  if (!requestRow_ && PressDataOf(Code()) == PressData::OnePartition)
    in_.partition = k;
  else
    in_.set = static_cast<std::uint16_t>(in_.set ^ (1u << k));
  Show();
}

PressInput CAction::input() const {
  PressInput out = in_;
  out.code = Code();
  // A combo with no current entry falls back to the stored value.
  out.expander = lodm_->currentIndex() >= 0 ? lodm_->currentData().toInt() : in_.expander;
  out.relay = relay_->currentIndex() >= 0 ? relay_->currentData().toInt() : in_.relay;
  out.command = command_->currentIndex() >= 0 ? command_->currentData().toInt() : in_.command;
  // For group codes only the low eight bits are kept, so set 0x0301 becomes 0x0001.
  if (!requestRow_ && PressDataOf(out.code) == PressData::Groups) out.set &= 0xFF;
  return out;
}

void CAction::accept() {
  // A refusal shows its message and leaves the dialog open, so the values can be corrected.
  const Refusal r = CheckPressInput(sys_, requestRow_, input());
  if (!r.ok()) {
    if (messages_) messages_->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
    return;
  }
  QDialog::accept();
}

// Type 4 gets the key fob's common page and type 9 the keypad's. Any other type adds no pages and
// returns false.
bool AddPressPages(CPropertySheet& sheet, const DeviceSheetTarget& t, MessagePort& messages) {
  SheetPage* common = nullptr;
  if (t.type == 4)
    common = new CFizmCommonProps(t);
  else if (t.type == 9)
    common = new CValkRCommonProps(t);
  else
    return false;
  sheet.addPage(common, QStringLiteral("Общие"));
  auto* presses = new CPressProps(t);
  presses->setMessages(&messages);
  sheet.addPage(presses, QStringLiteral("Нажатия клавиш"));
  return true;
}

}  // namespace norvane
