// The filter's range texts and masks, and the protocol file's lines and trimming.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "common/test_files.h"
#include "events/event_filter.h"
#include "events/protocol_file.h"
#include "model/text_codec.h"

namespace norvane {
namespace {

using testing::TempDir;

// One row of kRanges: the text and group given to ParseRangeText, whether it must succeed, the
// mask it must give when it does, and otherwise a prefix the refusal message must start with.
struct RangeCase {
  const char* text;
  RangeGroup group;
  bool ok;
  std::uint64_t mask;
  const char* message;  // the start of the refusal
};

// Each set bit is one accepted number: "1,3,5-12" sets bits 1, 3 and 5..12, which is
// 0b1'1111'1110'1010; "12-5" is accepted but selects nothing, and "3-" keeps only 3. The long
// numbers are 2^32, 2^32 + 1 and 2^64 + 1, which would shrink to 0 or 1 if cut to 32 or 64 bits.
const RangeCase kRanges[] = {
    {"1,3,5-12", RangeGroup::Expanders, true, 0b1'1111'1110'1010, ""},
    {"12-5", RangeGroup::Expanders, true, 0, ""},
    {"0-63", RangeGroup::Devices, true, ~0ull, ""},
    {"63", RangeGroup::Devices, true, 1ull << 63, ""},
    {"1,,3", RangeGroup::Expanders, false, 0, "Недопустимая запись диапазона номеров расширителей"},
    {"", RangeGroup::Partitions, false, 0, "Недопустимая запись диапазона номеров разделов"},
    {"16", RangeGroup::Expanders, false, 0, "Номера расширителей должны находиться в диапазоне 0..15"},
    {"3-16", RangeGroup::Partitions, false, 0, "Номера разделов должны находиться в диапазоне 0..15"},
    {"64", RangeGroup::Devices, false, 0, "Адреса дочерних устройств должны находиться в диапазоне 0..63"},
    {"-5", RangeGroup::Devices, false, 0, "Адреса дочерних устройств должны находиться в диапазоне 0..63"},
    {"1a", RangeGroup::Expanders, false, 0,
     "Символ 'a' недопустим при наборе диапазона номеров расширителей."},
    {"1A", RangeGroup::Expanders, false, 0, "Символ 'a' недопустим"},
    {"2 ", RangeGroup::Partitions, false, 0, "Символ ' ' недопустим при наборе диапазона разделов."},
    {"5ж", RangeGroup::Devices, false, 0, "Символ 'ж' недопустим при наборе диапазона адресов"},
    // Long numbers are out of range, never wrapped into a small one.
    {"4294967296", RangeGroup::Expanders, false, 0,
     "Номера расширителей должны находиться в диапазоне 0..15"},
    {"4294967297", RangeGroup::Expanders, false, 0,
     "Номера расширителей должны находиться в диапазоне 0..15"},
    {"0-4294967296", RangeGroup::Devices, false, 0, "Адреса дочерних устройств должны находиться"},
    {"18446744073709551617", RangeGroup::Partitions, false, 0, "Номера разделов должны находиться"},
    {"3-", RangeGroup::Expanders, true, 1u << 3, ""},
};

// Every row passes true as the third argument, the mode in which out-of-range numbers are refused.
TEST(EventFilter, RangeTexts) {
  for (const RangeCase& c : kRanges) {
    SCOPED_TRACE(c.text);
    const RangeParse p = ParseRangeText(c.text, c.group, true);
    EXPECT_EQ(p.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(p.mask, c.mask);
    } else {
      // rfind(prefix, 0) can only match at position 0, so it returns 0 exactly when the message
      // starts with the expected prefix.
      EXPECT_EQ(p.message.rfind(c.message, 0), 0u) << p.message;
    }
  }
}

// With false, numbers are not range-checked: empty text gives all 64 device bits and "99" gives
// all 16 expander bits (0xFFFF), yet a stray character is still refused; only the range refusal
// carries a caption and the error icon.
TEST(EventFilter, AllStillChecksTheCharacters) {
  EXPECT_EQ(ParseRangeText("", RangeGroup::Devices, false).mask, ~0ull);
  EXPECT_EQ(ParseRangeText("99", RangeGroup::Expanders, false).mask, 0xFFFFu);
  const RangeParse bad = ParseRangeText("x", RangeGroup::Expanders, false);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.caption, "");  // the character message has the default caption and no icon
  EXPECT_FALSE(bad.errorIcon);
  const RangeParse range = ParseRangeText("20", RangeGroup::Expanders, true);
  EXPECT_EQ(range.caption, "Ошибка ввода");
  EXPECT_TRUE(range.errorIcon);
}

// Default masks let the row through; each block clears only the one bit this row needs in one
// mask, and m = {} restores the defaults.
TEST(EventFilter, MasksTestGroupExpanderAddressAndPartition) {
  const EventRecord row = {0x10, 0x95, 0x03, 0x00, 0x2A, 0x5A, 0xCE, 0x1E};  // partition 3, address 21
  EventFilterMasks m;
  EXPECT_TRUE(EventPasses(row, m));
  // Clearing bit 1 alone rejects the row, so its class is bit 1 of the classes mask.
  m.classes = static_cast<std::uint16_t>(~(1u << 1));
  EXPECT_FALSE(EventPasses(row, m));
  m = {};
  m.expanders = static_cast<std::uint16_t>(~(1u << 2));
  EXPECT_FALSE(EventPasses(row, m));
  m = {};
  m.devices = ~(1ull << 21);
  EXPECT_FALSE(EventPasses(row, m));
  m = {};
  m.partitions = 1u << 0;  // partition 16 and byte 2 = 0 only
  EXPECT_FALSE(EventPasses(row, m));
  // Under the same mask, which holds only bit 0, the row passes once byte 2 is 16.
  EventRecord p16 = row;
  p16[2] = 16;
  EXPECT_TRUE(EventPasses(p16, m));
}

// The line starts with "Код:" and the high byte of the system code in lowercase hex (0x4A21 gives
// "4a"); after the event text, each remaining cell follows its label and ends with a tab, the last
// one included.
TEST(ProtocolFile, LineLayout) {
  EventCells cells = {"12 ноя 11:14:30", "Охранная тревога", "2", "1", "21 (Окно)", "ЛОДМ"};
  const std::string line = ProtocolLine(cells, 0x4A21);
  // "Охранная тревога" has 16 characters: one blank and 32 more before "РР:".
  EXPECT_EQ(line, "Код:4a 12 ноя 11:14:30\tОхранная тревога " + std::string(32, ' ') +
                      "РР:2\tРаздел:1\tАдрес:21 (Окно)\tТИП:ЛОДМ\t");
}

// A comment or name with the line's own separators cannot forge a line or shift a column.
TEST(ProtocolFile, CellTextsStayInTheirCell) {
  // The address cell holds CR, LF and a tab; each becomes one blank, so "Окно\r\nКод" turns into
  // "Окно  Код" on the same line.
  EventCells cells = {
      "12 ноя 11:14:30", "Охранная тревога", "2", "1", "21 (Окно\r\nКод:4a поддельная\tстрока)", "ЛОДМ"};
  const std::string line = ProtocolLine(cells, 0x4A21);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("Адрес:21 (Окно  Код:4a поддельная строка)\tТИП:ЛОДМ\t"), std::string::npos) << line;
}

// Binary mode keeps CR LF pairs and CP1251 bytes exactly as written.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each call appends one line converted to CP1251 and ended by CR LF, and returns 0 on success; a
// missing directory gives a nonzero result.
TEST(ProtocolFile, AppendsInCp1251WithCrLf) {
  TempDir dir;
  const auto file = dir.path() / kProtocolFileName;
  ASSERT_EQ(AppendProtocolLine(file, "Код:4a"), 0);
  ASSERT_EQ(AppendProtocolLine(file, "РР:2"), 0);
  EXPECT_EQ(ReadText(file), Utf8ToCp1251("Код:4a") + "\r\n" + Utf8ToCp1251("РР:2") + "\r\n");
  EXPECT_NE(AppendProtocolLine(dir.path() / "missing" / "protocol.txt", "x"), 0);
}

TEST(ProtocolFile, TrimsTheOldestMegabyteInWholeLines) {
  TempDir dir;
  const auto file = dir.path() / kProtocolFileName;
  {
    // 10 485 761 bytes: lines of 100 bytes, the last one a byte longer.
    std::ofstream out(file, std::ios::binary);
    const std::string line = std::string(98, 'a') + "\r\n";
    for (int i = 0; i < 104857; ++i) out << line;
    out << std::string(99, 'b') << "\r\n";
  }
  ASSERT_EQ(std::filesystem::file_size(file), 10'485'801u);
  ASSERT_EQ(AppendProtocolLine(file, "new"), 0);
  const std::string text = ReadText(file);
  // Byte 1 048 576 lies in line 10485 (0-based); everything up to its line break goes.
  const std::uintmax_t dropped = 10486ull * 100;
  // 10 485 801 − 1 048 600 + 5 (for "new" and CR LF) leaves 9 437 206 bytes.
  EXPECT_EQ(text.size(), 10'485'801u - dropped + 5);
  EXPECT_EQ(text.substr(text.size() - 5), "new\r\n");
  // The cut falls on a line boundary, so the file still begins with a whole 100-byte line.
  EXPECT_EQ(text.substr(0, 100), std::string(98, 'a') + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(ProtocolFile, WithoutALineBreakAfterTheFirstMegabyteTheCutFallsOnIt) {
  TempDir dir;
  const auto file = dir.path() / kProtocolFileName;
  // The head is 1 048 002 bytes with its CR LF, and the tail has no line break, so no break
  // follows the first MiB.
  const std::string head = std::string(1'048'000, 'a') + "\r\n";
  const std::string tail = std::string(9'437'761, 'b');
  {
    std::ofstream out(file, std::ios::binary);
    out << head << tail;
  }
  ASSERT_GT(std::filesystem::file_size(file), kProtocolTrimAbove);
  ASSERT_EQ(AppendProtocolLine(file, "new"), 0);
  // Only the first MiB goes; the old tail stays.
  const std::string text = ReadText(file);
  EXPECT_EQ(text.size(), head.size() + tail.size() - kProtocolDropAtLeast + 5);
  EXPECT_EQ(text.substr(text.size() - 5), "new\r\n");
  // The head goes whole, along with the first kProtocolDropAtLeast − head.size() bytes of the
  // tail, so the leading run of 'b' ends where "new" begins.
  EXPECT_EQ(text.find_first_not_of('b'), tail.size() - (kProtocolDropAtLeast - head.size()));
}

TEST(ProtocolFile, ALineThatDoesNotReachTheDiskIsAFailure) {
  // A device that takes the open but not the bytes: the loss shows when the
  // buffer is flushed.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full accepts the open but fails every write with ENOSPC, and that errno value comes back
  // as the result.
  EXPECT_EQ(AppendProtocolLine("/dev/full", "Код:4a"), ENOSPC);
}

}  // namespace
}  // namespace norvane
