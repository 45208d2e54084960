// "edit FILE ACTION ...": one editing command of the configuration page on a
// system file, without a window. The file is loaded, the action runs through
// the same core functions the page calls, what it did is printed, and the file
// is saved (temp file + rename) only when the action succeeded. The hardware
// is never touched here: removals change the record only (the hardware verbs
// clear and delete in the units).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "model/catalogue.h"
#include "model/editing.h"
#include "model/random.h"
#include "model/system_model.h"
#include "model/topology.h"
#include "storage/system_file.h"

namespace norvane::cli {
namespace {

// Used in the error prefix and passed to IntOption and LoadSystemFile so that their messages name
// this verb too.
constexpr const char* kVerb = "edit";

// The user typed the command: confirmations are answered Yes. No runner is
// given, so the questions about the hardware never come.
class ConfirmingPort : public MessagePort {
 public:
  // Every question is answered Yes and an Ok box Ok, and nothing is printed, so results reach the
  // user only through the returned EditOutcome.
  MessageAnswer Show(const std::string&, const std::string&, MessageIcon, MessageButtons buttons) override {
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
  }
};

// Writes the "norvane-cli: edit: " prefix and returns the stream so the caller appends the message
// and its newline.
std::ostream& Error(Context& ctx) { return ctx.err << "norvane-cli: " << kVerb << ": "; }

// Accepts plain decimal digits only, at most nine of them so the value cannot overflow an int
// (999999999 at most); signs, spaces and empty text are refused. Example: "07" gives 7, while "12"
// with hi 3 is refused.
std::optional<int> ParseInt(const std::string& text, int lo, int hi) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

// "A:B" as two whole numbers.
std::optional<std::pair<int, int>> ParsePair(const std::string& text, int loA, int hiA, int loB, int hiB) {
  // Splits at the first colon; a second colon ends up in the B part and is refused there as a
  // non-digit. Both parts must be in their ranges.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto a = ParseInt(text.substr(0, colon), loA, hiA);
  const auto b = ParseInt(text.substr(colon + 1), loB, hiB);
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

// A tree address written as "d1.d2.d3.d4.d5" (or "0" for the coordinator).
std::optional<std::uint32_t> ParseTreeAddress(const std::string& text) {
  // "0" short-circuits for the coordinator. Otherwise exactly kMaxDepth dot-separated digits 0..3
  // are needed, each placed at its level by WithDigit, and the whole must pass
  // IsWellFormedAddress; an empty part such as in "1..2" fails ParseInt.
  if (text == "0") return 0u;
  std::uint32_t address = 0;
  int level = 0;
  std::stringstream in(text);
  std::string digit;
  while (std::getline(in, digit, '.')) {
    const auto d = ParseInt(digit, 0, 3);
    if (!d || ++level > kMaxDepth) return std::nullopt;
    address = WithDigit(address, level, *d);
  }
  if (level != kMaxDepth || !IsWellFormedAddress(address)) return std::nullopt;
  return address;
}

// A model as its number or its name ("ЛОДМ", "ГАРТ", "ТУЛВ-РС", "ГАРТ-240",
// also as the coordinator's choice texts "КР (ЛОДМ)" ...).
std::optional<int> ParseModel(const std::string& text) {
  // A number 0..2 is taken as the model code as it stands; otherwise the name table is tried
  // before the coordinator's choice texts. "ГАРТ" and "ТУЛВ-РС" give the same model.
  if (const auto n = ParseInt(text, 0, 2)) return n;
  struct Name {
    const char* text;
    int model;
  };
  static constexpr Name kNames[] = {
      {"ЛОДМ", kModelLodm}, {"ГАРТ", kModelGart}, {"ТУЛВ-РС", kModelGart}, {"ГАРТ-240", kModelGart240}};
  for (const Name& n : kNames)
    if (text == n.text) return n.model;
  for (const CatalogueChoice& c : kCoordinatorModelChoices)
    if (text == c.text) return c.code;
  return std::nullopt;
}

// A missing option and one given as a bare flag, with an empty value, are both reported as needed
// and give nullopt.
std::optional<std::string> ValueOf(Context& ctx, const char* name) {
  auto v = ctx.args.Get(name);
  if (!v || v->empty()) {
    Error(ctx) << "--" << name << " is needed\n";
    return std::nullopt;
  }
  return v;
}

std::string JoinSlots(const std::vector<int>& slots) {
  std::string text;
  // Joins with ", " and no separator before the first number, e.g. {3, 5} gives "3, 5".
  for (int s : slots) text += (text.empty() ? "" : ", ") + std::to_string(s);
  return text;
}

// Expander 0 is labelled as the coordinator by its model alone; others also carry their number.
std::string ExpanderName(const SystemConfig& sys, int n) {
  return n == 0 ? CoordinatorTreeLabel(sys.expander(0).model())
                : ExpanderTreeLabel(sys.expander(n).model(), n);
}

// What the chooser offers on expander n, for the refusal of a type it does not offer.
std::string OfferedTypes(const SystemConfig& sys, int n) {
  // Renders each entry of every choice list as TYPE:VARIANT, with " --global" for a global add
  // code and the entry's text in brackets, the same form --type and --global accept, so a listed
  // choice can be typed back.
  std::string text;
  for (const AddDeviceList& list : ChildDeviceChoices(sys, n).lists)
    for (const AddDeviceEntry& e : list.entries) {
      if (!text.empty()) text += ", ";
      text += std::to_string(TypeOfAddCode(e.code)) + ":" + std::to_string(e.variant) +
              (IsGlobalAddCode(e.code) ? " --global" : "") + " (" + std::string(e.text) + ")";
    }
  return text;
}

struct Action {
  int exitCode = 0;  // 0: the record changed and is saved; 1 refused; 2 bad arguments
  std::string said;  // what was done, for standard output
};

Action BadArguments() { return {2, {}}; }

// Warnings are printed even when the action succeeded. On failure the outcome's caption and
// message are printed only when there is a message, and the exit code is 1 either way.
Action FromOutcome(Context& ctx, const EditOutcome& o, std::string said) {
  for (const std::string& w : o.warnings) ctx.err << "Ошибка: " << w << "\n";
  if (o.done()) return {0, std::move(said)};
  if (!o.message.empty()) ctx.err << o.caption << ": " << o.message << "\n";
  return {1, {}};
}

Action AddCoordinatorAction(Context& ctx, SystemConfig& sys) {
  const auto text = ValueOf(ctx, "model");
  if (!text) return BadArguments();
  const auto model = ParseModel(*text);
  if (!model) {
    Error(ctx) << "--model takes 0..2 or ЛОДМ, ТУЛВ-РС, ГАРТ-240\n";
    return BadArguments();
  }
  // Checked before the add so a second coordinator is refused with exit 1 rather than treated as
  // bad arguments.
  if (!CanAddCoordinator(sys)) {
    Error(ctx) << "the system has a coordinator already\n";
    return {1, {}};
  }
  const EditOutcome o = AddCoordinatorToSystem(sys, *model);
  return FromOutcome(ctx, o, "added the coordinator: " + CoordinatorTreeLabel(*model));
}

Action AddExpanderAction(Context& ctx, SystemConfig& sys, RandomSource& random) {
  const auto parentText = ValueOf(ctx, "parent");
  const auto modelText = ValueOf(ctx, "model");
  if (!parentText || !modelText) return BadArguments();
  const auto parent = ParseTreeAddress(*parentText);
  const auto model = ParseModel(*modelText);
  if (!parent) {
    Error(ctx) << "--parent takes a tree address such as 1.2.0.0.0\n";
    return BadArguments();
  }
  if (!model) {
    Error(ctx) << "--model takes 0, 1 or ЛОДМ, ГАРТ\n";
    return BadArguments();
  }
  // ParseModel accepts ГАРТ-240, so it is refused here, as a refusal (exit 1) rather than a bad
  // argument.
  if (*model == kModelGart240) {
    Error(ctx) << "a ГАРТ-240 can only be the coordinator\n";
    return {1, {}};
  }
  // FindExpander gives a negative number when no expander has that tree address.
  if (FindExpander(sys, *parent) < 0) {
    Error(ctx) << "no expander at " << FormatAddress(*parent) << "\n";
    return {1, {}};
  }
  const EditOutcome o = AddExpanderToSystem(sys, *parent, *model, random, DefaultOptions());
  if (!o.done()) return FromOutcome(ctx, o, {});
  // The new number leads the text, so the first line of standard output is the number alone; the
  // address is read from the record after the add.
  return {0, std::to_string(o.number) + "\nadded " + ExpanderName(sys, o.number) + " at " +
                 FormatAddress(sys.expander(o.number).treeAddress())};
}

Action AddDeviceAction(Context& ctx, SystemConfig& sys) {
  // --expander is required; --count defaults to 1 and must lie within kQuantityMin..kQuantityMax.
  const auto n = IntOption(ctx, kVerb, "expander", 0, kExpanderCount - 1);
  const auto typeText = ValueOf(ctx, "type");
  const auto count = IntOption(ctx, kVerb, "count", kQuantityMin, kQuantityMax, 1);
  if (!n || !typeText || !count) return BadArguments();
  std::optional<std::pair<int, int>> type;
  // "2" is read as type 2 with variant 0, "2:1" as type 2 with variant 1.
  if (typeText->find(':') == std::string::npos) {
    if (const auto t = ParseInt(*typeText, 1, 31)) type = std::make_pair(*t, 0);
  } else {
    type = ParsePair(*typeText, 1, 31, 0, kVariantCount - 1);
  }
  if (!type) {
    Error(ctx) << "--type takes a type code 1..31 with an optional variant, as 2:1\n";
    return BadArguments();
  }
  if (!sys.expander(*n).present()) {
    Error(ctx) << "expander " << *n << " is not in the system\n";
    return {1, {}};
  }
  const bool global = ctx.args.Has("global");
  // The global choice travels in the add code as kGlobalCodeFlag added to the type, the form
  // IsChildDeviceOffered and AddChildDevices take.
  const int code = type->first + (global ? kGlobalCodeFlag : 0);
  if (!IsChildDeviceOffered(sys, *n, code, type->second)) {
    Error(ctx) << "type " << type->first << ":" << type->second << (global ? " --global" : "")
               << " is not offered on expander " << *n << "; offered: " << OfferedTypes(sys, *n) << "\n";
    return {1, {}};
  }
  const EditOutcome o = AddChildDevices(sys, *n, {code, type->second, *count});
  // An add that reports done but placed no device is turned into a refusal, so nothing is saved.
  if (o.done() && o.slots.empty()) {
    Error(ctx) << "no free slot or parameter block is left for the device\n";
    return {1, {}};
  }
  const std::string name = DeviceListName(type->first, type->second, global);
  std::string said = "added " + std::to_string(o.slots.size()) + " x " + name + " to " +
                     ExpanderName(sys, *n) + ": " + (global ? "global slots " : "slots ") +
                     JoinSlots(o.slots);
  if (global) said += " (copied into every expander)";
  return FromOutcome(ctx, o, said);
}

Action AddSystemDeviceAction(Context& ctx, SystemConfig& sys) {
  const auto text = ValueOf(ctx, "class");
  if (!text) return BadArguments();
  // Class 0..31 and subtype 0..7 are only the syntax check; the combined kind must also be among
  // kSystemDeviceChoices.
  const auto cs = ParsePair(*text, 0, 31, 0, 7);
  if (!cs) {
    Error(ctx) << "--class takes CLASS:SUBTYPE, as 12:2\n";
    return BadArguments();
  }
  const int kind = SystemDeviceKind(cs->first, cs->second);
  const bool offered = std::any_of(kSystemDeviceChoices.begin(), kSystemDeviceChoices.end(),
                                   [kind](const CatalogueChoice& c) { return c.code == kind; });
  if (!offered) {
    std::string list;
    // The refusal lists every offered kind split back into CLASS:SUBTYPE, the form --class takes.
    for (const CatalogueChoice& c : kSystemDeviceChoices)
      list += (list.empty() ? "" : ", ") + std::to_string(SystemDeviceClass(c.code)) + ":" +
              std::to_string(SystemDeviceSubtype(c.code)) + " (" + std::string(c.text) + ")";
    Error(ctx) << "class " << *text << " is not offered; offered: " << list << "\n";
    return {1, {}};
  }
  // System devices need the coordinator, expander 0, to be present.
  if (!sys.expander(0).present()) {
    Error(ctx) << "the system has no coordinator\n";
    return {1, {}};
  }
  const EditOutcome o = AddSystemDevice(sys, kind);
  // The slot number is zero-based; the device number shown to the user is one more.
  return FromOutcome(ctx, o,
                     "added system device " + std::to_string(o.number + 1) + " (slot " +
                         std::to_string(o.number) + "): " + SystemDeviceName(kind));
}

Action DeleteExpanderAction(Context& ctx, SystemConfig& sys, const std::vector<std::string>& words,
                            RandomSource& random) {
  // Exactly one word is needed; none or more than one counts as bad arguments.
  const auto n = words.size() == 1 ? ParseInt(words[0], 0, kExpanderCount - 1) : std::nullopt;
  if (!n) {
    Error(ctx) << "delete-expander takes the expander number 0..15\n";
    return BadArguments();
  }
  if (!sys.expander(*n).present()) {
    Error(ctx) << "expander " << *n << " is not in the system\n";
    return {1, {}};
  }
  // Name, address and the programmed flag are taken before RemoveExpander so the messages describe
  // the expander as it was.
  const std::string name = ExpanderName(sys, *n);
  const std::string address = FormatAddress(sys.expander(*n).treeAddress());
  const bool programmed = sys.expander(*n).programmed();
  ConfirmingPort port;
  const EditOutcome o = RemoveExpander(sys, *n, port, {}, random, DefaultOptions());
  if (o.done() && programmed)
    ctx.err << "norvane-cli: " << kVerb << ": " << name
            << " was programmed; its memory is not cleared (the clear verb does that)\n";
  return FromOutcome(ctx, o, "removed " + name + " at " + address);
}

Action DeleteDeviceAction(Context& ctx, SystemConfig& sys, const std::vector<std::string>& words) {
  // Device addresses start at 1 here, because address 0 is the expander's own.
  const auto na =
      words.size() == 1 ? ParsePair(words[0], 0, kExpanderCount - 1, 1, kSlotsPerExpander - 1) : std::nullopt;
  if (!na) {
    Error(ctx) << "delete-device takes EXPANDER:ADDRESS, as 1:5\n";
    return BadArguments();
  }
  const auto [n, a] = *na;
  if (!sys.expander(n).present() || !sys.slot(n, a).present()) {
    Error(ctx) << "expander " << n << " has no device " << a << "\n";
    return {1, {}};
  }
  const DeviceSlot& slot = sys.slot(n, a);
  // The note about copies is added only for a global device on expander 0, while the list name
  // uses IsGlobalDevice wherever the device sits.
  const bool global = n == 0 && IsGlobalDevice(slot, a);
  // Read before the removal, which may change the slot.
  const bool stored = slot.stored();
  const std::string name = DeviceListName(slot.type(), sys.variant(n, a), IsGlobalDevice(slot, a));
  const std::string address = FormatDeviceAddress(sys.expander(n).treeAddress(), a);
  ConfirmingPort port;
  const EditOutcome o = RemoveChildDevice(sys, n, a, port, {});
  if (o.done() && stored)
    ctx.err << "norvane-cli: " << kVerb << ": device " << a
            << " was written into the expander; it stays there (the delete-device verb erases it)\n";
  return FromOutcome(
      ctx, o, "removed " + name + " at " + address + (global ? " and its copies on every expander" : ""));
}

Action DeleteSystemDeviceAction(Context& ctx, SystemConfig& sys, const std::vector<std::string>& words) {
  // The slot is zero-based, 0..kSystemDeviceSlots-1.
  const auto s = words.size() == 1 ? ParseInt(words[0], 0, kSystemDeviceSlots - 1) : std::nullopt;
  if (!s) {
    Error(ctx) << "delete-sysdev takes the slot 0..7\n";
    return BadArguments();
  }
  if (!sys.systemDevices[*s].occupied()) {
    Error(ctx) << "system-device slot " << *s << " is empty\n";
    return {1, {}};
  }
  const std::string name = SystemDeviceName(sys.systemDevices[*s].kind);
  ConfirmingPort port;
  const EditOutcome o = RemoveSystemDevice(sys, *s, port, {});
  return FromOutcome(
      ctx, o,
      "removed system device " + std::to_string(*s + 1) + " (slot " + std::to_string(*s) + "): " + name);
}

Action CommentAction(Context& ctx, SystemConfig& sys, const std::vector<std::string>& words) {
  // Address 0 is allowed here for the expander's own comment. Exactly two words are needed, so a
  // text with spaces must reach the program as one quoted word.
  const auto na =
      words.size() == 2 ? ParsePair(words[0], 0, kExpanderCount - 1, 0, kSlotsPerExpander - 1) : std::nullopt;
  if (!na) {
    Error(ctx) << "comment takes EXPANDER:ADDRESS and the text (address 0: the expander's own)\n";
    return BadArguments();
  }
  const auto [n, a] = *na;
  // A device comment needs the device present; address 0 needs only the expander.
  if (!sys.expander(n).present() || (a != 0 && !sys.slot(n, a).present())) {
    Error(ctx) << (a == 0 ? "expander " + std::to_string(n) + " is not in the system"
                          : "expander " + std::to_string(n) + " has no device " + std::to_string(a))
               << "\n";
    return {1, {}};
  }
  const EditOutcome o = SetComment(sys, n, a, words[1]);
  return FromOutcome(ctx, o,
                     "comment of " + FormatDeviceAddress(sys.expander(n).treeAddress(), a) + ": " + words[1]);
}

}  // namespace

// edit FILE ACTION ...
int VerbEdit(Context& ctx) {
  const std::vector<std::string>& pos = ctx.args.positional;
  if (pos.size() < 2) {
    Error(ctx) << "expected FILE and an action\n";
    return 2;
  }
  const std::string& path = pos[0];
  const std::string& action = pos[1];
  const std::vector<std::string> words(pos.begin() + 2, pos.end());
  // The action is checked against this list before any file is loaded, so an unknown action never
  // touches the file.
  static const char* const kActions[] = {"add-coordinator", "add-expander",  "add-device",    "add-sysdev",
                                         "delete-expander", "delete-device", "delete-sysdev", "comment"};
  if (std::find_if(std::begin(kActions), std::end(kActions), [&](const char* a) { return action == a; }) ==
      std::end(kActions)) {
    Error(ctx) << "unknown action \"" << action << "\"\n";
    return 2;
  }
  // Only the delete actions and comment take words after the action; the add actions take
  // everything through options.
  const bool takesWords = action.rfind("delete-", 0) == 0 || action == "comment";
  if (!takesWords && !words.empty()) {
    Error(ctx) << action << " takes no further words\n";
    return 2;
  }

  std::unique_ptr<RandomSource> random;
  // With --seed the random source is seeded from it, so choices made by the expander actions
  // repeat from run to run; the seed goes through ParseInt, hence 0..999999999.
  if (const auto seed = ctx.args.Get("seed")) {
    const auto value = ParseInt(*seed, 0, 999999999);
    if (!value) {
      Error(ctx) << "--seed needs a number\n";
      return 2;
    }
    random = std::make_unique<SystemRandom>(static_cast<std::uint64_t>(*value));
  } else {
    random = std::make_unique<SystemRandom>();
  }

  // LoadSystemFile reports its own failure, so only the exit code is returned here.
  std::unique_ptr<SystemConfig> sys = LoadSystemFile(ctx, kVerb, path);
  if (!sys) return 1;

  Action done;
  if (action == "add-coordinator") {
    done = AddCoordinatorAction(ctx, *sys);
  } else if (action == "add-expander") {
    done = AddExpanderAction(ctx, *sys, *random);
  } else if (action == "add-device") {
    done = AddDeviceAction(ctx, *sys);
  } else if (action == "add-sysdev") {
    done = AddSystemDeviceAction(ctx, *sys);
  } else if (action == "delete-expander") {
    done = DeleteExpanderAction(ctx, *sys, words, *random);
  } else if (action == "delete-device") {
    done = DeleteDeviceAction(ctx, *sys, words);
  } else if (action == "delete-sysdev") {
    done = DeleteSystemDeviceAction(ctx, *sys, words);
  } else {
    done = CommentAction(ctx, *sys, words);
  }
  // A refused or malformed action returns before saving, so the file on disk stays as it was.
  if (done.exitCode != 0) return done.exitCode;
  // Partition use is recomputed after every successful action, before the record is written.
  RecomputePartitionUse(*sys);
  // What was done comes first on standard output (add-expander's first line
  // is the new number), the file's name after it.
  if (WriteSystemFile(path, *sys, ctx.messages) != kWriteSaved) return 1;
  ctx.out << done.said << "\nsaved " << path << "\n";
  return 0;
}

}  // namespace norvane::cli
