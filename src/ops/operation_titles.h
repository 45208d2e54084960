#pragma once
// The title of the progress window for a request, by its kind, expander,
// device and parameter, as the pages name their operations.
#include <string>

#include "ops/operation.h"

namespace norvane {

std::string OperationTitle(const OperationRequest& request);

}  // namespace norvane
