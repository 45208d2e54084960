/*
 * Runs the file menu's commands against one shared record and the program settings, tracking
 * whether the record is bound to a file, which path the title shows, and whether the system is
 * still untouched. Reads and writes go through LoadFile and WriteTo. These wrap the system-file
 * calls in the busy hook and, on success, bind the path: absolute path, saved flag set, settings
 * written. Commands that replace the record first run AskToSave, whose Yes saves through
 * SaveSystem or SaveSystemAs. The untouched marker pairs a flag with a CRC of the record, so edits
 * made without RecordChanged still end it.
 */
#include "storage/file_commands.h"

#include <zlib.h>

#include <cstddef>
#include <cstdio>

#include "model/system_model.h"

namespace norvane {
namespace {

constexpr const char* kSavePromptText = "Сохранить изменения текущих настроек ?";
constexpr const char* kSavePromptCaption = "Настройки были изменены";
// Counted in characters by Utf8Length, not in bytes.
constexpr std::size_t kMenuPathLimit = 100;

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each encoded character
// counts once: "é" as 0xC3 0xA9 adds 1.
std::size_t Utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Falls back to the path as given when absolute() fails; otherwise "." and ".." are removed
// lexically, so "/a/./b/../c" becomes "/a/c".
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

// The partition tables are rewritten by the state poll and recomputed on every
// tab switch; they are the expanders' state, not the user's work.
constexpr std::size_t kStateTablesBegin = offsetof(SystemConfig, globalPartitionUse);
constexpr std::size_t kStateTablesEnd = offsetof(SystemConfig, globalDeviceExtra);

// The busy hook around one read or write.
class BusyScope {
 public:
  // The destructor sends false at scope exit, also when the read or write throws.
  explicit BusyScope(const std::function<void(bool)>& busy) : busy_(busy) {
    if (busy_) busy_(true);
  }
  ~BusyScope() {
    if (busy_) busy_(false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  const std::function<void(bool)>& busy_;
};

// The reader's codes as the results of the commands that read.
OpenSystemResult OpenSystemResultOf(int readCode) {
  // A file refused as too large counts as cancelled; any code but the three named becomes
  // kReadFailed.
  switch (readCode) {
    case kReadLoaded:
      return OpenSystemResult::kLoaded;
    case kReadTooLarge:
      return OpenSystemResult::kCancelled;
    case kReadOpenFailed:
      return OpenSystemResult::kFailed;
    default:
      return OpenSystemResult::kReadFailed;
  }
}

// Here a file refused as too large counts as done; unknown codes become kReadFailed.
ReopenResult ReopenResultOf(int readCode) {
  switch (readCode) {
    case kReadLoaded:
    case kReadTooLarge:
      return ReopenResult::kDone;
    case kReadOpenFailed:
      return ReopenResult::kFailed;
    default:
      return ReopenResult::kReadFailed;
  }
}

// Only kWriteCreateFailed is told apart; every other failing code becomes kWriteFailed.
SaveResult SaveResultOf(int writeCode) {
  switch (writeCode) {
    case kWriteSaved:
      return SaveResult::kDone;
    case kWriteCreateFailed:
      return SaveResult::kCreateFailed;
    default:
      return SaveResult::kWriteFailed;
  }
}

}  // namespace

std::string ShortenPathForMenu(const std::string& path) {
  // For a longer path such as "/home/user/projects/site.sts", first is the slash after "home" and
  // last the one before "site.sts", giving "/home/.../site.sts".
  if (Utf8Length(path) <= kMenuPathLimit) return path;
  const std::size_t first = path.find('/', 1);
  const std::size_t last = path.rfind('/');
  // A path with no slash after the first byte ("/x", "name.sts") or a single inner one
  // ("/home/name.sts") is returned whole even when too long.
  if (first == std::string::npos || last == std::string::npos || first >= last) return path;
  return path.substr(0, first + 1) + "..." + path.substr(last);
}

// Adds a second "&" after each "&": "A&B" becomes "A&&B".
std::string EscapeMenuText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t last = path.rfind('/');
  return last == std::string::npos ? path : path.substr(last + 1);
}

FileCommands::FileCommands(SystemConfig& record, ProgramSettings& settings, MessagePort& messages,
                           FileDialogPort& dialogs, RandomSource& random, std::filesystem::path settingsFile)
    : record_(record),
      settings_(settings),
      messages_(messages),
      dialogs_(dialogs),
      random_(random),
      settingsFile_(std::move(settingsFile)) {}

// --- Bookkeeping ---------------------------------------------------------------

std::uint32_t FileCommands::Fingerprint() const {
  // CRC-32 of the bytes before kStateTablesBegin, then of those from kStateTablesEnd to
  // kSystemConfigSize, so updates to the state tables never change it.
  const std::uint8_t* b = record_.bytes();
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, b, static_cast<uInt>(kStateTablesBegin));
  crc = crc32(crc, b + kStateTablesEnd, static_cast<uInt>(kSystemConfigSize - kStateTablesEnd));
  return static_cast<std::uint32_t>(crc);
}

// Any later change outside the state tables makes untouched() false even without RecordChanged.
void FileCommands::SetUntouched() {
  untouched_ = true;
  untouchedFingerprint_ = Fingerprint();
}

bool FileCommands::untouched() const { return untouched_ && Fingerprint() == untouchedFingerprint_; }

void FileCommands::ClearUntouched() { untouched_ = false; }

void FileCommands::RecordChanged() {
  record_.setSaved(false);
  untouched_ = false;
}

// Both paths get the normalized absolute path, the record is marked saved, and the settings file
// is written at once.
void FileCommands::Bind(const std::string& path) {
  bound_ = true;
  boundPath_ = AbsolutePath(path);
  currentPath_ = boundPath_;
  // A path too long for the settings block still binds this session; it just
  // cannot be offered for reopening later.
  settings_.setLastFileKnown(settings_.SetLastPath(boundPath_));
  record_.setSaved(true);
  untouched_ = false;
  WriteSettings();
}

// The saved flag and the settings file are left alone; clearing lastFileKnown in memory makes
// ReopenItem show nothing.
void FileCommands::Unbind() {
  bound_ = false;
  boundPath_.clear();
  currentPath_ = kNewSystemPath;
  settings_.setLastFileKnown(false);
}

void FileCommands::DetachAsNewSystem() {
  Unbind();
  SetUntouched();
}

// The record keeps its saved flag, so AskToSave prompts about the collected network unless it is
// still marked saved.
void FileCommands::DetachCollectedSystem() {
  Unbind();
  untouched_ = false;
}

// Save reports errors through messages_; its result code is dropped here.
void FileCommands::WriteSettings() { Save(settings_, messages_, settingsFile_); }

// --- Start-up ------------------------------------------------------------------

void FileCommands::StartNewSystem() {
  // Unlike NewSystem, lastFileKnown stays as the settings loaded it, so the last system can still
  // be reopened.
  ResetSystem(record_, random_, NewSystemOptionsOf(settings_));
  bound_ = false;
  boundPath_.clear();
  currentPath_ = kNewSystemPath;
  SetUntouched();
}

ReopenResult FileCommands::OpenAtStartUp(const std::optional<std::string>& fileArgument) {
  if (fileArgument) {
    // The untouched new system needs no prompt; the file becomes the last
    // path only if it loads (Bind).
    return ReopenResultOf(LoadFile(*fileArgument, LegacyFill::kZero));
  }
  if (settings_.openLastAtStart()) return ReopenLastSystem();
  return ReopenResult::kNothingToOpen;
}

// --- Reading -------------------------------------------------------------------

int FileCommands::LoadFile(const std::string& path, LegacyFill fill) {
  SystemFileRead r;
  {
    // The hook covers only the read; Bind and its settings write run after false was sent.
    BusyScope busy(busy_);
    r = ReadSystemFile(path, record_, messages_, random_, NewSystemOptionsOf(settings_), fill);
  }
  // A failed read that did not reset the record leaves the binding and the previous system as they
  // were.
  if (r.loaded()) {
    Bind(path);
  } else if (r.reset) {
    // The record is a new, empty system now: it belongs to no file.
    DetachAsNewSystem();
  }
  return r.code;
}

FileCommands::Prompt FileCommands::AskToSave(SaveChoice choice) {
  // A saved record, or an untouched one, continues without a prompt.
  if (record_.saved() || untouched()) return Prompt::kContinue;
  const MessageAnswer answer =
      messages_.Show(kSavePromptText, kSavePromptCaption, MessageIcon::Question, MessageButtons::YesNoCancel);
  if (answer == MessageAnswer::No) return Prompt::kContinue;
  // Cancel, or any answer besides Yes and No, stops the command.
  if (answer != MessageAnswer::Yes) return Prompt::kCancelled;
  // With kSave and a bound, edited system, Yes writes the bound file; otherwise the save dialog
  // opens.
  const SaveResult rc = (choice == SaveChoice::kSave && HasFile()) ? SaveSystem() : SaveSystemAs();
  return rc == SaveResult::kDone ? Prompt::kContinue : Prompt::kSaveFailed;
}

bool FileCommands::ConfirmClose() { return AskToSave(SaveChoice::kSave) == Prompt::kContinue; }

NewSystemResult FileCommands::NewSystem() {
  // With kSaveAs, a Yes always opens the save dialog, even when the system has a bound file.
  if (AskToSave(SaveChoice::kSaveAs) != Prompt::kContinue) return NewSystemResult::kCancelled;
  ResetSystem(record_, random_, NewSystemOptionsOf(settings_));
  DetachAsNewSystem();
  return NewSystemResult::kDone;
}

OpenSystemResult FileCommands::OpenSystem() {
  switch (AskToSave(SaveChoice::kSave)) {
    case Prompt::kContinue:
      break;
    case Prompt::kCancelled:
      return OpenSystemResult::kCancelled;
    case Prompt::kSaveFailed:
      return OpenSystemResult::kSaveFailed;
  }
  const std::string path = dialogs_.AskOpenPath(kSystemFileFilter, kSystemFileExtension);
  if (path.empty()) return OpenSystemResult::kCancelled;
  return OpenSystemResultOf(LoadFile(path, LegacyFill::kNewSystem));
}

ReopenResult FileCommands::ReopenLastSystem() {
  // Checked before the prompt, so without a last file nothing asks to save.
  if (!settings_.lastFileKnown()) return ReopenResult::kNoFile;
  switch (AskToSave(SaveChoice::kSave)) {
    case Prompt::kContinue:
      break;
    case Prompt::kCancelled:
      return ReopenResult::kCancelled;
    case Prompt::kSaveFailed:
      return ReopenResult::kSaveFailed;
  }
  return ReopenResultOf(LoadFile(settings_.LastPath(), LegacyFill::kZero));
}

// Reads without LoadFile so that Bind is skipped: the settings keep their last path and the record
// stays unsaved.
bool FileCommands::RestoreRecovered(const std::string& recoveryPath, const std::string& originalPath) {
  SystemFileRead r;
  {
    BusyScope busy(busy_);
    r = ReadSystemFile(recoveryPath, record_, messages_, random_, NewSystemOptionsOf(settings_),
                       LegacyFill::kZero);
  }
  if (!r.loaded()) {
    if (r.reset) DetachAsNewSystem();
    return false;
  }
  // An empty originalPath leaves the system unbound under kNewSystemPath, so saving goes to
  // save-as.
  bound_ = !originalPath.empty();
  boundPath_ = bound_ ? AbsolutePath(originalPath) : std::string();
  currentPath_ = bound_ ? boundPath_ : kNewSystemPath;
  record_.setSaved(false);
  untouched_ = false;
  return true;
}

OpenSystemResult FileCommands::LoadSystemFile(const std::string& path) {
  return OpenSystemResultOf(LoadFile(path, LegacyFill::kNewSystem));
}

// --- Writing -------------------------------------------------------------------

SaveResult FileCommands::WriteTo(const std::string& path) {
  int rc = kWriteFailed;
  {
    BusyScope busy(busy_);
    rc = WriteSystemFile(path, record_, messages_);
  }
  // A failed save keeps the old binding and the unsaved state.
  if (rc == kWriteSaved) Bind(path);
  return SaveResultOf(rc);
}

SaveResult FileCommands::SaveSystem() {
  // Opens no dialog: an unbound system gets kNoFile and nothing is written.
  if (!bound_) return SaveResult::kNoFile;
  return WriteTo(boundPath_);
}

SaveResult FileCommands::SaveSystemAs() {
  const std::string suggested = bound_ ? FileNameOf(boundPath_) : std::string();
  const std::string path = dialogs_.AskSavePath(kSystemFileFilter, kSystemFileExtension, suggested);
  if (path.empty()) return SaveResult::kCancelled;
  return WriteTo(path);
}

SaveResult FileCommands::SaveShortcut() { return HasFile() ? SaveSystem() : SaveSystemAs(); }

ImportResult FileCommands::ImportSystem(const std::function<bool()>& runImport) {
  switch (AskToSave(SaveChoice::kSave)) {
    case Prompt::kContinue:
      break;
    case Prompt::kCancelled:
      return ImportResult::kCancelled;
    case Prompt::kSaveFailed:
      return ImportResult::kSaveFailed;
  }
  // The import fills a new system; until it has succeeded the last file
  // stays known, so a failed import costs the user nothing but the reset.
  ResetSystem(record_, random_, NewSystemOptionsOf(settings_));
  bound_ = false;
  boundPath_.clear();
  currentPath_ = kNewSystemPath;
  SetUntouched();
  // A missing callback counts as a failed import; the settings are then neither changed nor
  // written.
  if (!runImport || !runImport()) return ImportResult::kFailed;
  // Only after success is the last path cleared and the settings file rewritten.
  settings_.SetLastPath("");
  settings_.setLastFileKnown(false);
  WriteSettings();
  record_.setSaved(false);
  untouched_ = false;
  return ImportResult::kDone;
}

// --- Texts ---------------------------------------------------------------------

std::string FileCommands::Title() const {
  // The 64-byte buffer cuts the head at 63 bytes; the file name and "*" are appended without a
  // limit.
  char head[64];
  std::snprintf(head, sizeof head, "Norvane, вер. %d.%d - ", settings_.versionMajor(),
                settings_.versionMinor());
  std::string title = head + FileNameOf(currentPath_);
  if (!record_.saved()) title += "*";
  return title;
}

MenuItemText FileCommands::ReopenItem() const {
  const std::string last = settings_.LastPath();
  if (!settings_.lastFileKnown() || last.empty()) return {"Нет", false};
  return {EscapeMenuText(ShortenPathForMenu(last)), true};
}

MenuItemText FileCommands::SaveItem() const {
  if (!HasFile()) return {"Сохранить систему\tCtrl+S", false};
  // Enabled only while the record has unsaved changes.
  return {"Сохранить систему ''" + EscapeMenuText(FileNameOf(boundPath_)) + "''\tCtrl+S", !record_.saved()};
}

MenuItemText FileCommands::ExportItem() const { return {"в пульт НОРК", record_.expander(0).present()}; }

}  // namespace norvane
