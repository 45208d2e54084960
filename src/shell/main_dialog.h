#pragma once
// CMainDialog: the program's one window. It owns, for the whole run, the
// configuration record, the program settings, the file commands with the
// current path, the random source's use, and the four tab pages. It carries
// the menu bar, keeps its title up to date and remembers its placement and
// tab between runs.
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_context.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/ports.h"
#include "model/system_config.h"
#include "model/undo.h"
#include "ops/operation.h"
#include "shell/desktop_services.h"
#include "shell/port_map.h"
#include "shell/program_dialog.h"
#include "shell/status_panel.h"
#include "storage/file_commands.h"
#include "storage/settings.h"

class QAction;
class QLabel;
class QMenu;
class QShortcut;
class QTabWidget;

namespace norvane {

class CHelpWindow;
class CEventPage;
class CConfig;
class CControlPage;
class CNetPage;

// An expander of the demo network, as the demo menu offers it.
struct DemoExpander {
  int number = 0;
  std::uint32_t treeAddress = 0;
};

// The simulated network the demo runs on, as the window shows it.
struct DemoState {
  bool active = false;
  std::string devicePath;                           // the pseudo-terminal the COM port leads to
  std::filesystem::path portMapDirectory;           // the demo's own mapping file lives here
  std::string problem;                              // why the network could not be started, if it could not
  std::filesystem::path samplePath;                 // opened when the demo's settings name no last system
  std::vector<DemoExpander> expanders;              // the expanders on the network
  int lineExpander = 0;                             // the one plugged into the PC
  std::function<bool(int)> plugIn;                  // plugs another expander into the PC
  std::function<bool(MessagePort&)> restoreSample;  // writes the original sample over its file
};

// Everything the window takes from outside: the ports (so tests answer the
// message boxes and file dialogs), the settings file, the file argument and
// the desktop calls.
struct MainDialogSetup {
  MessagePort* messages = nullptr;
  FileDialogPort* dialogs = nullptr;
  RandomSource* random = nullptr;
  std::filesystem::path settingsFile;              // empty: norvane.ini in the program directory
  std::optional<std::string> fileArgument;         // the one command-line argument
  std::vector<std::filesystem::path> toolFolders;  // sibling tools and help; empty: program folders
  DesktopHooks desktop = DesktopHooks::System();
  DemoState demo;
};

struct PollSnapshot;

// The exchange as the status bar names it, from the event page's switch and
// the monitoring thread's last snapshot: off, connecting (no answer with the
// system code yet, or the unit not ready or busy), connected to the expander
// the snapshot names, or no answer (any failure the status line shows red).
ExchangeState ExchangeStateOf(bool exchangeOn, const PollSnapshot& snapshot);

class CMainDialog : public QMainWindow {
  Q_OBJECT
 public:
  // Tab order of the pages.
  enum Tab { kEventTab = 0, kConfigTab = 1, kControlTab = 2, kNetTab = 3, kTabCount = 4 };

  // Commands that later parts of the program provide; their menu items stay
  // greyed until a handler is set.
  enum class Command { kImport, kExport, kClearingUtility, kMemoryTool, kMemoryDump };
  static constexpr int kCommandCount = 5;

  // Start-up steps up to the pages and their layout: settings, new system, pages.
  explicit CMainDialog(const MainDialogSetup& setup, QWidget* parent = nullptr);
  ~CMainDialog() override;

  // The rest of start-up: the file argument or the last system, the window
  // placement, the stored tab; shows the window.
  void Start();

  // A termination signal (logout, kill): writes an unsaved system to the
  // recovery file, stores the window placement and the settings as a normal
  // close does, and lets the window close without asking. The caller quits.
  void SaveForTermination();
  // Where SaveForTermination writes the system: beside the settings file.
  std::filesystem::path RecoveryFile() const;

  // --- What the pages and operations use ---
  SystemConfig& System() { return *record_; }
  ProgramSettings& Settings() { return settings_; }
  FileCommands& Files() { return *files_; }
  MessagePort& Messages() { return *messages_; }
  FileDialogPort& Dialogs() { return *dialogs_; }
  RandomSource& Random() { return *random_; }
  const DemoState& Demo() const { return demo_; }
  // The settings file; the protocol file lives beside it.
  const std::filesystem::path& SettingsFile() const { return settingsFile_; }
  // What the editor's pages, dialogs and tools are given instead of the window.
  EditorContext& Editor() { return editor_; }
  RecordNotifier& Notifier() { return *notifier_; }
  UndoHistory& Undo() { return *undo_; }

  QWidget* Page(int tab) const;
  CEventPage* EventPage() const { return eventPage_; }
  CConfig* ConfigPage() const { return configPage_; }
  CControlPage* ControlPage() const { return controlPage_; }
  CNetPage* NetPage() const { return netPage_; }
  QTabWidget* Tabs() const { return tabs_; }

  // The title: "Norvane, вер. 4.5 - name.sts", "*" while not saved, and the
  // demo's mark. Called after anything that changes the path or `saved`.
  void UpdateTitle();
  // The record was changed by an editing command: not saved, not untouched.
  void RecordChanged();
  // The record was replaced or rewritten by an operation: views and title anew.
  void RefreshAfterSystemChange() { AfterSystemReplaced(); }
  // Lays the pages out in the tab control's page area.
  void RelocatePages();

  // The serial port as the settings name it: where the COM name leads (the
  // demo's mapping while the demo runs) and the handshake.
  LinkSettings CurrentLinkSettings() const;
  std::filesystem::path PortMapDirectory() const;

  // --- Operations ---
  // The program's one serial link, on the port the settings name.
  CSerialLink& Link() { return *link_; }
  // Runs an operation in the progress window; returns its result, or
  // CProgramDialog::kNotStarted when another operation still runs.
  int RunOperation(const std::string& title, CProgramDialog::Operation operation);
  bool OperationRunning() const { return CProgramDialog::OperationRunning(); }
  // A request of `kind` on the live record, with the random source and the
  // new-system options of the settings filled in.
  OperationRequest MakeRequest(int kind, int expander, int device, const std::string& title);
  // Runs the request's operation in the progress window on the program's
  // link (which it owns from its first Open to its final Close) and returns
  // the window result: Cancel also when the operation never started. A
  // request without a record works on the live one.
  WindowResult RunRequest(OperationRequest& request);
  // Closes the serial port and takes the port settings anew: when a progress
  // window ends, before a sibling tool takes the port, and after the settings
  // sheet's OK.
  void ClosePort();
  // An extra step after the port was closed (tests count the closings).
  void SetPortCloser(std::function<void()> closer) { portCloser_ = std::move(closer); }

  // --- Hooks for the commands of later parts ---
  void SetCommandHandler(Command command, std::function<void()> handler);
  QAction* CommandAction(Command command) const;
  QMenu* ToolsMenu() const { return toolsMenu_; }

  // --- Menu commands (public so that tests and pages reach them) ---
  void OnNewSystem();
  void OnOpenSystem();
  void OnReopenLastSystem();
  void OnSaveSystem();
  void OnSaveSystemAs();
  void OnSaveShortcut();
  void OnSettings();
  void OnStartTool(SiblingTool tool);
  void OnOpenDocument(Document document);
  void OnAbout();
  // The demo menu: which expander is plugged into the PC, and the original sample back.
  void OnPlugInDemoExpander(int n);
  void OnRestoreDemoSample();
  // "Отменить" and "Повторить" (Ctrl+Z, Ctrl+Y): the last edit of the record.
  void OnUndo();
  void OnRedo();
  // Texts and states of the edit menu's items.
  void UpdateEditMenu();
  QAction* UndoAction() const { return undoAction_; }
  QAction* RedoAction() const { return redoAction_; }
  // "из пульта НОРК" and "в пульт НОРК" (operation kinds 19 and 18).
  void OnImportSystem();
  void OnExportSystem();

  // Updates the texts and states of the "Файл" menu (as it opens).
  void UpdateFileMenu();
  QAction* ReopenAction() const { return reopenAction_; }
  QAction* SaveAction() const { return saveAction_; }

  // Where sibling tools and help documents are looked for.
  std::vector<std::filesystem::path> ToolFolders() const;

  // --- Status bar, help window, recent systems ---
  CStatusPanel* StatusPanel() const { return statusPanel_; }
  // The exchange with the connected expander as the monitoring thread sees
  // it; the event page reports every change here (queued from its thread).
  void SetExchangeState(ExchangeState state, int expander = -1);
  // The user guide's window (F1): created on first use, then raised.
  void OnShowGuide();
  CHelpWindow* HelpWindow() const;
  // The last eight system files, newest first, and the file that keeps them.
  const std::vector<std::string>& RecentFiles() const { return recent_; }
  std::filesystem::path RecentFilesPath() const;
  // Opens one of them (after the save prompt), as "Открыть систему" would.
  void OnOpenRecent(const std::string& path);
  // Greys the sibling tools whose executable is not there.
  void UpdateToolsMenu();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildMenus();
  void BuildDemoMenu();
  void UpdateDemoLabel();
  void CreatePages();
  void RestorePlacement();
  void StorePlacement();
  void AfterSystemReplaced();
  bool OfferRecovery();
  void RemoveRecoveryFile();
  void SetUpEditorContext();
  void OnRecordNotified(int change);
  void OnTabChanged(int index);
  void NoteRecentFile();
  void UpdateRecentMenu();
  void UpdatePortStatus();
  QAction* AddAction(QMenu* menu, const QString& text, const char* name, void (CMainDialog::*slot)());

  MessagePort* messages_;
  FileDialogPort* dialogs_;
  RandomSource* random_;
  std::filesystem::path settingsFile_;
  std::optional<std::string> fileArgument_;
  std::vector<std::filesystem::path> toolFolders_;
  DesktopHooks desktop_;
  DemoState demo_;

  std::unique_ptr<SystemConfig> record_;
  ProgramSettings settings_{};
  std::unique_ptr<FileCommands> files_;
  RecordNotifier* notifier_ = nullptr;
  std::unique_ptr<UndoHistory> undo_;
  EditorContext editor_;

  QTabWidget* tabs_ = nullptr;
  CEventPage* eventPage_ = nullptr;
  CConfig* configPage_ = nullptr;
  CControlPage* controlPage_ = nullptr;
  CNetPage* netPage_ = nullptr;
  QLabel* demoLabel_ = nullptr;
  CStatusPanel* statusPanel_ = nullptr;
  QPointer<CHelpWindow> helpWindow_;
  std::vector<std::string> recent_;
  QMenu* reopenMenu_ = nullptr;
  std::vector<QAction*> recentActions_;
  std::vector<std::pair<SiblingTool, QAction*>> toolActions_;
  QMenu* demoMenu_ = nullptr;

  QMenu* fileMenu_ = nullptr;
  QMenu* toolsMenu_ = nullptr;
  QAction* reopenAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  QAction* undoAction_ = nullptr;
  QAction* redoAction_ = nullptr;
  std::array<QAction*, kCommandCount> commandActions_{};
  std::array<std::function<void()>, kCommandCount> commandHandlers_{};
  QShortcut* saveShortcut_ = nullptr;

  // The serial link: the real port, re-pointed whenever the port is closed.
  std::unique_ptr<SerialPort> port_;
  SteadyClock clock_;
  std::unique_ptr<CSerialLink> link_;
  std::function<void()> portCloser_;
  bool closed_ = false;
};

}  // namespace norvane
