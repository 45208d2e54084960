// The GSM modem's users page, the phone dialog, its control dialog and the
// help window of the SMS commands.
#include "editor/gsm_users_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/dialog_buttons.h"
#include "model/system_device_rules.h"
#include "model/system_model.h"
#include "storage/settings.h"
#include "ui_gsm_control_dialog.h"
#include "ui_gsm_phone_dialog.h"
#include "ui_gsm_users_page.h"

namespace norvane {
namespace {

// Uses the view's explicit length, so the view need not be null-terminated.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The dialog's body from its Designer layout, and "Принять" / "Отмена" below it.
template <typename Ui>
void SetUpDialog(QDialog* dialog, Ui& ui, const char* name, const char* title) {
  // The Designer layout is set up on a separate body widget, which sits above the buttons in the
  // dialog's vertical layout.
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setWindowTitle(QString::fromUtf8(title));
  auto* body = new QWidget(dialog);
  ui.setupUi(body);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(body);
  AddAcceptCancel(dialog);
}

// A list of cells the user clicks rather than selects.
void ClickList(QTableWidget* t) {
  // Each row is one text line high plus 6 pixels.
  t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionMode(QAbstractItemView::NoSelection);
  t->verticalHeader()->hide();
  t->setFocusPolicy(Qt::NoFocus);
}

// The table takes ownership of the item once it is passed to setItem.
QTableWidgetItem* Cell(const QString& text, bool centred = false) {
  auto* item = new QTableWidgetItem(text);
  if (centred) item->setTextAlignment(Qt::AlignCenter);
  return item;
}

// Selects the entry whose item data is `value`; without one, an extra entry
// "?" carrying the value is added and selected (it is written back unchanged).
void SelectData(QComboBox* list, int value, bool addUnlisted = true) {
  // Signals are blocked so selecting never runs the list's handlers. Later calls find an earlier
  // "?" through findData, so no second one is added. With addUnlisted false and no match, the
  // index becomes -1 and nothing shows.
  const QSignalBlocker block(list);
  int found = list->findData(value);
  if (found < 0 && addUnlisted) {
    list->addItem(QStringLiteral("?"), value);
    found = list->count() - 1;
  }
  list->setCurrentIndex(found);
}

}  // namespace

// --- Help window ---------------------------------------------------------------------

CSmsCommandHelp::CSmsCommandHelp(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CSmsCommandHelp"));
  setWindowTitle(QString::fromUtf8(kSmsHelpTitle));
  auto* text = new QPlainTextEdit(this);
  text->setObjectName(QStringLiteral("helpText"));
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab stops are eight spaces wide.
  text->setTabStopDistance(8 * text->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
  // The text's lines end with CR LF; the editor breaks lines at LF.
  text->setPlainText(
      QString::fromStdString(SmsCommandHelpText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(box);
  // The cursor is moved to the start, so the window opens at the top of the text.
  text->moveCursor(QTextCursor::Start);
  resize(820, 760);
}

// --- Control dialog ------------------------------------------------------------------

CGSMPhoneControl::CGSMPhoneControl(const QString& number, const CallControl& control,
                                   const SystemConfig& live, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::GsmControlDialog>()), live_(live), c_(control) {
  SetUpDialog(this, *ui_, "CGSMPhoneControl", "Управление с этого номера");
  ui_->number->setText(number);

  // Box k stands for bit k of c_.permissions in this order: state, relay, reset, disarm, arm.
  permissions_ = {ui_->permitState, ui_->permitRelay, ui_->permitReset, ui_->permitDisarm, ui_->permitArm};
  for (int k = 0; k < 5; ++k) {
    // Only this box's bit changes; example: permissions 0b00001 and reset turned on give 0b00101.
    // No reload is needed because the other boxes stay as they are.
    connect(permissions_[static_cast<std::size_t>(k)], &QAbstractButton::clicked, this, [this, k](bool on) {
      c_.permissions =
          static_cast<std::uint8_t>(on ? c_.permissions | (1u << k) : c_.permissions & ~(1u << k));
    });
  }
  connect(ui_->help, &QPushButton::clicked, this, [this] {
    CSmsCommandHelp help(this);
    help.exec();
  });

  // Each action's item data is its index, which is what c_.action holds.
  for (int a = 0; a < kCallActions; ++a)
    ui_->action->addItem(Q(fields::kCallActionTexts[static_cast<std::size_t>(a)]), a);
  // An action change goes through Changed, so ApplyActionTable clears the parts of c_ the new
  // action does not use.
  connect(ui_->action, &QComboBox::activated, this, [this] {
    if (ui_->action->currentIndex() < 0) return;
    c_.action = ui_->action->currentData().toInt();
    Changed();
  });
  // A checked box means global partitions, so local is its inverse.
  connect(ui_->globalPartitions, &QAbstractButton::clicked, this, [this](bool on) {
    c_.local = !on;
    Changed();
  });
  // Only the expanders present in the live record are offered.
  for (int n : PresentExpanders(live_)) ui_->expander->addItem(QString::number(n), n);
  ui_->relay->setMinimumContentsLength(10);
  connect(ui_->expander, &QComboBox::activated, this, [this] {
    if (ui_->expander->currentIndex() < 0) return;
    c_.expander = ui_->expander->currentData().toInt();
    Changed();
  });
  // Picking a relay only sets the operand and redraws; it does not pass through ApplyActionTable.
  connect(ui_->relay, &QComboBox::activated, this, [this] {
    if (ui_->relay->currentIndex() < 0) return;
    c_.operand = static_cast<std::uint16_t>(ui_->relay->currentData().toInt());
    Load();
  });

  // Sixteen checkable buttons in two rows of eight: k = 10 goes to row 1, column 2, labelled "11".
  auto* grid = new QGridLayout(ui_->toggles);
  for (int k = 0; k < 16; ++k) {
    auto* b = new QPushButton(QString::number(k + 1), ui_->toggles);
    b->setObjectName(QStringLiteral("toggle/%1").arg(k));
    b->setCheckable(true);
    b->setMinimumWidth(32);
    grid->addWidget(b, k / 8, k % 8);
    toggles_[static_cast<std::size_t>(k)] = b;
    // ClickToggle edits c_, and Load redraws every toggle, because a click may change more than
    // this button's state.
    connect(b, &QAbstractButton::clicked, this, [this, k] {
      ClickToggle(c_, k);
      Load();
    });
  }
  Load();
}

CGSMPhoneControl::~CGSMPhoneControl() = default;

// The action, the box or the expander changed: the table clears what the action does not use.
void CGSMPhoneControl::Changed() {
  ApplyActionTable(c_);
  Load();
}

void CGSMPhoneControl::FillRelays() {
  // The relay list is rebuilt for the current c_.expander on every Load, so its choices follow the
  // chosen expander.
  relays_ = CallRelayChoices(live_, c_.expander);
  const QSignalBlocker block(ui_->relay);
  ui_->relay->clear();
  for (const RelayChoice& r : relays_) ui_->relay->addItem(QString::fromStdString(r.text), r.selector);
}

// Reads every control back from c_, then sets which controls are enabled from LayoutOf(c_).
void CGSMPhoneControl::Load() {
  for (int k = 0; k < 5; ++k) {
    const QSignalBlocker block(permissions_[static_cast<std::size_t>(k)]);
    permissions_[static_cast<std::size_t>(k)]->setChecked((c_.permissions >> k) & 1u);
  }
  SelectData(ui_->action, c_.action);
  {
    const QSignalBlocker block(ui_->globalPartitions);
    ui_->globalPartitions->setChecked(!c_.local);
  }
  SelectData(ui_->expander, c_.expander);
  FillRelays();
  const bool relayAction = OperandKindOf(c_.action) == OperandKind::Relay;
  // A selector no entry holds shows as "?" (kept); a relay action without one shows nothing.
  SelectData(ui_->relay, c_.operand, relayAction && c_.operand != 0);
  const CallControlLayout l = LayoutOf(c_);
  ui_->globalPartitions->setEnabled(l.globalBox);
  ui_->expander->setEnabled(l.expander);
  ui_->label_expander->setEnabled(l.expander);
  ui_->relay->setEnabled(l.relay);
  ui_->label_relay->setEnabled(l.relay);
  ui_->toggles->setEnabled(l.toggles > 0);
  for (int k = 0; k < 16; ++k) {
    QAbstractButton* b = toggles_[static_cast<std::size_t>(k)];
    const QSignalBlocker block(b);
    // Toggles the action does not use show nothing (a relay selector is no set).
    b->setChecked(k < l.toggles && ToggleOn(c_, k));
    // The enabled toggles are the first l.toggles buttons, and the visible ones are the first
    // l.visibleToggles; the two counts are set separately.
    b->setEnabled(k < l.toggles);
    b->setVisible(k < l.visibleToggles);
  }
}

// --- Phone dialog --------------------------------------------------------------------

CGSMPhone::CGSMPhone(int u, const PhoneRecords& records, const SystemConfig& copy, int s, std::uint16_t inUse,
                     const SystemConfig& live, MessagePort& messages, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::GsmPhoneDialog>()),
      u_(u),
      records_(records),
      live_(live),
      messages_(messages),
      binder_(
          [this](Scope scope) {
            // The binder edits only Record(); any other scope gets an empty span.
            return scope == Scope::GsmPhone ? std::span<std::uint8_t>(Record()) : std::span<std::uint8_t>();
          },
          0, this) {
  SetUpDialog(this, *ui_, "CGSMPhone", "Свойства номера телефона");
  // The number comes from the phone record, and the name from the copy by slot s and user u.
  ui_->number->setText(QString::fromStdString(PhoneNumberOf(Record())));
  ui_->name->setText(QString::fromStdString(PhoneName(copy, s, u)));

  binder_.bind(ui_->testSignals, fields::kPhoneTestSignals);
  binder_.bind(ui_->relayIncoming, fields::kPhoneRelayIncoming);
  binder_.bind(ui_->method, fields::kPhoneMethod);
  binder_.bind(ui_->duplicateByCalls, fields::kPhoneDuplicateByCalls);
  ui_->method->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // the methods' texts are long
  // Everything but the number waits for a number.
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->name, ui_->label_name, ui_->partitionsGroup,
                                                    ui_->testGroup, ui_->relayIncoming, ui_->methodGroup,
                                                    ui_->duplicateByCalls, ui_->configure, ui_->eventsGroup})
    binder_.enableWhen(w, [this] { return !ui_->number->text().isEmpty(); });
  // Typing re-runs the predicates, so the other controls become enabled as soon as a number is
  // typed and disabled when it is erased.
  connect(ui_->number, &QLineEdit::textChanged, &binder_, &FieldBinder::refresh);
  binder_.load();

  // Column 0 is a narrow blank column. Each further column is one partition from columns_, headed
  // one-based.
  columns_ = PhoneDialogColumns(inUse, Record());
  QTableWidget* partitions = ui_->partitions;
  ClickList(partitions);
  partitions->setColumnCount(static_cast<int>(columns_.size()) + 1);
  QStringList header{QString()};
  for (int g : columns_) header << QString::number(g + 1);
  partitions->setHorizontalHeaderLabels(header);
  partitions->horizontalHeader()->setMinimumSectionSize(24);
  partitions->horizontalHeader()->setDefaultSectionSize(28);
  partitions->setColumnWidth(0, 16);
  partitions->setRowCount(1);
  // Column c stands for partition columns_[c-1]: with columns_ {0, 3}, clicking column 2 toggles
  // partition 3 (header "4"). Clicks on column 0 do nothing.
  connect(partitions, &QTableWidget::cellClicked, this, [this](int, int column) {
    if (column < 1 || column > static_cast<int>(columns_.size())) return;
    TogglePhonePartition(Record(), columns_[static_cast<std::size_t>(column - 1)]);
    DrawPartitions();
  });

  QTableWidget* events = ui_->smsEvents;
  ClickList(events);
  events->setColumnCount(2);
  events->setHorizontalHeaderLabels({QStringLiteral("Событие"), QStringLiteral("SMS")});
  events->setRowCount(static_cast<int>(fields::kSmsEventRows.size()));
  events->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  events->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  events->setColumnWidth(1, 48);
  events->horizontalHeader()->setSectionsClickable(true);
  // Only the SMS column toggles an event; clicking its header toggles all events.
  connect(events, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column != 1) return;
    ToggleSmsEvent(Record(), row);
    DrawEvents();
  });
  connect(events->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section != 1) return;
    ToggleAllSmsEvents(Record());
    DrawEvents();
  });
  connect(ui_->configure, &QPushButton::clicked, this, &CGSMPhone::Configure);
  DrawPartitions();
  DrawEvents();
}

CGSMPhone::~CGSMPhone() = default;

std::string CGSMPhone::number() const { return ui_->number->text().toStdString(); }
std::string CGSMPhone::name() const { return ui_->name->text().toStdString(); }

// Bit g of the record's partition word shows "+" in the column of partition g. Every draw replaces
// all the cells.
void CGSMPhone::DrawPartitions() {
  const std::uint16_t mine = PhonePartitions(Record());
  ui_->partitions->setItem(0, 0, Cell(QString()));
  for (std::size_t i = 0; i < columns_.size(); ++i)
    ui_->partitions->setItem(0, static_cast<int>(i) + 1,
                             Cell((mine >> columns_[i]) & 1u ? QStringLiteral("+") : QString(), true));
}

void CGSMPhone::DrawEvents() {
  for (int r = 0; r < static_cast<int>(fields::kSmsEventRows.size()); ++r) {
    ui_->smsEvents->setItem(r, 0, Cell(Q(fields::kSmsEventRows[static_cast<std::size_t>(r)].text)));
    ui_->smsEvents->setItem(r, 1, Cell(SmsEventOn(Record(), r) ? QStringLiteral("+") : QString(), true));
  }
}

// With an empty number field, the stored number is shown instead. The edited control is stored
// into the record only on accept; cancelling leaves the record unchanged.
void CGSMPhone::Configure() {
  QString shown = ui_->number->text();
  if (shown.isEmpty()) shown = QString::fromStdString(PhoneNumberOf(Record()));
  CGSMPhoneControl dialog(shown, CallControlOf(Record()), live_, this);
  if (dialog.exec() == QDialog::Accepted) StoreCallControl(Record(), dialog.control());
}

void CGSMPhone::accept() {
  const std::string text = number();
  // A stored number (which may hold the dialling digits t, p, * and #) passes
  // as it is; only a number the user typed is checked.
  if (!text.empty() && text != PhoneNumberOf(Record())) {
    const Refusal r = CheckPhoneNumber(text, PhoneKind::Gsm);
    if (!r.ok()) {
      messages_.Show(r.text, r.caption, r.icon, MessageButtons::Ok);
      ui_->number->setFocus();
      return;
    }
  }
  // If the number counts as empty, the user is asked. Yes closes the dialog as rejected, and No
  // keeps it open; in neither case is it accepted.
  if (PhoneIsEmpty(text, 7)) {
    if (messages_.Show(kEmptyNumberQuestion, "Подтверждение", MessageIcon::Question, MessageButtons::YesNo) ==
        MessageAnswer::Yes)
      reject();
    return;
  }
  QDialog::accept();
}

// --- The page ------------------------------------------------------------------------

CSystemGSMAddProps::CSystemGSMAddProps(EditorContext& context, const SystemDeviceTarget& target,
                                       QWidget* parent)
    : SheetPage(parent),
      context_(context),
      target_(target),
      ui_(std::make_unique<Ui::GsmUsersPage>()),
      binder_([target](Scope s) { return target.Bytes(s); }, 0, this) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("CSystemGSMAddProps"));
  binder_.bind(ui_->smsPartitions, fields::kGsmSmsPartitions);
  binder_.bind(ui_->smsFormat, fields::kGsmSmsFormat);
  binder_.bind(ui_->smsLanguage, fields::kGsmSmsLanguage);
  binder_.bind(ui_->testHour, fields::kGsmTestHour);
  binder_.bind(ui_->testDays, fields::kGsmTestDays);
  binder_.bind(ui_->balanceThreshold, fields::kGsmBalanceThreshold);
  // The binder's controls are loaded only on the page's first show; the numbers follow in
  // firstShow.
  binder_.loadOnFirstShow(this);

  // The service centre's list is not stored: it only fills the numbers.
  for (std::string_view t : kServiceCentreTexts) ui_->centreList->addItem(Q(t));
  connect(ui_->centreList, &QComboBox::activated, this, &CSystemGSMAddProps::ChooseCentre);
  // The centre number can be edited unless the automatic entry is chosen.
  binder_.enableWhen(ui_->smsCentre, [this] { return ui_->centreList->currentIndex() != kCentreAutomatic; });
  // These two edits are not bound, so they are named by field id here, as the binder names its own
  // controls.
  ui_->smsCentre->setObjectName(Q(fields::kGsmSmsCentre.id));
  ui_->balanceRequest->setObjectName(Q(fields::kGsmBalanceRequest.id));
  // textEdited fires only on typing, not on setText. The texts put in by LoadNumbers and
  // ChooseCentre therefore are not written through here.
  connect(ui_->smsCentre, &QLineEdit::textEdited, this, [this](const QString& text) {
    WriteRun(target_.Bytes(Scope::SystemDevice), fields::kGsmSmsCentre, text.toStdString());
  });
  connect(ui_->balanceRequest, &QLineEdit::textEdited, this, [this](const QString& text) {
    WriteRun(target_.Bytes(Scope::SystemDevice), fields::kGsmBalanceRequest, text.toStdString());
  });

  QTableWidget* phones = ui_->phones;
  phones->setEditTriggers(QAbstractItemView::NoEditTriggers);
  phones->setSelectionBehavior(QAbstractItemView::SelectRows);
  phones->setSelectionMode(QAbstractItemView::SingleSelection);
  phones->setShowGrid(true);
  phones->verticalHeader()->hide();
  phones->verticalHeader()->setDefaultSectionSize(phones->fontMetrics().height() + 6);
  phones->horizontalHeader()->setMinimumSectionSize(20);
  phones->horizontalHeader()->setStretchLastSection(false);
  phones->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(phones, &QWidget::customContextMenuRequested, this, &CSystemGSMAddProps::Menu);
  // The filter on the viewport catches double clicks on the list (see eventFilter).
  phones->viewport()->installEventFilter(this);

  // Which global partitions are in use, as the live record says now.
  SystemConfig& live = context_.system ? *context_.system : target_.copy();
  RecomputePartitionUse(live);
  inUse_ = GlobalPartitionUseWord(live);
  Draw();
}

CSystemGSMAddProps::~CSystemGSMAddProps() = default;

// The binder has loaded its controls by now; the numbers and the list follow.
void CSystemGSMAddProps::firstShow() {
  LoadNumbers();
  Draw();
}

void CSystemGSMAddProps::LoadNumbers() {
  const std::span<std::uint8_t> bytes = target_.Bytes(Scope::SystemDevice);
  const std::string centre = ReadRun(bytes, fields::kGsmSmsCentre);
  // The list entry is chosen from the stored centre number.
  ui_->centreList->setCurrentIndex(ServiceCentreEntry(centre, SmsCentreNumbers()));
  ui_->smsCentre->setText(QString::fromStdString(centre));
  // A stored request may be longer than the 12 characters one may type: shown whole, never cut.
  const std::string request = ReadRun(bytes, fields::kGsmBalanceRequest);
  // Example: a stored 15-character request raises the limit to 15, while a 5-character one keeps
  // the limit of 12.
  ui_->balanceRequest->setMaxLength(std::max(12, static_cast<int>(request.size())));
  ui_->balanceRequest->setText(QString::fromStdString(request));
  binder_.refresh();
}

// setText does not emit textEdited, so the chosen centre and request are written to the bytes
// explicitly.
void CSystemGSMAddProps::ChooseCentre(int entry) {
  const ServiceCentreChoice choice = ChooseServiceCentre(entry, SmsCentreNumbers());
  ui_->smsCentre->setText(QString::fromStdString(choice.number));
  ui_->balanceRequest->setText(QString::fromStdString(choice.balanceRequest));
  const std::span<std::uint8_t> bytes = target_.Bytes(Scope::SystemDevice);
  WriteRun(bytes, fields::kGsmSmsCentre, choice.number);
  WriteRun(bytes, fields::kGsmBalanceRequest, choice.balanceRequest);
  binder_.refresh();
}

bool CSystemGSMAddProps::leave() {
  // A page never shown was never loaded, so there is nothing to check.
  if (!shownOnce()) return true;
  struct Number {
    QLineEdit* edit;
    PhoneKind kind;
    const RunField& field;
  };
  const Number numbers[2] = {{ui_->smsCentre, PhoneKind::Gsm, fields::kGsmSmsCentre},
                             {ui_->balanceRequest, PhoneKind::Ussd, fields::kGsmBalanceRequest}};
  // Each text is compared with the value stored when the session began, so an unchanged value
  // passes without a check. The centre is checked before the request.
  const std::span<const std::uint8_t> stored = SystemDeviceBytes(target_.session->before(), target_.slot);
  for (const auto& [edit, kind, field] : numbers) {
    // A stored text (the dialling digits t, p, * and # included) passes as it
    // is; only what the user typed is checked.
    if (edit->text().toStdString() == ReadRun(stored, field)) continue;
    const Refusal r = CheckPhoneNumber(edit->text().toStdString(), kind);
    if (r.ok()) continue;
    context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
    edit->setFocus();
    return false;
  }
  return true;
}

// Rebuilds the list from the copy. Each row stores its record number in column 0's UserRole, so a
// row maps back to its record whatever the row order.
void CSystemGSMAddProps::Draw() {
  SystemConfig& copy = target_.copy();
  const PhoneRecords records = ReadPhoneRecords(copy, target_.slot);
  columns_ = PhoneListColumns(inUse_, records);
  const std::vector<PhoneRow> rows = PhoneRows(copy, target_.slot, records);
  QTableWidget* phones = ui_->phones;
  const QSignalBlocker block(phones);
  phones->clear();
  phones->setColumnCount(3 + static_cast<int>(columns_.size()));
  QStringList header{QStringLiteral("N"), QStringLiteral("Телефон"), QStringLiteral("Имя")};
  for (int g : columns_) header << QString::number(g + 1);
  phones->setHorizontalHeaderLabels(header);
  phones->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const PhoneRow& row = rows[static_cast<std::size_t>(r)];
    auto* n = Cell(QString::number(row.record + 1));
    n->setData(Qt::UserRole, row.record);
    phones->setItem(r, 0, n);
    phones->setItem(r, 1, Cell(QString::fromStdString(row.number)));
    phones->setItem(r, 2, Cell(QString::fromStdString(row.name)));
    for (std::size_t i = 0; i < columns_.size(); ++i)
      phones->setItem(r, 3 + static_cast<int>(i),
                      Cell((row.partitions >> columns_[i]) & 1u ? QStringLiteral("+") : QString(), true));
  }
  // The partitions caption is hidden when there are no partition columns.
  ui_->partitionsCaption->setVisible(!columns_.empty());
  FitColumns();
}

// "Телефон" takes 20 % of the list's width, "Имя" 15 %; the partition columns are narrow.
void CSystemGSMAddProps::FitColumns() {
  QTableWidget* phones = ui_->phones;
  const int width = phones->viewport()->width();
  phones->setColumnWidth(0, 32);
  phones->setColumnWidth(1, std::max(80, width / 5));
  phones->setColumnWidth(2, std::max(60, width * 15 / 100));
  for (int c = 3; c < phones->columnCount(); ++c) phones->setColumnWidth(c, 28);
  // The caption stands above the partition columns.
  ui_->partitionsCaption->setIndent(phones->frameWidth() + phones->columnWidth(0) + phones->columnWidth(1) +
                                    phones->columnWidth(2));
}

void CSystemGSMAddProps::resizeEvent(QResizeEvent* event) {
  SheetPage::resizeEvent(event);
  FitColumns();
}

// Returns the record number of the selected row, or -1 when no row is selected.
int CSystemGSMAddProps::SelectedPhone() const {
  const QList<QTableWidgetItem*> selected = ui_->phones->selectedItems();
  if (selected.isEmpty()) return -1;
  const QTableWidgetItem* n = ui_->phones->item(selected.front()->row(), 0);
  return n ? n->data(Qt::UserRole).toInt() : -1;
}

bool CSystemGSMAddProps::Ask(const std::string& text) {
  return context_.messages->Show(text, kDeletePhoneCaption, MessageIcon::Question, MessageButtons::YesNo) ==
         MessageAnswer::Yes;
}

void CSystemGSMAddProps::Add() {
  // When there is no free record, u is -1 and a "phones full" refusal is shown instead of the
  // dialog.
  const int u = FirstFreePhone(ReadPhoneRecords(target_.copy(), target_.slot));
  if (u < 0) {
    const Refusal r = PhonesFull();
    context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
    return;
  }
  OpenPhone(u);
}

// The dialog edits a copy of the records. Only an accepted dialog stores the phone, after which
// the list is redrawn and the phone's row is selected again.
void CSystemGSMAddProps::OpenPhone(int u) {
  if (u < 0 || u >= kGsmPhones) return;
  SystemConfig& copy = target_.copy();
  CGSMPhone dialog(u, ReadPhoneRecords(copy, target_.slot), copy, target_.slot, inUse_,
                   context_.system ? *context_.system : copy, *context_.messages, this);
  if (dialog.exec() != QDialog::Accepted) return;
  StorePhone(copy, target_.slot, u, dialog.records(), dialog.number(), dialog.name());
  Draw();
  for (int r = 0; r < ui_->phones->rowCount(); ++r)
    if (ui_->phones->item(r, 0)->data(Qt::UserRole).toInt() == u) ui_->phones->selectRow(r);
}

// The question is asked before anything changes. The records are read, changed and written back
// whole.
void CSystemGSMAddProps::DeletePhone(int u) {
  if (u < 0 || !Ask(DeletePhoneQuestion(u))) return;
  PhoneRecords records = ReadPhoneRecords(target_.copy(), target_.slot);
  norvane::DeletePhone(records, u);
  WritePhoneRecords(target_.copy(), target_.slot, records);
  Draw();
}

void CSystemGSMAddProps::DeleteAllPhones() {
  if (!Ask(kDeleteAllPhonesQuestion)) return;
  PhoneRecords records = ReadPhoneRecords(target_.copy(), target_.slot);
  norvane::DeleteAllPhones(records);
  WritePhoneRecords(target_.copy(), target_.slot, records);
  Draw();
}

// Each action carries its command in its data, and the entries offered depend on PhoneMenuOf and
// on whether a phone is selected.
QMenu* CSystemGSMAddProps::CreatePhoneMenu() {
  const PhoneMenu m = PhoneMenuOf(ReadPhoneRecords(target_.copy(), target_.slot), SelectedPhone() >= 0);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("phoneMenu"));
  const auto add = [menu](const char* text, PhoneCommand command) {
    menu->addAction(QString::fromUtf8(text))->setData(static_cast<int>(command));
  };
  if (m.add) add("Добавить телефон", PhoneCommand::Add);
  if (m.deleteAll) add("Удалить все телефоны", PhoneCommand::DeleteAll);
  if (m.deleteOne) add("Удалить телефон", PhoneCommand::Delete);
  if (m.properties) {
    menu->addSeparator();
    add("Свойства", PhoneCommand::Properties);
  }
  return menu;
}

void CSystemGSMAddProps::Menu(const QPoint& at) {
  // The selected phone is read before the menu opens, and that record is the one Delete and
  // Properties act on.
  const int u = SelectedPhone();
  // The unique_ptr deletes the menu after exec. An empty menu is not shown.
  const std::unique_ptr<QMenu> menu(CreatePhoneMenu());
  if (menu->isEmpty()) return;
  QAction* chosen = menu->exec(ui_->phones->viewport()->mapToGlobal(at));
  if (!chosen) return;
  switch (static_cast<PhoneCommand>(chosen->data().toInt())) {
    case PhoneCommand::Add:
      Add();
      break;
    case PhoneCommand::DeleteAll:
      DeleteAllPhones();
      break;
    case PhoneCommand::Delete:
      DeletePhone(u);
      break;
    case PhoneCommand::Properties:
      OpenPhone(u);
      break;
  }
}

// A double click opens the phone under the mouse, or adds one on an empty part of the list.
bool CSystemGSMAddProps::eventFilter(QObject* watched, QEvent* event) {
  // The row comes from the click's y position. Returning true consumes the double click, so the
  // view does not handle it as well.
  if (watched == ui_->phones->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const int row = ui_->phones->rowAt(static_cast<QMouseEvent*>(event)->position().toPoint().y());
    if (row >= 0) {
      ui_->phones->selectRow(row);
      OpenPhone(ui_->phones->item(row, 0)->data(Qt::UserRole).toInt());
    } else {
      ui_->phones->clearSelection();
      Add();
    }
    return true;
  }
  return SheetPage::eventFilter(watched, event);
}

}  // namespace norvane
