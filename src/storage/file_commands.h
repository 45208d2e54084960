#pragma once
// The commands of the "Файл" menu as headless logic: new, open, reopen, save,
// save as, the prompt that protects unsaved changes, the untouched marker, the
// bookkeeping of the current and the last file, and the texts of the title and
// the menu items. The main window only wires these to its menu and refreshes
// its pages after a command.
//
// A system is bound to a file only by a successful open, save or save-as of
// that file; a new system, an import and a failed load unbind it. Saving
// without a dialog writes only to the bound file, so a different system is
// never written over the last file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "model/ports.h"
#include "model/system_config.h"
#include "storage/settings.h"
#include "storage/system_file.h"

namespace norvane {

// The current path of a system that has no file.
inline constexpr const char* kNewSystemPath = "New...";

// Text and state of a menu item; "&" in file names is already escaped.
struct MenuItemText {
  std::string text;
  bool enabled = false;
};

// Results of the commands: one type per command, with the documented values,
// so that a result of one kind can never be returned or tested as another.
enum class NewSystemResult : int {
  kCancelled = 0,
  kDone = 1,
};
enum class OpenSystemResult : int {
  kCancelled = 0,  // prompt or dialog cancelled, or the file refused as too large
  kLoaded = 1,
  kFailed = 2,  // the file could not be opened
  kReadFailed = 3,
  kSaveFailed = 6,  // the save the prompt asked for failed
};
enum class ReopenResult : int {
  kNothingToOpen = -1,  // OpenAtStartUp only: no file argument and no reopening asked for
  kDone = 0,            // also: refused as too large
  kNoFile = 1,
  kFailed = 2,
  kReadFailed = 3,
  kSaveFailed = 6,
  kCancelled = 7,
};
enum class SaveResult : int {
  kDone = 0,
  kNoFile = 1,     // SaveSystem: no bound file
  kCancelled = 1,  // SaveSystemAs: dialog cancelled
  kWriteFailed = 2,
  kCreateFailed = 3,
};
enum class ImportResult : int {
  kDone = 0,
  kCancelled = 1,
  kFailed = 2,  // the record is left a new, untouched system
  kSaveFailed = 6,
};

// Shortens a path for the reopen item when it is longer than 100 characters:
// its first component up to and including the following "/", then "...", then
// the part from the last "/" on ("/home/.../name.sts").
std::string ShortenPathForMenu(const std::string& path);
// Doubles every "&" so that a menu shows it instead of taking it for a mnemonic.
std::string EscapeMenuText(const std::string& text);
// The part of a path after its last "/" (the whole path when it has none).
std::string FileNameOf(const std::string& path);

class FileCommands {
 public:
  // Which save a "Yes" at the save prompt runs.
  enum class SaveChoice {
    kSave,    // write to the bound file, or save-as when there is none
    kSaveAs,  // always save-as ("Новая система")
  };
  enum class Prompt { kContinue, kCancelled, kSaveFailed };

  FileCommands(SystemConfig& record, ProgramSettings& settings, MessagePort& messages,
               FileDialogPort& dialogs, RandomSource& random,
               std::filesystem::path settingsFile = SettingsFilePath());

  // --- Start-up ---
  // A new system named "New...", untouched (start-up step 6).
  void StartNewSystem();
  // Start-up step 9: the file named on the command line (opened even when
  // lastFileKnown is clear; it becomes the last path only when it loads), or
  // else the last system when the settings ask for it. Returns the result of
  // ReopenLastSystem, or kNothingToOpen.
  ReopenResult OpenAtStartUp(const std::optional<std::string>& fileArgument);

  // --- The commands ---
  NewSystemResult NewSystem();
  OpenSystemResult OpenSystem();
  ReopenResult ReopenLastSystem();
  // Takes back a system written when the program was stopped by a signal:
  // the record holds it unsaved, bound to `originalPath` (its file then, empty
  // for none) so that saving writes there; the settings stay as they are.
  // Returns whether it loaded.
  bool RestoreRecovered(const std::string& recoveryPath, const std::string& originalPath);
  // Loads the file without the save prompt, for a caller that has asked
  // already (AskToSave).
  OpenSystemResult LoadSystemFile(const std::string& path);
  SaveResult SaveSystem();
  SaveResult SaveSystemAs();
  // Ctrl+S: save to the bound file unless the system is untouched, else save-as.
  SaveResult SaveShortcut();
  // "из пульта НОРК": the save prompt, a new system, then `runImport` fills
  // the record from the control panel (true on success). Only a successful
  // import forgets the last file; it leaves an unsaved system that is no
  // longer untouched, so the user is asked to save it.
  ImportResult ImportSystem(const std::function<bool()>& runImport);
  // The save prompt; Yes runs the save of `choice`.
  Prompt AskToSave(SaveChoice choice);
  // Closing the program: true when it may close (after the save prompt).
  bool ConfirmClose();

  // --- Changes and the untouched marker ---
  // Every change of the record goes through here: it clears `saved` and the
  // untouched marker. (A change made behind its back is noticed as well: the
  // marker only holds while the record is as it was when the marker was set.)
  void RecordChanged();
  // A click in the network tree: the user has started working on the system.
  void ClearUntouched();
  bool untouched() const;
  // The record now holds a system that belongs to no file (for instance a
  // network of another system read back): unbound, "New...", untouched.
  void DetachAsNewSystem();
  // The record now holds a network of another system collected from the
  // hardware: unbound and "New...", but not untouched, so that closing or
  // opening another file offers to save what was collected.
  void DetachCollectedSystem();

  // Called with true before a system file is read or written and with false
  // afterwards (the window shows the wait cursor meanwhile); never around the
  // prompt or the file dialogs.
  void SetBusyHook(std::function<void(bool)> busy) { busy_ = std::move(busy); }

  // --- State for the window ---
  bool bound() const { return bound_; }
  // "Has a file": bound and not untouched; saving needs no dialog then.
  bool HasFile() const { return bound_ && !untouched(); }
  const std::string& boundPath() const { return boundPath_; }
  const std::string& currentPath() const { return currentPath_; }
  // "Norvane, вер. 4.5 - name.sts", with "*" while the record is not saved.
  std::string Title() const;
  // The item under "Открыть последнюю систему".
  MenuItemText ReopenItem() const;
  // "Сохранить систему".
  MenuItemText SaveItem() const;
  // "в пульт НОРК" under "Экспорт системы": enabled while the coordinator exists.
  MenuItemText ExportItem() const;

 private:
  int LoadFile(const std::string& path, LegacyFill fill);
  SaveResult WriteTo(const std::string& path);
  void Bind(const std::string& path);
  void Unbind();
  void SetUntouched();
  void WriteSettings();
  std::uint32_t Fingerprint() const;

  SystemConfig& record_;
  ProgramSettings& settings_;
  MessagePort& messages_;
  FileDialogPort& dialogs_;
  RandomSource& random_;
  std::filesystem::path settingsFile_;

  bool bound_ = false;
  std::string boundPath_;
  std::string currentPath_ = kNewSystemPath;
  bool untouched_ = false;
  std::uint32_t untouchedFingerprint_ = 0;
  std::function<void(bool)> busy_;
};

}  // namespace norvane
