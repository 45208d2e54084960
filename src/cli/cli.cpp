#include "cli/cli.h"

#include <iostream>

namespace norvane::cli {

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  (void)out;
  if (args.empty()) {
    err << "usage: norvane-cli COMMAND ...\n";
    return 2;
  }
  err << "norvane-cli: unknown command " << args[0] << "\n";
  return 2;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return Run(args, std::cout, std::cerr);
}

}  // namespace norvane::cli
