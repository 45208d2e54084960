#pragma once
// The title of the progress window for a request, by its kind, expander,
// device and parameter, as the pages name their operations. Both fronts take
// their titles from here. A few callers name their run otherwise (the
// clearing utility's "Прогресс очистки памяти расширителя" without a number).
#include <string>

#include "ops/operation.h"

namespace norvane {

std::string OperationTitle(const OperationRequest& request);

}  // namespace norvane
