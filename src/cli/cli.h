#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace norvane::cli {

// Runs one command-line invocation; returns the process exit code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int Main(int argc, char** argv);

}  // namespace norvane::cli
