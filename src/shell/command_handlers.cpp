/*
 * Each handler captures a plain pointer to the window and, when its command fires, acts on that
 * window or on the editor it returns at that moment.
 */
#include "shell/command_handlers.h"

#include "shell/main_dialog.h"
#include "tools/clearing_utility.h"
#include "tools/memory_tool.h"

namespace norvane {

void InstallCommandHandlers(CMainDialog& window) {
  using C = CMainDialog::Command;
  CMainDialog* w = &window;
  window.SetCommandHandler(C::kImport, [w] { w->OnImportSystem(); });
  window.SetCommandHandler(C::kExport, [w] { w->OnExportSystem(); });
  window.SetCommandHandler(C::kClearingUtility, [w] { RunClearingUtility(w->Editor()); });
  window.SetCommandHandler(C::kMemoryTool, [w] { RunMemoryTool(w->Editor()); });
  window.SetCommandHandler(C::kMemoryDump, [w] { RunMemoryDumpCommand(w->Editor()); });
}

}  // namespace norvane
