/*
 * Tests loading and saving of the fixed-size ProgramSettings block. SetDefaults fills known byte
 * offsets, LoadOrCreate reads the settings file into the block or rewrites the file with defaults
 * when its first byte is not 0x45, and Save rewrites the whole file. The fixture starts each test
 * from defaults, with a temporary folder, a settings path inside it and a ScriptedMessagePort that
 * records every message shown. Failures come from real conditions: a missing folder, a folder
 * where the file should be, and a file-size limit that makes writes fail with EFBIG. Each failure
 * shows exactly one message.
 */
#include "storage/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "model/scripted_ports.h"
#include "storage_test_support.h"

namespace norvane {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

class SettingsTest : public ::testing::Test {
 protected:
  // Starting from defaults matters to ShortFileFillsOnlyItsLength: bytes beyond the end of a short
  // file keep these values.
  SettingsTest() { SetDefaults(settings); }
  // Returns kSettingsOk or the errno of the failing step, as the error tests below expect.
  int Load() { return LoadOrCreate(settings, messages, file); }

  TempDir dir;
  // Relies on dir being declared first: members are initialised in declaration order, so
  // dir.path() exists when file is set.
  std::filesystem::path file = dir.path() / kSettingsFileName;
  ScriptedMessagePort messages;
  ProgramSettings settings{};
};

TEST_F(SettingsTest, DefaultsLandAtTheirOffsets) {
  const std::uint8_t* b = settings.bytes();
  EXPECT_EQ(b[0], 0x45);
  EXPECT_EQ(GetU32(b + 4), 0u);
  EXPECT_EQ(b[8], 0);                 // lastPath empty
  EXPECT_EQ(GetU32(b + 268), 0x18u);  // clock sync and protocol file on
  EXPECT_EQ(GetU16(b + 272), 0xFFFF);
  EXPECT_EQ(GetU16(b + 274), 0xFFFF);
  EXPECT_EQ(GetU16(b + 276), 0xFFFF);
  EXPECT_EQ(GetU32(b + 280), 0xFFFFFFFFu);
  EXPECT_EQ(GetU32(b + 284), 0xFFFFFFFFu);
  EXPECT_EQ(GetU32(b + 1056), 0x2u);  // sounds on, RSSI log off
  EXPECT_EQ(GetU16(b + 1060), 5);
  EXPECT_EQ(GetU32(b + 1064), 0x75u);  // bits 0, 2, 4, 5, 6
  EXPECT_EQ(GetU32(b + 1084), 0u);
  EXPECT_EQ(settings.versionMajor(), 4);
  EXPECT_EQ(settings.versionMinor(), 5);
  const NewSystemOptions o = NewSystemOptionsOf(settings);
  EXPECT_TRUE(o.allPartitionsInFirstGlobal);
  EXPECT_FALSE(o.linkAllPartitionsToAllRelays);
}

TEST_F(SettingsTest, MissingFileIsCreatedWithTheDefaults) {
  EXPECT_EQ(Load(), kSettingsOk);
  const auto bytes = ReadAll(file);
  ASSERT_EQ(bytes.size(), kProgramSettingsSize);
  EXPECT_EQ(bytes[0], 0x45);
  ProgramSettings defaults{};
  SetDefaults(defaults);
  // The created file must equal a freshly defaulted block byte for byte, so nothing but the
  // defaults is written.
  EXPECT_EQ(std::memcmp(bytes.data(), defaults.bytes(), kProgramSettingsSize), 0);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SettingsTest, StoredBlockIsLoaded) {
  ProgramSettings stored{};
  SetDefaults(stored);
  stored.setPort(7);
  stored.setRtsCts(true);
  stored.rssiPeriod.set(600);
  // A negative window position is stored as its two's-complement unsigned value and read back
  // through a signed cast: -20 becomes 0xFFFFFFEC and returns as -20.
  stored.windowLeft.set(static_cast<std::uint32_t>(-20));
  WriteAll(file, std::vector<std::uint8_t>(stored.bytes(), stored.bytes() + kProgramSettingsSize));
  EXPECT_EQ(Load(), kSettingsOk);
  EXPECT_EQ(settings.port(), 7);
  EXPECT_TRUE(settings.rtsCts());
  EXPECT_EQ(settings.rssiPeriod.get(), 600);
  EXPECT_EQ(static_cast<std::int32_t>(settings.windowLeft.get()), -20);
}

TEST_F(SettingsTest, ForeignFileIsReplacedByDefaults) {
  // Every other byte is left arbitrary; the first byte, 0x44 instead of 0x45, is what makes the
  // file foreign.
  std::vector<std::uint8_t> foreign(kProgramSettingsSize, 0x77);
  foreign[0] = 0x44;
  WriteAll(file, foreign);
  settings.setPort(9);  // whatever the block held is given up as well
  EXPECT_EQ(Load(), kSettingsOk);
  // Port 0 and uiFlags 0x75 are default values, so the block in memory was reset, not only the
  // file.
  EXPECT_EQ(settings.port(), 0);
  EXPECT_EQ(settings.uiFlags.get(), 0x75u);
  const auto bytes = ReadAll(file);
  ASSERT_EQ(bytes.size(), kProgramSettingsSize);
  EXPECT_EQ(bytes[0], 0x45);
  // The foreign file held 0x77 here, and the default block has zero at this offset.
  EXPECT_EQ(bytes[100], 0);  // the previous contents are gone
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SettingsTest, EmptyFileCountsAsForeign) {
  // A file of zero bytes cannot carry the 0x45 first byte, so it is rewritten with a full block.
  WriteAll(file, {});
  EXPECT_EQ(Load(), kSettingsOk);
  EXPECT_EQ(ReadAll(file).size(), kProgramSettingsSize);
}

TEST_F(SettingsTest, ShortFileFillsOnlyItsLength) {
  // The first 300 bytes cover byte 0, the port at 4, lastPath from 8 and the flags at 268, but
  // stop before rssiPeriod at 1060 and uiFlags at 1064.
  std::vector<std::uint8_t> bytes(settings.bytes(), settings.bytes() + 300);
  bytes[4] = 3;                                     // COM4
  std::memcpy(bytes.data() + 8, "/tmp/x.sts", 10);  // lastPath
  WriteAll(file, bytes);
  EXPECT_EQ(Load(), kSettingsOk);
  EXPECT_EQ(settings.port(), 3);
  EXPECT_EQ(settings.LastPath(), "/tmp/x.sts");
  EXPECT_EQ(settings.rssiPeriod.get(), 5);  // beyond the file: the defaults
  EXPECT_EQ(settings.uiFlags.get(), 0x75u);
}

TEST_F(SettingsTest, LongerFileReadsOnlyTheBlock) {
  std::vector<std::uint8_t> bytes(settings.bytes(), settings.bytes() + kProgramSettingsSize);
  // Bytes past kProgramSettingsSize are 0xEE and must be ignored. Byte 1084 lies inside the block
  // and must arrive as selectedTab.
  bytes.resize(5000, 0xEE);
  bytes[1084] = 2;
  WriteAll(file, bytes);
  EXPECT_EQ(Load(), kSettingsOk);
  EXPECT_EQ(settings.selectedTab.get(), 2u);
}

TEST_F(SettingsTest, LastFileKnownFollowsTheFile) {
  const std::string system = dir.File("last.sts");
  WriteAll(system, {1});
  ProgramSettings stored{};
  SetDefaults(stored);
  ASSERT_TRUE(stored.SetLastPath(system));
  WriteAll(file, std::vector<std::uint8_t>(stored.bytes(), stored.bytes() + kProgramSettingsSize));
  // Load sets lastFileKnown according to whether the stored path names an existing file.
  Load();
  EXPECT_TRUE(settings.lastFileKnown());

  std::filesystem::remove(system);
  // Resetting to defaults before the second Load keeps the first load's flag from carrying over,
  // so the flag checked next comes from this load alone.
  SetDefaults(settings);
  Load();
  EXPECT_FALSE(settings.lastFileKnown());
  EXPECT_EQ(settings.LastPath(), system);  // the path itself is kept
}

TEST_F(SettingsTest, LastPathIsReadOnlyUpToItsField) {
  std::memset(settings.lastPath, 'a', kLastPathSize);  // no terminating zero
  settings.fileFlags.set(0x18);
  // With no terminating zero, LastPath stops at the field's end. fileFlags was set first, so a
  // read past the field would show in the result.
  EXPECT_EQ(settings.LastPath(), std::string(kLastPathSize, 'a'));
  EXPECT_EQ(settings.fileFlags.get(), 0x18u);

  // 259 characters fit with room for the terminating zero. 260 would need 261 bytes and is
  // refused, and the refusal leaves an empty path rather than a truncated one.
  EXPECT_TRUE(settings.SetLastPath(std::string(259, 'b')));
  EXPECT_FALSE(settings.SetLastPath(std::string(260, 'c')));  // never a cut path
  EXPECT_EQ(settings.LastPath(), "");
}

TEST_F(SettingsTest, UncreatableFileIsReportedOnceAndTheBlockStays) {
  // There is no folder to create the file in, so creation fails with ENOENT.
  file = dir.path() / "missing-folder" / kSettingsFileName;
  settings.setPort(4);
  EXPECT_EQ(Load(), ENOENT);
  ASSERT_EQ(messages.shown.size(), 1u);
  // The text is the errno number followed by a fixed suffix, under the program's name as caption.
  EXPECT_EQ(messages.shown[0].text, std::to_string(ENOENT) + " : System error.");
  EXPECT_EQ(messages.shown[0].caption, "Norvane");
  EXPECT_EQ(settings.port(), 4);
}

TEST_F(SettingsTest, ForeignFileThatCannotBeReplacedNeverLoops) {
  std::vector<std::uint8_t> foreign(kProgramSettingsSize, 0x11);
  WriteAll(file, foreign);
  int rc = 0;
  {
    // The block is larger than 100 bytes, so rewriting it fails with EFBIG. The limit ends with
    // the scope, so later steps write normally.
    testing::FileSizeLimit limit(100);  // the rewrite fails
    rc = Load();
  }
  EXPECT_EQ(rc, EFBIG);
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(settings.settingsVersion, 0x45);  // the defaults are in force
  EXPECT_EQ(ReadAll(file), foreign);          // and the old file was not lost half-way
}

TEST_F(SettingsTest, UnreadableFileKeepsTheBlock) {
  // Opening a folder for reading fails with EISDIR, which Load returns without changing the block.
  std::filesystem::create_directory(file);  // a folder where the file should be
  settings.setPort(2);
  EXPECT_EQ(Load(), EISDIR);
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(settings.port(), 2);
}

TEST_F(SettingsTest, SaveRewritesTheWholeFileAndKeepsItOnFailure) {
  ASSERT_EQ(Load(), kSettingsOk);
  settings.setPort(11);
  ASSERT_EQ(Save(settings, messages, file), kSettingsOk);
  // Byte 4 holds the port, so the file shows the saved value directly.
  EXPECT_EQ(ReadAll(file)[4], 11);

  settings.setPort(12);
  {
    testing::FileSizeLimit limit(100);
    EXPECT_EQ(Save(settings, messages, file), EFBIG);
  }
  // The failed save under the limit leaves the file holding the earlier port 11.
  EXPECT_EQ(ReadAll(file)[4], 11);
  EXPECT_EQ(settings.port(), 12);  // the block in memory stays in force
  EXPECT_EQ(messages.shown.size(), 1u);
  // Only the settings file remains after the failure: no partial or extra file is left in the
  // folder.
  EXPECT_EQ(testing::Listing(dir.path()), std::vector<std::string>{kSettingsFileName});
}

TEST_F(SettingsTest, SaveDoesNotTouchLastFileKnown) {
  const std::string system = dir.File("s.sts");
  WriteAll(system, {1});
  settings.SetLastPath(system);
  settings.setLastFileKnown(false);  // e.g. after "Новая система"
  ASSERT_EQ(Save(settings, messages, file), kSettingsOk);
  // Save leaves the in-memory lastFileKnown flag as it was, unlike Load, which derives it from
  // whether the file exists.
  EXPECT_FALSE(settings.lastFileKnown());
}

}  // namespace
}  // namespace norvane
