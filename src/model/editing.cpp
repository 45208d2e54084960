#include "model/editing.h"

namespace norvane {

void ShowRefusal(MessagePort&, const EditOutcome&) {}
ChildDeviceChooser ChildDeviceChoices(const SystemConfig& sys, int n) {
  ChildDeviceChooser c;
  c.lists = AddDeviceLists(n, sys.expander(n < 0 || n >= kExpanderCount ? 0 : n).model());
  return c;
}
bool IsChildDeviceOffered(const SystemConfig&, int, int, int) { return false; }
bool CanAddCoordinator(const SystemConfig& sys) { return !sys.expander(0).present(); }
EditOutcome AddCoordinatorToSystem(SystemConfig&, int) { return {}; }
EditOutcome CanAddExpander(const SystemConfig&, std::uint32_t) { return {}; }
EditOutcome AddExpanderToSystem(SystemConfig&, std::uint32_t, int, RandomSource&, const NewSystemOptions&) {
  return {};
}
EditOutcome CanAddChildDevices(const SystemConfig&, int, int, int) { return {}; }
ChildDeviceTemplate MakeChildDeviceTemplate(const SystemConfig&, int, int, int) { return {}; }
EditOutcome PlaceChildDevices(SystemConfig&, int, const ChildDeviceTemplate&, int) { return {}; }
EditOutcome AddChildDevices(SystemConfig&, int, const ChildDeviceChoice&) { return {}; }
EditOutcome CanAddSystemDevice(const SystemConfig&) { return {}; }
EditOutcome AddSystemDevice(SystemConfig&, int) { return {}; }
EditOutcome RemoveExpander(SystemConfig&, int, MessagePort&, const HardwareRunner&, RandomSource&,
                           const NewSystemOptions&) {
  return {};
}
EditOutcome RemoveChildDevice(SystemConfig&, int, int, MessagePort&, const HardwareRunner&) { return {}; }
EditOutcome RemoveChildDeviceRemotely(SystemConfig&, int, int, MessagePort&, const HardwareRunner&) {
  return {};
}
EditOutcome RemoveSystemDevice(SystemConfig&, int, MessagePort&, const HardwareRunner&) { return {}; }
void RemoveChildDeviceFromRecord(SystemConfig&, int, int, bool) {}
void RemoveSystemDeviceFromRecord(SystemConfig&, int) {}
std::string CommentText(const SystemConfig&, int, int) { return {}; }
EditOutcome SetComment(SystemConfig&, int, int, std::string_view) { return {}; }
bool IsGlobalDevice(const DeviceSlot& slot, int address) {
  return address >= kFirstGlobalSlot && address < kSlotsPerExpander && MayBeGlobalType(slot.type()) &&
         slot.global();
}
void RecordEdit(UndoHistory& history, const SystemConfig&, const EditOutcome&) { history.Abandon(); }

}  // namespace norvane
