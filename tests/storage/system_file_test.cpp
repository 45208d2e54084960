/*
 * Tests reading and writing of system files that hold one SystemConfig record. ReadSystemFile
 * accepts a bare legacy record, or a container made of the 'sts' signature, a version byte, the
 * unpacked size, a checksum of the body, and the body itself. Files that cannot be opened or
 * exceed one mebibyte leave the current record untouched; the other refusals tested here reset it
 * to exactly the new system that FixedDraws produces, and each refusal shows one message.
 * WriteSystemFile stamps the format marker and writes the container; on failure it keeps the
 * previous file, leaves no temporary and shows one message. CSystemArchive and Scramble are tested
 * for keys, pass-through and abort. The permission tests run as nobody in a child process when the
 * suite runs as root.
 */
#include "storage/system_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "model/random.h"
#include "model/scripted_ports.h"
#include "storage_test_support.h"

namespace norvane {
namespace {

using testing::Adler;
using testing::Compress;
using testing::Container;
using testing::ContainerOf;
using testing::FixedDraws;
using testing::NewRecord;
using testing::ReadAll;
using testing::SameBytes;
using testing::TempDir;
using testing::WriteAll;

// The two corruption texts differ only in a blank line. Which one appears depends on the container
// version, as ChecksumMismatchWordingDependsOnVersion checks.
constexpr const char* kCorruptV1 = "Невозможно открыть файл !\nФайл повреждён или имеет неизвестный формат.";
constexpr const char* kCorruptV3 =
    "Невозможно открыть файл !\n\nФайл повреждён или имеет неизвестный формат.";
// Shown when the header itself cannot be used: it is cut short, or its unpacked size is over the
// limit.
constexpr const char* kBadHeader = "Невозможно открыть файл.\nОшибка в файле.";

// A record that differs from a new system in many places, so that a load shows.
std::unique_ptr<SystemConfig> SampleRecord() {
  // Starting from the fixed new system means the changes below are the bytes that tell a loaded
  // sample from a reset record.
  auto r = NewRecord();
  r->systemCode.set(0x5A3C);
  r->setRadioChannel(5);
  r->expander(0).setPresent(true);
  r->expander(3).setPresent(true);
  r->expander(3).setTreeAddress(0x140);
  r->slot(3, 7).setPresent(true);
  r->slot(3, 7).setType(2);
  std::memcpy(r->comment(3, 7), "\xCA\xF3\xF5\xED\xFF", 5);  // "Кухня" in CP1251
  // The last element of tmKeys and the one of reserved7 show that the record's far end, not only
  // its start, is carried through.
  r->tmKeys[1023][15][15] = 0xA5;
  r->reserved7[131071] = 0x5A;  // bytes nobody interprets are carried through
  return r;
}

class SystemFileTest : public ::testing::Test {
 protected:
  // Each read gets a FixedRandom with the same draws, so any reset it causes matches NewRecord
  // byte for byte and ExpectNewSystem can compare them.
  SystemFileRead Read(const std::string& path, LegacyFill fill = LegacyFill::kNewSystem) {
    FixedRandom random(FixedDraws());
    return ReadSystemFile(path, *record, messages, random, NewSystemOptions{}, fill);
  }
  // The record must be exactly the new system a failed load leaves.
  void ExpectNewSystem() { EXPECT_TRUE(SameBytes(*record, *NewRecord())); }

  TempDir dir;
  ScriptedMessagePort messages;
  // Starting as the sample rather than a new system makes a reset by a failed load visible.
  std::unique_ptr<SystemConfig> record = SampleRecord();
};

TEST_F(SystemFileTest, WrittenFileStartsWithSignatureVersionAndRecordSize) {
  const std::string path = dir.File("a.sts");
  // Any marker other than 0x20 shows that the writer overwrites it in the caller's record before
  // writing.
  record->formatMarker = 0x11;
  ASSERT_EQ(WriteSystemFile(path, *record, messages), kWriteSaved);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(record->formatMarker, 0x20);  // the writer stamps the format marker

  const auto file = ReadAll(path);
  ASSERT_GT(file.size(), 12u);
  const std::vector<std::uint8_t> head(file.begin(), file.begin() + 8);
  // The signature 'sts', version byte 1, then the unpacked record size in bytes 4 to 7; bytes 8 to
  // 11 hold the body checksum checked below.
  EXPECT_EQ(head, (std::vector<std::uint8_t>{'s', 't', 's', 1, 0x94, 0x7A, 0x07, 0x00}));
  const std::vector<std::uint8_t> body(file.begin() + 12, file.end());
  EXPECT_EQ(GetU32(file.data() + 8), Adler(body));
  // The body is a plain zlib stream of the record.
  std::vector<std::uint8_t> raw(kSystemConfigSize);
  uLongf len = raw.size();
  // Unpacking into exactly kSystemConfigSize bytes and getting that length back shows the body
  // holds the record and nothing more.
  ASSERT_EQ(uncompress(raw.data(), &len, body.data(), body.size()), Z_OK);
  ASSERT_EQ(len, kSystemConfigSize);
  EXPECT_EQ(std::memcmp(raw.data(), record->bytes(), kSystemConfigSize), 0);
}

TEST_F(SystemFileTest, RoundTripIsByteStable) {
  const std::string first = dir.File("first.sts");
  const std::string second = dir.File("second.sts");
  auto original = SampleRecord();
  // The original is written and read into the fixture's record, which is then written again. Equal
  // files show that neither step adds or drops bytes.
  ASSERT_EQ(WriteSystemFile(first, *original, messages), kWriteSaved);
  const SystemFileRead r = Read(first);
  EXPECT_TRUE(r.loaded());
  EXPECT_FALSE(r.versionWarning);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(SameBytes(*record, *original));
  ASSERT_EQ(WriteSystemFile(second, *record, messages), kWriteSaved);
  EXPECT_EQ(ReadAll(first), ReadAll(second));
}

TEST_F(SystemFileTest, LegacyRecordOfFullSizeLoadsSilently) {
  auto original = SampleRecord();
  const std::string path = dir.File("old.sts");
  // A bare record with no container and exactly kSystemConfigSize bytes is taken as a legacy
  // record and loads without a warning.
  WriteAll(path, std::vector<std::uint8_t>(original->bytes(), original->bytes() + kSystemConfigSize));
  const SystemFileRead r = Read(path);
  EXPECT_TRUE(r.loaded());
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(SameBytes(*record, *original));
}

TEST_F(SystemFileTest, ShortLegacyRecordWarnsAndCompletesByOrigin) {
  auto original = SampleRecord();
  const std::string path = dir.File("short.sts");
  // 490000 bytes is less than a full record. The first 490000 bytes load as they are, and the rest
  // is completed according to the LegacyFill the caller passes.
  WriteAll(path, std::vector<std::uint8_t>(original->bytes(), original->bytes() + 490000));
  const auto fresh = NewRecord();

  // Through the open dialog the rest keeps its new-system values.
  SystemFileRead r = Read(path, LegacyFill::kNewSystem);
  EXPECT_TRUE(r.loaded());
  EXPECT_TRUE(r.versionWarning);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, "Несовпадение версий файла настроек");
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
  EXPECT_NE(messages.shown[0].text.find("был создан другой версией программы!"), std::string::npos);
  EXPECT_NE(messages.shown[0].text.find(path), std::string::npos);
  EXPECT_EQ(std::memcmp(record->bytes(), original->bytes(), 490000), 0);
  // The bytes past 490000 must equal those of a freshly reset record, which FixedDraws makes
  // reproducible.
  EXPECT_EQ(std::memcmp(record->bytes() + 490000, fresh->bytes() + 490000, kSystemConfigSize - 490000), 0);

  // Reopening the last system completes it with zeros.
  record = SampleRecord();
  r = Read(path, LegacyFill::kZero);
  EXPECT_TRUE(r.versionWarning);
  EXPECT_EQ(std::memcmp(record->bytes(), original->bytes(), 490000), 0);
  const std::vector<std::uint8_t> zeros(kSystemConfigSize - 490000, 0);
  EXPECT_EQ(std::memcmp(record->bytes() + 490000, zeros.data(), zeros.size()), 0);
}

TEST_F(SystemFileTest, ForeignFormatMarkerWarnsButKeepsWhatWasLoaded) {
  auto original = SampleRecord();
  // The writer stamps 0x20. A record marked 0x1F still loads, but sets versionWarning.
  original->formatMarker = 0x1F;
  const std::string path = dir.File("marker.sts");
  WriteAll(path, ContainerOf(original->bytes(), kSystemConfigSize));
  const SystemFileRead r = Read(path);
  EXPECT_TRUE(r.loaded());
  EXPECT_TRUE(r.versionWarning);
  EXPECT_TRUE(SameBytes(*record, *original));
}

TEST_F(SystemFileTest, LongerRecordIsCutAndWarned) {
  // Byte 0 gets 0x20, the value the writer stamps, so only the extra 1000 bytes are wrong. The
  // reader keeps the first kSystemConfigSize of them.
  std::vector<std::uint8_t> raw(kSystemConfigSize + 1000, 0x33);
  raw[0] = 0x20;
  const std::string path = dir.File("long.sts");
  WriteAll(path, ContainerOf(raw.data(), raw.size()));
  const SystemFileRead r = Read(path);
  EXPECT_TRUE(r.loaded());
  EXPECT_TRUE(r.versionWarning);
  EXPECT_EQ(std::memcmp(record->bytes(), raw.data(), kSystemConfigSize), 0);
}

TEST_F(SystemFileTest, ChecksumMismatchWordingDependsOnVersion) {
  const auto original = SampleRecord();
  const std::vector<std::uint8_t> body = Compress(original->bytes(), kSystemConfigSize);
  struct Case {
    std::uint8_t version;
    const char* text;
    MessageIcon icon;
  };
  // Version 3 gets the second wording and no icon; versions 1 and 2 get the first wording with an
  // error icon.
  for (const Case c : {Case{1, kCorruptV1, MessageIcon::Error}, Case{3, kCorruptV3, MessageIcon::None},
                       Case{2, kCorruptV1, MessageIcon::Error}}) {
    SCOPED_TRACE(static_cast<int>(c.version));
    record = SampleRecord();
    messages.shown.clear();
    const std::string path = dir.File("sum.sts");
    // XOR with 1 flips the lowest bit of the correct checksum, so the body is intact and only the
    // checksum disagrees.
    WriteAll(path, Container(c.version, kSystemConfigSize, Adler(body) ^ 1, body));
    const SystemFileRead r = Read(path);
    EXPECT_EQ(r.code, kReadFailed);
    EXPECT_TRUE(r.reset);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, c.text);
    EXPECT_EQ(messages.shown[0].icon, c.icon);
    ExpectNewSystem();
  }
}

TEST_F(SystemFileTest, OtherVersionsWithGoodChecksumLoad) {
  // Version 3 bodies are descrambled with the file key, which is empty.
  const auto original = SampleRecord();
  // 0xFF, a version the writer never produces, also loads when the checksum is right.
  for (std::uint8_t version : {1, 2, 3, 0xFF}) {
    // A fresh new system each round means a read that loaded nothing would fail the comparison.
    record = NewRecord();
    const std::string path = dir.File("v.sts");
    WriteAll(path, ContainerOf(original->bytes(), kSystemConfigSize, version));
    EXPECT_TRUE(Read(path).loaded()) << int(version);
    EXPECT_TRUE(SameBytes(*record, *original));
  }
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SystemFileTest, OversizedRawSizeIsRefusedBeforeTheChecksum) {
  const std::vector<std::uint8_t> body = {1, 2, 3};
  const std::string path = dir.File("raw.sts");
  // 1048577 is one byte over the one-mebibyte limit. The size field alone refuses the header, so
  // the wrong checksum is never reached and the message is kBadHeader, not a corruption text.
  WriteAll(path, Container(1, 1048577, 0xDEADBEEF, body));
  const SystemFileRead r = Read(path);
  EXPECT_EQ(r.code, kReadFailed);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, kBadHeader);
  ExpectNewSystem();
}

// Broken containers whose checksum is right: only the zlib stream or the sizes
// are wrong. Each is refused with one message and leaves a clean new system.
TEST_F(SystemFileTest, BodiesThatDoNotUnpackCompletelyAreRefused) {
  const auto original = SampleRecord();
  const std::vector<std::uint8_t> body = Compress(original->bytes(), kSystemConfigSize);
  // Half the stream lacks its end, so unpacking falls short.
  std::vector<std::uint8_t> truncated(body.begin(), body.begin() + static_cast<long>(body.size() / 2));
  std::vector<std::uint8_t> trailing = body;
  // Zero bytes after a complete stream must be refused, not ignored.
  trailing.insert(trailing.end(), {0, 0, 0, 0});
  std::vector<std::uint8_t> flipped = body;
  // One flipped bit a third of the way in either breaks the deflate data or fails zlib's own check
  // at the stream's end.
  flipped[body.size() / 3] ^= 0x40;
  // A fixed seed gives the same noise on every run.
  std::mt19937 gen(7);
  std::vector<std::uint8_t> noise(5000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(gen());

  struct Case {
    const char* name;
    std::uint32_t rawSize;
    std::vector<std::uint8_t> body;
  };
  // The last three cases keep a valid stream but give a wrong rawSize. The body must unpack to
  // exactly rawSize bytes, and a rawSize of zero is refused.
  const std::vector<Case> cases = {
      {"truncated stream", kSystemConfigSize, truncated},
      {"bytes after the stream", kSystemConfigSize, trailing},
      {"damaged stream", kSystemConfigSize, flipped},
      {"random bytes", kSystemConfigSize, noise},
      {"empty body", kSystemConfigSize, {}},
      {"unpacks to more than rawSize", kSystemConfigSize - 1, body},
      {"unpacks to less than rawSize", kSystemConfigSize + 1, body},
      {"rawSize zero", 0, body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record = SampleRecord();
    messages.shown.clear();
    const std::string path = dir.File("body.sts");
    // Each container carries the right checksum for its own body, so only the stream or the size
    // can cause the refusal.
    WriteAll(path, Container(1, c.rawSize, Adler(c.body), c.body));
    const SystemFileRead r = Read(path);
    EXPECT_EQ(r.code, kReadFailed);
    EXPECT_TRUE(r.reset);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, kCorruptV1);
    ExpectNewSystem();
  }
}

TEST_F(SystemFileTest, TruncatedHeadersAreRefused) {
  // The three files are 3, 7 and 11 bytes long. Each is shorter than the 12-byte header; the last
  // is one byte short of a full checksum.
  for (const std::vector<std::uint8_t>& file :
       {std::vector<std::uint8_t>{'s', 't', 's'},
        std::vector<std::uint8_t>{'s', 't', 's', 1, 0x94, 0x7A, 0x07},
        std::vector<std::uint8_t>{'s', 't', 's', 1, 0x94, 0x7A, 0x07, 0x00, 1, 0, 0}}) {
    record = SampleRecord();
    messages.shown.clear();
    const std::string path = dir.File("head.sts");
    WriteAll(path, file);
    EXPECT_EQ(Read(path).code, kReadFailed) << file.size();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, kBadHeader);
    ExpectNewSystem();
  }
}

TEST_F(SystemFileTest, SizeLimitIsOneMebibyte) {
  const auto before = SampleRecord();
  const std::string big = dir.File("big.sts");
  // One byte over the limit gives kReadTooLarge with reset false, unlike the format refusals.
  WriteAll(big, std::vector<std::uint8_t>(1048577, 0x20));
  SystemFileRead r = Read(big);
  EXPECT_EQ(r.code, kReadTooLarge);
  EXPECT_FALSE(r.reset);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, "Ошибка открытия");
  EXPECT_EQ(messages.shown[0].text, "Невозможно открыть файл: ''" + big + "''\nФайл сликом велик.");
  EXPECT_TRUE(SameBytes(*record, *before));  // the current system is untouched

  messages.shown.clear();
  const std::string limit = dir.File("limit.sts");
  // Exactly 1048576 bytes is within the limit. Without a container header this is read as a bare
  // record.
  WriteAll(limit, std::vector<std::uint8_t>(1048576, 0x20));
  r = Read(limit);
  EXPECT_TRUE(r.loaded());
  EXPECT_TRUE(r.versionWarning);  // a bare record of another size
}

TEST_F(SystemFileTest, UnopenableFilesLeaveTheRecordUntouched) {
  const auto before = SampleRecord();
  const std::string missing = dir.File("missing.sts");
  SystemFileRead r = Read(missing);
  EXPECT_EQ(r.code, kReadOpenFailed);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text,
            "Невозможно открыть файл: ''" + missing + "''\nОшибка номер: " + std::to_string(ENOENT));
  EXPECT_EQ(messages.shown[0].caption, "Ошибка открытия");
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
  EXPECT_TRUE(SameBytes(*record, *before));

  // A folder and a named pipe are not system files; the pipe must not hang the reader.
  const std::string fifo = dir.File("pipe.sts");
  // Opening a FIFO for reading normally blocks until a writer appears, so the reader must refuse
  // the pipe without waiting for one.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The temporary folder itself serves as the folder case.
  for (const std::string& path : {dir.path().string(), fifo}) {
    messages.shown.clear();
    r = Read(path);
    EXPECT_EQ(r.code, kReadOpenFailed) << path;
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(SameBytes(*record, *before));
  }
}

// Each byte is XORed with every key character in turn, which equals one XOR with their combined
// value, so applying the key twice restores the data.
TEST(Scramble, IsAnXorWithAllKeyCharacters) {
  std::vector<std::uint8_t> data = {0x00, 0x5A, 0xFF};
  EXPECT_FALSE(Scramble(data.data(), data.size(), ""));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x00, 0x5A, 0xFF}));
  // With the combined value 0x03: 0x5A ^ 0x03 = 0x59 and 0xFF ^ 0x03 = 0xFC.
  EXPECT_TRUE(Scramble(data.data(), data.size(), "AB"));  // 0x41 ^ 0x42 = 0x03
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x03, 0x59, 0xFC}));
  EXPECT_TRUE(Scramble(data.data(), data.size(), "AB"));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x00, 0x5A, 0xFF}));
}

TEST(Scramble, FileKeyTextIsEmptySoFilesArePlain) { EXPECT_EQ(FileKeyText(), ""); }

TEST(SystemArchive, KeyedContainerIsVersion3AndReadsBack) {
  std::vector<std::uint8_t> raw(1000);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> image;
  CSystemArchive store(image, CSystemArchive::Mode::kStore, "key", false);
  store.Write(raw.data(), raw.size());
  ASSERT_TRUE(store.Close());
  ASSERT_GT(image.size(), kArchiveHeaderSize);
  // Byte 3 carries the version and bytes 4 to 7 the unpacked size, laid out as in system files.
  EXPECT_EQ(image[3], kArchiveVersionScrambled);
  EXPECT_EQ(GetU32(image.data() + 4), 1000u);

  ScriptedMessagePort messages;
  CSystemArchive load(image, CSystemArchive::Mode::kLoad, "key", false, &messages);
  ASSERT_TRUE(load.ok());
  std::vector<std::uint8_t> back(2000);
  // Read gets room for 2000 bytes but returns only the 1000 that were stored.
  EXPECT_EQ(load.Read(back.data(), back.size()), 1000u);
  back.resize(1000);
  EXPECT_EQ(back, raw);
  EXPECT_TRUE(messages.shown.empty());

  // The wrong key breaks the checksum of a scrambled body.
  CSystemArchive wrong(image, CSystemArchive::Mode::kLoad, "kez", false, &messages);
  EXPECT_EQ(wrong.status(), CSystemArchive::Status::kBadChecksum);
  EXPECT_EQ(wrong.Read(back.data(), back.size()), 0u);
}

TEST(SystemArchive, WithoutKeyOrCompressionBytesPassThrough) {
  const std::vector<std::uint8_t> raw = {'s', 't', 's', 9, 9, 9};
  std::vector<std::uint8_t> image;
  // With no key and false as the last argument, Close emits the bytes unchanged with no header. On
  // load, data that merely starts with 'sts' is not taken for a container.
  CSystemArchive store(image, CSystemArchive::Mode::kStore, "", false);
  store.Write(raw.data(), raw.size());
  ASSERT_TRUE(store.Close());
  EXPECT_EQ(image, raw);
  CSystemArchive load(image, CSystemArchive::Mode::kLoad, "", false);
  ASSERT_TRUE(load.ok());
  EXPECT_EQ(load.Size(), raw.size());
}

TEST(SystemArchive, AbortEmitsNothing) {
  std::vector<std::uint8_t> image;
  CSystemArchive store(image, CSystemArchive::Mode::kStore, "", true);
  const std::uint8_t byte = 1;
  store.Write(&byte, 1);
  // After Abort, Close still reports success but emits nothing, so the image stays empty.
  store.Abort();
  EXPECT_TRUE(store.Close());
  EXPECT_TRUE(image.empty());
}

// --- Writing: the previous file survives every failure -------------------------

class SystemFileWriteTest : public SystemFileTest {};

TEST_F(SystemFileWriteTest, FailedWriteKeepsThePreviousFileAndSaysWhy) {
  const std::string path = dir.File("keep.sts");
  const std::vector<std::uint8_t> previous = {'o', 'l', 'd'};
  WriteAll(path, previous);
  int rc = 0;
  {
    testing::FileSizeLimit limit(64);  // the compressed record is larger than this
    // The write runs inside the scope, so the limit applies to it alone.
    rc = WriteSystemFile(path, *record, messages);
  }
  EXPECT_EQ(rc, kWriteFailed);
  // The previous three bytes survive the failed save.
  EXPECT_EQ(ReadAll(path), previous);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, "Системная ошибка");
  // The text is the system's own description of EFBIG, under the system-error caption.
  EXPECT_EQ(messages.shown[0].text, std::strerror(EFBIG));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
  EXPECT_EQ(testing::Listing(dir.path()), std::vector<std::string>{"keep.sts"});  // no temporary left
}

TEST_F(SystemFileWriteTest, CreatingInAMissingFolderFails) {
  // The parent folders do not exist, so creation fails with ENOENT and the result is
  // kWriteCreateFailed, not kWriteFailed.
  const std::string path = dir.File("no/such/folder/a.sts");
  EXPECT_EQ(WriteSystemFile(path, *record, messages), kWriteCreateFailed);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, "Системная ошибка");
  EXPECT_EQ(messages.shown[0].text, std::strerror(ENOENT));

  messages.shown.clear();
  // A folder under the target name cannot be replaced by a file, which is also a creation failure.
  std::filesystem::create_directory(dir.File("folder.sts"));
  EXPECT_EQ(WriteSystemFile(dir.File("folder.sts"), *record, messages), kWriteCreateFailed);
  EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(SystemFileWriteTest, ReplacingKeepsPermissionsAndFollowsLinks) {
  const std::string real = dir.File("real.sts");
  const std::string link = dir.File("link.sts");
  WriteAll(real, {1, 2, 3});
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, link);
  // Saving through the link must rewrite its target: the link stays a link, and the target keeps
  // mode 0640 rather than the mode of a newly created file.
  ASSERT_EQ(WriteSystemFile(link, *record, messages), kWriteSaved);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(Read(real).loaded());
}

// Saving never replaces a file the user may not write; a file the user may
// write in a folder the user may not is written in place.
TEST_F(SystemFileWriteTest, WriteProtectedFileIsRefusedWithTheSystemsReason) {
  const testing::TestUser user = testing::PermissionTestUser();
  struct Case {
    const char* name;
    mode_t mode;
    bool ownedByUser;  // false: another user's file (root's, seen from `nobody`)
  };
  for (const Case& c : {Case{"read-only.sts", 0444, true}, Case{"others.sts", 0644, false}}) {
    SCOPED_TRACE(c.name);
    if (!c.ownedByUser && !user.viaChild) continue;  // another owner needs root to set up
    const std::string path = dir.File(c.name);
    const std::vector<std::uint8_t> previous = {'o', 'l', 'd'};
    WriteAll(path, previous);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    // Only the owned case is given to the test user. The other file stays root's, so the user can
    // neither write it nor change its mode.
    if (c.ownedByUser) ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
    // The folder is the user's: only the file's own protection stops the save.
    ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
    // The body returns an empty string on success or the text of the first failed check. RunAsUser
    // returns nullopt when the child could not become the test user.
    const auto failure = testing::RunAsUser(user, [&]() -> std::string {
      ScriptedMessagePort shown;
      // The refusal must be kWriteCreateFailed with the EACCES text, even though the user could
      // create a replacement in this folder.
      if (WriteSystemFile(path, *record, shown) != kWriteCreateFailed) return "the save was not refused";
      if (shown.shown.size() != 1 || shown.shown[0].caption != "Системная ошибка" ||
          shown.shown[0].text != std::strerror(EACCES) || shown.shown[0].icon != MessageIcon::Error)
        return "no \"Системная ошибка\" with the reason";
      if (ReadAll(path) != previous) return "the file was changed";
      if (testing::Listing(dir.path()).size() != 1) return "a temporary file was left";
      return {};
    });
    if (!failure) GTEST_SKIP() << "cannot become an ordinary user";
    EXPECT_EQ(*failure, "");
    ::unlink(path.c_str());
  }
}

TEST_F(SystemFileWriteTest, WritableFileInAProtectedFolderIsWrittenInPlace) {
  const testing::TestUser user = testing::PermissionTestUser();
  const std::string path = dir.File("in-place.sts");
  const std::vector<std::uint8_t> previous(300000, 0x5A);  // longer than the new file
  WriteAll(path, previous);
  // The file belongs to the test user, who can write it. The folder below becomes unwritable,
  // which leaves writing in place as the only way to save.
  ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);  // root's folder for `nobody`, read-only for the owner
  const auto failure = testing::RunAsUser(user, [&]() -> std::string {
    ScriptedMessagePort shown;
    if (WriteSystemFile(path, *record, shown) != kWriteSaved) return "the save failed";
    if (!shown.shown.empty()) return "a message was shown: " + shown.shown[0].text;
    return {};
  });
  ::chmod(dir.path().c_str(), 0755);
  if (!failure) GTEST_SKIP() << "cannot become an ordinary user";
  EXPECT_EQ(*failure, "");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a replacement
  EXPECT_TRUE(Read(path).loaded());        // nothing of the longer previous file is left over
  EXPECT_EQ(testing::Listing(dir.path()), std::vector<std::string>{"in-place.sts"});
}

}  // namespace
}  // namespace norvane
