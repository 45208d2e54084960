/*
 * Judges a finished edit of an expander, device or system sheet by comparing the session's working
 * copy with its state before editing, and lists the Yes/No questions the edit raises. Each Check
 * function runs its rules in a fixed order and returns the first refusal, or Accepted when none
 * applies, so one commit attempt yields at most one message. Most rules fire only when a value
 * differs between the two states. A value counts as changed when its shown value (through
 * ReadShown) differs, when raw bytes differ under memcmp, or when a flag goes from zero to
 * nonzero. DeviceSheetRefusal serves both opening and committing a device sheet, and
 * DeviceOwnsField filters fields by type mask and variant.
 */
#include "model/commit_rules.h"

#include <cstring>

#include "model/catalogue.h"
#include "model/device_fields.h"
#include "model/fields.h"
#include "model/press_rules.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/topology.h"

namespace norvane {
namespace {

// Expander indices run from 0, the coordinator in the n == 0 branches, to kExpanderCount - 1;
// callers' n is checked with this before sys.expander(n) is indexed.
bool ValidExpander(int n) { return n >= 0 && n < kExpanderCount; }

// The caption defaults to the generic error title; only the global-copy refusal in
// DeviceSheetRefusal passes its own.
Refusal Refuse(std::string text, std::string caption = "Ошибка") {
  return Refusal{std::move(text), std::move(caption), MessageIcon::Error};
}

template <typename T>
bool Changed(const T& a, const T& b) {
  // Byte-by-byte comparison of two objects of the same type, used for whole User records: any
  // differing byte counts as a change, whether or not a page shows it.
  return std::memcmp(&a, &b, sizeof(T)) != 0;
}

// Reads a field as the pages present it, after any codec, so two stored patterns that decode to
// the same value compare equal here.
std::uint32_t Shown(const SystemConfig& sys, const Field& f, int n, int item = 0) {
  return ReadShown(sys, f, n, item);
}
bool FieldChanged(const EditSession& s, const Field& f, int n, int item = 0) {
  // True when the shown value of f for expander n and the given item differs between the working
  // copy and the state before editing.
  return Shown(s.copy(), f, n, item) != Shown(s.before(), f, n, item);
}

// Copies a list text into a std::string so its c_str() can be handed to Printf.
std::string Text(std::string_view t) { return std::string(t); }

Refusal AbsentExpander(int n) { return Refuse(Printf("Расширитель %d отсутствует в системе.", n)); }

// The present expanders whose parent is expander n.
std::vector<int> Children(const SystemConfig& sys, int n) {
  std::vector<int> out;
  // An expander c is a child of n when its tree address has depth above zero and its parent
  // address equals n's address; n itself and absent expanders are skipped, and a depth-0 address
  // is never anyone's child.
  const std::uint32_t address = sys.expander(n).treeAddress();
  for (int c = 0; c < kExpanderCount; ++c) {
    if (c == n || !sys.expander(c).present()) continue;
    const std::uint32_t child = sys.expander(c).treeAddress();
    if (Depth(child) > 0 && ParentAddress(child) == address) out.push_back(c);
  }
  return out;
}

Refusal CheckName(const std::uint8_t* copy, const std::uint8_t* before, std::size_t size) {
  // Unchanged name bytes are accepted without inspection, so a name that already holds control
  // characters still commits while it is left alone; a changed name is decoded by ReadTextField
  // and judged by CheckNameText.
  if (std::memcmp(copy, before, size) == 0) return Accepted();
  return CheckNameText(ReadTextField(copy, size));
}

}  // namespace

bool IsReservedSystemCode(std::uint16_t code) {
  // Only these four exact codes match: 0x00FF and 0xFF00 are refused, while 0x01FF passes.
  return code == 0x0000 || code == 0x00FF || code == 0xFF00 || code == 0xFFFF;
}

Refusal CheckNameText(std::string_view utf8) {
  // Refuses any byte 0x00..0x1F or 0x7F; every byte of a multibyte UTF-8 sequence is 0x80 or
  // above, so Cyrillic and other non-ASCII letters pass, and an empty string is accepted.
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F)
      return Refuse("Текст не может содержать управляющие символы (перевод строки, табуляцию).");
  }
  return Accepted();
}

// The order of checks below decides which refusal is shown first: presence, then the coordinator
// or report-interval rule, child supervision, fire attention, users, partition names, user names.
Refusal CheckExpanderCommit(const EditSession& s, int n) {
  if (!ValidExpander(n)) return AbsentExpander(n);
  const SystemConfig& c = s.copy();
  const SystemConfig& b = s.before();
  const ExpanderConfig& e = c.expander(n);
  if (!e.present()) return AbsentExpander(n);
  if (n == 0) {
    if (FieldChanged(s, fields::kReportInterval, 0))
      return Refuse("Координатор не передаёт контрольных сигналов: его интервал не задаётся.");
    // links becomes true only for a link newly set in this edit: the descriptor flag counts when
    // changed and set, and each partition or relay field when it is nonzero and differs from
    // before, so clearing a link or keeping an old one passes.
    bool links = FieldChanged(s, fields::kCoordinatorRelayLinks, 0) &&
                 Get(e.descriptor, fields::kCoordinatorRelayLinks);
    for (int p = 0; p < kLocalPartitions; ++p) {
      const LeU32& w = e.localPartitions[p].links;
      links |= Get(w, fields::kPartitionCoordinatorRelays) != 0 &&
               Get(w, fields::kPartitionCoordinatorRelays) !=
                   Get(b.expander(0).localPartitions[p].links, fields::kPartitionCoordinatorRelays);
    }
    for (int r = 0; r < kRelays; ++r) {
      const LeU32& w = e.relays[r].word;
      links |= Get(w, fields::kRelayCoordinatorEvents) != 0 &&
               Get(w, fields::kRelayCoordinatorEvents) !=
                   Get(b.expander(0).relays[r].word, fields::kRelayCoordinatorEvents);
    }
    if (links) return Refuse("У координатора нет связей с реле КР: это его собственные реле.");
  } else if (FieldChanged(s, fields::kReportInterval, n)) {
    // A negative limit skips the check; otherwise the limit indexes kSupervisionTexts and the
    // stored interval code must not exceed it.
    const int limit = ReportIntervalLimit(c, n);
    if (limit >= 0 && e.reportInterval() > limit)
      return Refuse(
          Printf("Интервал передачи контрольных сигналов расширителя %d не может быть больше "
                 "периода контроля дочерних расширителей его родителя (%s).",
                 n, Text(fields::kSupervisionTexts[static_cast<std::size_t>(limit)]).c_str()));
  }
  if (FieldChanged(s, fields::kChildSupervision, n)) {
    for (const int child : Children(c, n)) {
      // Runs only when this expander's child supervision changed; the stored interval code of each
      // present child is compared as a raw number with the new supervision code, and the first
      // child above it is named in the refusal.
      if (c.expander(child).reportInterval() <= e.childSupervision()) continue;
      return Refuse(Printf(
          "Период контроля дочерних расширителей (%s) меньше интервала передачи контрольных сигналов "
          "дочернего расширителя %d (%s).\nСначала уменьшите интервал в свойствах расширителя %d.",
          Text(fields::kSupervisionTexts[static_cast<std::size_t>(e.childSupervision())]).c_str(), child,
          Text(fields::kIntervalTexts[static_cast<std::size_t>(c.expander(child).reportInterval())]).c_str(),
          child));
    }
  }
  // The ГАРТ pages store fire attention without the count.
  if (e.model() == 0) {
    // Checked only on model 0, and only for partitions where the shown flag goes from off to on;
    // FireAttentionAllowed decides, and its refusal is returned unchanged.
    for (int p = 0; p < kLocalPartitions; ++p) {
      if (Shown(c, fields::kFireAttentionOnOne, n, p) && !Shown(b, fields::kFireAttentionOnOne, n, p)) {
        const Refusal r = FireAttentionAllowed(c, n, p);
        if (!r.ok()) return r;
      }
    }
  }
  for (int u = 0; u < kUsers; ++u) {
    const User& user = e.users[u];
    // A user whose record is byte-identical to before is skipped; a changed user that is
    // registered must keep at least one partition bit, so registering a user with an empty mask is
    // refused.
    if (!Changed(user, b.expander(n).users[u])) continue;
    if (user.registered() && user.partitions.get() == 0)
      return Refuse("Пользователь не приписан ни к одному из разделов");
  }
  for (int p = 0; p < kLocalPartitions; ++p) {
    // Names sit in flat arrays of 16-byte entries, indexed n * kLocalPartitions + p here and n *
    // kUsers + u below; expander 2, partition 3 is entry 2 * kLocalPartitions + 3.
    const Refusal r =
        CheckName(c.partitionNames[n * kLocalPartitions + p], b.partitionNames[n * kLocalPartitions + p], 16);
    if (!r.ok()) return r;
  }
  for (int u = 0; u < kUsers; ++u) {
    const Refusal r = CheckName(c.userNames[n * kUsers + u], b.userNames[n * kUsers + u], 16);
    if (!r.ok()) return r;
  }
  return Accepted();
}

Refusal DeviceSheetRefusal(const SystemConfig& sys, int n, int a) {
  if (!ValidExpander(n) || !sys.expander(n).present()) return AbsentExpander(n);
  // Address 0 and addresses from kSlotsPerExpander up are refused like an empty slot; only a
  // valid, present slot reaches the global-copy test.
  if (a < 1 || a >= kSlotsPerExpander || !sys.slot(n, a).present())
    return Refuse(Printf("На расширителе %d нет устройства с адресом %d.", n, a));
  // The coordinator's own slots are never copies; on another expander a slot that IsGlobalCopy
  // reports gets its own caption and points to the coordinator's slot with the same address.
  if (n != 0 && IsGlobalCopy(sys, n, a))
    return Refuse(Printf("Устройство %d расширителя %d - копия глобального устройства.\nЕго свойства "
                         "изменяются в слоте %d координатора.",
                         a, n, a),
                  "Глобальное устройство");
  return Accepted();
}

Refusal CheckDeviceCommit(const EditSession& s, int n, int a) {
  // Judged on the state before editing: the edit itself may not turn a copy into a device.
  Refusal r = DeviceSheetRefusal(s.before(), n, a);
  if (!r.ok()) return r;
  const SystemConfig& c = s.copy();
  const DeviceSlot& slot = c.slot(n, a);
  const std::span<const std::uint8_t> bytes = SlotBytes(c, n, a);
  // The supervision check runs only when some byte of the slot differs; key fobs are judged
  // against their own supervision list, every other type against the generic slot supervision
  // field.
  if (std::memcmp(bytes.data(), SlotBytes(s.before(), n, a).data(), bytes.size()) != 0) {
    const int interval = static_cast<int>(ReadShown(bytes, fields::kSlotControlInterval));
    r = slot.type() == kTypeKeyFob
            ? CheckFobSupervision(interval, static_cast<int>(ReadShown(bytes, fields::kFobSupervisionList)))
            : CheckSupervision(interval, static_cast<int>(ReadShown(bytes, fields::kSlotSupervision)));
    if (!r.ok()) return r;
  }
  // For the magnetic type on an expander whose model is not 0, any change of the shown loop type
  // is refused; on model 0 it passes.
  if (slot.type() == kTypeMagnetic && c.expander(n).model() != 0 &&
      ReadShown(bytes, fields::kMoltLoopType) !=
          ReadShown(SlotBytes(s.before(), n, a), fields::kMoltLoopType))
    return Refuse("Тип шлейфа МОЛТ выбирается только на расширителе ЛОДМ.");
  // Comments are one per slot, indexed n * kSlotsPerExpander + a; expander 1, slot 5 is entry
  // kSlotsPerExpander + 5.
  const std::size_t comment = static_cast<std::size_t>(n * kSlotsPerExpander + a);
  return CheckName(c.comments[comment], s.before().comments[comment], sizeof c.comments[0]);
}

Refusal CheckSystemCommit(const EditSession& s) {
  const SystemConfig& c = s.copy();
  const SystemConfig& b = s.before();
  if (c.radioChannel() != b.radioChannel()) {
    const int ch = c.radioChannel();
    // Valid channels are 1..6 and 8..14, so 0, 7 and 15 are refused; an unchanged out-of-range
    // channel still commits.
    if (!((ch >= 1 && ch <= 6) || (ch >= 8 && ch <= 14)))
      return Refuse(
          Printf("Канала %d нет: каналы 1..6 - диапазон 434 МГц, 8..14 - каналы 1..7 диапазона "
                 "868 МГц.",
                 ch));
  }
  const std::uint16_t code = c.systemCode.get();
  // The code is printed high byte first: 0xFF00 appears as ff00.
  if (code != b.systemCode.get() && IsReservedSystemCode(code))
    return Refuse(Printf("Код системы %02x%02x зарезервирован.\nВыберите другой старший байт кода системы.",
                         code >> 8, code & 0xFF));
  // A shown code of 0xFFFF marks a global partition as uncoded. Only changed entries are judged: a
  // newly set panel partition of 0 or 0xFF falls outside 1..254, and a coded entry may not share
  // its panel partition with another coded one. Example: globals 0 and 3 both coded and mapped to
  // panel 7; editing global 0 is refused naming 4.
  for (int g = 0; g < kGlobalPartitions; ++g) {
    const std::uint8_t panel = c.panelPartitionOfGlobal[g];
    const bool coded = Shown(c, fields::kGlobalCode, 0, g) != 0xFFFF;
    const bool changed = panel != b.panelPartitionOfGlobal[g] ||
                         Shown(c, fields::kGlobalCode, 0, g) != Shown(b, fields::kGlobalCode, 0, g);
    if (!changed) continue;
    if (panel != b.panelPartitionOfGlobal[g] && (panel == 0 || panel == 0xFF)) return RangeRefusal(1, 254);
    if (!coded) continue;
    for (int other = 0; other < kGlobalPartitions; ++other) {
      if (other == g || c.panelPartitionOfGlobal[other] != panel) continue;
      if (Shown(c, fields::kGlobalCode, 0, other) == 0xFFFF) continue;
      return Refuse(Printf("Раздел %d в СЛ ''Пелмар-512'' уже ассоциирован с глобальным разделом номер %d.",
                           panel, other + 1));
    }
  }
  if (FieldChanged(s, fields::kLineControlAddress, 0)) {
    const int address = static_cast<int>(Shown(c, fields::kLineControlAddress, 0));
    bool listed = false;
    // The new address must appear among LineControlChoices for the working copy; an empty choice
    // list refuses every changed address.
    for (const int choice : LineControlChoices(c)) listed |= choice == address;
    if (!listed)
      return Refuse(
          Printf("Адрес %d в СЛ ''Ормиса-2А/4А'' не назначен: режим контроля СЛ возможен только по "
                 "назначенному адресу 1..8.",
                 address));
  }
  return Accepted();
}

bool DeviceOwnsField(const Field& f, int type, int variant) {
  // A zero type mask admits every type; otherwise bit (1u << type) must be set, so a mask of 0x40
  // admits only type 6.
  if (f.types != 0 && (f.types & (1u << type)) == 0) return false;
  const std::string_view id = f.id;
  // The two generic slot fields are matched by object identity, not by id, and are excluded for
  // the types whose pages show the same bits under another list.
  if (&f == &fields::kSlotControlInterval)
    return type != kTypeKeyFob && type != kTypeActuator2 && type != kTypeVoice;
  if (&f == &fields::kSlotSupervision)
    return type != kTypeKeyFob && type != kTypeKeypad && type != kTypeControlUnit;
  // For the Actuator2 type the id prefix picks the variant: lurk2. fields belong to variant 0,
  // gulen. fields to variant 1, and each variant refuses the other's names; every remaining field
  // passes.
  if (type == kTypeActuator2) {
    if (id.rfind("lurk2.", 0) == 0) return variant == 0;
    if (id.rfind("gulen.", 0) == 0) return variant == 1;
  }
  return true;
}

std::vector<CommitQuestion> CommitQuestions(const EditSession& s, int n, int a, bool system) {
  std::vector<CommitQuestion> out;
  const SystemConfig& c = s.copy();
  const SystemConfig& b = s.before();
  // True only for a shown value going from zero to nonzero, so a value that was already on, or
  // that was switched off, asks nothing.
  const auto turnedOn = [&](const Field& f, int m, int item) {
    return Shown(c, f, m, item) != 0 && Shown(b, f, m, item) == 0;
  };
  if (ValidExpander(n)) {
    // Questions are appended in a fixed order: lobby, coordinator relay duplicate, keypad global
    // control, fire-detector tamper, increased range.
    if (!LobbyModeOn(b, n) && LobbyModeOn(c, n)) out.push_back({kLobbyQuestion, "Подтверждение"});
    if (n == 0 && turnedOn(fields::kCoordinatorRelayDuplicate, 0, 0))
      out.push_back({kRelayDuplicateWarning, "Подтверждение операции"});
    if (n == 0 && turnedOn(fields::kKeypadGlobalControl, 0, 0))
      out.push_back({kKeypadGlobalQuestion, "Запрос подтверждения"});
    // The range check on a comes first so c.slot is read only for a valid address.
    if (a >= 1 && a < kSlotsPerExpander && c.slot(n, a).type() == kTypeFireDetector &&
        turnedOn(fields::kKestraTamperOff, n, a))
      out.push_back({kKestraTamperQuestion, "Запрос подтверждения."});
  }
  if (system && turnedOn(fields::kIncreasedRange, 0, 0))
    out.push_back({kIncreasedRangeQuestion, "Запрос подтверждения."});
  return out;
}

}  // namespace norvane
