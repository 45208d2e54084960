// The system property sheet and its pages.
#include "editor/system_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>

#include "editor/field_binder.h"
#include "model/catalogue.h"
#include "model/commit_rules.h"
#include "model/sheet_rules.h"
#include "model/text_format.h"
#include "shell/code_field.h"
#include "storage/settings.h"
#include "ui_ormis240_dialog.h"
#include "ui_ormis2_dialog.h"
#include "ui_password_dialog.h"
#include "ui_system_common.h"
#include "ui_system_ormis2.h"
#include "ui_system_ormis240.h"
#include "ui_system_pelmar.h"

namespace norvane {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The binder reads every scope from the session's working copy, with both indexes 0. Bound
// controls therefore change the copy, and nothing reaches the system before Commit.
FieldBinder::ScopeSource SourceOf(EditSession& s) {
  return [&s](Scope scope) { return ScopeBytes(s.copy(), scope, 0, 0); };
}

// Without settings, codes stay masked.
bool ShowCodesInClear(const EditorContext& c) { return c.settings && c.settings->showCodesInClear(); }

}  // namespace

// --- "Общие" -----------------------------------------------------------------------------

class CSystemCommonProps : public SheetPage {
 public:
  CSystemCommonProps(EditorContext& context, EditSession& s)
      : context_(context), s_(s), binder_(SourceOf(s), 0, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CSystemCommonProps"));
    const SystemConfig& c = s.copy();
    ui_.codeHigh->setObjectName(QStringLiteral("system.codeHigh"));
    ui_.codeHigh->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), ui_.codeHigh));
    // The 16-bit system code is split into two hex bytes. For example, 0x12AB shows "12" in
    // codeHigh and "ab" in codeLow.
    ui_.codeHigh->setText(QString::asprintf("%02x", c.systemCode.get() >> 8));
    ui_.codeLow->setText(QString::asprintf("%02x", c.systemCode.get() & 0xFF));
    SetCodeMasking(ui_.codeLow, ShowCodesInClear(context));
    ui_.channel->setObjectName(QStringLiteral("system.radioChannel"));
    // activated fires only on a user choice, not when BuildChannels sets the index, so rebuilding
    // the list does not call ChannelChosen again.
    connect(ui_.channel, &QComboBox::activated, this, [this] { ChannelChosen(); });
    connect(ui_.band434, &QRadioButton::clicked, this, [this] { BandClicked(false); });
    connect(ui_.band868, &QRadioButton::clicked, this, [this] { BandClicked(true); });
    BuildChannels();
    // Interference: the list shows the level; a stored level no entry holds is "?".
    ui_.detection->setObjectName(QStringLiteral("system.interferenceDetection"));
    ui_.level->setObjectName(QStringLiteral("system.interferenceLevel"));
    ui_.duration->setObjectName(QStringLiteral("system.interferenceDuration"));
    for (int level : kInterferenceLevels) ui_.level->addItem(QString::number(level), level);
    const int level = c.interferenceLevel;
    // A stored level of 0xFF means detection is off.
    ui_.detection->setChecked(level != 0xFF);
    // findData gives -1 for a level no entry holds, which leaves no current item until the "?"
    // entry below is added.
    ui_.level->setCurrentIndex(ui_.level->findData(level));
    if (level != 0xFF && ui_.level->currentIndex() < 0) {
      // The "?" entry carries the stored level as its data, so the value read back in Apply is the
      // stored one.
      ui_.level->addItem(QStringLiteral("?"), level);
      ui_.level->setCurrentIndex(ui_.level->count() - 1);
    }
    for (std::string_view d : kInterferenceDurations)
      ui_.duration->addItem(QString::fromUtf8(d.data(), static_cast<int>(d.size())));
    // The duration combo takes typed text; at most 3 characters fit, and Apply checks the text.
    ui_.duration->lineEdit()->setMaxLength(3);
    ui_.duration->setCurrentText(QString::number(c.interferenceDuration));
    // Level and duration follow the checkbox. The click handler calls refresh so that the enabled
    // state is evaluated again.
    binder_.enableWhen(ui_.level, [this] { return ui_.detection->isChecked(); });
    binder_.enableWhen(ui_.duration, [this] { return ui_.detection->isChecked(); });
    connect(ui_.detection, &QCheckBox::clicked, this, [this] { binder_.refresh(); });
    // Turning increased range off passes at once. Turning it on passes only if the user answers
    // Yes to the question.
    binder_.bind(ui_.increasedRange, fields::kIncreasedRange, [this](std::uint32_t on) {
      return !on ||
             context_.messages->Show(kIncreasedRangeQuestion, "Запрос подтверждения.", MessageIcon::Question,
                                     MessageButtons::YesNo) == MessageAnswer::Yes;
    });
    // Loading comes after every bind, so each bound control shows the copy's value.
    binder_.load();
  }

  // On OK: the texts of the page into the copy, or a refusal.
  bool Apply() {
    // The unbound texts are gathered here, and ApplySystemCommon checks them and writes them into
    // the copy. A refusal is shown and false is returned, which makes the sheet's validator keep
    // the sheet open.
    SystemCommonInput in;
    in.codeHigh = ui_.codeHigh->text().toStdString();
    in.detection = ui_.detection->isChecked();
    in.level = ComboValue(ui_.level);
    in.duration = ui_.duration->currentText().toStdString();
    const Refusal r = ApplySystemCommon(s_.copy(), in);
    if (!r.ok()) context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
    return r.ok();
  }
  // Leaving this page never refuses; its texts are checked only in Apply when OK is pressed.
  bool leave() override { return true; }

 private:
  void BuildChannels() {
    // The list is rebuilt from the stored channel each time: 6 entries for the 434 band and 7 for
    // the 868 band. Entry index i is shown as i + 1.
    const ChannelChoice choice = ChannelChoiceOf(s_.copy().radioChannel());
    ui_.band434->setChecked(!choice.band868);
    ui_.band868->setChecked(choice.band868);
    ui_.channel->clear();
    const int entries = choice.band868 ? 7 : 6;
    for (int i = 1; i <= entries; ++i) ui_.channel->addItem(QString::number(i));
    if (choice.entry >= 0 && choice.entry < entries) {
      ui_.channel->setCurrentIndex(choice.entry);
    } else {
      // A stored channel no entry of its band holds stays as it is.
      ui_.channel->addItem(QStringLiteral("?"));
      // "?" sits at index `entries`, right after the listed numbers: index 6 on the 434 band, 7 on
      // the 868 band.
      ui_.channel->setCurrentIndex(entries);
    }
  }
  bool UnlistedChannel() const { return ui_.channel->currentText() == QStringLiteral("?"); }
  // Choosing "?" writes nothing. Any other entry writes the channel for the checked band and the
  // chosen index, and the rebuild drops a "?" entry that is no longer needed.
  void ChannelChosen() {
    if (UnlistedChannel()) return;
    s_.copy().setRadioChannel(ChannelOf(ui_.band868->isChecked(), ui_.channel->currentIndex()));
    BuildChannels();
  }
  void BandClicked(bool to868) {
    // The band of an unlisted channel clicked again keeps the stored channel.
    if (UnlistedChannel() && ChannelChoiceOf(s_.copy().radioChannel()).band868 == to868) {
      BuildChannels();
      return;
    }
    // For an unlisted channel, the stored channel's own entry is carried over to the new band;
    // otherwise the entry shown in the list is used.
    const int entry =
        UnlistedChannel() ? ChannelChoiceOf(s_.copy().radioChannel()).entry : ui_.channel->currentIndex();
    s_.copy().setRadioChannel(ChannelAfterBandSwitch(to868, entry));
    BuildChannels();
  }

  EditorContext& context_;
  EditSession& s_;
  Ui::SystemCommonPage ui_;
  FieldBinder binder_;
};

// --- CPasswordDlg ----------------------------------------------------------------------------

class CPasswordDlg : public QDialog {
 public:
  CPasswordDlg(EditorContext& context, EditSession& s, int g, QWidget* parent)
      : QDialog(parent), context_(context), s_(s), g_(g) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CPasswordDlg"));
    setWindowTitle(QStringLiteral("Глобальный раздел N %1").arg(g + 1));
    // 255 means "no panel partition": the spin offers the numbers OK accepts.
    ui_.panelPartition->setRange(1, 254);
    ui_.panelPartition->setWrapping(true);
    // A stored panel partition outside 1..254 is shown as 1.
    const int panel = static_cast<int>(ReadShown(s.copy(), fields::kGlobalPanelPartition, 0, g));
    ui_.panelPartition->setValue(panel >= 1 && panel <= 254 ? panel : 1);
    const std::uint32_t code = ReadShown(s.copy(), fields::kGlobalCode, 0, g);
    for (QLineEdit* e : {ui_.code, ui_.confirm}) {
      e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), e));
      SetCodeMasking(e, ShowCodesInClear(context));
    }
    // 0xFFFF means no code, so the field starts empty. The confirmation field always starts empty.
    if (code != 0xFFFF) ui_.code->setText(Q(CodeText(static_cast<std::uint16_t>(code))));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout()->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPasswordDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPasswordDlg::reject);
  }
  // ApplyGlobalPartitionEntry checks the partition, the code and its confirmation together and
  // writes them. On a refusal the dialog stays open with what was typed.
  void accept() override {
    const Refusal r =
        ApplyGlobalPartitionEntry(s_.copy(), g_, std::to_string(ui_.panelPartition->value()),
                                  ui_.code->text().toStdString(), ui_.confirm->text().toStdString());
    if (!r.ok()) {
      context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
      return;
    }
    QDialog::accept();
  }

 private:
  EditorContext& context_;
  EditSession& s_;
  int g_;
  Ui::PasswordDialog ui_;
};

// --- "Пелмар-512" -----------------------------------------------------------------------------

class CSystemPelmar512Props : public SheetPage {
 public:
  CSystemPelmar512Props(EditorContext& context, EditSession& s)
      : context_(context), s_(s), binder_(SourceOf(s), 0, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CSystemPelmar512Props"));
    // The base address list holds 0..63.
    for (int a = 0; a <= 63; ++a) ui_.baseAddress->addItem(QString::number(a));
    binder_.bind(ui_.lineSupport, fields::kPanelLineSupport);
    // Switching autonomous mode on while line support is on also sets the base address to 0. The
    // callback never refuses the change.
    binder_.bind(ui_.autonomous, fields::kPanelAutonomous, [this](std::uint32_t on) {
      if (on && binder_.value(fields::kPanelLineSupport)) binder_.write(fields::kPanelBaseAddress, 0);
      return true;
    });
    binder_.bind(ui_.baseAddress, fields::kPanelBaseAddress);
    binder_.bind(ui_.resetWithoutCode, fields::kPanelResetWithoutCode);
    const auto support = [this] { return binder_.value(fields::kPanelLineSupport) != 0; };
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui_.autonomous, ui_.resetWithoutCode, ui_.codeTable, ui_.codesLabel})
      binder_.enableWhen(w, support);
    // The base address can be edited only with line support on and autonomous mode off.
    binder_.enableWhen(ui_.baseAddress,
                       [this, support] { return support() && binder_.value(fields::kPanelAutonomous) == 0; });
    QTableWidget* t = ui_.codeTable;
    t->setColumnCount(3);
    t->setHorizontalHeaderLabels({QStringLiteral("Раздел"), QStringLiteral("Адрес"), QStringLiteral("Код")});
    t->verticalHeader()->hide();
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setShowGrid(true);
    // A double-click opens the code dialog of the row's global partition.
    connect(t, &QTableWidget::cellDoubleClicked, this, [this](int row) { Edit(row); });
  }

  // Opening the page: global partitions out of use lose code and panel partition.
  void firstShow() override {
    // The clearing and the zero base address are written to the copy before the binder loads, so
    // the controls and the table show the state after them.
    ClearUnusedGlobalCodes(s_.copy());
    if (binder_.value(fields::kPanelLineSupport) && binder_.value(fields::kPanelAutonomous))
      binder_.write(fields::kPanelBaseAddress, 0);
    binder_.load();
    Fill();
  }
  void Edit(int row) {
    const QTableWidgetItem* item = ui_.codeTable->item(row, 0);
    // There is no item when the row has not been filled.
    if (!item) return;
    // The global partition number comes from the row's UserRole data, not from the row index,
    // because rows skip partitions that are out of use.
    CPasswordDlg dialog(context_, s_, item->data(Qt::UserRole).toInt(), this);
    dialog.exec();
    // The table is refilled whether the dialog was accepted or cancelled.
    Fill();
  }
  QTableWidget* table() const { return ui_.codeTable; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    SheetPage::resizeEvent(e);
    const int w = ui_.codeTable->viewport()->width();
    // Columns 0 and 1 get 30% of the viewport and column 2 gets 25%. The header does not stretch
    // here.
    ui_.codeTable->setColumnWidth(0, w * 30 / 100);
    ui_.codeTable->setColumnWidth(1, w * 30 / 100);
    ui_.codeTable->setColumnWidth(2, w * 25 / 100);
  }

 private:
  void Fill() {
    const SystemConfig& c = s_.copy();
    // Bit g of the mask marks global partition g as in use. For example, 0b101 gives the rows "Р.
    // 1" and "Р. 3".
    const std::uint16_t used = GlobalPartitionsInUse(c);
    QTableWidget* t = ui_.codeTable;
    t->setRowCount(0);
    for (int g = 0; g < kGlobalPartitions; ++g) {
      if (!(used & (1u << g))) continue;
      const int row = t->rowCount();
      t->insertRow(row);
      auto* name = new QTableWidgetItem(QStringLiteral("Р. %1").arg(g + 1));
      name->setData(Qt::UserRole, g);
      t->setItem(row, 0, name);
      t->setItem(row, 1,
                 new QTableWidgetItem(QString::number(ReadShown(c, fields::kGlobalPanelPartition, 0, g))));
      t->setItem(
          row, 2,
          new QTableWidgetItem(ReadShown(c, fields::kGlobalCode, 0, g) != 0xFFFF ? QStringLiteral("+")
                                                                                 : QStringLiteral(" ")));
    }
  }

  EditorContext& context_;
  EditSession& s_;
  Ui::SystemPelmarPage ui_;
  FieldBinder binder_;
};

// A list of the signal line: full-row selection, grid lines, fixed texts.
static void SetUpLineTable(QTableWidget* t, const QStringList& columns) {
  t->setColumnCount(static_cast<int>(columns.size()));
  t->setHorizontalHeaderLabels(columns);
  t->verticalHeader()->hide();
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setShowGrid(true);
  // The last column takes whatever width the resizeEvent handlers leave over.
  t->horizontalHeader()->setStretchLastSection(true);
}

static void SetRow(QTableWidget* t, int row, const QStringList& texts) {
  // Each cell gets a new item; setItem lets the table own it and delete the one it replaces.
  for (int c = 0; c < static_cast<int>(texts.size()); ++c) t->setItem(row, c, new QTableWidgetItem(texts[c]));
}

// --- "Ормис-2А/4А" ------------------------------------------------------------------------

class COrm2Partition : public QDialog {
 public:
  // `a` is the 1-based line address, and its byte is coordinatorData[a - 1].
  COrm2Partition(EditorContext& context, EditSession& s, int a, QWidget* parent)
      : QDialog(parent), context_(context), s_(s), a_(a) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("COrm2Partition"));
    setWindowTitle(QStringLiteral("Адрес в СЛ ''Ормиса-2А/4А''"));
    ui_.lineAddress->setText(QString::number(a));
    ui_.expander->addItem(QStringLiteral("нет"));
    for (int n = 0; n < kExpanderCount; ++n) ui_.expander->addItem(QString::number(n));
    for (int p = 1; p <= kLocalPartitions; ++p) ui_.partition->addItem(QString::number(p));
    const std::uint8_t v = s.copy().coordinatorData[a - 1];
    // 0xFF means no expander. Otherwise the high nibble is the expander and the low nibble the
    // partition index. For example, 0x23 selects expander item 3 ("2") and partition item 3 ("4").
    ui_.expander->setCurrentIndex(v == 0xFF ? 0 : 1 + (v >> 4));
    ui_.partition->setCurrentIndex(v == 0xFF ? 0 : (v & 15));
    ui_.partition->setEnabled(ui_.expander->currentIndex() > 0);
    connect(ui_.expander, &QComboBox::currentIndexChanged, this,
            [this](int i) { ui_.partition->setEnabled(i > 0); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout()->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &COrm2Partition::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COrm2Partition::reject);
  }
  void accept() override {
    // The "нет" item becomes expander -1. Ormis2ValueOf builds the byte or refuses, and a refusal
    // keeps the dialog open with nothing written.
    const Ormis2Value v = Ormis2ValueOf(ui_.expander->currentIndex() - 1, ui_.partition->currentIndex());
    if (!v.refusal.ok()) {
      context_.messages->Show(v.refusal.text, v.refusal.caption, v.refusal.icon, MessageButtons::Ok);
      return;
    }
    WriteShown(s_.copy(), fields::kOrmis2Entry, 0, a_ - 1, v.value);
    QDialog::accept();
  }

 private:
  EditorContext& context_;
  EditSession& s_;
  int a_;
  Ui::Ormis2Dialog ui_;
};

class CSystemOrmis2AProps : public SheetPage {
 public:
  CSystemOrmis2AProps(EditorContext& context, EditSession& s)
      : context_(context), s_(s), binder_(SourceOf(s), 0, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CSystemOrmis2AProps"));
    SetUpLineTable(ui_.lineTable,
                   {QStringLiteral("Адрес в СЛ"), QStringLiteral("Расширитель"), QStringLiteral("Раздел")});
    connect(ui_.lineTable, &QTableWidget::cellDoubleClicked, this, [this](int row) {
      // Row r shows line address r + 1. The table is refilled only when the dialog is accepted.
      COrm2Partition dialog(context_, s_, row + 1, this);
      if (dialog.exec() == QDialog::Accepted) Fill();
    });
    binder_.bind(ui_.lineControl, fields::kLineControlAddress);
    Fill();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    SheetPage::resizeEvent(e);
    const int w = ui_.lineTable->viewport()->width();
    ui_.lineTable->setColumnWidth(0, w / 3);
    ui_.lineTable->setColumnWidth(1, w * 36 / 100);
  }

 private:
  void Fill() {
    const SystemConfig& c = s_.copy();
    // All 64 line addresses are always listed. "-" marks an empty byte, and the partition is shown
    // 1-based.
    ui_.lineTable->setRowCount(64);
    for (int a = 1; a <= 64; ++a) {
      const std::uint8_t v = c.coordinatorData[a - 1];
      SetRow(ui_.lineTable, a - 1,
             {QString::number(a), v == 0xFF ? QStringLiteral("-") : QString::number(v >> 4),
              v == 0xFF ? QStringLiteral("-") : QString::number((v & 15) + 1)});
    }
    // "Нет" and the assigned addresses 1..8; the binder keeps an unlisted stored one as "?".
    ui_.lineControl->clear();
    for (int a : LineControlChoices(c))
      ui_.lineControl->addItem(a == 0 ? QStringLiteral("Нет") : QString::number(a), a);
    // Loading follows the rebuild so the binder can select the stored address among the new items.
    binder_.load();
  }

  EditorContext& context_;
  EditSession& s_;
  Ui::SystemOrmis2Page ui_;
  FieldBinder binder_;
};

// --- "Ормис-240 / Ормис-3" ---------------------------------------------------------------------

class COrm255Address : public QDialog {
 public:
  COrm255Address(EditorContext& context, EditSession& s, int k, QWidget* parent)
      : QDialog(parent), context_(context), s_(s), k_(k) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("COrm255Address"));
    setWindowTitle(QStringLiteral("Адрес в СЛ \"Ормис-240\""));
    const SystemConfig& c = s.copy();
    // The shown line address is the base address plus k - 1; for example, base 10 and k 3 show 12.
    ui_.lineAddress->setText(QString::number(LineBaseAddress(c) + k - 1));
    ui_.expander->addItem(QStringLiteral("нет"), -1);
    for (int n = 0; n < 8; ++n)
      if (c.expander(n).present()) ui_.expander->addItem(QString::number(n), n);
    // 0xFFFF is an empty entry. Bits 13..15 hold the expander, and for a device entry bits 8..12
    // hold the device number minus 1. For example, 0x4305 is expander 2, device 4.
    const std::uint16_t e = c.lineAddressTable[k].get();
    // An expander that is not present in the list falls back to "нет".
    ui_.expander->setCurrentIndex(e == 0xFFFF ? 0 : std::max(0, ui_.expander->findData(e >> 13)));
    FillDevices(IsLineDeviceEntry(e) ? ((e >> 8) & 0x1F) + 1 : 0);
    // Changing the expander lists that expander's devices again and selects "РР".
    connect(ui_.expander, &QComboBox::currentIndexChanged, this, [this] { FillDevices(0); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout()->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &COrm255Address::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COrm255Address::reject);
  }
  void accept() override {
    const int n = ui_.expander->currentData().toInt();
    const int a = ui_.device->currentData().toInt();
    // "нет" stores 0xFFFF, "РР" (data 0) stores an expander entry, and any other device stores a
    // device entry. ApplyLineEntry may refuse, which keeps the dialog open.
    const std::uint16_t value = n < 0 ? 0xFFFF : a == 0 ? LineExpanderEntry(n) : LineDeviceEntry(n, a);
    const Refusal r = ApplyLineEntry(s_.copy(), k_, value);
    if (!r.ok()) {
      context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
      return;
    }
    QDialog::accept();
  }

 private:
  void FillDevices(int selected) {
    ui_.device->clear();
    const int n = ui_.expander->currentData().toInt();
    // With "нет" the device list is empty and disabled, so the device data read in accept is not
    // used.
    ui_.device->setEnabled(n >= 0);
    if (n < 0) return;
    ui_.device->addItem(QStringLiteral("РР"), 0);
    const SystemConfig& c = s_.copy();
    for (int a = 1; a <= 32; ++a) {
      // Only slots 1..32 of the expander that hold line devices are offered, each shown as its
      // number and short name.
      if (!IsLineDevice(c.slot(n, a))) continue;
      ui_.device->addItem(
          QString::fromStdString(Printf("%d %s", a, ShortName(c.slot(n, a).type(), c.variant(n, a)).c_str())),
          a);
    }
    // A selection that is not listed falls back to the first item, "РР".
    ui_.device->setCurrentIndex(std::max(0, ui_.device->findData(selected)));
  }

  EditorContext& context_;
  EditSession& s_;
  int k_;
  Ui::Ormis240Dialog ui_;
};

class CSystemOrmis255Props : public SheetPage {
 public:
  CSystemOrmis255Props(EditorContext& context, EditSession& s)
      : context_(context), s_(s), binder_(SourceOf(s), 0, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CSystemOrmis255Props"));
    QTableWidget* t = ui_.lineTable;
    SetUpLineTable(
        t, {QStringLiteral("Адрес в СЛ"), QStringLiteral("Расширитель"), QStringLiteral("Устройство")});
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(t, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) { Menu(pos); });
    connect(t, &QTableWidget::cellDoubleClicked, this, [this](int row) { Properties(row + 1); });
    t->installEventFilter(this);  // Delete clears the selected addresses, as "Очистить адрес" does
    binder_.bind(ui_.baseAddress, fields::kOrmis240BaseAddress);
    // A base address change made through the binder refills the table, because the shown line
    // addresses depend on it.
    connect(&binder_, &FieldBinder::modified, this, [this] { Fill(); });
    binder_.load();
    Fill();
  }
  void Properties(int k) {
    // k is 0 when no row is current (currentRow -1), and then nothing opens.
    if (k < 1) return;
    COrm255Address dialog(context_, s_, k, this);
    if (dialog.exec() == QDialog::Accepted) Fill();
  }
  void ClearSelected() {
    for (const QModelIndex& i : ui_.lineTable->selectionModel()->selectedRows())
      s_.copy().lineAddressTable[i.row() + 1].set(0xFFFF);
    Fill();
  }
  void ClearAll() {
    // Clearing the whole table happens only after a Yes.
    if (context_.messages->Show(kLineClearQuestion, "Подтверждение удаления", MessageIcon::Question,
                                MessageButtons::YesNo) != MessageAnswer::Yes)
      return;
    ClearLineTable(s_.copy());
    Fill();
  }
  void AutoFill() {
    // The table is emptied before the question, so it is refilled from scratch whichever answer is
    // given.
    ClearLineTable(s_.copy());
    const bool children =
        context_.messages->Show(kLineChildrenQuestion, "Запрос подтверждения", MessageIcon::Question,
                                MessageButtons::YesNo) == MessageAnswer::Yes;
    AutoFillLineTable(s_.copy(), children);
    Fill();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Only Delete on the table is consumed; every other event goes on to the base class.
    if (o == ui_.lineTable && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
      ClearSelected();
      return true;
    }
    return SheetPage::eventFilter(o, e);
  }
  void resizeEvent(QResizeEvent* e) override {
    SheetPage::resizeEvent(e);
    const int w = ui_.lineTable->viewport()->width();
    ui_.lineTable->setColumnWidth(0, w / 4);
    ui_.lineTable->setColumnWidth(1, w * 33 / 100);
  }

 private:
  void Menu(const QPoint& pos) {
    QMenu menu(this);
    // The address is taken when the menu opens, from the current row rather than the clicked
    // point.
    const int k = ui_.lineTable->currentRow() + 1;
    menu.addAction(QStringLiteral("Свойства адреса"), this, [this, k] { Properties(k); });
    menu.addAction(QStringLiteral("Очистить адрес"), this, [this] { ClearSelected(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Заполнить таблицу автоматически"), this, [this] { AutoFill(); });
    menu.addAction(QStringLiteral("Очистить таблицу"), this, [this] { ClearAll(); });
    menu.exec(ui_.lineTable->viewport()->mapToGlobal(pos));
  }
  void Fill() {
    const SystemConfig& c = s_.copy();
    // The number of rows comes from ShownLineEntries, clamped to 0..254.
    const int rows = std::clamp(ShownLineEntries(c), 0, 254);
    // The current row is remembered and selected again after the refill, if it is still in range.
    const int current = ui_.lineTable->currentRow();
    ui_.lineTable->setRowCount(rows);
    for (int k = 1; k <= rows; ++k) {
      const LineRow row = LineRowOf(c, k);
      SetRow(ui_.lineTable, k - 1, {QString::number(row.lineAddress), Q(row.expander), Q(row.device)});
    }
    if (current >= 0 && current < rows) ui_.lineTable->selectRow(current);
  }

  EditorContext& context_;
  EditSession& s_;
  Ui::SystemOrmis240Page ui_;
  FieldBinder binder_;
};

// --- The sheet -------------------------------------------------------------------------------

CSystemSheet::CSystemSheet(EditorContext& context, QWidget* parent)
    : CPropertySheet(QStringLiteral("Свойства системы"), parent),
      context_(context),
      session_(std::make_unique<EditSession>(*context.system)) {
  setObjectName(QStringLiteral("CSystemSheet"));
  // "Общие" is always the first page. It is kept in common_ so that the validator can call its
  // Apply.
  common_ = new CSystemCommonProps(context, *session_);
  addPage(common_, QStringLiteral("Общие"));
  const std::vector<std::string> pages = SystemSheetPages(*context.system);
  // A second page appears only when SystemSheetPages names more than one page. Its kind follows
  // the model of expander 0 in the live system: 0 gives Пелмар-512, 1 gives Ормис-2А/4А, and any
  // other model gives Ормис-240.
  if (pages.size() > 1) {
    SheetPage* page = nullptr;
    switch (context.system->expander(0).model()) {
      case 0:
        page = new CSystemPelmar512Props(context, *session_);
        break;
      case 1:
        page = new CSystemOrmis2AProps(context, *session_);
        break;
      default:
        page = new CSystemOrmis255Props(context, *session_);
        break;
    }
    addPage(page, Q(pages[1]));
  }
  // On OK, the common page's texts are written into the copy first; a refusal there stops at once.
  // CheckSystemCommit then checks the whole working copy, and its refusal is shown and keeps the
  // sheet open.
  setValidator([this] {
    if (!common_->Apply()) return false;
    const Refusal r = CheckSystemCommit(*session_);
    if (!r.ok()) context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
    return r.ok();
  });
  resize(540, 480);
}

CSystemSheet::~CSystemSheet() = default;

CommitResult CSystemSheet::Commit() { return CommitSystemSheet(*session_, *context_.system, context_.undo); }

CommitResult OpenSystemSheet(EditorContext& context) {
  CSystemSheet sheet(context, context.window);
  // Commit runs only after OK, once the validator has accepted the copy.
  if (sheet.exec() != QDialog::Accepted) return {};
  return sheet.Commit();
}

}  // namespace norvane
