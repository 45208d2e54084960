#include "ops/operation_titles.h"

namespace norvane {

std::string OperationTitle(const OperationRequest&) { return {}; }

}  // namespace norvane
