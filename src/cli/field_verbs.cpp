// "get", "set" and "fields": the fields of the property sheets by their ids,
// read and written through the same descriptors, rules and commits as the
// sheets (marks, `saved`, the copies of global devices). Access codes are
// never printed and never taken from the command line: "set FILE
// expander.accessCode --expander 1" reads the code from standard input (a
// prompt without echo on a terminal).
//
// The fields of a system device (its blocks, a GSM modem's user phone records
// and their names, phone numbers and IP addresses) are reached with
// --sysdev S (the slot 0..7); the GSM modem's SIM PIN is a secret like the
// access codes.
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "model/actuator_rules.h"
#include "model/commit_rules.h"
#include "model/device_fields.h"
#include "model/edit_session.h"
#include "model/fields.h"
#include "model/press_rules.h"
#include "model/sheet_rules.h"
#include "model/system_device_fields.h"
#include "model/system_device_rules.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/zharm_rules.h"
#include "storage/system_file.h"

namespace norvane::cli {
namespace {

// Fields the sheets show but never write, and the marks themselves.
bool Editable(const Field& f) {
  if (f.readOnly) return false;
  if (f.alias) {
    // A declared overlap is edited under the name of the list a page shows;
    // which device owns which name is DeviceOwnsField's business.
    static constexpr std::string_view kShownAliases[] = {
        "slot.supervision", "slot.supervision4", "slot.fastInterval", "molt.fireAck",
        "actor.limit",      "dorin.limit",       "gulen.tone",        "gulen.indicateBattery",
        "gulen.tamperOff",  "fizm.interval",     "fizm.supervision",  "zharm.indicationHalf"};
    bool shown = false;
    for (std::string_view id : kShownAliases) shown |= f.id == id;
    if (!shown) return false;
  }
  static constexpr std::string_view kFixed[] = {"slot.address",
                                                "slot.present",
                                                "slot.stored",
                                                "slot.radioPending",
                                                "slot.type",
                                                "slot.notProgrammed",
                                                "slot.global",
                                                "slot.paramIndex",
                                                "slot.band",
                                                "slot.antenna",
                                                "slot.supervisionPeriod",
                                                "slot.supervisionOn",
                                                "expander.programmed",
                                                "expander.notProgrammed",
                                                "expander.treeAddress",
                                                "expander.present",
                                                "expander.model",
                                                "system.saved",
                                                "system.frequencyBand"};
  for (std::string_view id : kFixed)
    if (f.id == id) return false;
  return true;
}

// "id" or "id[N]" with N the item as the pages number it (1-based).
struct FieldRef {
  const Field* field = nullptr;
  const TextField* text = nullptr;
  const RunField* run = nullptr;  // a phone number or an IP address
  int item = 0;
  std::string name;
};

// Fields of the system sheet: the record's own settings, not the tables with
// an entry per expander and not the coordinator's options of its own sheet.
bool SystemSheetField(const Field& f) {
  return f.scope == Scope::System && f.expanderStride == 0 && f.expanderBits == 0 &&
         &f != &fields::kKeypadGlobalControl && &f != &fields::kCoordinatorRelayDuplicate;
}

// Fields of a device (its slot or its parameter block) are reached with
// --slot; a block field's item is its entry inside the block.
bool DeviceField(const Field& f) { return f.scope == Scope::Slot || f.scope == Scope::ParamBlock; }
int FieldItems(const Field& f) {
  if (f.scope == Scope::Slot) return 0;
  if (f.scope == Scope::ParamBlock) return f.items;
  return ItemCount(f);
}

std::optional<FieldRef> ParseRef(Context& ctx, const char* verb, const std::string& word) {
  FieldRef ref;
  ref.name = word;
  std::string id = word;
  std::optional<int> number;
  const std::size_t bracket = word.find('[');
  if (bracket != std::string::npos) {
    if (word.back() != ']') {
      ctx.err << "norvane-cli: " << verb << ": bad field \"" << word << "\"\n";
      return std::nullopt;
    }
    id = word.substr(0, bracket);
    const std::string digits = word.substr(bracket + 1, word.size() - bracket - 2);
    const ParsedNumber n = ParseNumber(digits, 1, 255);
    if (!n.refusal.ok()) {
      ctx.err << "norvane-cli: " << verb << ": bad item in \"" << word << "\"\n";
      return std::nullopt;
    }
    number = n.value;
  }
  ref.field = FindField(id);
  ref.text = ref.field ? nullptr : FindTextField(id);
  ref.run = ref.field || ref.text ? nullptr : FindRunField(id);
  if (!ref.field && !ref.text && !ref.run) {
    ctx.err << "norvane-cli: " << verb << ": no field \"" << id << "\" (see \"norvane-cli fields\")\n";
    return std::nullopt;
  }
  const int items = ref.field  ? FieldItems(*ref.field)
                    : ref.text ? ref.text->items
                               : (ref.run->scope == Scope::GsmPhone ? kGsmPhones : 0);
  if (items > 0) {
    if (!number || *number > items) {
      ctx.err << "norvane-cli: " << verb << ": " << id << " needs an item [1.." << items << "]\n";
      return std::nullopt;
    }
    ref.item = *number - 1;
  } else if (number) {
    ctx.err << "norvane-cli: " << verb << ": " << id << " takes no item\n";
    return std::nullopt;
  }
  return ref;
}

struct Target {
  int n = 0;
  int a = -1;  // --slot, -1 none
  int s = -1;  // --sysdev, -1 none
};

std::optional<Target> TargetOf(Context& ctx, const char* verb) {
  Target t;
  const auto n = IntOption(ctx, verb, "expander", 0, kExpanderCount - 1, 0);
  if (!n) return std::nullopt;
  t.n = *n;
  if (ctx.args.Has("slot")) {
    const auto a = IntOption(ctx, verb, "slot", 1, kSlotsPerExpander - 1);
    if (!a) return std::nullopt;
    t.a = *a;
  }
  if (ctx.args.Has("sysdev")) {
    const auto s = IntOption(ctx, verb, "sysdev", 0, kSystemDeviceSlots - 1);
    if (!s) return std::nullopt;
    t.s = *s;
  }
  return t;
}

// The kinds (bit k = subtype k of class 12) a system-device field belongs to;
// 0 for the fields of expanders and child devices.
std::uint32_t SystemDeviceTypes(const FieldRef& r) {
  if (r.field) {
    const bool sysdev = r.field->scope == Scope::SystemDevice || r.field->scope == Scope::GsmPhone;
    return sysdev ? (r.field->types ? r.field->types : 0x17u) : 0;
  }
  if (r.text) return r.text == &fields::kPhoneName ? fields::TypeBit(2) : 0;
  const std::string_view id = r.run->id;
  if (id.rfind("dialer.", 0) == 0) return fields::TypeBit(0);
  if (id.rfind("kver.", 0) == 0) return fields::TypeBit(4);
  return fields::TypeBit(2);
}

// A system-device field needs --sysdev with a device of its kind whose sheet opens.
bool CheckSystemDevice(Context& ctx, const char* verb, const SystemConfig& sys, const Target& t,
                       const FieldRef& r) {
  const std::uint32_t types = SystemDeviceTypes(r);
  if (types == 0) return true;
  if (t.s < 0) {
    ctx.err << "norvane-cli: " << verb << ": " << r.name << " needs --sysdev S\n";
    return false;
  }
  const SystemDeviceSheet sheet = SystemDeviceSheetOf(sys, t.s);
  if (sheet.kind < 0 || (types & (1u << SystemDeviceSubtype(sheet.kind))) == 0) {
    ctx.err << "norvane-cli: " << verb << ": " << r.name << " is not a field of system device slot " << t.s
            << "\n";
    return false;
  }
  if (!sheet.refusal.ok()) {
    ctx.err << sheet.refusal.caption << ": " << sheet.refusal.text << "\n";
    return false;
  }
  return true;
}

PhoneKind PhoneKindOf(const RunField& r) {
  if (&r == &fields::kGsmBalanceRequest) return PhoneKind::Ussd;
  return r.id.rfind("dialer.", 0) == 0 ? PhoneKind::Dialer : PhoneKind::Gsm;
}

Refusal TooLongRefusal(int characters) {
  return {Printf("Введите не более %d символов.", characters), "Ошибка"};
}

std::span<std::uint8_t> RunBytes(SystemConfig& sys, const FieldRef& r, const Target& t) {
  return r.run->scope == Scope::GsmPhone ? GsmPhoneBytes(sys, t.s, r.item) : SystemDeviceBytes(sys, t.s);
}

// A slot field needs --slot with a present device of a type the field belongs to.
bool CheckSlot(Context& ctx, const char* verb, const SystemConfig& sys, const Target& t, const FieldRef& r) {
  if (!CheckSystemDevice(ctx, verb, sys, t, r)) return false;
  if (!r.field || !DeviceField(*r.field)) return true;
  if (t.a < 0) {
    ctx.err << "norvane-cli: " << verb << ": " << r.name << " needs --slot A\n";
    return false;
  }
  const DeviceSlot& s = sys.slot(t.n, t.a);
  if (!s.present()) {
    ctx.err << "norvane-cli: " << verb << ": no device at " << t.a << " on expander " << t.n << "\n";
    return false;
  }
  if (!DeviceOwnsField(*r.field, s.type(), sys.variant(t.n, t.a))) {
    ctx.err << "norvane-cli: " << verb << ": " << r.name << " is not a field of the device at " << t.a
            << "\n";
    return false;
  }
  return true;
}

int ItemOf(const FieldRef& r, const Target& t) {
  return r.field && r.field->scope == Scope::Slot ? t.a : r.item;
}

// A field's shown value and its write, for every scope (a block field in the
// block of the --slot device).
std::uint32_t ReadRef(const SystemConfig& sys, const FieldRef& r, const Target& t) {
  if (r.field->scope == Scope::SystemDevice || r.field->scope == Scope::GsmPhone)
    return ReadShown(sys, *r.field, t.s, r.item);
  if (r.field->scope == Scope::ParamBlock)
    return ReadShown(ScopeBytes(sys, Scope::ParamBlock, t.n, sys.slot(t.n, t.a).paramIndex()),
                     Located(*r.field, t.n, r.item));
  return ReadShown(sys, *r.field, t.n, ItemOf(r, t));
}
void WriteRef(SystemConfig& sys, const FieldRef& r, const Target& t, std::uint32_t shown) {
  if (r.field->scope == Scope::SystemDevice || r.field->scope == Scope::GsmPhone) {
    WriteShown(sys, *r.field, t.s, r.item, shown);
    return;
  }
  if (r.field->scope == Scope::ParamBlock) {
    const std::span<std::uint8_t> block =
        ScopeBytes(sys, Scope::ParamBlock, t.n, sys.slot(t.n, t.a).paramIndex());
    // A message "-" takes its delay with it, as on the page.
    if (r.field == &fields::kVoiceMessage)
      SetVoiceMessage(block, r.item, static_cast<int>(shown));
    else
      WriteShown(block, Located(*r.field, t.n, r.item), shown);
    return;
  }
  WriteShown(sys, *r.field, t.n, ItemOf(r, t), shown);
}

std::string ValueText(const Field& f, std::uint32_t shown) {
  if (f.secret) return shown == 0xFFFF ? "(none)" : "(hidden)";
  std::string text = std::to_string(shown);
  if (shown < f.texts.size()) text += " (" + std::string(f.texts[shown]) + ")";
  return text;
}

// A text entry: of expander n, or, for a phone name, of the system device in slot s.
std::uint8_t* TextBytes(SystemConfig& sys, const TextField& t, const Target& target, int item) {
  return norvane::TextBytes(sys, t, &t == &fields::kPhoneName ? target.s : target.n, item);
}

// A value as a list text ("32 сек", or "3" of a list "1".."16"), or its index
// as a decimal number, "#N" or 0x... hexadecimal (a list text wins over a
// plain number: "#N" is always the index). Only digits: no sign, no blanks,
// nothing above 2^32 - 1.
std::optional<std::uint32_t> ParseValue(const Field& f, std::string text) {
  if (!text.empty() && text[0] == '#') {
    text.erase(0, 1);
  } else {
    for (std::size_t i = 0; i < f.texts.size(); ++i)
      if (text == f.texts[i]) return static_cast<std::uint32_t>(i);
  }
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

int VerbFields(Context& ctx) {
  for (const Field* f : AllFields()) {
    if (!Editable(*f)) continue;
    const int items = FieldItems(*f);
    ctx.out << f->id;
    if (items > 0) ctx.out << "[1.." << items << "]";
    if (DeviceField(*f)) ctx.out << " --slot";
    if (f->scope == Scope::SystemDevice || f->scope == Scope::GsmPhone) ctx.out << " --sysdev";
    if (f->secret) {
      ctx.out << (f == &fields::kGsmSimPin ? "  four digits or nothing, from standard input\n"
                                           : "  four digits, from standard input\n");
      continue;
    }
    ctx.out << "  " << f->min << ".." << f->Max();
    for (std::size_t i = 0; i < f->texts.size(); ++i) ctx.out << (i ? ", " : "  ") << i << " " << f->texts[i];
    ctx.out << "\n";
  }
  for (const TextField* t : AllTextFields())
    ctx.out << t->id << "[1.." << int{t->items} << "]" << (t == &fields::kPhoneName ? " --sysdev" : "")
            << "  text of at most " << t->size - 1 << " characters\n";
  for (const RunField* r : AllRunFields()) {
    ctx.out << r->id << (r->scope == Scope::GsmPhone ? "[1..8]" : "") << " --sysdev  ";
    if (r->kind == RunKind::Address) {
      ctx.out << "IP address a.b.c.d\n";
    } else {
      const PhoneKind kind = PhoneKindOf(*r);
      ctx.out << (kind == PhoneKind::Ussd     ? "request of at most 12 characters 0-9 + * #\n"
                  : kind == PhoneKind::Dialer ? "phone number of at most 16 characters\n"
                                              : "phone number of at most 14 characters\n");
    }
  }
  return 0;
}

int VerbGet(Context& ctx) {
  constexpr const char* kVerb = "get";
  if (ctx.args.positional.size() < 2) {
    ctx.err << "norvane-cli: get: FILE and at least one FIELD\n";
    return 2;
  }
  const auto target = TargetOf(ctx, kVerb);
  if (!target) return 2;
  std::vector<FieldRef> refs;
  for (std::size_t i = 1; i < ctx.args.positional.size(); ++i) {
    auto r = ParseRef(ctx, kVerb, ctx.args.positional[i]);
    if (!r) return 2;
    refs.push_back(*r);
  }
  const std::unique_ptr<SystemConfig> sys = LoadSystemFile(ctx, kVerb, ctx.args.positional[0]);
  if (!sys) return 1;
  for (const FieldRef& r : refs) {
    if (!CheckSlot(ctx, kVerb, *sys, *target, r)) return 1;
    if (r.text) {
      ctx.out << r.name << " = \"" << ReadTextField(TextBytes(*sys, *r.text, *target, r.item), r.text->size)
              << "\"\n";
      continue;
    }
    if (r.run) {
      ctx.out << r.name << " = \"" << ReadRun(RunBytes(*sys, r, *target), *r.run) << "\"\n";
      continue;
    }
    ctx.out << r.name << " = " << ValueText(*r.field, ReadRef(*sys, r, *target)) << "\n";
  }
  return 0;
}

int VerbSet(Context& ctx) {
  constexpr const char* kVerb = "set";
  if (ctx.args.positional.size() < 2) {
    ctx.err << "norvane-cli: set: FILE and at least one FIELD=VALUE\n";
    return 2;
  }
  const auto target = TargetOf(ctx, kVerb);
  if (!target) return 2;
  const std::string path = ctx.args.positional[0];
  std::unique_ptr<SystemConfig> sys = LoadSystemFile(ctx, kVerb, path);
  if (!sys) return 1;
  EditSession session(*sys);
  SystemConfig& copy = session.copy();
  const auto refuse = [&](const Refusal& r) {
    ctx.err << r.caption << ": " << r.text << "\n";
    return 1;
  };
  struct Written {
    FieldRef ref;
    std::uint32_t shown;
  };
  std::vector<Written> written;
  struct WrittenRun {
    FieldRef ref;
    std::string text;
  };
  std::vector<WrittenRun> writtenRuns;
  bool deviceFields = false;
  bool systemDeviceFields = false;
  bool coordinatorOptions = false;
  bool expanderFields = false;  // fields of the expander sheet
  bool systemFields = false;    // fields of the system sheet
  bool wroteOutputSwitch = false;
  for (std::size_t i = 1; i < ctx.args.positional.size(); ++i) {
    const std::string& word = ctx.args.positional[i];
    const std::size_t eq = word.find('=');
    const auto ref = ParseRef(ctx, kVerb, word.substr(0, eq));
    if (!ref) return 2;
    if (!CheckSystemDevice(ctx, kVerb, copy, *target, *ref)) return 1;
    systemDeviceFields |= SystemDeviceTypes(*ref) != 0;
    if (ref->text) {
      if (eq == std::string::npos) {
        ctx.err << "norvane-cli: set: " << ref->name << " needs =TEXT\n";
        return 2;
      }
      const std::string text = word.substr(eq + 1);
      if (Cp1251Length(text) > static_cast<std::size_t>(ref->text->size - 1))
        return refuse(TooLongRefusal(ref->text->size - 1));
      if (const Refusal r = CheckNameText(text); !r.ok()) return refuse(r);
      expanderFields |= ref->text != &fields::kPhoneName;
      WriteTextField(TextBytes(copy, *ref->text, *target, ref->item), ref->text->size, text);
      continue;
    }
    if (ref->run) {
      if (eq == std::string::npos) {
        ctx.err << "norvane-cli: set: " << ref->name << " needs =TEXT\n";
        return 2;
      }
      const std::string text = word.substr(eq + 1);
      if (ref->run->kind == RunKind::Phone) {
        const Refusal r = CheckPhoneNumber(text, PhoneKindOf(*ref->run));
        if (!r.ok()) return refuse(r);
      }
      if (!WriteRun(RunBytes(copy, *ref, *target), *ref->run, text)) return refuse(AddressRefusal(ref->name));
      writtenRuns.push_back({*ref, ReadRun(RunBytes(copy, *ref, *target), *ref->run)});
      continue;
    }
    const Field& f = *ref->field;
    if (!Editable(f)) {
      ctx.err << "norvane-cli: set: " << ref->name << " is not edited by a sheet\n";
      return 2;
    }
    if (!CheckSlot(ctx, kVerb, copy, *target, *ref)) return 1;
    if (DeviceField(f)) {
      if (const Refusal r = DeviceSheetRefusal(copy, target->n, target->a); !r.ok()) return refuse(r);
    }
    std::uint32_t shown = 0;
    if (f.secret) {
      if (eq != std::string::npos) {
        ctx.err
            << "norvane-cli: set: access codes are read from standard input, never from the command line\n";
        return 2;
      }
      if (&f == &fields::kGsmSimPin) {
        const ParsedPin pin = ParseSimPin(ReadSecret(ctx, ref->name));
        if (!pin.refusal.ok()) return refuse(pin.refusal);
        shown = pin.value;
      } else {
        const std::optional<std::uint16_t> code = ParseCode(ReadSecret(ctx, ref->name));
        if (!code) return refuse({"Код доступа должен иметь четыре цифры!", "Ошибка"});
        shown = *code;
      }
    } else {
      if (eq == std::string::npos) {
        ctx.err << "norvane-cli: set: " << ref->name << " needs =VALUE\n";
        return 2;
      }
      const auto v = ParseValue(f, word.substr(eq + 1));
      if (!v || !IsListed(f, *v)) return refuse(RangeRefusal(f.min, f.Max()));
      shown = *v;
    }
    const int item = ItemOf(*ref, *target);
    // The rules the pages apply to these values.
    if (&f == &fields::kInterferenceLevel && shown > 55 && shown != 0xFF) return refuse(RangeRefusal(1, 55));
    if (&f == &fields::kGlobalPanelPartition && (shown == 0 || shown == 0xFF))
      return refuse(RangeRefusal(1, 254));
    if (&f == &fields::kOrmis240Entry) {
      const Refusal r = ApplyLineEntry(copy, item, static_cast<std::uint16_t>(shown));
      if (!r.ok() && !r.text.empty()) return refuse(r);
    }
    // The pages write the event-class bytes with bit 5 set.
    if (&f == &fields::kDialerEvents || &f == &fields::kGsmEvents) shown |= fields::kEventClassAlways;
    if (&f == &fields::kOrmis2Entry && shown != 0xFF) {
      const Ormis2Value o = Ormis2ValueOf(static_cast<int>(shown >> 4), static_cast<int>(shown & 15));
      if (!o.refusal.ok()) return refuse(o.refusal);
    }
    WriteRef(copy, *ref, *target, shown);
    deviceFields |= DeviceField(f);
    wroteOutputSwitch |= &f == &fields::kLurk2OutputOn;
    if (!DeviceField(f) && SystemDeviceTypes(*ref) == 0)
      (SystemSheetField(f) ? systemFields : expanderFields) = true;
    coordinatorOptions |= &f == &fields::kKeypadGlobalControl || &f == &fields::kCoordinatorRelayDuplicate;
    written.push_back({*ref, shown});
  }
  if (coordinatorOptions && target->n != 0) {
    ctx.err << "norvane-cli: set: the coordinator's options are set with --expander 0\n";
    return 2;
  }
  // The rules every sheet's commit passes, then the questions its pages ask.
  if (deviceFields) {
    if (const Refusal r = CheckDeviceCommit(session, target->n, target->a); !r.ok()) return refuse(r);
    DeviceSlot& slot = copy.slot(target->n, target->a);
    FinishDeviceEdit(slot, target->a);
    // Switching the ЛУРК-Р2 output off stops its line check, as the click on the page does.
    if (wroteOutputSwitch) FinishActuatorEdit(slot, copy.variant(target->n, target->a));
    FinishKeyFobEdit(slot);
    FinishZharmEdit(slot);
  }
  if (expanderFields) {
    if (const Refusal r = CheckExpanderCommit(session, target->n); !r.ok()) return refuse(r);
  }
  if (systemFields) {
    if (const Refusal r = CheckSystemCommit(session); !r.ok()) return refuse(r);
  }
  if (systemDeviceFields)
    FinishSystemDevicePage(SystemDeviceBytes(copy, target->s), SystemDeviceSheetOf(copy, target->s).kind);
  const std::vector<CommitQuestion> questions = CommitQuestions(
      session, expanderFields || deviceFields ? target->n : -1, deviceFields ? target->a : 0, systemFields);
  if (!questions.empty() && !ctx.args.Has("yes") && !ctx.args.Has("no")) {
    for (const CommitQuestion& q : questions) ctx.err << q.caption << ": " << q.text << "\n";
    ctx.err << "norvane-cli: set: this change asks for confirmation; answer with --yes or --no\n";
    return 2;
  }
  for (const CommitQuestion& q : questions) {
    const MessageAnswer a =
        ctx.messages.Show(q.text, q.caption, MessageIcon::Question, MessageButtons::YesNo);
    if (a != MessageAnswer::Yes) {
      ctx.out << "not confirmed; nothing saved\n";
      return 1;
    }
  }
  CommitResult result;
  const auto add = [&](const CommitResult& r) {
    result.changed |= r.changed;
    result.reprogram |= r.reprogram;
  };
  // A device's fields commit its own regions only: the sheets of the system
  // and the expander run only for their own fields (the device's parameter
  // block lies inside the expander's record).
  if (deviceFields) add(CommitDeviceSheet(session, *sys, target->n, target->a, nullptr));
  if (systemFields) add(CommitSystemSheet(session, *sys, nullptr));
  if (expanderFields) add(CommitExpanderSheet(session, *sys, target->n, nullptr));
  if (systemDeviceFields) add(CommitSystemDeviceSheet(session, *sys, target->s, nullptr));
  // Every value must have reached the record through some sheet's commit.
  for (const Written& w : written) {
    if (ReadRef(*sys, w.ref, *target) != w.shown) {
      ctx.err << "norvane-cli: set: " << w.ref.name
              << " is not kept by the commit of its sheet; nothing saved\n";
      return 1;
    }
  }
  for (const WrittenRun& w : writtenRuns) {
    if (ReadRun(RunBytes(*sys, w.ref, *target), *w.ref.run) != w.text) {
      ctx.err << "norvane-cli: set: " << w.ref.name
              << " is not kept by the commit of its sheet; nothing saved\n";
      return 1;
    }
  }
  if (!result.changed) {
    ctx.out << "nothing changed\n";
    return 0;
  }
  ctx.out << (result.reprogram ? "changed; marked for programming\n" : "changed\n");
  return SaveSystemFile(ctx, path, *sys) ? 0 : 1;
}

}  // namespace norvane::cli
