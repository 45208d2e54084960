// The actuator, sounder and voice-annunciator pages.
#include "editor/actuator_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTableWidget>

#include "editor/device_sheet_page.h"
#include "editor/field_binder.h"
#include "model/actuator_rules.h"
#include "model/catalogue.h"
#include "model/device_fields.h"
#include "ui_actuator_events.h"
#include "ui_dorin_page.h"
#include "ui_gulen_page.h"
#include "ui_lurk2_page.h"
#include "ui_lurk_page.h"
#include "ui_voice_events.h"

namespace norvane {
namespace {

// Uses the view's explicit length, so the bytes need not end in a null.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The partition and voice helpers below read and write these bytes directly rather than through
// the binder. That is why each of their edits is followed by an explicit Draw.
std::span<std::uint8_t> Block(const DeviceSheetTarget& t) { return t.Bytes(Scope::ParamBlock); }

// A page with its layout and a binder on the target's slot and block.
template <typename Ui>
class ActorPage : public DeviceSheetPage<Ui> {
 public:
  // The using declarations that follow are needed because members of a dependent template base are
  // not found by unqualified lookup.
  ActorPage(const DeviceSheetTarget& t, const char* className) : DeviceSheetPage<Ui>(t, className) {}

 protected:
  using DeviceSheetPage<Ui>::t_;
  using DeviceSheetPage<Ui>::ui_;
  using DeviceSheetPage<Ui>::binder_;

  // "Общие": address, partition, interval, supervision and group.
  void BindCommon(const Field& interval) {
    // The address is set once as two-digit text and is not bound, so an address of 5 shows "05"
    // and is never written back.
    ui_.address->setText(QString::asprintf("%02d", t_.address));
    binder_.bind(ui_.partition, fields::kSlotPartition);
    binder_.bind(ui_.interval, interval);
    binder_.bind(ui_.supervision, fields::kSlotSupervision);
    binder_.bind(ui_.group, fields::kActorGroup);
  }
  // The six event boxes: box k is bit k of actor.events.
  void BindEvents() {
    // The list order fixes the bits: eventDuress is bit 0 and eventAlarms is bit 5.
    binder_.bindBits({ui_.eventDuress, ui_.eventDisarms, ui_.eventTampers, ui_.eventFaults, ui_.eventFires,
                      ui_.eventAlarms},
                     fields::kActorEvents);
  }
};

class CLurkRCommonProps : public ActorPage<Ui::LurkPage> {
 public:
  explicit CLurkRCommonProps(const DeviceSheetTarget& t) : ActorPage(t, "CLurkRCommonProps") {
    // This page binds the control interval, while the other three common pages bind kFastInterval.
    BindCommon(fields::kSlotControlInterval);
    binder_.bind(ui_.indicateFault, fields::kLurkIndicateFault);
    binder_.bind(ui_.indicateBattery, fields::kLurkIndicateBattery);
    binder_.bind(ui_.faultInputOff, fields::kLurkFaultInputOff);
    binder_.bind(ui_.powerOff, fields::kLurkPowerOff);
    binder_.bind(ui_.wallOff, fields::kLurkWallOff);
    binder_.bind(ui_.blockOnFault, fields::kLurkBlockOnFault);
    // Block-on-fault can be edited only while fault-input-off reads 0.
    binder_.enableWhen(ui_.blockOnFault, [this] { return binder_.value(fields::kLurkFaultInputOff) == 0; });
  }
};

class CLurkR2CommonProps : public ActorPage<Ui::Lurk2Page> {
 public:
  explicit CLurkR2CommonProps(const DeviceSheetTarget& t) : ActorPage(t, "CLurkR2CommonProps") {
    BindCommon(fields::kFastInterval);
    binder_.bind(ui_.indicateBattery, fields::kLurk2IndicateBattery);
    binder_.bind(ui_.faultInputOff, fields::kLurk2FaultInputOff);
    binder_.bind(ui_.blockOnFault, fields::kLurk2BlockOnFault);
    binder_.bind(ui_.outputOn, fields::kLurk2OutputOn);
    binder_.bind(ui_.voltage, fields::kLurk2Voltage);
    binder_.bind(ui_.voltageForm, fields::kLurk2VoltageForm);
    binder_.bind(ui_.lineCheck, fields::kLurk2LineCheck);
    binder_.bind(ui_.mode, fields::kLurk2Mode);
    // One predicate gates the three widgets that depend on output-on.
    const auto outputOn = [this] { return binder_.value(fields::kLurk2OutputOn) != 0; };
    binder_.enableWhen(ui_.voltage, outputOn);
    binder_.enableWhen(ui_.voltageForm, outputOn);
    binder_.enableWhen(ui_.lineCheck, outputOn);
    binder_.enableWhen(ui_.blockOnFault, [this] { return binder_.value(fields::kLurk2FaultInputOff) == 0; });
    // Only an edit of output-on triggers FinishActuatorEdit on the slot and variant. load() then
    // rereads every bound widget, so they show what the slot holds afterwards.
    connect(&binder_, &FieldBinder::modified, this, [this](const Field* f) {
      // The field is matched by the address of its constant, not by value.
      if (f != &fields::kLurk2OutputOn) return;
      FinishActuatorEdit(*t_.slot, t_.variant);
      binder_.load();
    });
  }
};

class CGulenRCommonProps : public ActorPage<Ui::GulenPage> {
 public:
  explicit CGulenRCommonProps(const DeviceSheetTarget& t) : ActorPage(t, "CGulenRCommonProps") {
    BindCommon(fields::kFastInterval);
    binder_.bind(ui_.indicateBattery, fields::kGulenIndicateBattery);
    binder_.bind(ui_.tamperOff, fields::kGulenTamperOff);
  }
};

class CDorinRCommonProps : public ActorPage<Ui::DorinPage> {
 public:
  explicit CDorinRCommonProps(const DeviceSheetTarget& t) : ActorPage(t, "CDorinRCommonProps") {
    BindCommon(fields::kFastInterval);
    binder_.bind(ui_.indicateBattery, fields::kDorinIndicateBattery);
    binder_.bind(ui_.wallOff, fields::kDorinWallOff);
    binder_.bind(ui_.noChime, fields::kDorinNoChime);
    binder_.bind(ui_.relayInput, fields::kDorinRelay);
    binder_.bind(ui_.attenuation, fields::kDorinAttenuation);
    binder_.bind(ui_.preamp, fields::kDorinPreamp);
  }
};

// "Срабатывание реле" / "Срабатывание оповещателя".
class CActuatorEventProps : public ActorPage<Ui::ActuatorEventsPage> {
 public:
  CActuatorEventProps(const DeviceSheetTarget& t, const SystemConfig& sys)
      : ActorPage(t, "CActuatorEventProps"), rows_(ActuatorRows(sys, t.n)) {
    BindEvents();
    // setRowVisible below needs the page layout as a QFormLayout.
    auto* form = static_cast<QFormLayout*>(layout());
    // The output row has three uses: the mode for kTypeActuator1, the tone for variant 1, and
    // hidden for the remaining variant.
    if (t.type == kTypeActuator1) {
      binder_.bind(ui_.output, fields::kLurkMode);
    } else if (t.variant == 1) {
      ui_.label_output->setText(QStringLiteral("Звук"));
      binder_.bind(ui_.output, fields::kGulenTone);
    } else {
      form->setRowVisible(ui_.output, false);  // ЛУРК-Р2 has its type on "Общие"
    }
    binder_.bind(ui_.delay, fields::kActorDelay);
    binder_.bind(ui_.limit, fields::kActorLimit);
    // The header gives 18 columns: index 0 is the expander, 1..16 are the partitions, and 17 is
    // the expander flag. Click and Draw rely on these indices.
    QTableWidget* list = ui_.partitions;
    QStringList header{QStringLiteral("Расширитель")};
    for (int p = 1; p <= 16; ++p) header << QString::number(p);
    header << QStringLiteral("РР");
    list->setColumnCount(static_cast<int>(header.size()));
    list->setHorizontalHeaderLabels(header);
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Cells are not editable, so every change goes through Click.
    connect(list, &QTableWidget::cellClicked, this, [this](int row, int column) { Click(row, column); });
    Draw();
  }

  void Click(int row, int column) {
    // Ignores clicks outside rows_, such as the -1 row Qt can report.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    const int item = rows_[static_cast<std::size_t>(row)].item;
    if (column == 0) {
      // Column 0 toggles the whole row. Columns 1..16 flip partition column - 1, so column 3 flips
      // partition index 2.
      ToggleActuatorRow(Block(t_), item);
    } else if (column <= 16) {
      FlipActuatorPartition(Block(t_), item, column - 1);
    } else {
      // The expander flag is a single field, so toggling it in any row changes column 17 in every
      // row.
      binder_.write(fields::kActorExpanderFlag, binder_.value(fields::kActorExpanderFlag) ^ 1u);
    }
    // Redraws because the block was written directly, outside the binder.
    Draw();
  }

 private:
  void Draw() {
    QTableWidget* list = ui_.partitions;
    list->setRowCount(static_cast<int>(rows_.size()));
    const bool flag = binder_.value(fields::kActorExpanderFlag) != 0;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
      const ActuatorRow& row = rows_[static_cast<std::size_t>(r)];
      list->setItem(r, 0, new QTableWidgetItem(QStringLiteral("РР %1").arg(row.expander)));
      for (int p = 0; p < 16; ++p)
        list->setItem(r, p + 1,
                      new QTableWidgetItem(ActuatorPartitionSet(Block(t_), row.item, p) ? QStringLiteral("+")
                                                                                        : QString()));
      // Each row shows the same shared flag.
      list->setItem(r, 17, new QTableWidgetItem(flag ? QStringLiteral("+") : QString()));
    }
  }
  std::vector<ActuatorRow> rows_;
};

// "Запуск оповещения".
class CDorinRStartProps : public ActorPage<Ui::VoiceEventsPage> {
 public:
  CDorinRStartProps(const DeviceSheetTarget& t, const SystemConfig& sys)
      : ActorPage(t, "CDorinRStartProps"), globals_(VoiceGlobalRows(sys)) {
    BindEvents();
    binder_.bind(ui_.limit, fields::kDorinLimit);
    ui_.localGroup->setTitle(QStringLiteral("Локальные разделы РР %1").arg(t.n));
    Setup(ui_.local, 0);
    Setup(ui_.globals, kVoiceGlobalItem);
    Draw();
  }

  // The item of a row of a list.
  int ItemOf(QTableWidget* list, int row) const {
    // Local row r is item r. A global row maps through its globals_ entry counted from 1, so an
    // entry of 1 gives kVoiceGlobalItem itself.
    if (list == ui_.local) return row;
    return kVoiceGlobalItem + globals_[static_cast<std::size_t>(row)] - 1;
  }
  // A click on a cell: a drop-down over it ("Номер сообщения" always,
  // "Задержка" in a row with a message).
  void Click(QTableWidget* list, int row, int column) {
    // Closes any open chooser first, so at most one exists, and a click on the name column only
    // closes it.
    HideChooser();
    if (row < 0 || row >= list->rowCount() || column < 1) return;
    const int item = ItemOf(list, row);
    const VoiceCells cells = VoiceCellsOf(Block(t_), item);
    // No delay chooser opens on a row whose message reads "-".
    if (column == 2 && cells.message == "-") return;
    auto* chooser = new QComboBox(list);
    chooser->setObjectName(QStringLiteral("chooser"));
    // Column 1 lists the message texts and column 2 the delay texts. A combo index equals the
    // stored field value, which is also used to preselect it.
    const auto texts = column == 1 ? std::span<const std::string_view>(fields::kMessageTexts)
                                   : std::span<const std::string_view>(fields::kVoiceDelayTexts);
    for (std::string_view s : texts) chooser->addItem(Q(s));
    chooser->setCurrentIndex(static_cast<int>(
        Read(Block(t_), Located(column == 1 ? fields::kVoiceMessage : fields::kVoiceDelay, 0, item))));
    // item and column are captured by value, so the handler writes the cell that was clicked even
    // after a redraw.
    connect(chooser, &QComboBox::activated, this, [this, item, column](int index) {
      if (column == 1)
        SetVoiceMessage(Block(t_), item, index);
      else
        SetVoiceDelay(Block(t_), item, index);
      HideChooser();
      Draw();
    });
    // The position is kept so that HideChooser can take the widget out of that cell.
    list->setCellWidget(row, column, chooser);
    chooserList_ = list;
    chooserRow_ = row;
    chooserColumn_ = column;
  }
  void HeaderClick(QTableWidget* list, int column) {
    // A header click cycles the messages or delays of the whole list, starting from its first
    // item.
    const int first = list == ui_.local ? 0 : kVoiceGlobalItem;
    if (column == 1) CycleVoiceMessages(Block(t_), first);
    if (column == 2) CycleVoiceDelays(Block(t_), first);
    HideChooser();
    Draw();
  }

 private:
  void Setup(QTableWidget* list, int) {
    list->setColumnCount(3);
    list->setHorizontalHeaderLabels(
        {QStringLiteral("Раздел"), QStringLiteral("Номер сообщения"), QStringLiteral("Задержка")});
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A right-click emits customContextMenuRequested, which is used only to close the chooser.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QTableWidget::cellClicked, this, [this, list](int r, int c) { Click(list, r, c); });
    connect(list->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this, list](int c) { HeaderClick(list, c); });
    connect(list, &QWidget::customContextMenuRequested, this, [this] { HideChooser(); });
  }
  void HideChooser() {
    // chooserRow_ and chooserColumn_ mean something only while chooserList_ is set.
    if (!chooserList_) return;
    chooserList_->removeCellWidget(chooserRow_, chooserColumn_);
    chooserList_ = nullptr;
  }
  void Draw() {
    // The local list always has 16 rows, items 0..15, numbered 1..16 in column 0.
    ui_.local->setRowCount(16);
    ui_.globals->setRowCount(static_cast<int>(globals_.size()));
    for (QTableWidget* list : {ui_.local, ui_.globals}) {
      for (int r = 0; r < list->rowCount(); ++r) {
        const int item = ItemOf(list, r);
        const VoiceCells c = VoiceCellsOf(Block(t_), item);
        list->setItem(r, 0, new QTableWidgetItem(QString::number(list == ui_.local ? r + 1 : item - 15)));
        list->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(c.message)));
        list->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(c.delay)));
      }
    }
  }
  std::vector<int> globals_;
  QTableWidget* chooserList_ = nullptr;
  int chooserRow_ = 0;
  int chooserColumn_ = 0;
};

}  // namespace

bool AddActuatorPages(CPropertySheet& sheet, const DeviceSheetTarget& t) {
  // The session copy supplies the expander rows that the event pages list.
  const SystemConfig& sys = t.session->copy();
  switch (t.type) {
    case kTypeActuator1:
      sheet.addPage(new CLurkRCommonProps(t), QStringLiteral("Общие"));
      sheet.addPage(new CActuatorEventProps(t, sys), QStringLiteral("Срабатывание реле"));
      return true;
    case kTypeActuator2:
      // Both variants share CActuatorEventProps under different titles, and that page relabels its
      // output row for variant 1.
      if (t.variant == 0) {
        sheet.addPage(new CLurkR2CommonProps(t), QStringLiteral("Общие"));
        sheet.addPage(new CActuatorEventProps(t, sys), QStringLiteral("Срабатывание реле"));
      } else {
        sheet.addPage(new CGulenRCommonProps(t), QStringLiteral("Общие"));
        sheet.addPage(new CActuatorEventProps(t, sys), QStringLiteral("Срабатывание оповещателя"));
      }
      return true;
    case kTypeVoice:
      sheet.addPage(new CDorinRCommonProps(t), QStringLiteral("Общие"));
      sheet.addPage(new CDorinRStartProps(t, sys), QStringLiteral("Запуск оповещения"));
      return true;
    // False lets the caller try other page sets for this type.
    default:
      return false;
  }
}

}  // namespace norvane
