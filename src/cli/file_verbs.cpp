#include "cli/verbs.h"

#include <ostream>

namespace norvane::cli {

int VerbNew(Context& ctx) {
  ctx.err << "norvane-cli: new: not built yet\n";
  return 1;
}

int VerbInfo(Context& ctx) {
  ctx.err << "norvane-cli: info: not built yet\n";
  return 1;
}

}  // namespace norvane::cli
