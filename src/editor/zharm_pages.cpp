// ЖАРМ-Р pages.
#include "editor/zharm_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <cstring>

#include "editor/device_sheet_page.h"
#include "editor/dialog_buttons.h"
#include "editor/field_binder.h"
#include "editor/press_pages.h"
#include "model/device_fields.h"
#include "model/text_format.h"
#include "model/zharm_keys.h"
#include "model/zharm_rules.h"
#include "ops/operation.h"
#include "ui_key_dialog.h"
#include "ui_zharm_common.h"
#include "ui_zharm_keys.h"
#include "ui_zharm_loops.h"

namespace norvane {
namespace {

// The "Общие" page binds the slot's fields. The half checkbox is enabled only while the indication
// value is 0.
class CZharmCommonProps : public DeviceSheetPage<Ui::ZharmCommonPage> {
 public:
  explicit CZharmCommonProps(const DeviceSheetTarget& t) : DeviceSheetPage(t, "CZharmCommonProps") {
    ShowAddress();
    binder_.bind(ui_.partition, fields::kSlotPartition);
    binder_.bind(ui_.interval, fields::kSlotControlInterval);
    binder_.bind(ui_.supervision, fields::kSlotSupervision4);
    binder_.bind(ui_.mainPowerOn, fields::kZharmMainPowerOn);
    binder_.bind(ui_.backupPowerOn, fields::kZharmBackupPowerOn);
    binder_.bind(ui_.tamperOff, fields::kZharmTamperOff);
    binder_.bind(ui_.indication, fields::kZharmIndication);
    binder_.bind(ui_.half, fields::kZharmHalf);
    binder_.bind(ui_.bvi, fields::kZharmBvi);
    binder_.enableWhen(ui_.half, [this] { return binder_.value(fields::kZharmIndication) == 0; });
    // Only a change of the indication goes through SetZharmIndication on the slot. Reloading
    // afterwards makes every bound widget show what that call left in the bytes.
    connect(&binder_, &FieldBinder::modified, this, [this](const Field* f) {
      if (f != &fields::kZharmIndication) return;
      SetZharmIndication(*t_.slot, static_cast<int>(binder_.value(fields::kZharmIndication)));
      binder_.load();
    });
  }
};

// The "Шлейфы/Выходы" page. Its binder reads and writes the target's bytes for each scope through
// the lambda.
class CZharmInOutProps : public SheetPage {
 public:
  explicit CZharmInOutProps(const DeviceSheetTarget& t)
      : t_(t), binder_([t](Scope s) { return t.Bytes(s); }, t.n, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CZharmInOutProps"));
    // ШС2..ШС4: entries of the loop-partition table.
    QComboBox* partitions[3] = {ui_.loop2Partition, ui_.loop3Partition, ui_.loop4Partition};
    for (int i = 0; i < 3; ++i) {
      // Entry i of the loop-partition field belongs to loop i + 2; for example, i = 0 is ШС2's
      // partition.
      loopPartition_[static_cast<std::size_t>(i)] = Located(fields::kZharmLoopPartition, 0, i);
      binder_.bind(partitions[i], loopPartition_[static_cast<std::size_t>(i)]);
      partitions[i]->setObjectName(QStringLiteral("zharm.loopPartition/%1").arg(i));
    }
    // The loop types are not bound through the binder: each combo writes through SetLoopType and
    // is read back by LoopTypeOf.
    QComboBox* types[4] = {ui_.loopType1, ui_.loopType2, ui_.loopType3, ui_.loopType4};
    for (int loop = 0; loop < 4; ++loop) {
      QComboBox* list = types[loop];
      list->setObjectName(QStringLiteral("zharm.loopType/%1").arg(loop));
      for (std::string_view s : fields::kZharmLoopTypeTexts)
        list->addItem(QString::fromUtf8(s.data(), static_cast<int>(s.size())));
      loopTypes_[static_cast<std::size_t>(loop)] = list;
      // QComboBox::activated fires only on a user's choice, so setting the index in showEvent
      // writes nothing.
      connect(list, &QComboBox::activated, this,
              [this, loop](int index) { SetLoopType(*t_.slot, t_.Bytes(Scope::ParamBlock), loop, index); });
    }
    // Six checkboxes share the bits of one event field.
    binder_.bindBits({ui_.eventDuress, ui_.eventDisarms, ui_.eventTampers, ui_.eventFaults, ui_.eventFires,
                      ui_.eventAlarms},
                     fields::kActorEvents);
    binder_.bind(ui_.mode, fields::kZharmMode);
    binder_.bind(ui_.delay, fields::kZharmDelay);
    binder_.bind(ui_.limit, fields::kActorLimit);
    binder_.bind(ui_.group, fields::kActorGroup);
    auto* grid = new QGridLayout(ui_.toggles);
    std::vector<QAbstractButton*> toggles;
    // 16 checkable buttons numbered 1..16 are laid out in two rows of 8; for example, k = 9 goes
    // to row 1, column 1 and reads "10". Together they form the bits of kZharmPartitions.
    for (int k = 0; k < 16; ++k) {
      auto* b = new QPushButton(QString::number(k + 1), ui_.toggles);
      b->setCheckable(true);
      grid->addWidget(b, k / 8, k % 8);
      toggles.push_back(b);
    }
    binder_.bindBits(toggles, fields::kZharmPartitions);
  }
  // The loop edits and ШС1's partition (from "Общие") each time the page shows.
  void showEvent(QShowEvent* e) override {
    SheetPage::showEvent(e);
    binder_.load();
    // The slot stores the partition from 0, so partition 0 is shown as "1".
    ui_.loop1Partition->setText(QString::number(t_.slot->partition() + 1));
    for (int loop = 0; loop < 4; ++loop) {
      // The blocker keeps index changes from reaching any slot connected to the combo while the
      // stored type is shown.
      const QSignalBlocker block(loopTypes_[static_cast<std::size_t>(loop)]);
      loopTypes_[static_cast<std::size_t>(loop)]->setCurrentIndex(
          LoopTypeOf(*t_.slot, t_.Bytes(Scope::ParamBlock), loop));
    }
  }

 private:
  DeviceSheetTarget t_;
  Ui::ZharmLoopsPage ui_;
  FieldBinder binder_;
  // Located fields for ШС2..ШС4, one per partition combo.
  std::array<Field, 3> loopPartition_{};
  std::array<QComboBox*, 4> loopTypes_{};
};

// The key dialog CAddTouchMemory.
class CAddTouchMemory : public QDialog {
 public:
  // Here n is the expander, a is the unit address and k is the zero-based key. The key number is
  // shown as k + 1 and can be changed only while the key is not registered in the unit.
  CAddTouchMemory(int n, int a, int k, bool registered, const KeyEntry& e, QWidget* parent)
      : QDialog(parent) {
    setObjectName(QStringLiteral("CAddTouchMemory"));
    setWindowTitle(QStringLiteral("Свойства ключа TouchMemory (ТМ)"));
    auto* body = new QWidget(this);
    ui_.setupUi(body);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(body);
    AddAcceptCancel(this, QStringLiteral("ОК"));
    ui_.expander->setText(QString::number(n));
    ui_.unit->setText(QString::number(a));
    ui_.number->setRange(1, kTmKeys);
    ui_.number->setValue(k + 1);
    ui_.number->setEnabled(!registered);
    for (int g = 1; g <= 4; ++g) ui_.group->addItem(QString::number(g));
    // Group index 0..3 is shown as 1..4.
    ui_.group->setCurrentIndex(e.group);
    ui_.owner->setMaxLength(15);
    ui_.owner->setText(QString::fromStdString(e.owner));
  }
  // The number comes back 1-based, so callers subtract 1 to get the key index.
  KeyEntry entry() const {
    return {ui_.number->value(), ui_.group->currentIndex(), ui_.owner->text().toStdString()};
  }
  Ui::KeyDialog ui_;
};

// "Ключи TouchMemory (TM) / Карты Proximity".
class CZharmUsersProps : public SheetPage {
 public:
  // The key page. keys_ is a working KeyState taken from the sheet's copy; leave() writes it back
  // into the copy.
  CZharmUsersProps(const DeviceSheetTarget& t, EditorContext& context, bool templateForm)
      : t_(t), context_(context), templateForm_(templateForm) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CZharmUsersProps"));
    keys_ = KeysOf(Copy(), t.n, t.address, Block());
    QTableWidget* keys = ui_.keys;
    keys->setColumnCount(4);
    keys->setHorizontalHeaderLabels({QStringLiteral("Ключ TM"), QStringLiteral("Группа"),
                                     QStringLiteral("Имя пользователя"),
                                     QStringLiteral("Регистрация в ЖАРМ-Р")});
    QTableWidget* groups = ui_.groups;
    QStringList header{QStringLiteral("Грп./Наж."), QStringLiteral("Действие")};
    for (int p = 1; p <= 16; ++p) header << QString::number(p);
    header << QStringLiteral("РР") << QStringLiteral("Реле");
    // 2 + 16 + 2 = 20 columns, matching the columns 0..19 that Draw fills.
    groups->setColumnCount(static_cast<int>(header.size()));
    groups->setHorizontalHeaderLabels(header);
    for (QTableWidget* list : {keys, groups}) {
      list->verticalHeader()->hide();
      // Both lists are read-only and select whole rows, so a selection always means one row.
      list->setEditTriggers(QAbstractItemView::NoEditTriggers);
      list->setSelectionBehavior(QAbstractItemView::SelectRows);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    keys->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(keys, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { Menu(at); });
    connect(keys, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { Properties(KeyOfRow(row)); });
    connect(groups, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { EditGroup(row); });
    // The filter turns the Delete key into Delete of the selected key.
    keys->installEventFilter(this);
    // Keys live in the unit and the record at once: not while devices are being added.
    keys->setEnabled(!templateForm_);
    Draw();
  }

  // The commands of the key list (also reached by tests).
  void Add() {
    const int k = FirstFreeKey(keys_);
    if (k < 0) {
      const Refusal r = KeysFull();
      context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
      return;
    }
    ClearKey(keys_, Copy(), t_.n, t_.address, k);
    Properties(k);
  }
  void Properties(int k) {
    if (k < 0) return;
    KeyEntry e{k + 1, keys_.group(k), KeyOwner(Copy(), t_.n, t_.address, k)};
    // The dialog reopens after each refusal from StoreKey. e is reset to the stored values so that
    // the dialog shows what is stored, not the refused input. Cancel leaves without redrawing.
    for (;;) {
      CAddTouchMemory dialog(t_.n, t_.address, k, (keys_.registered >> k) & 1, e, this);
      if (dialog.exec() != QDialog::Accepted) return;
      e = dialog.entry();
      const Refusal r = StoreKey(keys_, Copy(), t_.n, t_.address, k, e);
      if (r.ok()) break;
      context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
      e = {k + 1, keys_.group(k), KeyOwner(Copy(), t_.n, t_.address, k)};
    }
    Draw();
    // The number may have been changed in the dialog, so the selection follows the stored key.
    SelectKey(e.number - 1);
  }
  void Delete(int k) {
    if (k < 0) return;
    if (context_.messages->Show(DeleteKeyQuestion(Copy(), t_.n, t_.address, keys_, k),
                                "Подтверждение удаления", MessageIcon::Question,
                                MessageButtons::YesNo) != MessageAnswer::Yes)
      return;
    // A key registered in the unit is first deleted there. If the operation fails, nothing is
    // cleared; on success the live record is cleared as well as the page's copy.
    if ((keys_.registered >> k) & 1) {
      if (!Run(KeyDeleteParameter(k), Printf("Удаление ключа TM из ЖАРМ-Р %d РР %d", t_.address, t_.n)))
        return;
      OnLive([k](KeyState& s, SystemConfig& sys, int n, int a) { ClearKey(s, sys, n, a, k); });
    }
    ClearKey(keys_, Copy(), t_.n, t_.address, k);
    Draw();
  }
  void DeleteAll() {
    if (context_.messages->Show(DeleteAllQuestion(keys_, t_.address), "Подтверждение удаления",
                                MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes)
      return;
    // Any registered bit means the unit holds keys, so one delete-all operation is run first.
    if (keys_.registered) {
      if (!Run(kKeyDeleteAllParameter, Printf("Удаление ключей TM из ЖАРМ-Р %d РР %d", t_.address, t_.n)))
        return;
      OnLive([](KeyState& s, SystemConfig& sys, int n, int a) { ClearAllKeys(s, sys, n, a); });
    }
    ClearAllKeys(keys_, Copy(), t_.n, t_.address);
    Draw();
  }
  // Runs only when KeyUnitReady allows it and the operation succeeds. The key is then marked
  // registered here and in the live record.
  void Register(int k) {
    if (k < 0 || !Ready()) return;
    if (!Run(KeyRegisterParameter(k), Printf("Регистрация TM в ЖАРМ-Р %d РР %d", t_.address, t_.n))) return;
    keys_.registered = static_cast<std::uint16_t>(keys_.registered | (1u << k));
    const int group = keys_.group(k);
    const std::string owner = KeyOwner(Copy(), t_.n, t_.address, k);
    OnLive([k, group, owner](KeyState& s, SystemConfig& sys, int n, int a) {
      s.registered = static_cast<std::uint16_t>(s.registered | (1u << k));
      s.configured = static_cast<std::uint16_t>(s.configured | (1u << k));
      // Each key has 2 group bits at 2k. For example, with k = 3 and group 2, bits 0xC0 are
      // cleared and 0x80 is set.
      s.groups = (s.groups & ~(3u << (2 * k))) | (static_cast<std::uint32_t>(group) << (2 * k));
      SetKeyOwner(sys, n, a, k, owner);
    });
    Draw();
  }
  void ReadUnit() {
    if (!Ready()) return;
    OperationRequest req = context_.makeRequest(kOpReadControlUnit, t_.n, t_.address,
                                                Printf("Чтение свойств ЖАРМ-Р %d РР %d", t_.address, t_.n));
    if (context_.runRequest(req) != WindowResult::Ok) return;
    // The operation returns the unit's key mask in req.parameter. The live record changes only
    // when ApplyReadKeys reports a change on the page's state.
    const std::uint32_t mask = static_cast<std::uint32_t>(req.parameter);
    if (ApplyReadKeys(keys_, Copy(), t_.n, t_.address, mask))
      OnLive([mask](KeyState& s, SystemConfig& sys, int n, int a) { ApplyReadKeys(s, sys, n, a, mask); });
    Draw();
  }
  // Rows 0..7: row / 2 is the group and an odd row is the double touch. The code sits in nibble
  // b[6 + row / 2] (low for single, high for double) and its two parameters in b[10 + 2·row] and
  // b[11 + 2·row]. For example, row 5 uses the high nibble of b[8], b[20] and b[21].
  void EditGroup(int row) {
    if (row < 0 || row >= 8) return;
    std::span<std::uint8_t> b = Block();
    Press p{(row % 2 ? b[6 + row / 2] >> 4 : b[6 + row / 2] & 15), b[10 + 2 * row], b[11 + 2 * row]};
    const QString title = QStringLiteral("TM группы %1 - %2")
                              .arg(row / 2 + 1)
                              .arg(row % 2 ? QStringLiteral("двойное касание ('**')")
                                           : QStringLiteral("одиночное касание ('*')"));
    CAction dialog(title, false, InputFromPress(p), t_.n == 0, Copy(), this);
    dialog.setMessages(context_.messages);
    if (dialog.exec() != QDialog::Accepted) return;
    p = PressFromInput(dialog.input());
    std::uint8_t& nib = b[static_cast<std::size_t>(6 + row / 2)];
    // Only this row's nibble is replaced; the other touch of the same group keeps its code.
    nib = static_cast<std::uint8_t>(row % 2 ? (nib & 0x0F) | (p.code << 4) : (nib & 0xF0) | p.code);
    b[static_cast<std::size_t>(10 + 2 * row)] = p.p0;
    b[static_cast<std::size_t>(11 + 2 * row)] = p.p1;
    Draw();
  }
  // On OK: the masks and groups into the sheet's copy (committed by the frame).
  bool leave() override {
    WriteKeys(Copy(), t_.n, t_.address, Block(), keys_);
    return true;
  }
  int SelectedKey() const {
    // -1 when nothing is selected.
    return ui_.keys->selectedItems().isEmpty() ? -1 : KeyOfRow(ui_.keys->currentRow());
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == ui_.keys && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete && !templateForm_) {
      Delete(SelectedKey());
      return true;
    }
    return SheetPage::eventFilter(o, e);
  }

 private:
  SystemConfig& Copy() const { return t_.session->copy(); }
  std::span<std::uint8_t> Block() const { return t_.Bytes(Scope::ParamBlock); }
  // Rows follow KeyRows, which lists keys in its own order, so a row index is not a key number.
  // Out-of-range rows give -1.
  int KeyOfRow(int row) const {
    const std::vector<KeyRow> rows = KeyRows(Copy(), t_.n, t_.address, keys_);
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)].key : -1;
  }
  void SelectKey(int k) {
    const std::vector<KeyRow> rows = KeyRows(Copy(), t_.n, t_.address, keys_);
    // A key that KeyRows does not list leaves the selection unchanged.
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].key == k) ui_.keys->selectRow(static_cast<int>(i));
  }
  bool Ready() {
    const Refusal r = KeyUnitReady(*t_.slot, t_.address);
    if (r.ok()) return true;
    context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
    return false;
  }
  // Kind 21 with the key groups; true on success.
  bool Run(int parameter, const std::string& title) {
    // The parameter selects what the unit does; keyData carries all the key groups of the page's
    // state.
    OperationRequest req = context_.makeRequest(kOpRegisterKeys, t_.n, t_.address, title);
    req.parameter = parameter;
    req.keyData = static_cast<int>(keys_.groups);
    return context_.runRequest(req) == WindowResult::Ok;
  }
  // What the unit now holds goes into the live record at once (and its copy
  // here follows through keys_): masks, groups and names of that key; `saved` cleared.
  template <typename F>
  void OnLive(F change) {
    SystemConfig& live = *context_.system;
    // The unit's 32-byte parameter block in the live record; the slot's paramIndex chooses the
    // block within the expander.
    std::span<std::uint8_t> block{live.expander(t_.n).controlParams[live.slot(t_.n, t_.address).paramIndex()],
                                  32};
    // Each expander has 64 slots, so n = 2 and a = 5 give index 133. Its names are 16 keys of 16
    // bytes each (256 bytes), saved first so the changed ones can be found.
    std::uint8_t* names = &live.tmKeys[t_.n * 64 + t_.address][0][0];
    std::array<std::uint8_t, 256> namesBefore{};
    std::memcpy(namesBefore.data(), names, namesBefore.size());
    KeyState s = KeysOf(live, t_.n, t_.address, block);
    change(s, live, t_.n, t_.address);
    WriteKeys(live, t_.n, t_.address, block, s);
    Write(SystemBytes(live), fields::kSaved, 0);
    // The sheet's "before" state must not see these as the sheet's own changes.
    // Only the owners the operation changed follow the live record: the other
    // keys' owners typed in this sheet stay as typed.
    SystemConfig& copy = Copy();
    copy.tmKeyMask[t_.n * 64 + t_.address] = live.tmKeyMask[t_.n * 64 + t_.address];
    std::uint8_t* copyNames = &copy.tmKeys[t_.n * 64 + t_.address][0][0];
    // If the change rewrote key 3's name, only bytes 48..63 are copied into the sheet's copy.
    for (std::size_t k = 0; k < 16; ++k)
      if (std::memcmp(names + 16 * k, namesBefore.data() + 16 * k, 16) != 0)
        std::memcpy(copyNames + 16 * k, names + 16 * k, 16);
  }
  // Items depend on the selection. With a key selected the menu offers add, delete, delete all,
  // register, read and properties. With rows but no selection it offers add, delete all and read;
  // on an empty list, add and read. Actions not offered stay null and never match a chosen one.
  void Menu(const QPoint& at) {
    if (templateForm_) return;
    const int k = SelectedKey();
    QMenu menu(this);
    QAction* add = menu.addAction(QStringLiteral("Добавить ключ TM"));
    menu.addSeparator();
    QAction *del = nullptr, *all = nullptr, *reg = nullptr, *props = nullptr;
    if (k >= 0) {
      del = menu.addAction(QStringLiteral("Удалить ключ TM"));
      all = menu.addAction(QStringLiteral("Удалить все ключи TM"));
      menu.addSeparator();
      reg = menu.addAction(QStringLiteral("Зарегистрировать ключ TM в ЖАРМ-Р"));
    } else if (ui_.keys->rowCount() > 0) {
      all = menu.addAction(QStringLiteral("Удалить все ключи TM"));
      menu.addSeparator();
    }
    QAction* read = menu.addAction(QStringLiteral("Считать состав ключей TM из ЖАРМ-Р"));
    if (k >= 0) {
      menu.addSeparator();
      props = menu.addAction(QStringLiteral("Свойства"));
    }
    QAction* chosen = menu.exec(ui_.keys->viewport()->mapToGlobal(at));
    if (!chosen) return;
    if (chosen == add) Add();
    if (chosen == del) Delete(k);
    if (chosen == all) DeleteAll();
    if (chosen == reg) Register(k);
    if (chosen == read) ReadUnit();
    if (chosen == props) Properties(k);
  }
  // Rebuilds both tables from the page's state and the parameter block, using the same nibble
  // layout as EditGroup.
  void Draw() {
    const std::vector<KeyRow> rows = KeyRows(Copy(), t_.n, t_.address, keys_);
    QTableWidget* keys = ui_.keys;
    keys->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const KeyRow& k = rows[static_cast<std::size_t>(r)];
      const std::string cells[4] = {k.number, k.group, k.owner, k.registered};
      for (int c = 0; c < 4; ++c) keys->setItem(r, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
    }
    static const char* const kRowNames[8] = {"1  *", "    **", "2  *", "    **",
                                             "3  *", "    **", "4  *", "    **"};
    QTableWidget* groups = ui_.groups;
    groups->setRowCount(8);
    std::span<std::uint8_t> b = Block();
    for (int r = 0; r < 8; ++r) {
      const Press p{(r % 2 ? b[6 + r / 2] >> 4 : b[6 + r / 2] & 15), b[10 + 2 * r], b[11 + 2 * r]};
      const PressCells c = PressCellsOf(p);
      groups->setItem(r, 0, new QTableWidgetItem(QString::fromUtf8(kRowNames[r])));
      groups->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(c.action)));
      // Columns 2..17 mark partitions 1..16, so mark k goes to column k + 2.
      for (int k = 0; k < 16; ++k)
        groups->setItem(
            r, k + 2,
            new QTableWidgetItem(c.marks[static_cast<std::size_t>(k)] ? QStringLiteral("+") : QString()));
      groups->setItem(r, 18, new QTableWidgetItem(QString::fromStdString(c.expander)));
      groups->setItem(r, 19, new QTableWidgetItem(QString::fromStdString(c.relay)));
    }
  }
  DeviceSheetTarget t_;
  EditorContext& context_;
  // True in the add-time form, where the key list, the menu and the Delete key do nothing.
  bool templateForm_;
  Ui::ZharmKeysPage ui_;
  KeyState keys_;
};
}  // namespace

// Adds nothing and returns false for any type other than the control unit.
bool AddZharmPages(CPropertySheet& sheet, const DeviceSheetTarget& t, EditorContext& context,
                   bool templateForm) {
  if (t.type != kTypeControlUnit) return false;
  sheet.addPage(new CZharmCommonProps(t), QStringLiteral("Общие"));
  sheet.addPage(new CZharmInOutProps(t), QStringLiteral("Шлейфы/Выходы"));
  sheet.addPage(new CZharmUsersProps(t, context, templateForm),
                QStringLiteral("Ключи TouchMemory (TM) / Карты Proximity"));
  return true;
}

void ZharmKeyCommand(QWidget* page, int command, int key) {
  // A page that is not the key page is ignored, as is any command outside 0..5.
  auto* p = dynamic_cast<CZharmUsersProps*>(page);
  if (!p) return;
  switch (command) {
    case 0:
      p->Add();
      break;
    case 1:
      p->Delete(key);
      break;
    case 2:
      p->DeleteAll();
      break;
    case 3:
      p->Register(key);
      break;
    case 4:
      p->ReadUnit();
      break;
    case 5:
      p->Properties(key);
      break;
    default:
      break;
  }
}

}  // namespace norvane
