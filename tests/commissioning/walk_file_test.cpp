// The walk test's file: round trip, and damaged or foreign files refused
// without losing what they hold.
#include "commissioning/walk_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_files.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// Fills the header fields and two results at opposite ends of the key range, (0,3) and (15,63).
// One carries trigger and levels, the other tamper, link and power flags, so a round trip covers
// every field.
WalkTest SampleWalk() {
  WalkTest w;
  w.systemCode = 0x4B1D;
  w.startedAt = 1'765'800'000;
  w.lastAt = 1'765'800'321;
  WalkResult& a = w.results[WalkKey(0, 3)];
  a.triggeredAt = 1'765'800'100;
  a.triggerCode = 0x10;
  a.lastLevel = 33;
  a.weakestLevel = 21;
  WalkResult& b = w.results[WalkKey(15, 63)];
  b.tamperOpened = true;
  b.tamperClosed = true;
  b.linkLost = true;
  b.powerFaults = kPowerMainBattery | kPowerMains;
  return w;
}

TEST(WalkFile, RoundTripIsByteStable) {
  const WalkTest w = SampleWalk();
  const std::vector<std::uint8_t> bytes = EncodeWalkFile(w);
  // A 32-byte header plus 16 bytes per result: two results make 64 bytes.
  ASSERT_EQ(bytes.size(), 32u + 2 * 16u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "NVWT");
  // 0x4B1D is stored low byte first, as 0x1D then 0x4B.
  EXPECT_EQ(bytes[6], 0x1D);  // system code, little-endian
  EXPECT_EQ(bytes[7], 0x4B);
  WalkTest read;
  std::string error;
  ASSERT_EQ(DecodeWalkFile(bytes, 0x4B1D, read, &error), WalkReadResult::kRead) << error;
  EXPECT_EQ(read, w);
  // Re-encoding what was read gives identical bytes, so nothing is lost or normalized on reading.
  EXPECT_EQ(EncodeWalkFile(read), bytes);
}

TEST(WalkFile, BadAndForeignFilesAreRefusedAndChangeNothing) {
  const std::vector<std::uint8_t> good = EncodeWalkFile(SampleWalk());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint16_t systemCode;
    const char* reason;
  };
  std::vector<Case> cases;
  // Both the empty input and an 8-byte system-file header are shorter than the header and are
  // refused for length.
  cases.push_back({"empty", {}, 0x4B1D, "слишком короткий"});
  cases.push_back({"a system file", {'s', 't', 's', 1, 0, 0, 0, 0}, 0x4B1D, "слишком короткий"});
  auto magic = good;
  magic[0] = 'X';
  cases.push_back({"another magic", magic, 0x4B1D, "не файл проверки"});
  auto version = good;
  version[4] = 2;
  cases.push_back({"another version", version, 0x4B1D, "другой версии"});
  auto cut = good;
  cut.pop_back();
  cases.push_back({"truncated", cut, 0x4B1D, "длина"});
  auto count = good;
  // Raising these two bytes to 0xFF makes the stated count far larger than the bytes present, so
  // the length check refuses the file.
  count[8] = 0xFF;
  count[11] = 0xFF;
  cases.push_back({"huge count", count, 0x4B1D, "длина"});
  auto flipped = good;
  // Byte 40 lies in the result area past the 32-byte header. Flipping one bit there leaves the
  // length valid but breaks the checksum.
  flipped[40] ^= 0x01;
  cases.push_back({"a flipped byte", flipped, 0x4B1D, "контрольная сумма"});
  // Valid bytes, but the caller expects code 0x1234, so the file belongs to another system.
  cases.push_back({"another system", good, 0x1234, "другой системе"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WalkTest kept;
    kept.systemCode = 0x4B1D;
    kept.startedAt = 7;
    // The copy taken before decoding lets each case prove that a refusal leaves the output walk
    // exactly as it was.
    const WalkTest before = kept;
    std::string error;
    EXPECT_EQ(DecodeWalkFile(c.bytes, c.systemCode, kept, &error), WalkReadResult::kRefused);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(kept, before);
  }
}

TEST(WalkFile, StoreKeepsARefusedFileAsideBeforeWriting) {
  TempDir dir;
  const fs::path system = dir.path() / "office.sts";
  const fs::path path = WalkFilePath(system);
  // The walk file sits next to the system file, with the extension replaced.
  EXPECT_EQ(path.filename(), "office.walktest");

  // Another system's walk lies there.
  WalkTest foreign = SampleWalk();
  foreign.systemCode = 0x1234;
  const std::vector<std::uint8_t> foreignBytes = EncodeWalkFile(foreign);
  WriteAll(path, foreignBytes);

  WalkFileStore store(path);
  WalkTest walk;
  std::string error;
  // Load refuses the foreign file and names the ".bad" aside in the error, but moves nothing yet.
  EXPECT_EQ(store.Load(0x4B1D, walk, &error), WalkReadResult::kRefused);
  EXPECT_NE(error.find(".bad"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(path), foreignBytes);  // loading touches nothing
  // Remove reports success yet keeps the refused file, so starting over does not destroy another
  // system's walk.
  EXPECT_TRUE(store.Remove(&error));       // starting over leaves it too
  EXPECT_TRUE(fs::exists(path));

  WalkTest mine = SampleWalk();
  // Save first moves the refused file to path + ".bad", then writes the new walk in its place.
  ASSERT_TRUE(store.Save(mine, &error)) << error;
  fs::path aside = path;
  aside += ".bad";
  EXPECT_EQ(ReadAll(aside), foreignBytes);
  WalkTest read;
  EXPECT_EQ(ReadWalkFile(path, 0x4B1D, read, &error), WalkReadResult::kRead);
  EXPECT_EQ(read, mine);

  // A second refused file does not take the first one's place.
  const std::vector<std::uint8_t> garbage = {'N', 'V', 'W', 'T', 9, 9};
  WriteAll(path, garbage);
  WalkFileStore again(path);
  WalkTest ignored;
  EXPECT_EQ(again.Load(0x4B1D, ignored, &error), WalkReadResult::kRefused);
  ASSERT_TRUE(again.Save(mine, &error)) << error;
  fs::path aside2 = path;
  // The second refused file goes to ".bad2", so the first aside keeps its contents.
  aside2 += ".bad2";
  EXPECT_EQ(ReadAll(aside), foreignBytes);
  EXPECT_EQ(ReadAll(aside2), garbage);

  // Missing file: nothing to read, nothing changes.
  WalkTest untouched = mine;
  // A missing file gives kNoFile and leaves the walk it was given untouched.
  EXPECT_EQ(ReadWalkFile(dir.path() / "none.walktest", 0x4B1D, untouched, &error), WalkReadResult::kNoFile);
  EXPECT_EQ(untouched, mine);
}

}  // namespace
}  // namespace norvane
