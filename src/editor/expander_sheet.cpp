// The expander property sheet and its pages. Each page is its Designer layout
// plus the bind lines below; the rules are the core's.
#include "editor/expander_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>
#include <array>
#include <cstring>

#include "editor/dialog_buttons.h"
#include "editor/field_binder.h"
#include "model/commit_rules.h"
#include "model/sheet_rules.h"
#include "model/text_format.h"
#include "model/topology.h"
#include "shell/code_field.h"
#include "storage/settings.h"
#include "ui_expander_common.h"
#include "ui_expander_partitions.h"
#include "ui_expander_relays.h"
#include "ui_expander_users.h"
#include "ui_gart_partitions.h"
#include "ui_relay_dialog.h"
#include "ui_user_dialog.h"

namespace norvane {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// The string_view overload passes the length explicitly, because a view need not end in a null.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// A refusal always shows with only an OK button; its text, caption and icon come from the Refusal.
void Show(MessagePort& messages, const Refusal& r) {
  messages.Show(r.text, r.caption, r.icon, MessageButtons::Ok);
}

void DigitsOnly(QLineEdit* edit) {
  // The pattern also matches an empty field, so a cleared edit stays valid. The edit owns the
  // validator.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

// A null settings pointer counts as "mask the codes".
bool ShowCodesInClear(const EditorContext& c) { return c.settings && c.settings->showCodesInClear(); }

// The source of a page's fields: scopes of the working copy of expander n;
// partition, relay and user scopes at `item`.
FieldBinder::ScopeSource SourceOf(EditSession& s, int n, std::function<int()> item) {
  // The lambda holds a reference to the session, so the session must outlive every binder built
  // from it. item() is called on each access, so a page that changes its current partition or
  // relay reaches the new one without rebinding.
  return [&s, n, item](Scope scope) { return ScopeBytes(s.copy(), scope, n, item()); };
}

}  // namespace

// --- "Общие" -----------------------------------------------------------------------------

class CLodmCommonProps : public SheetPage {
 public:
  // The item is fixed at 0. Every layout decision in this constructor is taken once, from the
  // working copy at construction time.
  CLodmCommonProps(EditorContext& context, EditSession& s, int n)
      : context_(context), s_(s), n_(n), binder_(SourceOf(s, n, [] { return 0; }), n, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CLodmCommonProps"));
    const SystemConfig& c = s.copy();
    // The address shown is the expander's tree address, formatted by the core.
    ui_.address->setText(Q(FormatAddress(c.expander(n).treeAddress())));
    binder_.bind(ui_.childSupervision, fields::kChildSupervision);
    binder_.bind(ui_.mainPower, fields::kMainPowerSupervised);
    binder_.bind(ui_.backupPower, fields::kBackupPowerSupervised);
    binder_.bind(ui_.noArmOnTamper, fields::kArmingRefusedTampered);
    binder_.bind(ui_.noArmOnFault, fields::kArmingRefusedFaulty);
    binder_.bind(ui_.bypassManual, fields::kBypassManual);
    binder_.bind(ui_.bypassForced, fields::kBypassForced);
    binder_.bindBits({ui_.own1, ui_.own2, ui_.own3, ui_.own4, ui_.own5}, fields::kOwnRelayLinks);
    binder_.bindBits({ui_.coord1, ui_.coord2, ui_.coord3, ui_.coord4, ui_.coord5},
                     fields::kCoordinatorRelayLinks);
    binder_.bind(ui_.changeCode, fields::kCodeChangePending);
    for (QCheckBox* b : {ui_.coord1, ui_.coord2, ui_.coord3, ui_.coord4, ui_.coord5})
      binder_.enableWhen(b, [n] { return n != 0; });
    // The new and confirm code edits follow the change-code box, which is itself bound to the
    // pending-change field.
    binder_.enableWhen(ui_.newCode, [this] { return ui_.changeCode->isChecked(); });
    binder_.enableWhen(ui_.confirmCode, [this] { return ui_.changeCode->isChecked(); });
    for (QLineEdit* e : {ui_.currentCode, ui_.newCode, ui_.confirmCode}) {
      DigitsOnly(e);
      SetCodeMasking(e, ShowCodesInClear(context));
    }
    // What a model lacks is hidden.
    const bool lodm = c.expander(n).model() == 0;
    const bool coordinatorLodm = c.expander(0).model() == 0;
    // A model other than 0 loses its own relay links and the power, bypass and arming groups, and
    // the relay frame loses its title.
    if (!lodm) {
      for (QWidget* w :
           std::initializer_list<QWidget*>{ui_.ownLabel, ui_.own1, ui_.own2, ui_.own3, ui_.own4, ui_.own5,
                                           ui_.powerGroup, ui_.bypassGroup, ui_.armGroup})
        w->hide();
      ui_.relayFrame->setTitle(QString());
    }
    if (!coordinatorLodm) {
      for (QWidget* w : std::initializer_list<QWidget*>{ui_.coordLabel, ui_.coord1, ui_.coord2, ui_.coord3,
                                                        ui_.coord4, ui_.coord5})
        w->hide();
      // When neither link row is shown, the whole frame goes.
      if (!lodm) ui_.relayFrame->hide();
    }
  }

  void firstShow() override {
    // The core prepares the sheet before anything is read. The interval list is then filled before
    // bind(), so the combo box already holds its items when load() sets it.
    PrepareExpanderSheet(s_.copy(), n_);
    // The interval list: up to the parent's supervision of its children.
    // Without a present parent nothing limits the list; the coordinator has none.
    const int parentLimit = ReportIntervalLimit(s_.copy(), n_);
    // Example: n 0 gives -1, so the list stays empty and disabled. A parent limit of 3 gives
    // entries 0..3. A negative parent limit allows every entry of kIntervalTexts. Each item's data
    // is its index.
    const int limit = n_ == 0            ? -1
                      : parentLimit >= 0 ? parentLimit
                                         : static_cast<int>(fields::kIntervalTexts.size()) - 1;
    for (int i = 0; i <= limit; ++i)
      ui_.reportInterval->addItem(Q(fields::kIntervalTexts[static_cast<std::size_t>(i)]), i);
    if (limit >= 0) {
      binder_.bind(ui_.reportInterval, fields::kReportInterval);
    } else {
      // An unbound box is still given an object name.
      ui_.reportInterval->setObjectName(QStringLiteral("expander.reportInterval"));
      ui_.reportInterval->setEnabled(false);
    }
    binder_.load();
    const ExpanderConfig& e = s_.copy().expander(n_);
    // The current-code edit shows the stored access code, converted to text by the core.
    ui_.currentCode->setText(Q(
        CodeText(static_cast<std::uint16_t>(ReadShown(ExpanderBytes(s_.copy(), n_), fields::kAccessCode)))));
    // The new and confirm edits are filled only while a change is pending, both with the pending
    // code, so an untouched OK passes the match check.
    if (e.codeChangePending()) {
      const QString code = Q(CodeText(
          static_cast<std::uint16_t>(ReadShown(ExpanderBytes(s_.copy(), n_), fields::kNewAccessCode))));
      ui_.newCode->setText(code);
      ui_.confirmCode->setText(code);
    }
  }

  // The codes are written on OK, after their check.
  bool ApplyCodes() {
    // A page never shown has empty code fields, so it skips the check and writes nothing.
    if (!shownOnce()) return true;
    // The core checks the typed current code and, when a change is ticked, the new and confirm
    // pair, against the working copy. A refusal is shown and makes this return false.
    const Refusal r =
        ApplyAccessCodes(s_.copy(), n_, ui_.currentCode->text().toStdString(), ui_.changeCode->isChecked(),
                         ui_.newCode->text().toStdString(), ui_.confirmCode->text().toStdString());
    if (!r.ok()) Show(*context_.messages, r);
    return r.ok();
  }

 private:
  EditorContext& context_;
  EditSession& s_;
  int n_;
  Ui::ExpanderCommonPage ui_;
  FieldBinder binder_;
};

// --- "Разделы" of a ЛОДМ ----------------------------------------------------------------

class CLodmPartsProps : public SheetPage {
 public:
  // The binder's item is p_, the row picked in the partition list, so every bound field reads and
  // writes that partition. The lobby flag is held in lobbyOn_ rather than a bound field, and it
  // gates the lobby buttons.
  CLodmPartsProps(EditorContext& context, EditSession& s, int n)
      : context_(context), s_(s), n_(n), binder_(SourceOf(s, n, [this] { return p_; }), n, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CLodmPartsProps"));
    binder_.setItem([this] { return p_; });
    // The list shows 1-based labels, so row r edits partition p_ = r.
    for (int p = 1; p <= kLocalPartitions; ++p) ui_.partitionList->addItem(QString::number(p));
    binder_.bind(ui_.globalPartition, fields::kPartitionGlobal);
    binder_.bind(ui_.armDelay, fields::kArmingDelay);
    binder_.bind(ui_.disarmDelay, fields::kDisarmingDelay);
    // Turning the option off always passes. Turning it on asks the core about the current
    // partition; on a refusal the message is shown and the validator returns false.
    binder_.bind(ui_.fireAttention, fields::kFireAttentionOnOne, [this](std::uint32_t on) {
      if (!on) return true;
      const Refusal r = FireAttentionAllowed(s_.copy(), n_, p_);
      if (!r.ok()) Show(*context_.messages, r);
      return r.ok();
    });
    binder_.bind(ui_.resetOnDisarm, fields::kDisarmResetsFire);
    binder_.bindBits({ui_.own1, ui_.own2, ui_.own3, ui_.own4, ui_.own5}, fields::kPartitionOwnRelays);
    binder_.bindBits({ui_.coord1, ui_.coord2, ui_.coord3, ui_.coord4, ui_.coord5},
                     fields::kPartitionCoordinatorRelays);
    for (QCheckBox* b : {ui_.coord1, ui_.coord2, ui_.coord3, ui_.coord4, ui_.coord5})
      binder_.enableWhen(b, [n] { return n != 0; });
    binder_.bind(ui_.rearmOn, fields::kAutoRearm);
    binder_.bind(ui_.rearmTime, fields::kAutoRearmTime);
    binder_.enableWhen(ui_.rearmTime, [this] { return ui_.rearmOn->isChecked(); });
    std::vector<QAbstractButton*> lobby;
    // The lobby buttons are found by the Designer names lobby1, lobby2 and so on, and are pushed
    // in partition order for bindBits.
    for (int k = 1; k <= kLocalPartitions; ++k)
      lobby.push_back(findChild<QPushButton*>(QStringLiteral("lobby%1").arg(k)));
    binder_.bindBits(lobby, fields::kPartitionLobby);
    for (QAbstractButton* b : lobby) binder_.enableWhen(b, [this] { return lobbyOn_; });
    connect(ui_.partitionList, &QListWidget::currentRowChanged, this, [this](int row) {
      // A row of -1, as when the list is cleared, is ignored.
      if (row >= 0) Load(row);
    });
    // Names go straight into the working copy, bypassing the binder. textEdited fires only on user
    // typing, so Load's setText never writes back.
    connect(ui_.comment, &QLineEdit::textEdited, this,
            [this](const QString& t) { SetPartitionName(s_.copy(), n_, p_, t.toStdString()); });
    connect(ui_.lobbyMode, &QCheckBox::clicked, this, [this](bool on) { LobbySwitch(on); });
  }

  void firstShow() override {
    // The lobby state is read from the working copy once per sheet. After that only LobbySwitch
    // changes it.
    lobbyOn_ = LobbyModeOn(s_.copy(), n_);
    ui_.partitionList->setCurrentRow(0);
    Load(0);
  }

 private:
  void Load(int p) {
    // p_ is set first, because the binder's item getter reads it during load().
    p_ = p;
    ui_.partitionFrame->setTitle(QStringLiteral("Свойства локального раздела %1").arg(p + 1));
    ui_.comment->setText(Q(PartitionName(s_.copy(), n_, p)));
    ui_.lobbyMode->setChecked(lobbyOn_);
    binder_.load();
  }
  void LobbySwitch(bool on) {
    // Turning lobby on sets lobbyOn_ from the answer, so a No leaves the box unticked after Load.
    // Turning it off resets the lobby data in the working copy without asking.
    if (on) {
      lobbyOn_ = context_.messages->Show(kLobbyQuestion, "Подтверждение", MessageIcon::Question,
                                         MessageButtons::YesNo) == MessageAnswer::Yes;
    } else {
      ResetLobby(s_.copy(), n_);
      lobbyOn_ = false;
    }
    // Reloading puts the checkbox back in step with lobbyOn_ and reloads the bound fields of the
    // current partition.
    Load(p_);
  }

  EditorContext& context_;
  EditSession& s_;
  int n_;
  int p_ = 0;
  bool lobbyOn_ = false;
  Ui::ExpanderPartitionsPage ui_;
  FieldBinder binder_;
};

// --- "Разделы" of a ГАРТ ------------------------------------------------------------------

class CGartPartsProps : public SheetPage {
 public:
  // For models other than 0: a combo box picks the partition, p_ holds it as the binder's item,
  // and only two fields are bound. Turning fire attention on runs no check here.
  CGartPartsProps(EditSession& s, int n) : binder_(SourceOf(s, n, [this] { return p_; }), n, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CGartPartsProps"));
    // The items are added before the connect below, so the index change from the first added item
    // never reaches it.
    for (std::string_view t : fields::kPartitionNumberTexts) ui_.partition->addItem(Q(t));
    binder_.setItem([this] { return p_; });
    binder_.bind(ui_.fireAttention, fields::kFireAttentionOnOne);
    binder_.bind(ui_.globalPartition, fields::kPartitionGlobal);
    connect(ui_.partition, &QComboBox::currentIndexChanged, this, [this](int p) {
      // Index -1, as when the combo is cleared, is skipped. Otherwise p_ changes before load(), so
      // the fields reload for the chosen partition.
      if (p < 0) return;
      p_ = p;
      binder_.load();
    });
    binder_.loadOnFirstShow(this);
  }

 private:
  int p_ = 0;
  Ui::GartPartitionsPage ui_;
  FieldBinder binder_;
};

// --- CRelay ------------------------------------------------------------------------------

class CRelay : public QDialog {
 public:
  // Full mode edits relay r of expander n; filter-only mode only its events
  // switching the coordinator's relay.
  CRelay(EditorContext& context, EditSession& s, int n, int r, bool filterOnly, QWidget* parent)
      : QDialog(parent),
        context_(context),
        s_(s),
        n_(n),
        r_(r),
        binder_(SourceOf(s, n, [r] { return r; }), n, this) {
    ui_.setupUi(this);
    setWindowTitle(QStringLiteral("Свойства реле"));
    setObjectName(QStringLiteral("CRelay"));
    binder_.setItem([r] { return r; });
    // In filter-only mode the title carries the same КР: prefix as the rows of the coordinator
    // table.
    ui_.relayName->setText((filterOnly ? QStringLiteral("КР:") : QString()) +
                           Q(kRelayNames[static_cast<std::size_t>(r)]));
    // The six event boxes bind to the coordinator event mask in filter-only mode, and to the
    // relay's own events otherwise.
    binder_.bindBits({ui_.event1, ui_.event2, ui_.event3, ui_.event4, ui_.event5, ui_.event6},
                     filterOnly ? fields::kRelayCoordinatorEvents : fields::kRelayEvents);
    binder_.bind(ui_.mode, fields::kRelayMode);
    binder_.bind(ui_.group, fields::kRelayGroup);
    for (std::string_view t : kRelayLimitChoiceTexts) ui_.limit->addItem(Q(t));
    // The limit choice and the delay are not bound fields. They are set here and written back only
    // by accept().
    ui_.limit->setCurrentIndex(RelayLimitChoice(s.copy(), n, r));
    DigitsOnly(ui_.delay);
    ui_.delay->setText(QString::number(s.copy().expander(n).relays[r].delay));
    if (filterOnly) {
      // The dialog's layout is cast to a form without a check; filter-only mode hides the mode,
      // delay, limit and group rows.
      auto* form = static_cast<QFormLayout*>(layout());
      for (QWidget* w : std::initializer_list<QWidget*>{ui_.mode, ui_.delay, ui_.limit, ui_.group})
        form->setRowVisible(w, false);
    }
    filterOnly_ = filterOnly;
    AddAcceptCancel(this);
    // What this dialog may change, to put back on Cancel.
    std::memcpy(relay_, &s.copy().expander(n).relays[r], sizeof relay_);
    limitOn_ = s.copy().relayTimeLimitOn[n];
    limit_ = s.copy().relayLimit[n].get();
    group_ = s.copy().relayGroup[n].get();
    binder_.load();
  }
  void accept() override {
    if (!filterOnly_) {
      // The delay must parse within 0..255. Otherwise the refusal is shown and the dialog stays
      // open. Example: "300" is refused, "12" stores 12. Filter-only mode skips both values, since
      // its rows are hidden.
      const ParsedNumber delay = ParseNumber(ui_.delay->text().toStdString(), 0, 255);
      if (!delay.refusal.ok()) {
        Show(*context_.messages, delay.refusal);
        return;
      }
      s_.copy().expander(n_).relays[r_].delay = static_cast<std::uint8_t>(delay.value);
      SetRelayLimitChoice(s_.copy(), n_, r_, ui_.limit->currentIndex());
    }
    QDialog::accept();
  }
  void reject() override {
    // The snapshot is restored in both modes, which also undoes any bound event edits.
    std::memcpy(&s_.copy().expander(n_).relays[r_], relay_, sizeof relay_);
    s_.copy().relayTimeLimitOn[n_] = limitOn_;
    s_.copy().relayLimit[n_].set(limit_);
    s_.copy().relayGroup[n_].set(group_);
    QDialog::reject();
  }

 private:
  EditorContext& context_;
  EditSession& s_;
  int n_, r_;
  bool filterOnly_ = false;
  std::uint8_t relay_[8];
  std::uint8_t limitOn_;
  std::uint32_t limit_, group_;
  Ui::RelayDialog ui_;
  FieldBinder binder_;
};

// --- "Реле" -------------------------------------------------------------------------------

class CLodmRelayProps : public SheetPage {
 public:
  // The item is fixed at 0, because the relay tables are drawn straight from the working copy
  // rather than bound. Each table has one row per relay, and a double click on a row opens CRelay
  // on it.
  CLodmRelayProps(EditorContext& context, EditSession& s, int n)
      : context_(context), s_(s), n_(n), binder_(SourceOf(s, n, [] { return 0; }), n, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CLodmRelayProps"));
    const QStringList events{QStringLiteral("Тревога"),       QStringLiteral("Пожар"),
                             QStringLiteral("Неисправность"), QStringLiteral("Взлом"),
                             QStringLiteral("Снятие"),        QStringLiteral("Принуждение.")};
    QStringList upper{QStringLiteral("Реле")};
    upper << events << QStringLiteral("Характер") << QStringLiteral("Задержка")
          << QStringLiteral("Ограничение") << QStringLiteral("Группа");
    QStringList lower{QStringLiteral("Реле")};
    lower << events;
    Setup(ui_.relayTable, upper);
    Setup(ui_.coordinatorTable, lower);
    // On the coordinator the lower table is disabled and Fill gives it no rows. The duplicate
    // group is shown only on the coordinator.
    ui_.coordinatorTable->setEnabled(n != 0);
    ui_.duplicateGroup->setVisible(n == 0);
    binder_.bindBits(
        {ui_.dup1, ui_.dup2, ui_.dup3, ui_.dup4, ui_.dup5}, fields::kCoordinatorRelayDuplicate,
        [this](std::uint32_t v) {
          const std::uint32_t old = binder_.value(fields::kCoordinatorRelayDuplicate);
          // The question is asked only when duplication goes from none to exactly one relay. A
          // nonzero old mask, a zero value, or more than one bit (v & (v-1) nonzero) pass
          // silently. Example: old 0 and v 0b00100 asks; v 0b00110 does not.
          if (old != 0 || (v & (v - 1)) != 0 || v == 0) return true;
          if (context_.messages->Show(kRelayDuplicateWarning, "Подтверждение операции", MessageIcon::Question,
                                      MessageButtons::OkCancel) == MessageAnswer::Ok)
            return true;
          // On Cancel the field is written back to 0 and the change is refused.
          binder_.write(fields::kCoordinatorRelayDuplicate, 0);
          return false;
        });
    connect(ui_.relayTable, &QTableWidget::cellDoubleClicked, this, [this](int row) { Edit(row, false); });
    connect(ui_.coordinatorTable, &QTableWidget::cellDoubleClicked, this,
            [this](int row) { Edit(row, true); });
    binder_.loadOnFirstShow(this);
    Fill();
  }
  void Edit(int r, bool filterOnly) {
    // Rows outside 0..kRelays-1, and the filter table on the coordinator, are ignored.
    if (r < 0 || r >= kRelays || (filterOnly && n_ == 0)) return;
    CRelay dialog(context_, s_, n_, r, filterOnly, this);
    dialog.exec();
    // CRelay edits the working copy directly and restores it itself on Cancel, so the tables are
    // refilled whatever exec() returned.
    Fill();
  }
  QTableWidget* relayTable() const { return ui_.relayTable; }

 private:
  // Both tables use read-only row selection with no scroll bars. Each row is the font height plus
  // 6 pixels.
  static void Setup(QTableWidget* t, const QStringList& columns) {
    t->setColumnCount(static_cast<int>(columns.size()));
    t->setHorizontalHeaderLabels(columns);
    t->verticalHeader()->hide();
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    // All five rows without scrolling.
    t->setMinimumHeight(t->horizontalHeader()->sizeHint().height() + 5 * (t->fontMetrics().height() + 6) + 4);
  }
  // Every cell is rebuilt from the working copy. Column 1+e shows "+" when bit e of the event mask
  // is set; example: ownEvents 0b000101 marks Тревога and Неисправность. Columns 7 to 10 hold the
  // mode, the delay in seconds, the limit, and the group shown 1-based, so group 0 shows as "1".
  void Fill() {
    const SystemConfig& c = s_.copy();
    const auto set = [](QTableWidget* t, int row, int col, const QString& text) {
      t->setItem(row, col, new QTableWidgetItem(text));
    };
    ui_.relayTable->setRowCount(kRelays);
    ui_.coordinatorTable->setRowCount(n_ == 0 ? 0 : kRelays);
    for (int r = 0; r < kRelays; ++r) {
      const Relay& relay = c.expander(n_).relays[r];
      set(ui_.relayTable, r, 0, Q(kRelayNames[static_cast<std::size_t>(r)]));
      for (int e = 0; e < 6; ++e) {
        set(ui_.relayTable, r, 1 + e, ((relay.ownEvents() >> e) & 1) ? QStringLiteral("+") : QString());
        if (n_ != 0)
          set(ui_.coordinatorTable, r, 1 + e,
              ((relay.coordinatorEvents() >> e) & 1) ? QStringLiteral("+") : QString());
      }
      set(ui_.relayTable, r, 7, Q(RelayModeShort(relay.mode())));
      set(ui_.relayTable, r, 8, QStringLiteral("%1с.").arg(relay.delay));
      set(ui_.relayTable, r, 9, Q(RelayLimitShort(c, n_, r)));
      set(ui_.relayTable, r, 10, QString::number(ReadShown(c, fields::kRelayGroup, n_, r) + 1));
      if (n_ != 0)
        set(ui_.coordinatorTable, r, 0, QStringLiteral("КР:") + Q(kRelayNames[static_cast<std::size_t>(r)]));
    }
  }

  EditorContext& context_;
  EditSession& s_;
  int n_;
  Ui::ExpanderRelaysPage ui_;
  FieldBinder binder_;
};

// --- CUser ---------------------------------------------------------------------------------

class CUser : public QDialog {
 public:
  // The dialog reads one user from a const record and writes nothing. The caller stores entry()
  // after acceptance.
  CUser(EditorContext& context, const SystemConfig& c, int n, int u, QWidget* parent)
      : QDialog(parent), context_(context) {
    ui_.setupUi(this);
    setWindowTitle(QStringLiteral("Свойства пользователя"));
    setObjectName(QStringLiteral("CUser"));
    const User& user = c.expander(n).users[u];
    ui_.number->setText(QString::number(u + 1));
    for (QLineEdit* e : {ui_.number, ui_.code, ui_.confirm}) DigitsOnly(e);
    SetCodeMasking(ui_.code, ShowCodesInClear(context));
    SetCodeMasking(ui_.confirm, ShowCodesInClear(context));
    // A code of 0xFFFF leaves both code fields blank. Any other code fills code and confirm with
    // its text.
    if (user.code.get() != 0xFFFF) {
      ui_.code->setText(Q(CodeText(user.code.get())));
      ui_.confirm->setText(ui_.code->text());
    }
    // The partition buttons are found by the names part1, part2 and so on. Button k is checked
    // when bit k of the user's partition mask is set.
    for (int k = 0; k < kLocalPartitions; ++k) {
      part_[static_cast<std::size_t>(k)] = findChild<QPushButton*>(QStringLiteral("part%1").arg(k + 1));
      part_[static_cast<std::size_t>(k)]->setChecked(((user.partitions.get() >> k) & 1) != 0);
    }
    ui_.name->setText(Q(UserName(c, n, u)));
    AddAcceptCancel(this);
  }
  void accept() override {
    // Example: with buttons 1 and 3 checked, the mask is 0b101.
    std::uint16_t mask = 0;
    for (int k = 0; k < kLocalPartitions; ++k)
      if (part_[static_cast<std::size_t>(k)]->isChecked())
        mask = static_cast<std::uint16_t>(mask | (1u << k));
    // The core parses number, code, confirm, mask and name together. On a refusal the dialog stays
    // open, so entry() is valid only once the dialog is accepted.
    parsed_ = ParseUserEntry(ui_.number->text().toStdString(), ui_.code->text().toStdString(),
                             ui_.confirm->text().toStdString(), mask, ui_.name->text().toStdString());
    if (!parsed_.refusal.ok()) {
      Show(*context_.messages, parsed_.refusal);
      return;
    }
    QDialog::accept();
  }
  const UserEntry& entry() const { return parsed_.entry; }

 private:
  EditorContext& context_;
  Ui::UserDialog ui_;
  std::array<QPushButton*, kLocalPartitions> part_{};
  ParsedUser parsed_;
};

// --- "Пользователи (ВАЛК-Р или ВАЛК)" ----------------------------------------------------

class CLodmUserProps : public SheetPage {
 public:
  // The table lists registered users only. Each row keeps its user index in Qt::UserRole, so rows
  // map back to users across gaps. Add, edit and remove all change the working copy and then
  // refill the table.
  CLodmUserProps(EditorContext& context, EditSession& s, int n)
      : context_(context), s_(s), n_(n), binder_(SourceOf(s, n, [] { return 0; }), n, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CLodmUserProps"));
    QStringList columns{QStringLiteral("Номер")};
    for (int k = 1; k <= kLocalPartitions; ++k) columns << QString::number(k);
    columns << QStringLiteral("Имя пользователя");
    QTableWidget* t = ui_.userTable;
    t->setColumnCount(static_cast<int>(columns.size()));
    t->setHorizontalHeaderLabels(columns);
    t->verticalHeader()->hide();
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(t, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) { Menu(pos); });
    connect(t, &QTableWidget::cellDoubleClicked, this, [this](int row) { Properties(UserOfRow(row)); });
    ui_.keypadGlobal->setVisible(n == 0);
    // Turning global keypad control off always passes; turning it on needs a Yes. The box is shown
    // only on the coordinator.
    binder_.bind(ui_.keypadGlobal, fields::kKeypadGlobalControl, [this](std::uint32_t on) {
      return !on ||
             context_.messages->Show(kKeypadGlobalQuestion, "Запрос подтверждения", MessageIcon::Question,
                                     MessageButtons::YesNo) == MessageAnswer::Yes;
    });
    binder_.loadOnFirstShow(this);
    Fill();
  }

  void Add() {
    // The core gives the first free index, or a negative value when every slot is taken; in that
    // case its users-full refusal is shown.
    const int u = FirstFreeUser(s_.copy(), n_);
    if (u < 0) {
      Show(*context_.messages, UsersFull());
      return;
    }
    Properties(u);
  }
  void Properties(int u) {
    // A negative index, as from a row without an item, does nothing. Cancel returns without
    // refilling the table.
    if (u < 0) return;
    for (;;) {
      CUser dialog(context_, s_.copy(), n_, u, this);
      if (dialog.exec() != QDialog::Accepted) return;
      const UserEntry entry = dialog.entry();
      // The core decides whether the typed number would replace another user, and only then is the
      // question asked. A No loops, reopening the dialog from the stored values rather than the
      // typed ones.
      if (UserMoveReplaces(s_.copy(), n_, u, entry) &&
          context_.messages->Show(UserReplaceQuestion(entry.number), "Запрос подтверждения",
                                  MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes)
        continue;
      StoreUser(s_.copy(), n_, u, entry);
      break;
    }
    Fill();
  }
  void Remove(int u) {
    // The question shows the 1-based user number.
    if (context_.messages->Show(Printf("Вы уверены, что хотите удалить пользователя %d?", u + 1),
                                "Подтверждение", MessageIcon::Question,
                                MessageButtons::YesNo) != MessageAnswer::Yes)
      return;
    ClearUser(s_.copy(), n_, u);
    Fill();
  }
  void RemoveAll() {
    if (context_.messages->Show("Вы уверены, что хотите удалить всех пользователей?", "Подтверждение",
                                MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes)
      return;
    // After one confirmation, every index below kUsers is cleared, registered or not.
    for (int u = 0; u < kUsers; ++u) ClearUser(s_.copy(), n_, u);
    Fill();
  }
  QTableWidget* table() const { return ui_.userTable; }

 private:
  int UserOfRow(int row) const {
    // Returns -1 for no row or a row without an item; every caller treats -1 as nothing to do.
    if (row < 0) return -1;
    const QTableWidgetItem* item = ui_.userTable->item(row, 0);
    return item ? item->data(Qt::UserRole).toInt() : -1;
  }
  void Menu(const QPoint& pos) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Добавить пользователя"), this, [this] { Add(); });
    menu.addAction(QStringLiteral("Удалить всех пользователей"), this, [this] { RemoveAll(); });
    const int u = UserOfRow(ui_.userTable->currentRow());
    // Add and remove-all are always offered. The per-user actions appear only when the current row
    // maps to a user.
    if (u >= 0) {
      menu.addAction(QStringLiteral("Удалить пользователя"), this, [this, u] { Remove(u); });
      menu.addSeparator();
      menu.addAction(QStringLiteral("Свойства"), this, [this, u] { Properties(u); });
    }
    // The click position is in viewport coordinates, so it is mapped through the viewport.
    menu.exec(ui_.userTable->viewport()->mapToGlobal(pos));
  }
  void Fill() {
    const SystemConfig& c = s_.copy();
    QTableWidget* t = ui_.userTable;
    // The rows are rebuilt from zero each time. Column 1+k shows "+" for partition bit k, and the
    // last column holds the user's name.
    t->setRowCount(0);
    for (int u = 0; u < kUsers; ++u) {
      const User& user = c.expander(n_).users[u];
      if (!user.registered()) continue;
      const int row = t->rowCount();
      t->insertRow(row);
      auto* number = new QTableWidgetItem(QStringLiteral("П. %1").arg(u + 1));
      number->setData(Qt::UserRole, u);
      t->setItem(row, 0, number);
      for (int k = 0; k < kLocalPartitions; ++k)
        t->setItem(
            row, 1 + k,
            new QTableWidgetItem(((user.partitions.get() >> k) & 1) ? QStringLiteral("+") : QString()));
      t->setItem(row, 1 + kLocalPartitions, new QTableWidgetItem(Q(UserName(c, n_, u))));
    }
  }

  EditorContext& context_;
  EditSession& s_;
  int n_;
  Ui::ExpanderUsersPage ui_;
  FieldBinder binder_;
};

// --- The sheet -----------------------------------------------------------------------------

CExpanderSheet::CExpanderSheet(EditorContext& context, int n, QWidget* parent)
    : CPropertySheet(Q(ExpanderSheetTitle(*context.system, n)), parent),
      context_(context),
      n_(n),
      session_(std::make_unique<EditSession>(*context.system)) {
  setObjectName(QStringLiteral("CExpanderSheet"));
  // The page titles come from the core. With an empty list the sheet gets no pages, common_ stays
  // null, and no validator is set.
  const std::vector<std::string> pages = ExpanderSheetPages(*context.system, n);
  if (pages.empty()) return;
  EditSession& s = *session_;
  // common_ is kept so that Validate can apply the access codes on OK.
  common_ = new CLodmCommonProps(context, s, n);
  addPage(common_, Q(pages[0]));
  // Model 0 gets the partition, relay and user pages. Any other model gets only the partition
  // page.
  if (context.system->expander(n).model() == 0) {
    addPage(new CLodmPartsProps(context, s, n), Q(pages[1]));
    addPage(new CLodmRelayProps(context, s, n), Q(pages[2]));
    addPage(new CLodmUserProps(context, s, n), Q(pages[3]));
  } else {
    addPage(new CGartPartsProps(s, n), Q(pages[1]));
  }
  setValidator([this] { return Validate(); });
  // The relay list's eleven columns fit without scrolling.
  resize(860, 560);
}

CExpanderSheet::~CExpanderSheet() = default;

// Counts the tabs, which is 0 when the constructor returned early.
int CExpanderSheet::pageCount() const { return tabs()->count(); }

bool CExpanderSheet::Validate() {
  // The access codes are checked and written into the working copy first; then the core checks the
  // whole expander edit. Either refusal blocks OK.
  if (common_ && !common_->ApplyCodes()) return false;
  const Refusal r = CheckExpanderCommit(*session_, n_);
  if (!r.ok()) Show(*context_.messages, r);
  return r.ok();
}

CommitResult CExpanderSheet::Commit() {
  // Called only after an accepted exec(), when the session holds the edits that Validate allowed.
  // The core is given the session, the live record, the expander and the undo history.
  return CommitExpanderSheet(*session_, *context_.system, n_, context_.undo);
}

CommitResult OpenExpanderSheet(EditorContext& context, int n) {
  // An out-of-range n, or a sheet without pages, returns an empty result without opening anything.
  // Cancel also returns empty; only an accepted sheet commits.
  if (n < 0 || n >= kExpanderCount || ExpanderSheetPages(*context.system, n).empty()) return {};
  CExpanderSheet sheet(context, n, context.window);
  if (sheet.exec() != QDialog::Accepted) return {};
  return sheet.Commit();
}

}  // namespace norvane
