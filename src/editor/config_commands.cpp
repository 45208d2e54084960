// The editing commands of the configuration page (CConfig): adding and
// removing expanders, child devices and system devices, and comments. The
// rules (capacity, defaults, questions, what a removal resets) are the core's
// (model/editing.h); the page shows the choosers, runs the hardware steps the
// user chose in the progress window and records each change as one undo step.
#include <QDialog>

#include "editor/add_device_dialogs.h"
#include "editor/config_page.h"
#include "editor/device_sheet.h"
#include "model/catalogue.h"
#include "model/editing.h"
#include "model/topology.h"
#include "model/undo.h"
#include "storage/file_commands.h"

namespace norvane {

namespace {

// Runs the editing command between the undo snapshot and the step.
template <typename Command>
EditOutcome Edit(EditorContext& context, Command command) {
  // The snapshot before the command and the record after it form one undo step; without an undo
  // stack the command runs alone. Refusals are shown here, so callers only test done().
  if (context.undo) context.undo->Begin(*context.system);
  EditOutcome outcome = command();
  if (context.undo) RecordEdit(*context.undo, *context.system, outcome);
  ShowRefusal(*context.messages, outcome);
  return outcome;
}

// The runner captures the context by reference and must not outlive it. It reports false when
// either request callback is absent, and true only when the progress window ends with Ok.
HardwareRunner HardwareOf(EditorContext& context) {
  return [&context](const HardwareStep& step) {
    if (!context.makeRequest || !context.runRequest) return false;
    OperationRequest request = context.makeRequest(step.kind, step.expander, step.device, step.title);
    return context.runRequest(request) == WindowResult::Ok;
  };
}

// Without settings the core gets default-constructed options.
NewSystemOptions OptionsOf(const EditorContext& context) {
  return context.settings ? NewSystemOptionsOf(*context.settings) : NewSystemOptions{};
}

}  // namespace

// Marks the file changed. Then either the notifier drives the rebuild through OnRecordChanged, or
// the tree is rebuilt at once; only one of the two happens.
void CConfig::Edited() {
  if (context_.files) context_.files->RecordChanged();
  if (context_.notifier) {
    context_.notifier->Notify(RecordChange::kEdited);
  } else {
    RebuildTree();
  }
}

void CConfig::EditComment(int n, int a) {
  // Address 0 stands for the expander itself and needs no present slot; any other address must
  // hold a device.
  if (!ValidExpander(n) || a < 0 || a >= kSlotsPerExpander) return;
  if (a != 0 && !context_.system->slot(n, a).present()) return;
  EditOutcome stored;
  // The store callback runs inside the dialog's accept and may run more than once if earlier
  // attempts are refused. Each call takes its own undo snapshot, and stored keeps the last
  // outcome.
  CCustomComments dialog(context_.window, *context_.messages,
                         QString::fromStdString(CommentText(*context_.system, n, a)),
                         [this, n, a, &stored](const std::string& text) {
                           if (context_.undo) context_.undo->Begin(*context_.system);
                           stored = SetComment(*context_.system, n, a, text);
                           if (context_.undo) RecordEdit(*context_.undo, *context_.system, stored);
                           return stored;
                         });
  // Edited runs only when the dialog closed after a done store and the record is now unsaved.
  if (dialog.exec() != QDialog::Accepted || !stored.done()) return;
  if (!context_.system->saved()) Edited();
}

void CConfig::AddCoordinator() {
  // When a coordinator cannot be added, no dialog opens and nothing is shown.
  if (!CanAddCoordinator(*context_.system)) return;
  CAddDevice dialog(context_.window, CAddDevice::CoordinatorModels());
  if (dialog.exec() != QDialog::Accepted || dialog.result() < 0) return;
  const int model = dialog.result();
  if (!Edit(context_, [&] { return AddCoordinatorToSystem(*context_.system, model); }).done()) return;
  Edited();
  // The coordinator is expander 0, whose sheet opens right after it is added.
  ShowExpanderProperties(0);
}

void CConfig::AddExpander(int parent) {
  if (!ValidExpander(parent)) return;
  // The new expander goes under the parent's tree address. Capacity is checked before the model
  // dialog opens, and a refusal is shown.
  const std::uint32_t parentAddress = context_.system->expander(parent).treeAddress();
  const EditOutcome check = CanAddExpander(*context_.system, parentAddress);
  if (!check.done()) {
    ShowRefusal(*context_.messages, check);
    return;
  }
  CAddDevice dialog(context_.window, CAddDevice::ExpanderModels());
  if (dialog.exec() != QDialog::Accepted || dialog.result() < 0) return;
  const int model = dialog.result();
  const EditOutcome outcome = Edit(context_, [&] {
    return AddExpanderToSystem(*context_.system, parentAddress, model, *context_.random, OptionsOf(context_));
  });
  if (!outcome.done()) return;
  Edited();
  SelectTreeItem(ExpanderItem(parent));
  // The parent's tree item is selected, and outcome.number names the new expander whose sheet
  // opens.
  ShowExpanderProperties(outcome.number);
}

void CConfig::AddChildDevices(int n) {
  if (!ValidExpander(n)) return;
  // The chooser is a temporary; the dialog keeps its own copy.
  CAddDeviceNew dialog(context_.window, *context_.messages, ChildDeviceChoices(*context_.system, n));
  // A negative code means no list had a selection.
  if (dialog.exec() != QDialog::Accepted || dialog.choice().code < 0) return;
  const ChildDeviceChoice choice = dialog.choice();
  // Type and variant can only be checked here, once the dialog has returned them.
  const EditOutcome check = CanAddChildDevices(*context_.system, n, choice.code, choice.variant);
  if (!check.done()) {
    ShowRefusal(*context_.messages, check);
    return;
  }
  // The add-time form of the device sheet edits the template every new
  // device is copied from; it gets the chosen type, variant and the address
  // the first device takes. Cancel adds nothing.
  ChildDeviceTemplate tmpl = MakeChildDeviceTemplate(*context_.system, n, choice.code, choice.variant);
  // A template with a negative code could not be made, and nothing is added.
  if (tmpl.code < 0) return;
  const ChildDeviceCapacity capacity = CountChildDevices(*context_.system, n);
  // Global codes take the first free global slot and other codes the first free local slot; 0 is
  // used when no slot is free. That address is shown in the sheet.
  const std::vector<int>& free =
      IsGlobalAddCode(choice.code) ? capacity.freeGlobalSlots : capacity.freeLocalSlots;
  const int first = free.empty() ? 0 : free.front();
  if (!OpenDeviceSheetTemplate(context_, n, tmpl, first)) return;
  const EditOutcome outcome =
      Edit(context_, [&] { return PlaceChildDevices(*context_.system, n, tmpl, choice.quantity); });
  if (!outcome.done()) return;
  Edited();
  SelectTreeItem(ExpanderItem(n));
}

void CConfig::AddSystemDevice() {
  // System devices need the coordinator, expander 0.
  if (!context_.system->expander(0).present()) return;
  const EditOutcome check = CanAddSystemDevice(*context_.system);
  if (!check.done()) {
    ShowRefusal(*context_.messages, check);
    return;
  }
  CAddDevice dialog(context_.window, CAddDevice::SystemDeviceKinds());
  if (dialog.exec() != QDialog::Accepted || dialog.result() < 0) return;
  const int kind = dialog.result();
  const EditOutcome outcome =
      Edit(context_, [&] { return norvane::AddSystemDevice(*context_.system, kind); });
  if (!outcome.done()) return;
  Edited();
  // The new device's sheet opens at once (its defaults are already stored).
  ShowSystemDeviceProperties(outcome.number);
}

// The core may ask questions and run hardware steps. Whatever it does counts as one undo step, and
// Edited follows only a done outcome.
void CConfig::RemoveExpander(int n) {
  if (!ValidExpander(n)) return;
  const EditOutcome outcome = Edit(context_, [&] {
    return norvane::RemoveExpander(*context_.system, n, *context_.messages, HardwareOf(context_),
                                   *context_.random, OptionsOf(context_));
  });
  if (outcome.done()) Edited();
}

void CConfig::RemoveChildDevice(int n, int a) {
  // Address 0 is the expander row, which RemoveExpander handles, so only addresses 1 and up pass.
  if (!ValidExpander(n) || a < 1 || a >= kSlotsPerExpander || !context_.system->slot(n, a).present()) return;
  const EditOutcome outcome = Edit(context_, [&] {
    return norvane::RemoveChildDevice(*context_.system, n, a, *context_.messages, HardwareOf(context_));
  });
  if (outcome.done()) Edited();
}

void CConfig::RemoveChildDeviceRemotely(int n, int a) {
  // Expander 0 is excluded; this matches the list menu, which offers the remote submenu only when
  // n != 0.
  if (n == 0 || !ValidExpander(n) || a < 1 || a >= kSlotsPerExpander ||
      !context_.system->slot(n, a).present())
    return;
  const EditOutcome outcome = Edit(context_, [&] {
    return norvane::RemoveChildDeviceRemotely(*context_.system, n, a, *context_.messages,
                                              HardwareOf(context_));
  });
  if (outcome.done()) Edited();
}

void CConfig::RemoveSystemDevice(int slot) {
  // The slot must be in range and occupied before the core is asked.
  if (slot < 0 || slot >= kSystemDeviceSlots || !context_.system->systemDevices[slot].occupied()) return;
  const EditOutcome outcome = Edit(context_, [&] {
    return norvane::RemoveSystemDevice(*context_.system, slot, *context_.messages, HardwareOf(context_));
  });
  if (outcome.done()) Edited();
}

}  // namespace norvane
