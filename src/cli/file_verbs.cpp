// System-file verbs: "new" writes a new empty system, "info" summarises one.
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "model/catalogue.h"
#include "model/editing.h"
#include "model/random.h"
#include "model/system_model.h"
#include "model/topology.h"
#include "storage/settings.h"
#include "storage/system_file.h"

namespace norvane::cli {
namespace {

// The new-system options a fresh program would use (the settings defaults).
NewSystemOptions DefaultNewSystemOptions() {
  // Value-initialised settings get their defaults, and the new-system options are derived from
  // them. VerbNew and VerbInfo both pass this result on, so creating a file and reading one use
  // the same options.
  ProgramSettings defaults{};
  SetDefaults(defaults);
  return NewSystemOptionsOf(defaults);
}

// Builds the random source, seeded from --seed when it is given. stoull with base 0 reads decimal,
// 0x-prefixed hex and 0-prefixed octal, and every character must be consumed: "12abc" stops at 2
// of 5 characters and is refused. Non-numbers and out-of-range values throw, are caught and reach
// the same error. The error sets ok to false and returns null, so callers must check ok before
// using the pointer.
std::unique_ptr<RandomSource> MakeRandom(const Args& args, std::ostream& err, bool& ok) {
  ok = true;
  if (const auto seed = args.Get("seed")) {
    try {
      std::size_t used = 0;
      const unsigned long long value = std::stoull(*seed, &used, 0);
      if (used == seed->size()) return std::make_unique<SystemRandom>(value);
    } catch (const std::exception&) {
    }
    err << "norvane-cli: --seed needs a number\n";
    ok = false;
    return nullptr;
  }
  return std::make_unique<SystemRandom>();
}

// Demands exactly one positional argument. With none or with several it names the verb and returns
// false, which the verbs turn into exit code 2.
bool OneFileArgument(const Context& ctx, const char* verb) {
  if (ctx.args.positional.size() == 1) return true;
  ctx.err << "norvane-cli: " << verb << ": expected one FILE argument\n";
  return false;
}

// The model's plain name: as the coordinator model 1 is the ТУЛВ-РС, elsewhere
// the ГАРТ; a 3 (no model) is "Неизв.".
std::string ModelNameOf(int model, bool coordinator) {
  // Model kModelGart on any expander but the coordinator takes its name from the second expander
  // model choice instead of the configured name.
  if (model == kModelGart && !coordinator) return std::string(kExpanderModelChoices[1].text);
  std::string name(ConfiguredModelName(model));
  // A configured name with two single quotes at each end loses them, so ''ABC'' becomes ABC. Names
  // shorter than four characters are left as they are.
  if (name.size() >= 4 && name.compare(0, 2, "''") == 0 && name.compare(name.size() - 2, 2, "''") == 0) {
    name = name.substr(2, name.size() - 4);
  }
  return name;
}

// One present device of an expander, as the device list shows it.
struct DeviceSummary {
  // Slot number within the expander, from 1 up to kSlotsPerExpander - 1, as Summarise walks them.
  int address;
  std::string where;  // "d1.d2.d3.d4.d5:address"
  int type;
  int variant;
  bool global;
  std::string name;
  std::string description;
  int partition;  // 1..16
  std::string comment;
};

// One present expander. Number 0 is the coordinator, and devices lists its present slots in
// ascending order.
struct ExpanderSummary {
  int number;
  std::string label;
  std::string model;
  std::string address;
  bool programmed;
  bool notProgrammed;
  bool codeChangePending;
  ChildDeviceCapacity counts;
  std::string comment;
  std::vector<DeviceSummary> devices;
};

struct SystemDeviceSummary {
  int number;  // 1..8
  std::string name;
  int deviceClass;
  int subtype;
  int firstBlock;
  int blocks;
};

// Everything info prints, gathered once so that the text and JSON printers show the same data.
struct Summary {
  std::uint16_t systemCode;
  int radioChannel;
  int frequencyBand;
  std::vector<ExpanderSummary> expanders;
  std::vector<SystemDeviceSummary> systemDevices;
};

// Walks every expander index and, within each present expander, slots 1 and up, skipping absent
// entries, so both lists come out in ascending order. Index 0 gets the coordinator label and model
// name. Comment index 0 is taken as the expander's own comment. Partitions are stored from 0 and
// shown from 1, and system-device numbers are likewise shifted to start at 1.
Summary Summarise(const SystemConfig& sys) {
  Summary s;
  s.systemCode = sys.systemCode.get();
  s.radioChannel = sys.radioChannel();
  s.frequencyBand = sys.frequencyBand();
  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys.expander(n);
    if (!e.present()) continue;
    ExpanderSummary x;
    x.number = n;
    x.label = n == 0 ? CoordinatorTreeLabel(e.model()) : ExpanderTreeLabel(e.model(), n);
    x.model = ModelNameOf(e.model(), n == 0);
    x.address = FormatAddress(e.treeAddress());
    x.programmed = e.programmed();
    x.notProgrammed = e.notProgrammed();
    x.codeChangePending = e.codeChangePending();
    x.counts = CountChildDevices(sys, n);
    x.comment = CommentText(sys, n, 0);
    for (int a = 1; a < kSlotsPerExpander; ++a) {
      const DeviceSlot& slot = sys.slot(n, a);
      if (!slot.present()) continue;
      const int variant = sys.variant(n, a);
      const bool global = IsGlobalDevice(slot, a);
      x.devices.push_back({a, FormatDeviceAddress(e.treeAddress(), a), slot.type(), variant, global,
                           DeviceListName(slot.type(), variant, global),
                           DeviceListDescription(slot.type(), variant, global), slot.partition() + 1,
                           CommentText(sys, n, a)});
    }
    s.expanders.push_back(std::move(x));
  }
  for (int i = 0; i < kSystemDeviceSlots; ++i) {
    const SystemDeviceSlot& slot = sys.systemDevices[i];
    // As the tree: every slot that is not free.
    if (!slot.occupied()) continue;
    s.systemDevices.push_back({i + 1, SystemDeviceName(slot.kind), slot.deviceClass(), slot.subtype(),
                               slot.firstBlock(), slot.blockCount()});
  }
  return s;
}

const char* YesNo(bool on) { return on ? "yes" : "no"; }

// The system code prints as four upper-case hex digits, so 0x1A2B prints as 1A2B. A 16-bit value
// always fits the eight-byte buffer. Comments are printed only when they are not empty.
void PrintText(const Summary& s, std::ostream& out) {
  char code[8];
  std::snprintf(code, sizeof code, "%04X", s.systemCode);
  out << "system code: " << code << "\n";
  out << "radio channel: " << s.radioChannel << "\n";
  out << "frequency band: " << s.frequencyBand << "\n";
  out << "expanders: " << s.expanders.size() << "\n";
  for (const ExpanderSummary& x : s.expanders) {
    out << "expander " << x.number << ": " << x.label << "\n";
    out << "  model: " << x.model << "\n";
    out << "  address: " << x.address << "\n";
    out << "  marks: programmed " << YesNo(x.programmed) << ", not programmed " << YesNo(x.notProgrammed)
        << ", code change pending " << YesNo(x.codeChangePending) << "\n";
    out << "  devices: detectors " << x.counts.detectors << ", control and actuator " << x.counts.control
        << ", global " << x.counts.global << "\n";
    if (!x.comment.empty()) out << "  comment: " << x.comment << "\n";
    for (const DeviceSummary& d : x.devices) {
      out << "  device " << d.where << ": " << d.name << " (" << d.description << "), partition "
          << d.partition;
      if (!d.comment.empty()) out << ", comment: " << d.comment;
      out << "\n";
    }
  }
  out << "system devices: " << s.systemDevices.size() << "\n";
  for (const SystemDeviceSummary& d : s.systemDevices) {
    out << "  " << d.number << ": " << d.name << " (class " << d.deviceClass << ", subtype " << d.subtype
        << ", first block " << d.firstBlock << ", blocks " << d.blocks << ")\n";
  }
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* JsonBool(bool on) { return on ? "true" : "false"; }

// Builds the JSON by hand from the same Summary. The system code is written as a string so that
// its hex form survives.
void PrintJson(const Summary& s, std::ostream& out) {
  char code[8];
  std::snprintf(code, sizeof code, "%04X", s.systemCode);
  out << "{\n";
  out << "  \"systemCode\": " << Json(code) << ",\n";
  out << "  \"radioChannel\": " << s.radioChannel << ",\n";
  out << "  \"frequencyBand\": " << s.frequencyBand << ",\n";
  out << "  \"expanders\": [";
  for (std::size_t i = 0; i < s.expanders.size(); ++i) {
    const ExpanderSummary& x = s.expanders[i];
    // The first element goes on a new line after the opening bracket, and each later one is
    // preceded by a comma.
    out << (i == 0 ? "\n" : ",\n");
    out << "    {\"number\": " << x.number << ", \"name\": " << Json(x.label)
        << ", \"model\": " << Json(x.model) << ", \"address\": " << Json(x.address)
        << ", \"programmed\": " << JsonBool(x.programmed)
        << ", \"notProgrammed\": " << JsonBool(x.notProgrammed)
        << ", \"codeChangePending\": " << JsonBool(x.codeChangePending)
        << ", \"detectors\": " << x.counts.detectors << ", \"controlDevices\": " << x.counts.control
        << ", \"globalDevices\": " << x.counts.global << ", \"comment\": " << Json(x.comment)
        << ", \"devices\": [";
    for (std::size_t k = 0; k < x.devices.size(); ++k) {
      const DeviceSummary& d = x.devices[k];
      out << (k == 0 ? "" : ", ") << "{\"address\": " << d.address << ", \"where\": " << Json(d.where)
          << ", \"type\": " << d.type << ", \"variant\": " << d.variant
          << ", \"global\": " << JsonBool(d.global) << ", \"name\": " << Json(d.name)
          << ", \"description\": " << Json(d.description) << ", \"partition\": " << d.partition
          << ", \"comment\": " << Json(d.comment) << "}";
    }
    out << "]}";
  }
  // An empty array closes as [] on the same line; otherwise the closing bracket goes on its own
  // indented line. The trailing comma is needed because systemDevices follows.
  out << (s.expanders.empty() ? "],\n" : "\n  ],\n");
  out << "  \"systemDevices\": [";
  for (std::size_t i = 0; i < s.systemDevices.size(); ++i) {
    const SystemDeviceSummary& d = s.systemDevices[i];
    out << (i == 0 ? "\n" : ",\n");
    out << "    {\"number\": " << d.number << ", \"name\": " << Json(d.name)
        << ", \"class\": " << d.deviceClass << ", \"subtype\": " << d.subtype
        << ", \"firstBlock\": " << d.firstBlock << ", \"blocks\": " << d.blocks << "}";
  }
  out << (s.systemDevices.empty() ? "]\n" : "\n  ]\n");
  out << "}\n";
}

}  // namespace

// Exit code 2 for bad arguments or a bad seed, 1 when saving fails, and 0 once WriteSystemFile
// reports kWriteSaved. The random source is made first, so a bad --seed stops the verb before
// anything is written.
int VerbNew(Context& ctx) {
  if (!OneFileArgument(ctx, "new")) return 2;
  bool ok = false;
  const auto random = MakeRandom(ctx.args, ctx.err, ok);
  if (!ok) return 2;
  auto record = std::make_unique<SystemConfig>();
  ResetSystem(*record, *random, DefaultNewSystemOptions());
  return WriteSystemFile(ctx.args.positional[0], *record, ctx.messages) == kWriteSaved ? 0 : 1;
}

// Reads with the same default options as VerbNew, and a failed read returns 1, with the reader's
// messages going to ctx.messages. --json picks the JSON printer; otherwise the text printer is
// used.
int VerbInfo(Context& ctx) {
  if (!OneFileArgument(ctx, "info")) return 2;
  auto record = std::make_unique<SystemConfig>();
  SystemRandom random;
  const SystemFileRead r =
      ReadSystemFile(ctx.args.positional[0], *record, ctx.messages, random, DefaultNewSystemOptions());
  if (!r.loaded()) return 1;
  const Summary summary = Summarise(*record);
  if (ctx.args.Has("json")) {
    PrintJson(summary, ctx.out);
  } else {
    PrintText(summary, ctx.out);
  }
  return 0;
}

}  // namespace norvane::cli
