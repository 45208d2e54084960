/*
 * Dispatches one norvane-cli command line. Run looks the first word up in the verb table, splits
 * the remaining words into positional arguments and options, builds a Context whose message port
 * answers questions from --yes/--no, and hands it to the verb, whose return value becomes the exit
 * code. OptionTakesValue decides whether an option consumes the following word, so it has to stay
 * in step with the usage texts in Verbs. Main only turns argc/argv into words and binds the
 * process's standard streams.
 */
#include "cli/cli.h"

#include <algorithm>
#include <iostream>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"

namespace norvane::cli {

// Matches by name only, so it is true for a flag and for a valued option alike, including one
// given as "--name=" with an empty value.
bool Args::Has(const std::string& name) const {
  return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

// Returns the value of the first occurrence, so a repeated option's later values are ignored; a
// flag yields an empty string rather than nullopt.
std::optional<std::string> Args::Get(const std::string& name) const {
  for (const auto& o : options) {
    if (o.first == name) return o.second;
  }
  return std::nullopt;
}

// Every message is echoed to the error stream and the icon is ignored. YesNo and YesNoCancel print
// the chosen answer; OkCancel answers Ok for yes and Cancel for no without printing it; a plain Ok
// box returns Ok. Cancel is never the answer to a YesNoCancel question.
MessageAnswer CliMessagePort::Show(const std::string& text, const std::string& caption, MessageIcon,
                                   MessageButtons buttons) {
  err_ << caption << ": " << text << "\n";
  switch (buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
      err_ << "  -> " << (yes_ ? "yes" : "no") << "\n";
      return yes_ ? MessageAnswer::Yes : MessageAnswer::No;
    case MessageButtons::OkCancel:
      return yes_ ? MessageAnswer::Ok : MessageAnswer::Cancel;
    case MessageButtons::Ok:
      break;
  }
  return MessageAnswer::Ok;
}

// Built once on the first call as a function-local static; Run searches it by name and PrintUsage
// prints the usage texts in this order.
const std::vector<Verb>& Verbs() {
  static const std::vector<Verb> verbs = {
      {"new", "new FILE", VerbNew},
      {"info", "info FILE [--json]", VerbInfo},
      {"edit",
       "edit FILE ACTION [--seed N], ACTION one of:\n"
       "      add-coordinator --model M | add-expander --parent TREE --model M |\n"
       "      add-device --expander N --type T[:VARIANT] [--global] [--count Q] | add-sysdev --class "
       "C:SUBTYPE |\n"
       "      delete-expander N | delete-device N:ADDRESS | delete-sysdev SLOT | comment N:ADDRESS TEXT",
       VerbEdit},
      {"get",
       "get FILE FIELD... [--expander N] [--slot A] [--sysdev S]   (FIELD: id or id[ITEM], see \"fields\")",
       VerbGet},
      {"set",
       "set FILE FIELD=VALUE... [--expander N] [--slot A] [--sysdev S]   (VALUE: a list text, a number or\n"
       "      #INDEX; an access code or SIM PIN: FIELD alone, read from standard input)",
       VerbSet},
      {"fields", "fields", VerbFields},
      {"identity", "identity --port COMn|DEVICE [--code HHHH|-] [--rts-cts] [--trace]", VerbIdentity},
      {"dump", "dump --port COMn|DEVICE [--out FILE] [--code HHHH|-] [--rts-cts] [--trace]", VerbDump},
      {"program", "program FILE --expander N [--changes-only] --port COMn|DEVICE [--yes|--no] [--trace]",
       VerbProgram},
      {"read", "read FILE (--expander N | --all) --port COMn|DEVICE [--yes|--no] [--trace]", VerbRead},
      {"verify", "verify FILE (--expander N | --all) --port COMn|DEVICE [--json] [--trace]", VerbVerify},
      {"report", "report FILE [--format html|pdf|csv] [-o OUT]", VerbReport},
      {"clear", "clear [FILE] --expander N [--code HHHH|-] --port COMn|DEVICE [--yes|--no] [--trace]",
       VerbClear},
      {"restart", "restart FILE --expander N --port COMn|DEVICE [--trace]", VerbRestart},
      {"program-device",
       "program-device FILE --expander N --device D [--remote] [--search] --port COMn|DEVICE [--yes|--no]",
       VerbProgramDevice},
      {"delete-device",
       "delete-device FILE --expander N --device D [--remote] --port COMn|DEVICE [--yes|--no]",
       VerbDeleteDevice},
      {"program-sysdev", "program-sysdev FILE --slot S --port COMn|DEVICE", VerbProgramSystemDevice},
      {"delete-sysdev", "delete-sysdev FILE --slot S --port COMn|DEVICE", VerbDeleteSystemDevice},
      {"control",
       "control FILE --kind K [--expander N] [--device D] [--parameter P] --port COMn|DEVICE [--trace]",
       VerbControl},
      {"export-panel", "export-panel FILE [--no-clock] --port COMn|DEVICE [--trace]", VerbExportPanel},
      {"import-panel", "import-panel FILE --port COMn|DEVICE [--trace]", VerbImportPanel},
      {"events",
       "events FILE --port COMn|DEVICE [--all] [--follow SECONDS] [--filter [--settings FILE]] [--trace]",
       VerbEvents},
      {"state", "state FILE --port COMn|DEVICE [--json] [--devices P] [--trace]", VerbState},
      {"rssi-report",
       "rssi-report FILE.sts [--log RSSI_FILE] [--unit N[:ADDRESS]] [--last SAMPLES] [--csv] [--settings "
       "FILE]",
       VerbRssiReport},
  };
  return verbs;
}

// Any option not listed here is a flag and takes no following word, while "--name=value" gives a
// value to any option. An option missing from this list would leave its value behind as a
// positional word.
bool OptionTakesValue(const std::string& name) {
  static const char* const kValued[] = {
      "port",   "code",   "out",     "expander",    "device", "slot",   "kind",  "parameter", "settings",
      "system", "delay",  "seed",    "save-memory", "model",  "parent", "type",  "count",     "class",
      "follow", "format", "devices", "log",         "unit",   "last",   "sysdev"};
  return std::any_of(std::begin(kValued), std::end(kValued), [&](const char* v) { return name == v; });
}

namespace {

void PrintUsage(std::ostream& err) {
  err << "usage: norvane-cli COMMAND [ARGS] [--yes|--no]\ncommands:\n";
  for (const auto& v : Verbs()) err << "  " << v.usage << "\n";
  // The access-code help names the environment variable through kCodeVariable, so the text follows
  // that constant.
  err << "access codes:\n"
         "  --code HHHH puts the code on the command line, where other users see it (process list)\n"
         "  and the shell keeps it (history). --code - reads it from standard input (not echoed on\n"
         "  a terminal); without --code it is taken from the environment variable "
      << kCodeVariable
      << ".\n"
         "  --trace masks the code bytes of login frames.\n";
}

}  // namespace

int Run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err, std::istream* in) {
  // No arguments is a usage error with exit code 2, while an explicit help request exits 0; both
  // print the usage to the error stream.
  if (argv.empty() || argv[0] == "--help" || argv[0] == "-h") {
    PrintUsage(err);
    return argv.empty() ? 2 : 0;
  }
  const auto verb =
      std::find_if(Verbs().begin(), Verbs().end(), [&](const Verb& v) { return argv[0] == v.name; });
  // An unknown verb prints the usage as well and exits 2 without parsing the remaining words.
  if (verb == Verbs().end()) {
    err << "norvane-cli: unknown command \"" << argv[0] << "\"\n";
    PrintUsage(err);
    return 2;
  }
  Args args;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // A word is an option only when it starts with "--" and has more after it, so "--" alone and
    // "-x" stay positional. Example: "--port COM3" and "--port=COM3" both give ("port", "COM3");
    // "--yes" gives ("yes", "").
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      std::string name = a.substr(2);
      std::string value;
      const auto eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      } else if (OptionTakesValue(name)) {
        // A value-taking option as the last word fails with exit 2 before any verb runs.
        if (i + 1 >= argv.size()) {
          err << "norvane-cli: option --" << name << " needs a value\n";
          return 2;
        }
        value = argv[++i];
      }
      args.options.emplace_back(name, value);
    } else {
      args.positional.push_back(a);
    }
  }
  // --no wins when both --yes and --no are present; with neither, every question is answered no.
  CliMessagePort messages(err, args.Has("yes") && !args.Has("no"));
  // With no input stream supplied, access codes are read from std::cin.
  Context ctx{args, out, err, messages, in ? in : &std::cin};
  return verb->run(ctx);
}

int Main(int argc, char** argv) {
  // argv[0], the program's own name, is skipped so the verb is the first word.
  std::vector<std::string> args(argv + 1, argv + argc);
  return Run(args, std::cout, std::cerr);
}

}  // namespace norvane::cli
