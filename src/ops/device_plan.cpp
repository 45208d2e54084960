#include "ops/device_plan.h"

namespace norvane {

DeviceProgrammingPlan PlanDeviceProgramming(const SystemConfig&, int, int, const DeviceProgrammingOptions&) {
  return {};
}
OperationRequest DeviceProgrammingRequest(SystemConfig& sys, int n, int a,
                                          const DeviceProgrammingPlan& plan) {
  OperationRequest r;
  r.system = &sys;
  r.expander = n;
  r.device = a;
  r.kind = plan.kind;
  return r;
}
bool BeginDeviceProgramming(SystemConfig& sys, int n, int a, const DeviceProgrammingPlan&) {
  return sys.slot(n, a).radioPending();
}
void EndDeviceProgramming(SystemConfig&, int, int, const DeviceProgrammingPlan&, bool) {}

}  // namespace norvane
