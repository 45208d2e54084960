// The signal-level log file: the ring reader against files put together by
// hand, the writer's header rules, the creation, one sample of the network
// and the clearing commands.
#include "quality/rssi_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "common/test_files.h"
#include "quality_test_support.h"
#include "storage/settings.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using testing::HandChannel;
using testing::ReadHandChannel;
using testing::TempDir;
using testing::WriteHandLog;

// Opens the log read-only and returns one channel's samples, newest first. A failed open is
// recorded as a test failure but the read still runs.
std::vector<std::uint8_t> Read(const fs::path& path, int channel) {
  RssiLog log;
  EXPECT_EQ(log.Open(path, false), RssiOpen::kOk);
  return log.ReadChannel(channel);
}

TEST(RssiLogReader, WrapFullRingDamagedHeaderAndEmptyChannel) {
  TempDir dir;
  const fs::path file = dir.path() / "RSSI_LOG.dat";
  // Ring places run 0..8187: 8192 bytes per channel less the 4-byte header. With writePos 2 the
  // newest is place 1, then place 0, then the ring wraps to 8187 and goes down to 8185.
  HandChannel wrap{7, 2, 5, {{8185, 1}, {8186, 2}, {8187, 3}, {0, 4}, {1, 5}}};
  // A count of 8187 is the most a ring of 8188 places holds, so every place except writePos itself
  // is read.
  HandChannel full{8, 100, 8187, {{99, 0xAA}, {98, 0xBB}, {101, 0xCC}, {100, 0xDD}}};
  // Both header fields lie beyond the ring here, which shows that the reader takes each modulo
  // 8188.
  HandChannel damaged{9, 9000, 60000, {{811, 0x42}}};
  WriteHandLog(file, kRssiLogSize, {wrap, full, damaged});

  EXPECT_EQ(Read(file, 7), (std::vector<std::uint8_t>{5, 4, 3, 2, 1}));

  const auto f = Read(file, 8);
  ASSERT_EQ(f.size(), 8187u);
  EXPECT_EQ(f[0], 0xAA);  // the newest is just before writePos
  EXPECT_EQ(f[1], 0xBB);
  EXPECT_EQ(f[8186], 0xCC);  // the oldest is just after it; place 100 itself is not held

  const auto d = Read(file, 9);
  ASSERT_EQ(d.size(), 60000u % 8188);  // read modulo the ring
  // Since 9000 % 8188 = 812, the newest sample is place 811. The count gives 60000 % 8188 = 2684
  // samples.
  EXPECT_EQ(d[0], 0x42);               // writePos 9000 is place 812

  // Channel 1279 has an all-zero header and channel 1280 lies one past it; both read as empty.
  EXPECT_TRUE(Read(file, 1279).empty());
  EXPECT_TRUE(Read(file, 1280).empty());
}

TEST(RssiLogReader, ShortFileReadsZeroBeyondItsEnd) {
  TempDir dir;
  const fs::path file = dir.path() / "RSSI_LOG.dat";
  // Places 0..7 hold 1..8 with writePos 8, so a whole file would read 8 down to 1.
  HandChannel c{1, 8, 8, {}};
  for (int i = 0; i < 8; ++i) c.places.push_back({i, static_cast<std::uint8_t>(i + 1)});
  WriteHandLog(file, kRssiLogSize, {c});
  fs::resize_file(file, 8192 + 4 + 6);  // places 6 and 7 are cut off
  // Bytes past the end of the file read as zero instead of shortening the channel, so the two lost
  // newest places give two leading zeros. Channel 2 starts past the end and is empty.
  EXPECT_EQ(Read(file, 1), (std::vector<std::uint8_t>{0, 0, 6, 5, 4, 3, 2, 1}));
  EXPECT_TRUE(Read(file, 2).empty());
}

TEST(RssiLogWriter, RingWrapsAtItsEndAndTheCountStopsShortOfIt) {
  TempDir dir;
  const fs::path file = dir.path() / "RSSI_LOG.dat";
  ASSERT_TRUE(CreateRssiLog(file));
  RssiLog log;
  ASSERT_EQ(log.Open(file, true), RssiOpen::kOk);
  // 8188 appends fill places 0..8187 once. writePos wraps back to 0 and the count stops at 8187,
  // because the place at writePos never counts as a sample.
  for (int i = 0; i < 8188; ++i) ASSERT_TRUE(log.AppendSample(12, static_cast<std::uint8_t>(i % 251)));
  auto c = ReadHandChannel(file, 12);
  EXPECT_EQ(c.writePos, 0);
  EXPECT_EQ(c.count, 8187);
  EXPECT_EQ(c.ring[8187], 8187 % 251);
  // The next append overwrites place 0 and moves writePos to 1, while the count stays at 8187.
  ASSERT_TRUE(log.AppendSample(12, 0xEE));
  c = ReadHandChannel(file, 12);
  EXPECT_EQ(c.writePos, 1);
  EXPECT_EQ(c.count, 8187);
  EXPECT_EQ(c.ring[0], 0xEE);
  const auto samples = log.ReadChannel(12);
  ASSERT_EQ(samples.size(), 8187u);
  EXPECT_EQ(samples[0], 0xEE);
  EXPECT_EQ(samples[1], 8187 % 251);
  // Neighbouring channels stay untouched.
  EXPECT_EQ(ReadHandChannel(file, 11).count, 0);
  EXPECT_EQ(ReadHandChannel(file, 13).count, 0);
}

TEST(RssiLogWriter, DamagedHeaderIsTakenModuloTheRing) {
  TempDir dir;
  const fs::path file = dir.path() / "RSSI_LOG.dat";
  // Channel 4 has writePos and count 9000. Channel 5 has writePos on the last place, 8187, and a
  // count of 65535.
  WriteHandLog(file, kRssiLogSize, {HandChannel{4, 9000, 9000, {}}, HandChannel{5, 8187, 65535, {}}});
  RssiLog log;
  ASSERT_EQ(log.Open(file, true), RssiOpen::kOk);
  ASSERT_TRUE(log.AppendSample(4, 0x11));
  ASSERT_TRUE(log.AppendSample(5, 0x22));
  const auto a = ReadHandChannel(file, 4);
  // The writer takes writePos 9000 as 812, writes there and moves on to 813. A count that is too
  // large is capped at 8187, not taken modulo: 9000 % 8188 + 1 would be 813.
  EXPECT_EQ(a.ring[812], 0x11);
  EXPECT_EQ(a.writePos, 813);
  EXPECT_EQ(a.count, 8187);
  const auto b = ReadHandChannel(file, 5);
  // Writing at the last place wraps writePos to 0.
  EXPECT_EQ(b.ring[8187], 0x22);
  EXPECT_EQ(b.writePos, 0);
  EXPECT_EQ(b.count, 8187);
  EXPECT_EQ(fs::file_size(file), kRssiLogSize);
}

TEST(RssiLogWriter, OnlyAFileOfTheFullSizeIsWritten) {
  TempDir dir;
  auto sys = testing::SmallQualitySystem();
  LinkQualityTables t;
  RssiSampleInputs in{40, 0x3A51, 2.0, true};
  // The sizes are one channel plus 10 bytes, one byte over the full size, and zero. Each is
  // refused both by Open for writing and by WriteRssiSample, which neither grows nor recreates the
  // file, not even the empty one, and the bytes stay as they were.
  for (std::uint64_t size : {std::uint64_t{8192 + 10}, kRssiLogSize + 1, std::uint64_t{0}}) {
    const fs::path file = dir.path() / "RSSI_LOG_3A.dat";
    WriteHandLog(file, size, {});
    const auto before = testing::ReadAll(file);
    RssiLog log;
    EXPECT_EQ(log.Open(file, true), RssiOpen::kForeignSize) << size;
    EXPECT_EQ(WriteRssiSample(file, *sys, t, in), RssiWrite::kFailed) << size;
    EXPECT_EQ(testing::ReadAll(file), before) << size;
  }
}

TEST(RssiLogCreate, AllZeroFullSizeAndAnExistingFileStays) {
  TempDir dir;
  const fs::path file = dir.path() / "RSSI_LOG_3A.dat";
  ASSERT_TRUE(CreateRssiLog(file));
  const auto bytes = testing::ReadAll(file);
  ASSERT_EQ(bytes.size(), kRssiLogSize);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
  // Exactly one directory entry means creation leaves no other file beside the log.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  const fs::path other = dir.path() / "RSSI_LOG.dat";
  testing::WriteAll(other, {1, 2, 3});
  // An existing file, even a short one, counts as success and is left untouched.
  EXPECT_TRUE(CreateRssiLog(other));
  EXPECT_EQ(testing::ReadAll(other), (std::vector<std::uint8_t>{1, 2, 3}));

  // A missing parent directory gives false; it is not created.
  EXPECT_FALSE(CreateRssiLog(dir.path() / "missing" / "RSSI_LOG.dat"));
}

// Runs `create` while files may grow to 1 MiB only (the second block of zeros
// of a log fails), with the limit and the signal put back afterwards.
template <typename F>
void WithFilesUpToOneMebibyte(F create) {
  // RLIMIT_FSIZE caps how large this process may grow a file. Ignoring SIGXFSZ makes a write past
  // the cap fail with an error instead of ending the process.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered and the hard limit stays, so the old soft limit can be put back
  // afterwards.
  small.rlim_cur = 1'048'576;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  create();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
}

TEST(RssiLogCreate, AFailedCreationLeavesNoFile) {
  TempDir dir;
  // Files may grow to 1 MiB only: the second block of zeros fails.
  bool created = true;
  WithFilesUpToOneMebibyte([&] { created = CreateRssiLog(dir.path() / "RSSI_LOG.dat"); });
  EXPECT_FALSE(created);
  // A creation that fails part way reports false and leaves nothing behind, neither the log nor
  // any other file.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// On a file system without hard links (FAT, exFAT sticks) the file is made in
// place: the same whole, all-zero file, and nothing left behind on failure.
TEST(RssiLogCreate, InPlaceWhereThereAreNoHardLinks) {
  {
    TempDir dir;
    const fs::path file = dir.path() / "RSSI_LOG_3A.dat";
    // Made in place, the log is the same full-size, all-zero file, opens for writing and is the
    // only entry in the directory.
    ASSERT_TRUE(CreateRssiLogInPlace(file));
    const auto bytes = testing::ReadAll(file);
    ASSERT_EQ(bytes.size(), kRssiLogSize);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    RssiLog log;
    EXPECT_EQ(log.Open(file, true), RssiOpen::kOk);

    const fs::path other = dir.path() / "RSSI_LOG.dat";
    testing::WriteAll(other, {1, 2, 3});
    EXPECT_TRUE(CreateRssiLogInPlace(other));
    EXPECT_EQ(testing::ReadAll(other), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(CreateRssiLogInPlace(dir.path() / "missing" / "RSSI_LOG.dat"));
  }
  TempDir dir;
  bool created = true;
  // Under the same 1 MiB cap, in-place creation must remove its partial file too: a short file is
  // refused with kForeignSize, as shown above.
  WithFilesUpToOneMebibyte([&] { created = CreateRssiLogInPlace(dir.path() / "RSSI_LOG.dat"); });
  EXPECT_FALSE(created);
  EXPECT_TRUE(fs::is_empty(dir.path())) << "a partial log would be refused by the writer for good";
}

TEST(RssiLogSample, OneSetOfTheNetwork) {
  TempDir dir;
  auto sys = testing::SmallQualitySystem();
  ProgramSettings settings{};
  SetDefaults(settings);
  // With the defaults, the name carries the high byte of the system code, so 0x3A51 gives
  // RSSI_LOG_3A.dat. With the setting off, every system shares RSSI_LOG.dat.
  const fs::path file = RssiLogPath(dir.path(), settings, sys->systemCode.get());
  EXPECT_EQ(file.filename(), "RSSI_LOG_3A.dat");
  settings.setRssiLogPerSystem(false);
  EXPECT_EQ(RssiLogPath(dir.path(), settings, 0x3A51).filename(), "RSSI_LOG.dat");

  // The expected list below puts device channels at 64 * expander + 5 + address. Address 0 of an
  // expander takes its branch level, so expander 1's is 69 and device 3 of the coordinator is 8.
  LinkQualityTables t;
  t.averageLevel = 11;
  t.trafficByte = 25;
  t.branchLevels[0][0] = 30;  // expander 1 as the coordinator hears it
  t.branchLevels[1][0] = 31;  // expander 2 as expander 1 hears it
  t.deviceLevels[0][3] = 0x85;
  t.deviceLevels[0][5] = 0x15;
  t.deviceLevels[0][4] = 0x77;  // no device there: not written
  t.deviceLevels[1][40] = 22;
  t.deviceLevels[2][48] = 23;
  t.expanderAverage = {11, 12, 13};
  // Only the high byte of the code is compared: 0x3A00 matches 0x3A51 here, while 0x3B51 is
  // skipped below.
  const RssiSampleInputs in{40, 0x3A00, 60.0, true};  // another low byte of the code is the same system

  // The first sample creates the file and is lost.
  EXPECT_EQ(WriteRssiSample(file, *sys, t, in), RssiWrite::kCreated);
  EXPECT_EQ(fs::file_size(file), kRssiLogSize);
  EXPECT_EQ(ReadHandChannel(file, 0).count, 0);
  // kCreated reports a fresh file with nothing stored, so only the second call writes. That is why
  // every expected channel holds exactly one sample.
  EXPECT_EQ(WriteRssiSample(file, *sys, t, in), RssiWrite::kWritten);

  const std::pair<int, std::uint8_t> expected[] = {
      {0, 40},    {1, 11},    {2, 25},    {3, 255},  // 60 % saturates
      {69, 30},   {133, 31},  {8, 0x85},  {10, 0x15}, {53, 0}, {64 + 5 + 40, 22}, {128 + 5 + 48, 23},
      {1029, 11}, {1030, 12}, {1031, 13},
  };
  // Channels 0..3 take the level input, the average level, the traffic byte and the saturated
  // value. Channels 1029..1031 take the per-expander averages in expander order.
  for (const auto& [channel, byte] : expected) {
    const auto c = ReadHandChannel(file, channel);
    EXPECT_EQ(c.count, 1) << channel;
    EXPECT_EQ(c.writePos, 1) << channel;
    EXPECT_EQ(c.ring[0], byte) << channel;
  }
  // Channel 9 (address 4 of the coordinator) stays empty despite its table value 0x77, because no
  // device is present there. Channel 53 got 0 because the key fob at 48 is present but its table
  // entry was left unset.
  for (int channel : {4, 5, 9, 1032, 1279}) EXPECT_EQ(ReadHandChannel(file, channel).count, 0) << channel;

  struct Skip {
    const char* what;
    RssiSampleInputs in;
    std::uint8_t traffic;
  };
  const Skip skips[] = {
      {"no contact", {kNoLevel, 0x3A51, 1, true}, 25},   {"level above 65", {66, 0x3A51, 1, true}, 25},
      {"log off", {40, 0x3A51, 1, false}, 25},           {"another system", {40, 0x3B51, 1, true}, 25},
      {"traffic above 100", {40, 0x3A51, 1, true}, 101},
  };
  // None of these calls adds a sample, so channel 0 still holds only the one written above.
  for (const Skip& s : skips) {
    t.trafficByte = s.traffic;
    EXPECT_EQ(WriteRssiSample(file, *sys, t, s.in), RssiWrite::kSkipped) << s.what;
  }
  EXPECT_EQ(ReadHandChannel(file, 0).count, 1);

  SystemConfig empty = *sys;
  // Clearing descriptor bit 10 on all 16 expanders also makes the writer skip, with the same
  // inputs and traffic that were written before.
  for (int n = 0; n < 16; ++n) empty.expander(n).descriptor.setBit(10, false);
  t.trafficByte = 25;
  EXPECT_EQ(WriteRssiSample(file, empty, t, in), RssiWrite::kSkipped);
}

TEST(RssiLogClearing, QueryAnswersOverOneListing) {
  const char* names[] = {"RSSI_LOG.dat", "RSSI_LOG_01.dat", "RSSI_LOG_3A.dat"};
  struct Case {
    const char* what;
    std::vector<MultyQueryState> answers;  // in the order of the questions
    int asked;
    std::vector<bool> left;  // per file of `names`, sorted
  };
  // Each answer pairs a choice with the "do not ask again" flag. Cancel stops the command with
  // nothing more deleted. Yes with the flag deletes the current file and every later one without
  // asking. No with the flag keeps them all after one question.
  const Case cases[] = {
      {"no, then cancel", {{QueryAnswer::kNo, false}, {QueryAnswer::kCancel, false}}, 2, {true, true, true}},
      {"no, then yes without asking again",
       {{QueryAnswer::kNo, false}, {QueryAnswer::kYes, true}},
       2,
       {true, false, false}},
      {"yes to each",
       {{QueryAnswer::kYes, false}, {QueryAnswer::kYes, false}, {QueryAnswer::kYes, false}},
       3,
       {false, false, false}},
      {"no to all without asking again", {{QueryAnswer::kNo, true}}, 1, {true, true, true}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Only the .dat logs are offered; RSSI_LOG.txt and protocol.txt are never deleted.
    for (const char* n : names) testing::WriteAll(dir.path() / n, {0});
    testing::WriteAll(dir.path() / "RSSI_LOG.txt", {0});
    testing::WriteAll(dir.path() / "protocol.txt", {0});
    std::vector<std::string> questions;
    ClearAllRssiLogs(dir.path(), [&](const std::string& text, MultyQueryState& state) {
      // `at` throws if the command asks more questions than the case has answers.
      state = c.answers.at(questions.size());
      questions.push_back(text);
    });
    EXPECT_EQ(static_cast<int>(questions.size()), c.asked) << c.what;
    // Files are asked about in sorted name order, so the first question always names RSSI_LOG.dat.
    EXPECT_EQ(questions.front(), "Вы уверены, что хотите удалить файл истории 'RSSI_LOG.dat'?") << c.what;
    const fs::path sorted[] = {dir.path() / "RSSI_LOG.dat", dir.path() / "RSSI_LOG_01.dat",
                               dir.path() / "RSSI_LOG_3A.dat"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fs::exists(sorted[i]), c.left[i]) << c.what << " " << i;
    EXPECT_TRUE(fs::exists(dir.path() / "RSSI_LOG.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "protocol.txt"));
  }

  // "Не спрашивать больше" lasts for one command: the next one asks again.
  TempDir dir;
  for (const char* n : names) testing::WriteAll(dir.path() / n, {0});
  int asked = 0;
  auto noToAll = [&](const std::string&, MultyQueryState& state) {
    ++asked;
    state = {QueryAnswer::kNo, true};
  };
  ClearAllRssiLogs(dir.path(), noToAll);
  ClearAllRssiLogs(dir.path(), noToAll);
  EXPECT_EQ(asked, 2);
  // A directory that does not exist gives 0.
  EXPECT_EQ(ClearAllRssiLogs(dir.path() / "none", noToAll), 0);
}

}  // namespace
}  // namespace norvane
