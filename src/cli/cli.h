#pragma once
// norvane-cli: the headless front of the core. Each verb is a function that
// takes the parsed arguments and returns the process exit code.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "model/ports.h"

namespace norvane::cli {

// Arguments after the verb: positional words and "--name value" / "--flag" options.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // flag options have value ""

  bool Has(const std::string& name) const;
  std::optional<std::string> Get(const std::string& name) const;
};

// Message boxes become lines "caption: text" on standard error; questions are
// answered by --yes / --no (default: no).
class CliMessagePort : public MessagePort {
 public:
  CliMessagePort(std::ostream& err, bool answerYes) : err_(err), yes_(answerYes) {}
  MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                     MessageButtons buttons) override;

 private:
  std::ostream& err_;
  bool yes_;
};

struct Context {
  Args args;
  std::ostream& out;
  std::ostream& err;
  CliMessagePort& messages;
  std::istream* in = nullptr;  // standard input (access codes are read from here)
};

using VerbFunction = int (*)(Context&);

struct Verb {
  const char* name;
  const char* usage;
  VerbFunction run;
};

// Every verb of the tool, in the order the help lists them.
const std::vector<Verb>& Verbs();

// Options that take a value (all others are flags).
bool OptionTakesValue(const std::string& name);

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::istream* in = nullptr);
int Main(int argc, char** argv);

}  // namespace norvane::cli
