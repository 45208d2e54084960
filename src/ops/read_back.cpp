#include "ops/read_back.h"

namespace norvane {

int ReadExpanderBack(LinkOperation&, OperationRequest&) { return kOpNotTaken; }

}  // namespace norvane
