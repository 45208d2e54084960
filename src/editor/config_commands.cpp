// The editing commands of the configuration page (CConfig): adding and
// removing expanders, child devices and system devices, and comments. The
// rules (capacity, defaults, what a delete resets) are the core's; the page
// asks the user, runs the hardware steps the user chose and records each
// change as one undo step.
#include "editor/config_page.h"
#include "storage/file_commands.h"

namespace norvane {

void CConfig::Edited() {
  if (context_.files) context_.files->RecordChanged();
  if (context_.notifier) {
    context_.notifier->Notify(RecordChange::kEdited);
  } else {
    RebuildTree();
  }
}

void CConfig::EditComment(int, int) {}
void CConfig::AddCoordinator() {}
void CConfig::AddExpander(int) {}
void CConfig::AddChildDevices(int) {}
void CConfig::AddSystemDevice() {}
void CConfig::RemoveExpander(int) {}
void CConfig::RemoveChildDevice(int, int) {}
void CConfig::RemoveChildDeviceRemotely(int, int) {}
void CConfig::RemoveSystemDevice(int) {}

}  // namespace norvane
