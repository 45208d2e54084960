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

// Result codes of the commands.
inline constexpr int kNewDone = 1;  // NewSystem
inline constexpr int kNewCancelled = 0;
inline constexpr int kOpenCancelled = 0;  // OpenSystem: prompt or dialog cancelled, or file too large
inline constexpr int kOpenLoaded = 1;
inline constexpr int kOpenFailed = 2;
inline constexpr int kOpenReadFailed = 3;
inline constexpr int kOpenSaveFailed = 6;
inline constexpr int kReopenDone = 0;  // ReopenLastSystem (also: refused as too large)
inline constexpr int kReopenNoFile = 1;
inline constexpr int kReopenFailed = 2;
inline constexpr int kReopenReadFailed = 3;
inline constexpr int kReopenSaveFailed = 6;
inline constexpr int kReopenCancelled = 7;
inline constexpr int kSaveDone = 0;       // SaveSystem, SaveSystemAs
inline constexpr int kSaveNoFile = 1;     // SaveSystem: no bound file
inline constexpr int kSaveCancelled = 1;  // SaveSystemAs: dialog cancelled
inline constexpr int kSaveWriteFailed = 2;
inline constexpr int kSaveCreateFailed = 3;
inline constexpr int kImportDone = 0;  // ImportSystem
inline constexpr int kImportCancelled = 1;
inline constexpr int kImportFailed = 2;  // the record is left a new, untouched system
inline constexpr int kImportSaveFailed = 6;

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
  // else the last system when the settings ask for it. Returns the code of
  // ReopenLastSystem, or -1 when nothing was to be opened.
  int OpenAtStartUp(const std::optional<std::string>& fileArgument);

  // --- The commands ---
  int NewSystem();
  int OpenSystem();
  int ReopenLastSystem();
  int SaveSystem();
  int SaveSystemAs();
  // Ctrl+S: save to the bound file unless the system is untouched, else save-as.
  int SaveShortcut();
  // "из пульта НОРК": the save prompt, a new system, then `runImport` fills
  // the record from the control panel (true on success). Only a successful
  // import forgets the last file; it leaves an unsaved system that is no
  // longer untouched, so the user is asked to save it.
  int ImportSystem(const std::function<bool()>& runImport);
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
  int WriteTo(const std::string& path);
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
};

}  // namespace norvane
