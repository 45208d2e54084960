#pragma once
// Wires the main window's command hooks to the commands that run on the
// serial link: import and export with the radio control panel, the clearing
// utility, the memory tool and the memory dump. The program does this at
// start-up; tests choose which hooks they want.
namespace norvane {

class CMainDialog;

void InstallCommandHandlers(CMainDialog& window);

}  // namespace norvane
