/*
 * These tests drive the file commands of the configuration editor: new system, open, reopen last,
 * save, save-as and opening at start-up. They run against a temporary folder, scripted message
 * answers and scripted file-dialog paths. The fixture wires one FileCommands to a shared record,
 * program settings, the two ports and a fixed random source. StartUp repeats the program's order
 * of loading the settings file, starting a new system and then opening what the command line or
 * the settings name. Most tests check binding: the direct save writes back only to a system opened
 * from, or saved as, its file. Others pin the untouched marker, the prompt answers, the menu texts
 * and the numeric result values.
 */
#include "storage/file_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

#include "model/random.h"
#include "model/scripted_ports.h"
#include "storage_test_support.h"

namespace norvane {
namespace {

using testing::FixedDraws;
using testing::ReadAll;
using testing::SameBytes;
using testing::TempDir;
using testing::WriteAll;

// This is the save-changes prompt, and Prompted() looks for it among the messages shown.
constexpr const char* kPrompt = "Сохранить изменения текущих настроек ?";

class FileCommandsTest : public ::testing::Test {
 protected:
  // Opening the last file at start-up is off by default, so StartUp reopens only when a test turns
  // the option on and saves the settings first.
  FileCommandsTest() {
    SetDefaults(settings);
    settings.setOpenLastAtStart(false);
  }

  // The program's start-up: settings, a new system, then the command line.
  void StartUp(const std::optional<std::string>& argument = std::nullopt) {
    // The settings are loaded before opening, so OpenAtStartUp sees the stored last path and the
    // open-at-start flag. The new system is started first so that a failed or absent argument
    // still leaves a new system.
    LoadOrCreate(settings, messages, settingsFile);
    files.StartNewSystem();
    startCode = files.OpenAtStartUp(argument);
  }

  // A system file holding a recognisable system, written by the program.
  std::string MakeSystemFile(const std::string& name, std::uint16_t code) {
    // This uses a separate record reset with fixed draws, so the file content is repeatable. The
    // system code tells the files apart when CodeIn reads them back. The quiet port keeps the
    // writer's messages out of `messages`.
    auto other = std::make_unique<SystemConfig>();
    FixedRandom r(FixedDraws());
    ResetSystem(*other, r, {});
    other->systemCode.set(code);
    ScriptedMessagePort quiet;
    const std::string path = dir.File(name);
    EXPECT_EQ(WriteSystemFile(path, *other, quiet), kWriteSaved);
    return path;
  }
  // The user edits the record through an editor command.
  void Edit(std::uint16_t code = 0x1234) {
    // Going through RecordChanged is what enables the save item and adds '*' to the title.
    record->systemCode.set(code);
    files.RecordChanged();
  }
  bool Prompted() const {
    for (const auto& m : messages.shown) {
      if (m.text == kPrompt) return true;
    }
    return false;
  }
  // Reads the file into a fresh record, with its own quiet port and random source, so the
  // fixture's record and messages are untouched.
  std::uint16_t CodeIn(const std::string& path) {
    auto r = std::make_unique<SystemConfig>();
    ScriptedMessagePort quiet;
    FixedRandom random(FixedDraws());
    EXPECT_TRUE(ReadSystemFile(path, *r, quiet, random, {}).loaded());
    return r->systemCode.get();
  }
  // Reads the settings file raw and expects its exact size. The copy is capped at
  // kProgramSettingsSize, so a short or long file cannot overrun the buffer.
  ProgramSettings StoredSettings() {
    ProgramSettings s{};
    const auto bytes = ReadAll(settingsFile);
    EXPECT_EQ(bytes.size(), kProgramSettingsSize);
    std::memcpy(s.bytes(), bytes.data(), std::min(bytes.size(), kProgramSettingsSize));
    return s;
  }

  // Members are initialised in declaration order, so dir must come before settingsFile, which is
  // derived from dir.path(). Every object `files` is built from is also declared above it.
  TempDir dir;
  std::filesystem::path settingsFile = dir.path() / kSettingsFileName;
  std::unique_ptr<SystemConfig> record = std::make_unique<SystemConfig>();
  ProgramSettings settings{};
  ScriptedMessagePort messages;
  ScriptedFileDialogPort dialogs;
  FixedRandom random{FixedDraws()};
  FileCommands files{*record, settings, messages, dialogs, random, settingsFile};
  // Stays empty until StartUp stores the result of OpenAtStartUp.
  std::optional<ReopenResult> startCode;
};

// With no argument and no last file there is nothing to open. The new system is untouched and
// unbound, its save item is disabled, and the reopen item reads "Нет". Export is enabled only once
// an expander is present.
TEST_F(FileCommandsTest, FreshStartIsAnUntouchedNewSystem) {
  StartUp();
  EXPECT_EQ(startCode, ReopenResult::kNothingToOpen);
  EXPECT_EQ(files.Title(), "Norvane, вер. 4.5 - New...*");
  EXPECT_TRUE(files.untouched());
  EXPECT_FALSE(files.bound());
  const MenuItemText save = files.SaveItem();
  EXPECT_EQ(save.text, "Сохранить систему\tCtrl+S");
  EXPECT_FALSE(save.enabled);
  EXPECT_EQ(files.ReopenItem().text, "Нет");
  EXPECT_FALSE(files.ReopenItem().enabled);
  EXPECT_FALSE(files.ExportItem().enabled);
  record->expander(0).setPresent(true);
  EXPECT_TRUE(files.ExportItem().enabled);
}

// An untouched new system is replaced without a prompt. Opening binds the record to the file and
// stores the path both in memory and in the settings file. After an edit, Ctrl+S writes to the
// bound file without a dialog, since dialogs.asked stays at 1.
TEST_F(FileCommandsTest, OpenBindsTheSystemToItsFile) {
  StartUp();
  const std::string path = MakeSystemFile("plant.sts", 0x4242);
  dialogs.paths = {path};
  EXPECT_EQ(files.OpenSystem(), OpenSystemResult::kLoaded);
  EXPECT_FALSE(Prompted());  // the untouched new system needs no prompt
  EXPECT_EQ(record->systemCode.get(), 0x4242);
  EXPECT_TRUE(record->saved());
  EXPECT_TRUE(files.bound());
  EXPECT_FALSE(files.untouched());
  EXPECT_EQ(files.currentPath(), path);
  EXPECT_EQ(files.Title(), "Norvane, вер. 4.5 - plant.sts");
  EXPECT_TRUE(settings.lastFileKnown());
  EXPECT_EQ(settings.LastPath(), path);
  EXPECT_EQ(StoredSettings().LastPath(), path);  // the settings file was written
  EXPECT_EQ(files.ReopenItem().text, path);
  EXPECT_TRUE(files.ReopenItem().enabled);
  EXPECT_EQ(files.SaveItem().text, "Сохранить систему ''plant.sts''\tCtrl+S");
  EXPECT_FALSE(files.SaveItem().enabled);  // saved

  Edit();
  EXPECT_TRUE(files.SaveItem().enabled);
  EXPECT_EQ(files.Title(), "Norvane, вер. 4.5 - plant.sts*");
  EXPECT_EQ(files.SaveShortcut(), SaveResult::kDone);
  EXPECT_EQ(dialogs.asked, 1);  // only the open dialog
  EXPECT_EQ(CodeIn(path), 0x1234);
}

// An empty dialog path means cancel. The No answer to the prompt discards nothing before the
// dialog, so the edited code stays.
TEST_F(FileCommandsTest, CancellingTheOpenDialogChangesNothing) {
  StartUp();
  Edit(0x7777);
  messages.answers = {MessageAnswer::No};
  dialogs.paths = {""};
  EXPECT_EQ(files.OpenSystem(), OpenSystemResult::kCancelled);
  EXPECT_EQ(record->systemCode.get(), 0x7777);
  EXPECT_EQ(messages.shown.size(), 1u);  // the prompt only, no error
}

// The fault the binding rule mends: with a last file known at start-up and the
// new system edited, Ctrl+S and the prompt must not write the new system over it.
TEST_F(FileCommandsTest, NewSystemIsNeverWrittenOverTheLastFile) {
  // The last path is stored before StartUp, so it is known and can be reopened, but it does not
  // bind the new system. Ctrl+S therefore opens save-as each time, and each call counts one more
  // dialog. SaveSystem without a binding returns kNoFile.
  const std::string last = MakeSystemFile("last.sts", 0x1111);
  settings.SetLastPath(last);
  Save(settings, messages, settingsFile);
  StartUp();
  ASSERT_TRUE(settings.lastFileKnown());
  EXPECT_TRUE(files.ReopenItem().enabled);  // it can be reopened ...
  EXPECT_FALSE(files.bound());              // ... but the new system is not it

  // Right after start-up, Ctrl+S opens save-as.
  dialogs.paths = {""};
  EXPECT_EQ(files.SaveShortcut(), SaveResult::kCancelled);
  EXPECT_EQ(dialogs.asked, 1);

  Edit(0x2222);
  dialogs.paths = {""};
  EXPECT_EQ(files.SaveShortcut(), SaveResult::kCancelled);
  EXPECT_EQ(dialogs.asked, 2);
  EXPECT_EQ(files.SaveSystem(), SaveResult::kNoFile);

  // The prompt of "Открыть систему" answered Yes runs save-as as well.
  messages.answers = {MessageAnswer::Yes};
  dialogs.paths = {""};
  EXPECT_EQ(files.OpenSystem(), OpenSystemResult::kSaveFailed);
  EXPECT_EQ(dialogs.asked, 3);
  EXPECT_EQ(CodeIn(last), 0x1111);
}

// A saved system is replaced without a prompt. The new system is unbound, and the last file is
// forgotten.
TEST_F(FileCommandsTest, NewSystemUnbindsAndASettingsWriteDoesNotBindAgain) {
  StartUp();
  const std::string path = MakeSystemFile("one.sts", 0x0101);
  dialogs.paths = {path};
  ASSERT_EQ(files.OpenSystem(), OpenSystemResult::kLoaded);

  EXPECT_EQ(files.NewSystem(), NewSystemResult::kDone);  // saved: no prompt
  EXPECT_FALSE(Prompted());
  EXPECT_FALSE(files.bound());
  EXPECT_FALSE(settings.lastFileKnown());
  EXPECT_EQ(files.Title(), "Norvane, вер. 4.5 - New...*");
  EXPECT_FALSE(files.SaveItem().enabled);
  EXPECT_EQ(files.ReopenItem().text, "Нет");

  // Closing the settings sheet, or any other writer of the settings file.
  ASSERT_EQ(Save(settings, messages, settingsFile), kSettingsOk);
  EXPECT_FALSE(settings.lastFileKnown());
  Edit(0x0202);
  dialogs.paths = {""};
  EXPECT_EQ(files.SaveShortcut(), SaveResult::kCancelled);
  EXPECT_EQ(CodeIn(path), 0x0101);

  // Save-as binds the new system to its own file.
  const std::string second = dir.File("two.sts");
  dialogs.paths = {second};
  EXPECT_EQ(files.SaveSystemAs(), SaveResult::kDone);
  EXPECT_TRUE(files.bound());
  EXPECT_EQ(files.boundPath(), second);
  EXPECT_EQ(CodeIn(second), 0x0202);
  EXPECT_EQ(StoredSettings().LastPath(), second);
}

// Even though the record is bound, Yes on the new-system prompt runs save-as. Two dialogs are
// counted, the open and the save-as. The edit goes to copy.sts, and bound.sts keeps 0x0A0A.
TEST_F(FileCommandsTest, NewSystemPromptAlwaysSavesAs) {
  StartUp();
  const std::string path = MakeSystemFile("bound.sts", 0x0A0A);
  dialogs.paths = {path};
  ASSERT_EQ(files.OpenSystem(), OpenSystemResult::kLoaded);
  Edit(0x0B0B);
  const std::string other = dir.File("copy.sts");
  messages.answers = {MessageAnswer::Yes};
  dialogs.paths = {other};
  EXPECT_EQ(files.NewSystem(), NewSystemResult::kDone);
  EXPECT_TRUE(Prompted());
  EXPECT_EQ(dialogs.asked, 2);
  EXPECT_EQ(CodeIn(other), 0x0B0B);
  EXPECT_EQ(CodeIn(path), 0x0A0A);
}

// Cancel stops both NewSystem and ReopenLastSystem and leaves the edit in place. Yes writes the
// edit to the bound file before reopening it, so the reloaded code is the edited 0x0D0D. No
// reopens without saving and drops 0x0E0E. Nothing is then unsaved, so ConfirmClose returns true.
TEST_F(FileCommandsTest, PromptAnswersSteerTheCommand) {
  StartUp();
  const std::string path = MakeSystemFile("p.sts", 0x0C0C);
  dialogs.paths = {path};
  ASSERT_EQ(files.OpenSystem(), OpenSystemResult::kLoaded);
  Edit(0x0D0D);

  messages.answers = {MessageAnswer::Cancel};
  EXPECT_EQ(files.NewSystem(), NewSystemResult::kCancelled);
  EXPECT_EQ(record->systemCode.get(), 0x0D0D);

  messages.answers = {MessageAnswer::Cancel};
  EXPECT_EQ(files.ReopenLastSystem(), ReopenResult::kCancelled);

  // Yes on a bound system writes to its file, then the command goes on.
  messages.answers = {MessageAnswer::Yes};
  EXPECT_EQ(files.ReopenLastSystem(), ReopenResult::kDone);
  EXPECT_EQ(CodeIn(path), 0x0D0D);
  EXPECT_EQ(record->systemCode.get(), 0x0D0D);
  EXPECT_TRUE(record->saved());

  // No goes on without saving.
  Edit(0x0E0E);
  messages.answers = {MessageAnswer::No};
  EXPECT_EQ(files.ReopenLastSystem(), ReopenResult::kDone);
  EXPECT_EQ(record->systemCode.get(), 0x0D0D);
  EXPECT_TRUE(files.ConfirmClose());
}

// The file size limit makes the write inside the prompt fail. The command stops with kSaveFailed,
// the edit stays unsaved in memory, and the file still holds 0x0F0F. With Cancel answered,
// ConfirmClose returns false and the program keeps running.
TEST_F(FileCommandsTest, FailedSaveInsideThePromptStopsTheCommand) {
  StartUp();
  const std::string path = MakeSystemFile("f.sts", 0x0F0F);
  dialogs.paths = {path};
  ASSERT_EQ(files.OpenSystem(), OpenSystemResult::kLoaded);
  Edit(0x1010);
  messages.answers = {MessageAnswer::Yes};
  {
    testing::FileSizeLimit limit(64);
    EXPECT_EQ(files.ReopenLastSystem(), ReopenResult::kSaveFailed);
  }
  EXPECT_EQ(record->systemCode.get(), 0x1010);  // nothing lost
  EXPECT_FALSE(record->saved());
  EXPECT_EQ(CodeIn(path), 0x0F0F);  // nor overwritten half-way
  EXPECT_EQ(messages.shown.back().caption, "Системная ошибка");
  messages.answers = {MessageAnswer::Cancel};
  EXPECT_FALSE(files.ConfirmClose());  // the program keeps running
}

// Rewriting the state words and recomputing partition use leave the marker set. A direct change to
// the record clears it even without RecordChanged, and NewSystem then prompts. ClearUntouched
// clears it explicitly.
TEST_F(FileCommandsTest, UntouchedMarkerGoesWithAnyChangeOfTheRecord) {
  StartUp();
  ASSERT_TRUE(files.untouched());
  // The state tables are rewritten by the poll and on tab switches: no work of the user.
  record->partitionUse[0].words[1].set(0x00FF);
  RecomputePartitionUse(*record);
  EXPECT_TRUE(files.untouched());

  // A change that does not go through RecordChanged still counts.
  record->expander(0).setPresent(true);
  EXPECT_FALSE(files.untouched());
  messages.answers = {MessageAnswer::Cancel};
  EXPECT_EQ(files.NewSystem(), NewSystemResult::kCancelled);
  EXPECT_TRUE(Prompted());

  // And so does a click in the tree.
  files.StartNewSystem();
  files.ClearUntouched();
  EXPECT_FALSE(files.untouched());
}

// After the record takes another system's code, detaching unbinds it, forgets the last file and
// clears the marker. The title returns to the new-system form, and starting another system prompts
// without touching good.sts.
TEST_F(FileCommandsTest, CollectedNetworkOfAnotherSystemIsUnboundAndOfferedForSaving) {
  StartUp();
  const std::string good = MakeSystemFile("good.sts", 0x2020);
  dialogs.paths = {good};
  ASSERT_EQ(files.OpenSystem(), OpenSystemResult::kLoaded);
  record->systemCode.set(0x3131);  // what the coordinator read back brought
  record->setSaved(false);
  files.DetachCollectedSystem();
  EXPECT_FALSE(files.bound());
  EXPECT_FALSE(files.untouched());
  EXPECT_FALSE(settings.lastFileKnown());
  EXPECT_EQ(files.Title(), "Norvane, вер. 4.5 - New...*");
  // Starting another system asks to save what was collected; the file is never overwritten.
  messages.answers = {MessageAnswer::Cancel};
  EXPECT_EQ(files.NewSystem(), NewSystemResult::kCancelled);
  EXPECT_TRUE(Prompted());
  EXPECT_EQ(CodeIn(good), 0x2020);
}

// Flipping one byte in the middle makes the load fail after the record has been reset. The record
// then equals a new record, is unbound and has no last file. Saving asks for a path, so neither
// good.sts nor broken.sts is written.
TEST_F(FileCommandsTest, LoadFailingAfterTheResetLeavesAnUnboundNewSystem) {
  StartUp();
  const std::string good = MakeSystemFile("good.sts", 0x2020);
  dialogs.paths = {good};
  ASSERT_EQ(files.OpenSystem(), OpenSystemResult::kLoaded);

  auto bytes = ReadAll(good);
  bytes[bytes.size() / 2] ^= 0xFF;  // checksum mismatch
  const std::string broken = dir.File("broken.sts");
  WriteAll(broken, bytes);
  dialogs.paths = {broken};
  EXPECT_EQ(files.OpenSystem(), OpenSystemResult::kReadFailed);
  EXPECT_FALSE(files.bound());
  EXPECT_EQ(files.Title(), "Norvane, вер. 4.5 - New...*");
  EXPECT_EQ(record->systemCode.get(), testing::NewRecord()->systemCode.get());
  EXPECT_FALSE(settings.lastFileKnown());

  // Saving now asks for a file: neither the broken one nor the previous one is overwritten.
  files.ClearUntouched();
  dialogs.paths = {""};
  EXPECT_EQ(files.SaveShortcut(), SaveResult::kCancelled);
  EXPECT_EQ(CodeIn(good), 0x2020);
  EXPECT_EQ(ReadAll(broken), bytes);
}

// A missing file fails before any reset. The record keeps 0x3030 and stays bound to keep.sts.
TEST_F(FileCommandsTest, LoadFailingBeforeTheResetKeepsTheSystemAndItsFile) {
  StartUp();
  const std::string good = MakeSystemFile("keep.sts", 0x3030);
  dialogs.paths = {good};
  ASSERT_EQ(files.OpenSystem(), OpenSystemResult::kLoaded);
  dialogs.paths = {dir.File("absent.sts")};
  EXPECT_EQ(files.OpenSystem(), OpenSystemResult::kFailed);
  EXPECT_EQ(record->systemCode.get(), 0x3030);
  EXPECT_TRUE(files.bound());
  EXPECT_EQ(files.boundPath(), good);
}

// The command-line file opens although opening the last file at start-up is off. It binds the
// record and becomes the last path.
TEST_F(FileCommandsTest, FileArgumentOpensEvenWithoutALastFile) {
  const std::string path = MakeSystemFile("arg.sts", 0x4040);
  StartUp(path);
  EXPECT_EQ(startCode, ReopenResult::kDone);
  EXPECT_EQ(record->systemCode.get(), 0x4040);
  EXPECT_TRUE(files.bound());
  EXPECT_EQ(settings.LastPath(), path);
  EXPECT_TRUE(settings.lastFileKnown());
}

// A file argument that fails leaves the stored last path as it was, both in memory and in the
// settings file, and the record stays unbound.
TEST_F(FileCommandsTest, FileArgumentThatFailsLeavesTheLastPath) {
  const std::string last = MakeSystemFile("last.sts", 0x5050);
  settings.SetLastPath(last);
  Save(settings, messages, settingsFile);
  StartUp(dir.File("nothing-here.sts"));
  EXPECT_EQ(startCode, ReopenResult::kFailed);
  EXPECT_EQ(settings.LastPath(), last);
  EXPECT_EQ(StoredSettings().LastPath(), last);
  EXPECT_FALSE(files.bound());
}

// With the flag stored, start-up reopens auto.sts and binds it. After the file is deleted,
// SetDefaults clears the settings in memory, but StartUp reloads them from the file. The reopen
// attempt then finds no file, returns kNoFile and the reopen item reads "Нет".
TEST_F(FileCommandsTest, ReopenAtStartUpWhenTheSettingsAskForIt) {
  const std::string last = MakeSystemFile("auto.sts", 0x6060);
  settings.SetLastPath(last);
  settings.setOpenLastAtStart(true);
  Save(settings, messages, settingsFile);
  StartUp();
  EXPECT_EQ(startCode, ReopenResult::kDone);
  EXPECT_EQ(record->systemCode.get(), 0x6060);
  EXPECT_TRUE(files.bound());

  // The last file deleted in the meantime: nothing to reopen.
  std::filesystem::remove(last);
  SetDefaults(settings);
  StartUp();
  EXPECT_EQ(startCode, ReopenResult::kNoFile);
  EXPECT_EQ(files.ReopenItem().text, "Нет");
}

// The folder does not exist, so save-as reports kCreateFailed and shows strerror(ENOENT) under the
// system-error caption. The record stays unbound and unsaved.
TEST_F(FileCommandsTest, SaveAsToAnUnwritablePlaceSaysWhy) {
  StartUp();
  Edit();
  dialogs.paths = {dir.File("no-folder/x.sts")};
  EXPECT_EQ(files.SaveSystemAs(), SaveResult::kCreateFailed);
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_EQ(messages.shown.back().caption, "Системная ошибка");
  EXPECT_EQ(messages.shown.back().text, std::strerror(ENOENT));
  EXPECT_FALSE(files.bound());
  EXPECT_FALSE(record->saved());
}

// A path of up to 100 characters is kept as it is; exactly100 is 6 + 85 + 9 = 100 characters. A
// longer path keeps its first component and its file name with "..." between them. A path with no
// folders to drop stays whole. The Cyrillic path is 1 + 99 = 100 characters, so it fits.
TEST(MenuTexts, LongPathsAreShortenedAndAmpersandsEscaped) {
  const std::string shortPath = "/home/user/plant.sts";
  EXPECT_EQ(ShortenPathForMenu(shortPath), shortPath);
  const std::string exactly100 = "/home/" + std::string(100 - 6 - 9, 'd') + "/name.sts";
  ASSERT_EQ(exactly100.size(), 100u);
  EXPECT_EQ(ShortenPathForMenu(exactly100), exactly100);
  const std::string longPath = "/home/" + std::string(60, 'a') + "/" + std::string(70, 'b') + "/name.sts";
  EXPECT_EQ(ShortenPathForMenu(longPath), "/home/.../name.sts");
  const std::string relative = std::string(120, 'r') + "/x/name.sts";
  EXPECT_EQ(ShortenPathForMenu(relative), std::string(120, 'r') + "/.../name.sts");
  const std::string noFolders = "/" + std::string(150, 'n');
  EXPECT_EQ(ShortenPathForMenu(noFolders), noFolders);
  // Characters, not bytes: 99 Cyrillic letters are 198 bytes but fit.
  std::string cyrillic = "/";
  for (int i = 0; i < 99; ++i) cyrillic += "ж";
  EXPECT_EQ(ShortenPathForMenu(cyrillic), cyrillic);

  // Every '&' is doubled, so "&&" becomes "&&&&".
  EXPECT_EQ(EscapeMenuText("R&D/a&&b"), "R&&D/a&&&&b");
  EXPECT_EQ(FileNameOf("/a/b/c.sts"), "c.sts");
  EXPECT_EQ(FileNameOf("New..."), "New...");
}

// Both the folder "R&D" and the file "a&b.sts" contain '&'. The save item doubles the ampersand in
// the file name, and the reopen item doubles it in the whole path.
TEST_F(FileCommandsTest, MenuItemsEscapeTheFileName) {
  StartUp();
  std::filesystem::create_directory(dir.path() / "R&D");
  const std::string path = (dir.path() / "R&D" / "a&b.sts").string();
  auto other = testing::NewRecord();
  ASSERT_EQ(WriteSystemFile(path, *other, messages), kWriteSaved);
  dialogs.paths = {path};
  ASSERT_EQ(files.OpenSystem(), OpenSystemResult::kLoaded);
  EXPECT_EQ(files.SaveItem().text, "Сохранить систему ''a&&b.sts''\tCtrl+S");
  EXPECT_EQ(files.ReopenItem().text, EscapeMenuText(path));
  EXPECT_NE(files.ReopenItem().text.find("R&&D"), std::string::npos);
}

// Every command has its own result type: none converts to another or to a
// plain number, so a result of one kind cannot be returned as another.
static_assert(std::is_same_v<decltype(std::declval<FileCommands&>().NewSystem()), NewSystemResult>);
static_assert(std::is_same_v<decltype(std::declval<FileCommands&>().OpenSystem()), OpenSystemResult>);
static_assert(std::is_same_v<decltype(std::declval<FileCommands&>().ReopenLastSystem()), ReopenResult>);
static_assert(std::is_same_v<decltype(std::declval<FileCommands&>().SaveSystemAs()), SaveResult>);
// These checks fail to compile if a result type becomes a plain enum, gains a conversion or is
// swapped in a signature.
static_assert(!std::is_convertible_v<OpenSystemResult, int> && !std::is_convertible_v<int, ReopenResult>);
static_assert(!std::is_convertible_v<ReopenResult, OpenSystemResult>);
static_assert(!std::is_convertible_v<SaveResult, ImportResult>);

// Each result type numbers its values on its own: NewSystemResult::kDone is 1 while
// ReopenResult::kDone is 0. Reordering the enumerators would change these integers and fail here.
TEST(FileCommandResults, KeepTheDocumentedValues) {
  const std::vector<std::pair<int, int>> values{
      {static_cast<int>(NewSystemResult::kDone), 1},
      {static_cast<int>(OpenSystemResult::kLoaded), 1},
      {static_cast<int>(OpenSystemResult::kReadFailed), 3},
      {static_cast<int>(OpenSystemResult::kSaveFailed), 6},
      {static_cast<int>(ReopenResult::kDone), 0},
      {static_cast<int>(ReopenResult::kCancelled), 7},
      {static_cast<int>(SaveResult::kNoFile), 1},
      {static_cast<int>(SaveResult::kCreateFailed), 3},
      {static_cast<int>(ImportResult::kFailed), 2},
      {static_cast<int>(ImportResult::kSaveFailed), 6},
  };
  for (const auto& [got, documented] : values) EXPECT_EQ(got, documented);
}

}  // namespace
}  // namespace norvane
