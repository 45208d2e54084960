#pragma once
// The verbs of norvane-cli, one function each, grouped in files by subject.
#include "cli/cli.h"

namespace norvane::cli {

// System files (file_verbs.cpp).
int VerbNew(Context& ctx);
int VerbInfo(Context& ctx);

// An expander on a serial port (link_verbs.cpp).
int VerbIdentity(Context& ctx);
int VerbDump(Context& ctx);

// Operations on the hardware (ops_verbs.cpp).
int VerbProgram(Context& ctx);
int VerbRead(Context& ctx);

}  // namespace norvane::cli
