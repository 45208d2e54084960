#include "ops/program_expander.h"

namespace norvane {

ExpanderImage BuildExpanderImage(const SystemConfig&, int, bool) { return {}; }

int ProgramExpander(LinkOperation&, OperationRequest&) { return kOpNotTaken; }

}  // namespace norvane
