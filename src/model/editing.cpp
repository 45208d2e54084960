/*
 * Implements the editing commands on a SystemConfig record: adding the coordinator, expanders,
 * child devices and system devices, removing them, and editing slot comments. Each command checks
 * its preconditions first and reports through an EditOutcome (refused, cancelled or done, with the
 * undo step name, an expander or slot number, the touched slots and any warnings); refusals are
 * returned, not shown, and ShowRefusal turns them into message boxes. Removals ask their questions
 * through a MessagePort and may run one HardwareRunner step before changing the record. RecordEdit
 * then uses the outcome to commit, abandon or clear the UndoHistory.
 */
#include "model/editing.h"

#include <algorithm>
#include <cstring>

#include "model/commit_rules.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/topology.h"

namespace norvane {
namespace {

// paramIndex of the copies of a global device: only the coordinator's copy owns a block.
constexpr int kCopyParamIndex = 31;

// A fire detector above this address cannot send analogue values.
constexpr int kLastAnalogueFireAddress = 32;

// The captions and questions are passed to the MessagePort word for word.
constexpr std::string_view kDeleteConfirmCaption = "Подтверждение удаления";
constexpr std::string_view kClearQuestionCaption = "Запрос необходимости очистки расширителя";
constexpr std::string_view kDeleteQuestionCaption = "Запрос необходимости удаления из расширителя";
constexpr std::string_view kClearQuestion =
    "Данный расширитель был запрограммирован.\nРекомендуется сначала провести его полную очистку.\n"
    "Для проведения очистки необходимо подключить его к компьютеру.\nБудем проводить полную очистку?";
constexpr std::string_view kDeviceDeleteQuestion =
    "Дочернее устройство было занесено в память расширителя. \nДля удаления его из памяти расширителя "
    "необходимо подключить расширитель к компьютеру.\nУдалять дочернее устройство из памяти расширителя?";
constexpr std::string_view kSystemDeviceDeleteQuestion = "Удалить из памяти расширителя?";
// A format with one %d, which SetComment fills with kCommentMaxLength.
constexpr std::string_view kCommentTooLong = "Введите не более %d символов.";
constexpr std::string_view kNotOfferedText =
    "Устройство этого типа не может быть добавлено к этому расширителю";

// Hardware steps, as the operations engine numbers its kinds.
constexpr int kStepClear = 3;
constexpr int kStepDeleteDevice = 2;
// RemoveDevice sends kStepDeleteRemote for a remote removal and kStepDeleteDevice otherwise, each
// with its own progress text.
constexpr int kStepDeleteRemote = 8;
constexpr int kStepDeleteSystemDevice = 16;

// Undo step names: the commands as the menus call them.
constexpr std::string_view kStepAddCoordinator = "Добавить КР";
// Each name becomes EditOutcome::stepName, which RecordEdit uses as the name of the committed undo
// step.
constexpr std::string_view kStepAddExpander = "Добавить расширитель";
constexpr std::string_view kStepAddDevices = "Добавить дочернее устройство";
constexpr std::string_view kStepAddSystemDevice = "Добавить системное устройство";
constexpr std::string_view kStepRemoveExpander = "Удалить расширитель из системы";
constexpr std::string_view kStepRemoveDevice = "Удалить дочернее устройство";
constexpr std::string_view kStepRemoveSystemDevice = "Удалить устройство";
constexpr std::string_view kStepComment = "Комментарии";

// Child device addresses start at 1, so slot 0 is refused here. CommentText and SetComment do
// their own check and do accept slot 0.
bool ValidExpander(int n) { return n >= 0 && n < kExpanderCount; }
bool ValidDevice(int a) { return a >= 1 && a < kSlotsPerExpander; }

// With an empty message, ShowRefusal shows only the outcome's warnings and no error box.
EditOutcome Refused(std::string_view message = {}, std::string_view caption = {}) {
  EditOutcome o;
  o.status = EditStatus::kRefused;
  o.message = std::string(message);
  o.caption = std::string(caption);
  return o;
}

// Pass true once a hardware step has run: RecordEdit then clears the history instead of abandoning
// the pending step.
EditOutcome Cancelled(bool hardwareRan = false) {
  EditOutcome o;
  o.status = EditStatus::kCancelled;
  o.hardwareRan = hardwareRan;
  return o;
}

EditOutcome Done(std::string_view stepName) {
  EditOutcome o;
  o.status = EditStatus::kDone;
  o.stepName = std::string(stepName);
  return o;
}

// Every question uses the Question icon; callers compare the answer against Yes or Cancel.
MessageAnswer Ask(MessagePort& port, std::string_view text, std::string_view caption,
                  MessageButtons buttons) {
  return port.Show(std::string(text), std::string(caption), MessageIcon::Question, buttons);
}

// The comments, key masks and keys tables are flat arrays indexed by n * kSlotsPerExpander + a, so
// one entry belongs to exactly one slot of one expander.
void ClearDeviceTexts(SystemConfig& sys, int n, int a) {
  const int entry = n * kSlotsPerExpander + a;
  std::memset(sys.comments[entry], 0, sizeof sys.comments[0]);
  sys.tmKeyMask[entry].set(0);
  std::memset(sys.tmKeys[entry], 0, sizeof sys.tmKeys[0]);
}

// Band bits of slot byte +12: ((frequencyBand + 1) AND 3) x 16.
std::uint8_t BandBits(const SystemConfig& sys) {
  // The band value is written into an otherwise zero word, so the result holds only the band bits.
  // MakeChildDeviceTemplate adds it to the base byte +12 when addBand is set.
  return static_cast<std::uint8_t>(
      WithField(0, fields::kSlotBand, static_cast<std::uint32_t>(sys.frequencyBand() + 1)));
}

// Fields are the slot type, the bytes for slot offsets +4, +12, +13 and +14, and whether the band
// bits are added to +12.
struct SlotDefaults {
  int type;
  std::uint8_t b4, b12, b13, b14;
  bool addBand;
};

// Slot bytes +4, +12, +13, +14 of a new device by add code and variant (the
// cases that depend on the models are finished by the caller).
bool DefaultsOf(int code, int variant, SlotDefaults* d) {
  // Codes 132, 134, 137 and 139 give the types of codes 4, 6, 9 and 11 with byte +4 set to 1. The
  // variant matters only for 11 and 139. Any unlisted code returns false, which leaves the
  // template without a code.
  switch (code) {
    case 1:
      *d = {1, 0, 0x47, 0, 0, true};
      return true;
    case 2:
      *d = {2, 0, 0x4B, 0x15, 0x07, true};
      return true;
    case 3:
      *d = {3, 0, 0x07, 0x02, 0, true};
      return true;
    case 4:
      *d = {4, 0, 0xCC, 0, 0, true};
      return true;
    case 5:
      *d = {5, 3, 0x07, 0, 0, true};
      return true;
    case 6:
      *d = {6, 0, 0x47, 0x05, 0x80, false};
      return true;
    case 7:
      *d = {7, 0, 0x7A, 0, 0, false};
      return true;
    case 9:
      *d = {9, 0, 0x32, 0, 0, false};
      return true;
    case 11:
      if (variant == 0)
        *d = {11, 0, 0xF6, 0x26, 0x88, false};
      else
        *d = {11, 0, 0x36, 0, 0, false};
      return true;
    case 13:
      *d = {13, 0x20, 0x36, 0, 0x80, false};
      return true;
    case 14:
      *d = {14, 0x68, 0x06, 0xAC, 0, false};
      return true;
    case 132:
      *d = {4, 1, 0xCC, 0x04, 0, true};
      return true;
    case 134:
      *d = {6, 1, 0x47, 0x44, 0x80, false};
      return true;
    case 137:
      *d = {9, 1, 0x32, 0x04, 0, false};
      return true;
    case 139:
      if (variant == 0)
        *d = {11, 1, 0xF6, 0x66, 0x88, false};
      else
        *d = {11, 1, 0x36, 0xC1, 0, false};
      return true;
    default:
      return false;
  }
}

// Writes bytes 0..4 and 27, and one bit per byte in bytes 6..13 (1, 2, 4, up to 128). Every other
// byte of the block keeps what the template already held.
void KeypadBlock(std::array<std::uint8_t, 32>& b) {
  std::fill(b.begin(), b.begin() + 4, 0x33);
  b[4] = 0x23;
  for (int i = 0; i < 8; ++i) b[6 + i] = static_cast<std::uint8_t>(1u << i);
  b[27] = 0xFF;
}

// The comment entry (n, a) as a bounded view of its 32 bytes.
std::uint8_t* CommentField(SystemConfig& sys, int n, int a) { return sys.comment(n, a); }

}  // namespace

// Each warning gets its own box first. The error box follows only for a refused outcome that
// carries a message, so cancelled and done outcomes show only their warnings.
void ShowRefusal(MessagePort& messages, const EditOutcome& outcome) {
  for (const std::string& w : outcome.warnings)
    messages.Show(w, "Ошибка", MessageIcon::Warning, MessageButtons::Ok);
  if (outcome.status == EditStatus::kRefused && !outcome.message.empty())
    messages.Show(outcome.message, outcome.caption, MessageIcon::Error, MessageButtons::Ok);
}

// --- The child-device chooser ------------------------------------------------------

ChildDeviceChooser ChildDeviceChoices(const SystemConfig& sys, int n) {
  // An invalid n still yields lists: they are built for index -1 with model kModelLodm.
  ChildDeviceChooser c;
  const int model = ValidExpander(n) ? sys.expander(n).model() : kModelLodm;
  c.lists = AddDeviceLists(ValidExpander(n) ? n : -1, model);
  return c;
}

bool IsChildDeviceOffered(const SystemConfig& sys, int n, int code, int variant) {
  // A device is offered only to a present expander, and only when its chooser lists contain that
  // exact (code, variant) pair.
  if (!ValidExpander(n) || !sys.expander(n).present()) return false;
  for (const AddDeviceList& list : ChildDeviceChoices(sys, n).lists)
    for (const AddDeviceEntry& e : list.entries)
      if (e.code == code && e.variant == variant) return true;
  return false;
}

// --- Adding ------------------------------------------------------------------------

bool CanAddCoordinator(const SystemConfig& sys) { return !sys.expander(0).present(); }

EditOutcome AddCoordinatorToSystem(SystemConfig& sys, int model) {
  if (AddCoordinator(sys, model) != kTopologyOk) return Refused();
  EditOutcome o = Done(kStepAddCoordinator);
  // The coordinator always takes number 0, the same slot CanAddCoordinator tests.
  o.number = 0;
  return o;
}

// Only checks and leaves sys unchanged. On success the planned expander number is returned in a
// Done outcome. A refusal with no message text comes back without a caption, so ShowRefusal shows
// nothing for it.
EditOutcome CanAddExpander(const SystemConfig& sys, std::uint32_t parentAddress) {
  const ExpanderPlace place = PlanNewExpander(sys, parentAddress);
  if (place.refusal == ExpanderPlaceRefusal::kNone) {
    EditOutcome o = Done(kStepAddExpander);
    o.number = place.number;
    return o;
  }
  const std::string_view text = ExpanderPlaceMessage(place.refusal);
  return text.empty() ? Refused() : Refused(text, kCapacityCaption);
}

EditOutcome AddExpanderToSystem(SystemConfig& sys, std::uint32_t parentAddress, int model,
                                RandomSource& random, const NewSystemOptions& options) {
  // Repeating the check returns the refusal text to the caller. AddExpander then gets a port that
  // answers Ok to everything, so it shows nothing itself.
  EditOutcome check = CanAddExpander(sys, parentAddress);
  if (!check.done()) return check;
  if (model != kModelLodm && model != kModelGart) return Refused();  // a ГАРТ-240 is only the coordinator
  // The checks above are the ones AddExpander repeats: it shows nothing here.
  struct SilentPort : MessagePort {
    MessageAnswer Show(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
      return MessageAnswer::Ok;
    }
  } silent;
  const int n = AddExpander(sys, parentAddress, model, random, options, silent);
  // A negative number from AddExpander means it placed nothing.
  if (n < 0) return Refused();
  EditOutcome o = Done(kStepAddExpander);
  o.number = n;
  return o;
}

EditOutcome CanAddChildDevices(const SystemConfig& sys, int n, int code, int variant) {
  if (!IsChildDeviceOffered(sys, n, code, variant)) return Refused(kNotOfferedText, kExpanderCapacityCaption);
  const ChildCapacityRefusal refusal = FindChildCapacityRefusal(sys, n, code);
  if (refusal == ChildCapacityRefusal::kNone) return Done(kStepAddDevices);
  const std::string_view text = ChildCapacityMessage(refusal);
  return text.empty() ? Refused(kNotOfferedText, kExpanderCapacityCaption)
                      : Refused(text, kExpanderCapacityCaption);
}

// An invalid expander or an unknown code returns the default-constructed template untouched.
ChildDeviceTemplate MakeChildDeviceTemplate(const SystemConfig& sys, int n, int code, int variant) {
  ChildDeviceTemplate t;
  SlotDefaults d{};
  if (!ValidExpander(n) || !DefaultsOf(code, variant, &d)) return t;
  t.code = code;
  t.variant = variant;
  const ChildDeviceCapacity c = CountChildDevices(sys, n);
  // The slot is reset at the first free local address, or 0 when there is none. PlaceChildDevices
  // writes the real address into each copy anyway.
  ResetSlot(t.slot, c.freeLocalSlots.empty() ? 0 : c.freeLocalSlots.front());
  t.slot.setPresent(true);
  t.slot.setType(d.type);

  const int targetModel = sys.expander(n).model();
  const int coordinatorModel = sys.expander(0).model();
  std::uint8_t b4 = d.b4;
  std::uint8_t b12 = d.b12;
  // These overrides run before the band is added, so for code 2 on a coordinator of model 2 or 3,
  // byte +12 becomes 0xCB plus the band bits.
  if (code == 2 && (coordinatorModel == 2 || coordinatorModel == 3)) b12 = 0xCB;
  if (code == 3) b4 = targetModel != 0 ? 1 : 0;
  if (code == 5) b4 = targetModel == 1 ? 1 : 3;
  if (d.addBand) b12 = static_cast<std::uint8_t>(b12 + BandBits(sys));
  t.slot.typeFlags = b4;
  t.slot.radioParams[0] = b12;
  t.slot.radioParams[1] = d.b13;
  t.slot.radioParams[2] = d.b14;

  // The block is filled only for codes 4, 132, 9, 137, 13 and 14; every other code leaves it as
  // constructed. The global key fob (132) writes only its first 6 bytes.
  auto& b = t.block;
  switch (code) {
    case 4: {
      static constexpr std::uint8_t kKeyFob[32] = {
          0x10, 0x32, 0x70, 0xF2, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
      std::copy(std::begin(kKeyFob), std::end(kKeyFob), b.begin());
      t.slot.setSupervisionOn(false);
      break;
    }
    case 132: {
      static constexpr std::uint8_t kGlobalKeyFob[6] = {0x10, 0x32, 0x10, 0xF2, 0xFF, 0xFF};
      std::copy(std::begin(kGlobalKeyFob), std::end(kGlobalKeyFob), b.begin());
      t.slot.setSupervisionOn(false);
      break;
    }
    case 9:
    case 137:
      KeypadBlock(b);
      break;
    case 13:
      // Code 13 sets the first 16 bytes to 0x01 on every target model except 2.
      if (targetModel != 2) std::fill(b.begin(), b.begin() + 16, 0x01);
      break;
    case 14:
      // Code 14 sets byte 6 to 0x01 and bytes 7..13 to 0xFF.
      b[6] = 0x01;
      std::fill(b.begin() + 7, b.begin() + 14, 0xFF);
      break;
    default:
      break;
  }
  return t;
}

// Re-checks the offer and capacity, then places k devices, where k comes from ChildDevicesThatFit
// on the quantity clamped to 0..kQuantityMax. Capacity is counted once before the loop, so device
// i takes the i-th free slot and the i-th free block.
EditOutcome PlaceChildDevices(SystemConfig& sys, int n, const ChildDeviceTemplate& tmpl, int quantity) {
  if (tmpl.code < 0) return Refused();
  EditOutcome check = CanAddChildDevices(sys, n, tmpl.code, tmpl.variant);
  if (!check.done()) return check;
  const int k = ChildDevicesThatFit(sys, n, tmpl.code, std::clamp(quantity, 0, kQuantityMax));
  const ChildDeviceCapacity c = CountChildDevices(sys, n);
  const int type = TypeOfAddCode(tmpl.code);
  EditOutcome o = Done(kStepAddDevices);
  o.number = n;

  for (int i = 0; i < k; ++i) {
    // A global device fills the same address s on every expander. Each copy gets kCopyParamIndex,
    // and every copy except the coordinator's has radioPending cleared.
    if (IsGlobalAddCode(tmpl.code)) {
      const int s = c.freeGlobalSlots[static_cast<std::size_t>(i)];
      const int block = c.freeBlocks[static_cast<std::size_t>(i)];
      for (int e = 0; e < kExpanderCount; ++e) {
        DeviceSlot& slot = sys.slot(e, s);
        slot = tmpl.slot;
        slot.setAddress(s);
        slot.setParamIndex(kCopyParamIndex);
        if (e != 0) slot.setRadioPending(false);
        sys.variant(e, s) = static_cast<std::uint8_t>(tmpl.variant);
        ClearDeviceTexts(sys, e, s);
      }
      // Must follow the loop, which also gave the coordinator's own copy kCopyParamIndex. Only the
      // coordinator's slot points at the real block, and that block lives in the coordinator's
      // controlParams.
      sys.slot(0, s).setParamIndex(block);
      std::memcpy(sys.expander(0).controlParams[block], tmpl.block.data(), tmpl.block.size());
      o.slots.push_back(s);
      continue;
    }
    const int s = c.freeLocalSlots[static_cast<std::size_t>(i)];
    DeviceSlot& slot = sys.slot(n, s);
    slot = tmpl.slot;
    slot.setAddress(s);
    if (IsControlType(type)) {
      const int block = c.freeBlocks[static_cast<std::size_t>(i)];
      slot.setParamIndex(block);
      std::memcpy(sys.expander(n).controlParams[block], tmpl.block.data(), tmpl.block.size());
    }
    // A fire detector placed above address 32 has its analogue bit cleared in byte +12.
    if (type == kTypeFireDetector && s > kLastAnalogueFireAddress)
      slot.radioParams[0] =
          static_cast<std::uint8_t>(WithField(slot.radioParams[0], fields::kSlotAnalogue, 0));
    sys.variant(n, s) = static_cast<std::uint8_t>(tmpl.variant);
    ClearDeviceTexts(sys, n, s);
    o.slots.push_back(s);
  }
  // A k of 0 still returns Done, but with no slots and with saved left as it was.
  if (!o.slots.empty()) sys.setSaved(false);
  return o;
}

EditOutcome AddChildDevices(SystemConfig& sys, int n, const ChildDeviceChoice& choice) {
  // A negative code yields Cancelled rather than a refusal. The quantity is validated before
  // PlaceChildDevices clamps it.
  if (choice.code < 0) return Cancelled();
  if (!IsQuantityValid(choice.quantity)) return Refused();
  EditOutcome check = CanAddChildDevices(sys, n, choice.code, choice.variant);
  if (!check.done()) return check;
  return PlaceChildDevices(sys, n, MakeChildDeviceTemplate(sys, n, choice.code, choice.variant),
                           choice.quantity);
}

EditOutcome CanAddSystemDevice(const SystemConfig& sys) {
  const int s = FirstFreeSystemDeviceSlot(sys);
  // On success, number holds the first free system device slot, which AddSystemDevice then fills.
  if (s < 0) return Refused(kSystemDeviceLimitMessage, kCapacityCaption);
  EditOutcome o = Done(kStepAddSystemDevice);
  o.number = s;
  return o;
}

EditOutcome AddSystemDevice(SystemConfig& sys, int kind) {
  // The coordinator must be present, and the kind must appear in kSystemDeviceChoices.
  if (!sys.expander(0).present()) return Refused();
  const bool offered = std::any_of(kSystemDeviceChoices.begin(), kSystemDeviceChoices.end(),
                                   [kind](const CatalogueChoice& c) { return c.code == kind; });
  if (!offered) return Refused();
  EditOutcome o = CanAddSystemDevice(sys);
  if (!o.done()) return o;
  const int s = o.number;
  const int count = DeviceBlocks(kind);

  const SystemDeviceBlockUse use = FindSystemDeviceBlockUse(sys);
  // Bad block slots become warnings. They travel with the outcome whether it succeeds or is
  // refused.
  for (int bad : use.badSlots) o.warnings.push_back(BadSystemDeviceBlocksMessage(sys, bad));
  // When freeMask is 0, allocation is not tried and the result is treated as a failure.
  const int first = use.freeMask == 0 ? -1 : AllocateSystemDeviceBlocks(sys, count, s);
  if (first < 0) {
    EditOutcome r = Refused(kSystemDeviceMemoryMessage, kCapacityCaption);
    r.warnings = std::move(o.warnings);
    return r;
  }

  SystemDeviceSlot& slot = sys.systemDevices[s];
  slot.kind = static_cast<std::uint8_t>(kind);
  // The blocks byte packs the first block in its low bits and the count from bit 5 up. For
  // example, first 3 and count 2 give 3 | 64 = 67. A kind with no blocks stores 0.
  slot.blocks = count == 0 ? 0 : static_cast<std::uint8_t>(first | (count << 5));
  std::memset(sys.systemDeviceTexts[s], 0, sizeof sys.systemDeviceTexts[0]);
  if (count > 0) {
    std::uint8_t* p = sys.systemDeviceBlocks[first];
    // Each block is 64 bytes. All of the kind's blocks are zeroed before the per-kind defaults are
    // written over them.
    std::memset(p, 0, static_cast<std::size_t>(count) * 64);
    switch (kind) {
      case kKindAutoDialer:
        p[32] = 0x6B;
        p[33] = 0x6C;
        p[36] = 0xFF;
        break;
      case kKindRfTransmitter: {
        static constexpr std::uint8_t kHead[7] = {0x02, 0x2B, 0x40, 0x01, 0x0A, 0x00, 0x11};
        std::memcpy(p, kHead, sizeof kHead);
        std::memset(p + 7, 0x12, 9);
        break;
      }
      case kKindGsmModem: {
        p[30] = 0xD6;
        p[31] = 0x03;
        p[32] = 0xFF;
        p[33] = 0x00;
        p[36] = 0x52;
        p[37] = 0x0C;
        static constexpr std::uint8_t kRecord[16] = {0x00, 0x01, 0xF0, 0x0F, 0x26, 0x01, 0x05, 0x00,
                                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        // Eight 16-byte records start at the second block (p + 64). Byte 68 is byte +4 of the
        // first record, which then gets bit 0 set.
        for (int r = 0; r < 8; ++r) std::memcpy(p + 64 + 16 * r, kRecord, sizeof kRecord);
        p[68] |= 0x01;
        break;
      }
      case kKindEthernet:
        std::memset(p + 4, 0xFF, 4);
        p[12] = 0x13;
        p[13] = 0x89;
        p[15] = 0x01;
        p[48] = 0x09;
        break;
      default:
        break;
    }
  }
  sys.setSaved(false);
  o.stepName = std::string(kStepAddSystemDevice);
  return o;
}

// --- Removing ----------------------------------------------------------------------

EditOutcome RemoveExpander(SystemConfig& sys, int n, MessagePort& questions, const HardwareRunner& hardware,
                           RandomSource& random, const NewSystemOptions& options) {
  if (!ValidExpander(n) || !sys.expander(n).present()) return Refused();
  // An expander with child expanders is refused before any question is asked.
  if (HasChildExpanders(sys, n)) return Refused(kHasChildrenMessage, kDeleteErrorCaption);
  const std::uint32_t address = sys.expander(n).treeAddress();
  const std::string confirm =
      Printf("Вы уверены, что хотите удалить информацию о\n %d расширителе с адресом %d.%d.%d.%d.%d?", n,
             Digit(address, 1), Digit(address, 2), Digit(address, 3), Digit(address, 4), Digit(address, 5));
  if (Ask(questions, confirm, kDeleteConfirmCaption, MessageButtons::YesNo) != MessageAnswer::Yes)
    return Cancelled();

  bool ran = false;
  // Clearing is offered only for a programmed expander and only when a runner exists. Answering No
  // skips the clearing and still deletes the record.
  if (sys.expander(n).programmed() && hardware) {
    const MessageAnswer a =
        Ask(questions, kClearQuestion, kClearQuestionCaption, MessageButtons::YesNoCancel);
    if (a == MessageAnswer::Cancel) return Cancelled();
    if (a == MessageAnswer::Yes) {
      ran = true;
      if (!hardware({kStepClear, n, 0, Printf("Прогресс очистки памяти расширителя %d", n)}))
        return Cancelled(true);
      // The clearing may have changed the record; the expander must still be removable.
      if (!sys.expander(n).present() || HasChildExpanders(sys, n)) return Cancelled(true);
    }
  }
  // A DeleteExpander failure after the clearing still reports hardwareRan, so the history is
  // cleared.
  if (DeleteExpander(sys, n, random, options) != kTopologyOk) return Cancelled(ran);
  EditOutcome o = Done(kStepRemoveExpander);
  o.number = n;
  o.hardwareRan = ran;
  return o;
}

void RemoveChildDeviceFromRecord(SystemConfig& sys, int n, int a, bool remote) {
  if (!ValidExpander(n) || !ValidDevice(a)) return;
  DeviceSlot& slot = sys.slot(n, a);
  // A remote removal resets a parameter block only for a key fob. A local removal resets one for
  // any control type.
  const bool control = remote ? slot.type() == kTypeKeyFob : IsControlType(slot.type());
  if (control) ResetControlParams(sys, n, slot.paramIndex());
  // Removing a global device from the coordinator also resets slot a and its comment on expanders
  // 1 and up. Their key tables are not touched here.
  if (!remote && n == 0 && IsGlobalDevice(slot, a)) {
    for (int e = 1; e < kExpanderCount; ++e) {
      ResetSlot(sys.slot(e, a), a);
      std::memset(sys.comment(e, a), 0, sizeof sys.comments[0]);
    }
  }
  ResetSlot(slot, a);
  ClearDeviceTexts(sys, n, a);
  sys.setSaved(false);
}

namespace {

EditOutcome RemoveDevice(SystemConfig& sys, int n, int a, MessagePort& questions,
                         const HardwareRunner& hardware, bool remote) {
  bool ran = false;
  // The hardware question is asked only for a slot stored in the expander and only when a runner
  // exists. No removes the device from the record alone.
  if (sys.slot(n, a).stored() && hardware) {
    const MessageAnswer answer =
        Ask(questions, kDeviceDeleteQuestion, kDeleteQuestionCaption, MessageButtons::YesNoCancel);
    if (answer == MessageAnswer::Cancel) return Cancelled();
    if (answer == MessageAnswer::Yes) {
      ran = true;
      const HardwareStep step = remote
                                    ? HardwareStep{kStepDeleteRemote, n, a, "Удалённое стирание извещателя"}
                                    : HardwareStep{kStepDeleteDevice, n, a, "Прогресс удаления извещателя"};
      if (!hardware(step)) return Cancelled(true);
      // If the slot is no longer present after the hardware step, the record is left as the step
      // made it.
      if (!sys.slot(n, a).present()) return Cancelled(true);
    }
  }
  RemoveChildDeviceFromRecord(sys, n, a, remote);
  EditOutcome o = Done(kStepRemoveDevice);
  o.number = n;
  o.slots.push_back(a);
  o.hardwareRan = ran;
  return o;
}

}  // namespace

EditOutcome RemoveChildDevice(SystemConfig& sys, int n, int a, MessagePort& questions,
                              const HardwareRunner& hardware) {
  if (!ValidExpander(n) || !ValidDevice(a) || !sys.slot(n, a).present()) return Refused();
  return RemoveDevice(sys, n, a, questions, hardware, false);
}

EditOutcome RemoveChildDeviceRemotely(SystemConfig& sys, int n, int a, MessagePort& questions,
                                      const HardwareRunner& hardware) {
  // Remote removal is refused on expander 0. After this confirmation, RemoveDevice may ask its own
  // hardware question as well.
  if (n == 0 || !ValidExpander(n) || !ValidDevice(a) || !sys.slot(n, a).present()) return Refused();
  const std::string confirm =
      Printf("Вы уверены, что хотите удалить информацию о\n %d дочернем устройстве %d расширителя ?", a, n);
  if (Ask(questions, confirm, kDeleteConfirmCaption, MessageButtons::YesNo) != MessageAnswer::Yes)
    return Cancelled();
  return RemoveDevice(sys, n, a, questions, hardware, true);
}

// Only kind and blocks are reset. The device's texts and block contents stay in the record until a
// later add overwrites them.
void RemoveSystemDeviceFromRecord(SystemConfig& sys, int s) {
  if (s < 0 || s >= kSystemDeviceSlots) return;
  sys.systemDevices[s].kind = 0;
  sys.systemDevices[s].blocks = 0;
  sys.setSaved(false);
}

EditOutcome RemoveSystemDevice(SystemConfig& sys, int s, MessagePort& questions,
                               const HardwareRunner& hardware) {
  if (s < 0 || s >= kSystemDeviceSlots || !sys.systemDevices[s].occupied()) return Refused();
  const std::string confirm =
      Printf("Вы уверены, что хотите удалить информацию \nо системном устройстве %d :\n'%s'?", s + 1,
             SystemDeviceName(sys.systemDevices[s].kind).c_str());
  if (Ask(questions, confirm, kDeleteConfirmCaption, MessageButtons::YesNo) != MessageAnswer::Yes)
    return Cancelled();
  bool ran = false;
  // The memory question is asked only when a runner exists. Answering No removes the device from
  // the record alone.
  if (hardware && Ask(questions, kSystemDeviceDeleteQuestion, kDeleteConfirmCaption, MessageButtons::YesNo) ==
                      MessageAnswer::Yes) {
    ran = true;
    if (!hardware({kStepDeleteSystemDevice, 0, s, "Прогресс удаления"})) return Cancelled(true);
  }
  RemoveSystemDeviceFromRecord(sys, s);
  EditOutcome o = Done(kStepRemoveSystemDevice);
  o.number = s;
  o.hardwareRan = ran;
  return o;
}

// --- Comments ----------------------------------------------------------------------

std::string CommentText(const SystemConfig& sys, int n, int a) {
  // Any out-of-range pair gives an empty string. Slot 0 is allowed here, unlike for child devices.
  if (!ValidExpander(n) || a < 0 || a >= kSlotsPerExpander) return {};
  return ReadTextField(sys.comments[n * kSlotsPerExpander + a], sizeof sys.comments[0]);
}

EditOutcome SetComment(SystemConfig& sys, int n, int a, std::string_view utf8) {
  if (!ValidExpander(n) || a < 0 || a >= kSlotsPerExpander) return Refused();
  // The length checked is the one Cp1251Length returns for the text, not its UTF-8 byte count.
  if (Cp1251Length(utf8) > static_cast<std::size_t>(kCommentMaxLength))
    return Refused(Printf(std::string(kCommentTooLong).c_str(), kCommentMaxLength), "Norvane");
  if (const Refusal r = CheckNameText(utf8); !r.ok()) return Refused(r.text, r.caption);
  std::uint8_t* field = CommentField(sys, n, a);
  // The old bytes are kept so that saved is cleared only when the write changed them. The outcome
  // is Done either way.
  std::uint8_t before[sizeof sys.comments[0]];
  std::memcpy(before, field, sizeof before);
  WriteTextField(field, sizeof sys.comments[0], utf8);
  EditOutcome o = Done(kStepComment);
  o.number = n;
  o.slots.push_back(a);
  if (std::memcmp(before, field, sizeof before) != 0) sys.setSaved(false);
  return o;
}

// --- Global devices ------------------------------------------------------------------

bool IsGlobalDevice(const DeviceSlot& slot, int address) {
  // A slot counts as global only when all three hold: its address is from kFirstGlobalSlot to the
  // last slot, its type may be global, and its global flag is set.
  return address >= kFirstGlobalSlot && address < kSlotsPerExpander && MayBeGlobalType(slot.type()) &&
         slot.global();
}

// --- Undo ------------------------------------------------------------------------------

void RecordEdit(UndoHistory& history, const SystemConfig& sys, const EditOutcome& outcome) {
  // Any outcome whose hardware step ran clears the history, whatever its status. Otherwise a done
  // outcome commits one step under stepName, and a refused or cancelled one abandons the pending
  // step.
  if (outcome.hardwareRan) {
    history.Clear();
  } else if (outcome.done()) {
    history.Commit(sys, outcome.stepName);
  } else {
    history.Abandon();
  }
}

}  // namespace norvane
