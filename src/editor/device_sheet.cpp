// The child-device sheet frame and the detector pages: each page is its
// Designer layout plus bind lines; rules and commit are the core's.
#include "editor/device_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "editor/actuator_pages.h"
#include "editor/device_sheet_page.h"
#include "editor/field_binder.h"
#include "editor/press_pages.h"
#include "editor/zharm_pages.h"
#include "model/actuator_rules.h"
#include "model/catalogue.h"
#include "model/commit_rules.h"
#include "model/device_fields.h"
#include "model/press_rules.h"
#include "model/sheet_rules.h"
#include "model/topology.h"
#include "model/zharm_rules.h"
#include "ui_kald_page.h"
#include "ui_kestra_page.h"
#include "ui_lomin_page.h"
#include "ui_molt_page.h"
#include "ui_vilda_page.h"

namespace norvane {
namespace {

// There are two overloads. The view overload passes the size explicitly because a string_view need
// not end in a null byte.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The page of a detector: its layout, a binder on the target and the common
// controls every "Общие" page has.
template <typename Ui>
class DetectorPage : public DeviceSheetPage<Ui> {
 public:
  // Every detector page shows the address and binds partition, control interval and supervision
  // before its subclass binds its own controls.
  DetectorPage(const DeviceSheetTarget& t, const char* className) : DeviceSheetPage<Ui>(t, className) {
    this->ShowAddress();
    this->binder_.bind(this->ui_.partition, fields::kSlotPartition);
    this->binder_.bind(this->ui_.interval, fields::kSlotControlInterval);
    this->binder_.bind(this->ui_.supervision, fields::kSlotSupervision);
  }
};

class CLominRCommonProps : public DetectorPage<Ui::LominPage> {
 public:
  explicit CLominRCommonProps(const DeviceSheetTarget& t) : DetectorPage(t, "CLominRCommonProps") {
    binder_.bind(ui_.indicateAlarm, fields::kLominIndicateAlarm);
    binder_.bind(ui_.indicateBattery, fields::kLominIndicateBattery);
    binder_.bind(ui_.sensitivity, fields::kLominSensitivity);
  }
};

class CKestraRCommonProps : public DetectorPage<Ui::KestraPage> {
 public:
  CKestraRCommonProps(const DeviceSheetTarget& t, MessagePort& messages)
      : DetectorPage(t, "CKestraRCommonProps"), address_(t.address) {
    binder_.bind(ui_.indicateFire, fields::kKestraIndicateFire);
    binder_.bind(ui_.indicateBattery, fields::kKestraIndicateBattery);
    binder_.bind(ui_.analogue, fields::kSlotAnalogue);
    binder_.bind(ui_.smoke, fields::kKestraSmoke);
    binder_.bind(ui_.sensitivity, fields::kKestraSensitivity);
    // This check runs when the tamper box is written: a zero value passes at once, and a non-zero
    // value passes only when the user answers Yes to the question.
    binder_.bind(ui_.tamperOff, fields::kKestraTamperOff, [&messages](std::uint32_t on) {
      return !on || messages.Show(kKestraTamperQuestion, "Запрос подтверждения.", MessageIcon::Question,
                                  MessageButtons::YesNo) == MessageAnswer::Yes;
    });
    // Heat channel: "Обрабатывать" and "Тип" are one field (0 = not processed).
    for (std::size_t i = 1; i < fields::kHeatTexts.size(); ++i)
      ui_.heatType->addItem(Q(fields::kHeatTexts[i]));
    ui_.heat->setObjectName(QStringLiteral("kestra.heat"));
    ui_.heatType->setObjectName(QStringLiteral("kestra.heatType"));
    // Both heat controls write through WriteHeat rather than the binder, because one field holds
    // both the check and the type. The combo starts at kHeatTexts[1], so combo index i stores i +
    // 1. For example, checked with index 1 stores 2, and unchecked stores 0.
    connect(ui_.heat, &QCheckBox::clicked, this, [this] { WriteHeat(); });
    connect(ui_.heatType, &QComboBox::activated, this, [this] { WriteHeat(); });
    binder_.enableWhen(ui_.heatType, [this] { return ui_.heat->isChecked(); });
    binder_.enableWhen(ui_.sensitivity, [this] { return ui_.smoke->isChecked(); });
    // The lambda captures t by value, so the rule keeps the address after the constructor returns;
    // the box is enabled only at or below kLastAnalogueAddress.
    binder_.enableWhen(ui_.analogue, [t] { return t.address <= kLastAnalogueAddress; });
    const KestraChannels c = KestraChannelsOf(t.variant);
    // The static_cast needs the page layout to be a QFormLayout. setRowVisible hides the heat-type
    // row together with its label.
    auto* form = static_cast<QFormLayout*>(layout());
    if (!c.smokeBox) {
      ui_.smoke->hide();
      ui_.smokeFrame->hide();
    }
    if (!c.heat) {
      ui_.heatFrame->hide();
      ui_.heat->hide();
      form->setRowVisible(ui_.heatType, false);
    }
    // After any write through the binder, the heat pair and the analogue box are loaded again,
    // because the binder does not drive them itself.
    connect(&binder_, &FieldBinder::modified, this, [this] {
      LoadHeat();
      ShowAnalogue();
    });
  }
  // Reloading on show makes the controls match the fields even when they changed while the page
  // was hidden.
  void showEvent(QShowEvent* e) override {
    DetectorPage::showEvent(e);
    LoadHeat();
    ShowAnalogue();
  }
  // Above the last analogue address the box is disabled and shows what OK
  // stores there: no analogue values.
  void ShowAnalogue() {
    if (address_ <= kLastAnalogueAddress) return;
    const QSignalBlocker block(ui_.analogue);
    ui_.analogue->setChecked(false);
  }

 private:
  int address_;
  // A stored 3 checks the box and selects combo index 2. A stored 0 clears the box and leaves the
  // combo index as it was. The binder is then refreshed so the enable rules see the new check
  // state.
  void LoadHeat() {
    const std::uint32_t heat = binder_.value(fields::kKestraHeat);
    ui_.heat->setChecked(heat != 0);
    if (heat != 0) ui_.heatType->setCurrentIndex(static_cast<int>(heat) - 1);
    binder_.refresh();
  }
  void WriteHeat() {
    // A processed channel without a type is stored as not processed.
    const int type = ui_.heatType->currentIndex();
    // Checked with no selection (index -1) selects the first type, so the field stores 1 instead
    // of 0.
    if (ui_.heat->isChecked() && type < 0) ui_.heatType->setCurrentIndex(0);
    binder_.write(fields::kKestraHeat,
                  ui_.heat->isChecked() ? static_cast<std::uint32_t>(ui_.heatType->currentIndex() + 1) : 0u);
  }
};

class CMoltCommonProps : public DetectorPage<Ui::MoltPage> {
 public:
  CMoltCommonProps(const DeviceSheetTarget& t, bool lodm) : DetectorPage(t, "CMoltCommonProps") {
    binder_.bind(ui_.indicateAlarm, fields::kMoltIndicateAlarm);
    binder_.bind(ui_.indicateBattery, fields::kMoltIndicateBattery);
    binder_.bind(ui_.reedOff, fields::kMoltReedOff);
    binder_.bind(ui_.loopOff, fields::kMoltLoopOff);
    binder_.bind(ui_.wallOff, fields::kMoltWallOff);
    binder_.bind(ui_.tamperOff, fields::kMoltTamperOff);
    binder_.bind(ui_.reedNormallyOpen, fields::kMoltReedNormallyOpen);
    binder_.bind(ui_.loopType, fields::kMoltLoopType);
    binder_.bind(ui_.fireAck, fields::kMoltFireAck);
    // lodm is fixed for the page's life; Build passes true when the expander's model() is 0.
    binder_.enableWhen(ui_.loopType, [lodm] { return lodm; });
    // The value is read through the binder, so the rule follows the unsaved loop type on the page.
    binder_.enableWhen(ui_.fireAck, [this] { return binder_.value(fields::kMoltLoopType) == 1; });
  }
};

class CKaldCommonProps : public DetectorPage<Ui::KaldPage> {
 public:
  explicit CKaldCommonProps(const DeviceSheetTarget& t) : DetectorPage(t, "CKaldCommonProps") {
    binder_.bind(ui_.indicateFire, fields::kKaldIndicateFire);
    binder_.bind(ui_.indicateBattery, fields::kKaldIndicateBattery);
  }
};

class CVildaRCommonProps : public DetectorPage<Ui::VildaPage> {
 public:
  explicit CVildaRCommonProps(const DeviceSheetTarget& t) : DetectorPage(t, "CVildaRCommonProps") {
    binder_.bind(ui_.indicateBattery, fields::kVildaIndicateBattery);
    binder_.bind(ui_.sensitivity, fields::kVildaSensitivity);
    binder_.bind(ui_.shards, fields::kVildaShards);
    binder_.bind(ui_.loop, fields::kVildaLoop);
    binder_.bind(ui_.tamper, fields::kVildaTamper);
  }
};

}  // namespace

// Slot scope views the edited slot struct. ParamBlock views 32 bytes of the control block, or is
// empty when the device has none. Every other scope comes from the session copy for expander n.
std::span<std::uint8_t> DeviceSheetTarget::Bytes(Scope scope) const {
  switch (scope) {
    case Scope::Slot:
      return {reinterpret_cast<std::uint8_t*>(slot), sizeof(DeviceSlot)};
    case Scope::ParamBlock:
      return block ? std::span<std::uint8_t>{block, 32} : std::span<std::uint8_t>{};
    default:
      return ScopeBytes(session->copy(), scope, n, 0);
  }
}

// The sheet edits the session copy: target_.slot points into that copy, so the live record stays
// unchanged until Commit. recordAddress_ keeps the address for validation and commit.
CDeviceSheet::CDeviceSheet(EditorContext& context, int n, int a, QWidget* parent)
    : CPropertySheet(QString(), parent),
      context_(context),
      session_(std::make_unique<EditSession>(*context.system)) {
  SystemConfig& c = session_->copy();
  recordAddress_ = a;
  target_.n = n;
  target_.address = a;
  target_.slot = &c.slot(n, a);
  target_.type = target_.slot->type();
  target_.variant = c.variant(n, a);
  // Control-type devices also get the parameter block picked by the slot's paramIndex.
  if (IsControlType(target_.type)) target_.block = c.expander(n).controlParams[target_.slot->paramIndex()];
  Build();
}

// The template's slot and block are copied into members and the sheet edits only those copies.
// Commit writes them back into tmpl, so a cancelled sheet leaves the template unchanged.
// firstAddress serves for the title and the address rules.
CDeviceSheet::CDeviceSheet(EditorContext& context, int n, ChildDeviceTemplate& tmpl, int firstAddress,
                           QWidget* parent)
    : CPropertySheet(QString(), parent),
      context_(context),
      session_(std::make_unique<EditSession>(*context.system)),
      template_(&tmpl),
      templateSlot_(tmpl.slot),
      templateBlock_(tmpl.block) {
  target_.n = n;
  target_.address = firstAddress;
  target_.slot = &templateSlot_;
  target_.type = tmpl.slot.type();
  target_.variant = tmpl.variant;
  if (IsControlType(target_.type)) target_.block = templateBlock_.data();
  Build();
}

CDeviceSheet::~CDeviceSheet() = default;

void CDeviceSheet::Build() {
  // Set here because Build is the step both constructors share.
  target_.session = session_.get();
  setObjectName(QStringLiteral("CDeviceSheet"));
  setWindowTitle(Q(DeviceSheetTitle(target_.type, target_.variant, target_.address, target_.n)));
  // A kind without a sheet gets only a title and no pages, so hasPages() reports false.
  if (!HasDeviceSheet(target_.type, target_.variant)) return;
  SheetPage* page = nullptr;
  switch (target_.type) {
    case kTypeInfrared:
      page = new CLominRCommonProps(target_);
      break;
    case kTypeFireDetector:
      page = new CKestraRCommonProps(target_, *context_.messages);
      break;
    case kTypeMagnetic:
      page = new CMoltCommonProps(target_, session_->copy().expander(target_.n).model() == 0);
      break;
    case kTypeCallPoint:
      page = new CKaldCommonProps(target_);
      break;
    case kTypeGlassBreak:
      page = new CVildaRCommonProps(target_);
      break;
    default:
      // Other kinds try the page families in order. The || stops at the first family that adds
      // pages, and the validator is installed only then; if no family matches, the sheet stays
      // empty.
      if (AddActuatorPages(*this, target_) || AddPressPages(*this, target_, *context_.messages) ||
          AddZharmPages(*this, target_, context_, template_ != nullptr))
        setValidator([this] { return Validate(); });
      return;
  }
  addPage(page, QStringLiteral("Общие"));
  setValidator([this] { return Validate(); });
}

bool CDeviceSheet::hasPages() const { return tabs()->count() > 0; }

// For a template, only interval against supervision is checked; a key fob checks its supervision
// list instead. For a record edit, the full commit check runs on the session. On refusal the
// message is shown and false returned; otherwise the Finish steps adjust the slot at
// target_.address.
bool CDeviceSheet::Validate() {
  Refusal r;
  if (template_) {
    const std::span<std::uint8_t> slot = target_.Bytes(Scope::Slot);
    const int interval = static_cast<int>(ReadShown(slot, fields::kSlotControlInterval));
    r = target_.type == kTypeKeyFob
            ? CheckFobSupervision(interval, static_cast<int>(ReadShown(slot, fields::kFobSupervisionList)))
            : CheckSupervision(interval, static_cast<int>(ReadShown(slot, fields::kSlotSupervision)));
  } else {
    r = CheckDeviceCommit(*session_, target_.n, recordAddress_);
  }
  if (!r.ok()) {
    context_.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
    return false;
  }
  FinishDeviceEdit(*target_.slot, target_.address);
  FinishKeyFobEdit(*target_.slot);
  FinishZharmEdit(*target_.slot);
  return true;
}

// A template gets its copies back and an empty result. A record edit is applied from the session
// to the live system, passing the context's undo.
CommitResult CDeviceSheet::Commit() {
  if (template_) {
    template_->slot = templateSlot_;
    template_->block = templateBlock_;
    return {};
  }
  return CommitDeviceSheet(*session_, *context_.system, target_.n, recordAddress_, context_.undo);
}

CommitResult OpenDeviceSheet(EditorContext& context, int n, int a) {
  // Out-of-range expanders or addresses return an empty result; address 0 is excluded.
  if (n < 0 || n >= kExpanderCount || a < 1 || a >= kSlotsPerExpander) return {};
  const DeviceSlot& slot = context.system->slot(n, a);
  if (!slot.present()) return {};
  // A refusal is shown to the user and ends with an empty result, like an absent slot, a kind
  // without a sheet or a cancelled dialog.
  if (const Refusal r = DeviceSheetRefusal(*context.system, n, a); !r.ok()) {
    context.messages->Show(r.text, r.caption, r.icon, MessageButtons::Ok);
    return {};
  }
  if (!HasDeviceSheet(slot.type(), context.system->variant(n, a))) return {};
  CDeviceSheet sheet(context, n, a, context.window);
  if (sheet.exec() != QDialog::Accepted) return {};
  return sheet.Commit();
}

// Returns false only when the dialog is cancelled. A kind without a sheet returns true and leaves
// the template as it is, so the caller can tell a cancel apart from nothing to edit.
bool OpenDeviceSheetTemplate(EditorContext& context, int n, ChildDeviceTemplate& tmpl, int firstAddress) {
  if (!HasDeviceSheet(tmpl.slot.type(), tmpl.variant)) return true;
  CDeviceSheet sheet(context, n, tmpl, firstAddress, context.window);
  if (sheet.exec() != QDialog::Accepted) return false;
  sheet.Commit();
  return true;
}

}  // namespace norvane
