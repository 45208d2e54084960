// The system-file verbs of norvane-cli, run through cli::Run on real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "common/test_files.h"

namespace norvane::cli {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Runs the verbs in-process, with string streams in place of the console, so the exit code and
// both streams can be compared exactly.
Result RunCli(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = Run(args, out, err);
  return {code, out.str(), err.str()};
}

// --- A system file as another program would write it ----------------------------
// Everything below follows the published layout with plain offsets; nothing of
// the program's own record type or writer is used.

constexpr std::size_t kRecordSize = 490132;

// Holds the raw uncompressed record, zero-filled to kRecordSize. Every setter writes through U8,
// whose at() throws std::out_of_range for an offset past the record instead of growing it.
class RawSystem {
 public:
  RawSystem() : bytes_(kRecordSize, 0) { bytes_[0] = 0x20; }

  void U8(std::size_t at, std::uint8_t v) { bytes_.at(at) = v; }
  // Low byte first: U16(76, 0xBEEF) puts 0xEF at 76 and 0xBE at 77, which info prints as "system
  // code: BEEF".
  void U16(std::size_t at, std::uint16_t v) {
    U8(at, static_cast<std::uint8_t>(v));
    U8(at + 1, static_cast<std::uint8_t>(v >> 8));
  }
  // Built from two U16 calls, so a 32-bit value also lands low byte first.
  void U32(std::size_t at, std::uint32_t v) {
    U16(at, static_cast<std::uint16_t>(v));
    U16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }

  // Expander records are 2508 bytes apart starting at 80, so the descriptor at +2504 fills the
  // last four bytes of each. For example, Expander(5) is 80 + 5 * 2508 = 12620.
  static std::size_t Expander(int n) { return 80 + 2508 * static_cast<std::size_t>(n); }

  // descriptor at +2504: tree address bits 0-9, present bit 10, model bits 19-20;
  // expanderFlags at +12: 0 codeChangePending, 1 programmed, 2 notProgrammed.
  void AddExpander(int n, std::uint32_t address, int model, std::uint32_t flags) {
    // Besides the address, present bit and model, bits 13 and 14 are also set here. The absent
    // expander 4 further down is written without them and without bit 10.
    U32(Expander(n) + 2504,
        address | (1u << 10) | (1u << 13) | (1u << 14) | (static_cast<std::uint32_t>(model) << 19));
    // Flags follow the bit list above: 0x3 sets programmed and code change pending. The summary
    // shows this as "programmed yes" and "code change pending yes" for expander 2.
    U32(Expander(n) + 12, flags);
  }
  // Slot at +16 + 16 * address: head bits 0-5 address, 6 present, 9-13 type;
  // byte +4 bit 0 = global; the variant goes to deviceVariant at 74336.
  void AddDevice(int n, int address, int type, int variant = 0, std::uint8_t typeFlags = 0) {
    // Slots are 16 bytes each from offset 16 of the expander record. Expander 3, address 47 lands
    // at 7604 + 16 + 752 = 8372.
    const std::size_t slot = Expander(n) + 16 + 16 * static_cast<std::size_t>(address);
    // Every head written here also gets 0x3C0000. The stray slot written for expander 3 further
    // down gets neither that nor the present bit.
    U32(slot, static_cast<std::uint32_t>(address) | (1u << 6) | (static_cast<std::uint32_t>(type) << 9) |
                  0x3C0000u);
    U8(slot + 4, typeFlags);
    // The variant table gives each expander 64 bytes: expander 5, address 10 is byte 74336 + 320 +
    // 10 = 74666.
    U8(74336 + 64 * static_cast<std::size_t>(n) + static_cast<std::size_t>(address),
       static_cast<std::uint8_t>(variant));
  }
  // System-device slots at 75360: byte 0 class | subtype << 5, byte 1 first block | count << 5.
  void AddSystemDevice(int slot, int deviceClass, int subtype, int first, int count) {
    // The class takes the low five bits and the subtype the bits above. Class 12, subtype 2 gives
    // 12 | 64 = 76; first block 8 with 3 blocks gives 8 | 96 = 104.
    U8(75360 + 2 * static_cast<std::size_t>(slot), static_cast<std::uint8_t>(deviceClass | (subtype << 5)));
    U8(75361 + 2 * static_cast<std::size_t>(slot), static_cast<std::uint8_t>(first | (count << 5)));
  }

  // "sts", version 1, raw size, Adler-32 of the body, zlib body.
  std::vector<std::uint8_t> File() const {
    // An empty body means compression failed. The test is marked failed, but the file is still
    // built from that body.
    const std::vector<std::uint8_t> body = testing::Compress(bytes_.data(), bytes_.size());
    EXPECT_FALSE(body.empty()) << "compress failed";
    // The Adler-32 checksum is taken over the compressed body, not the raw record, while the size
    // field carries the raw length.
    return testing::Container(1, static_cast<std::uint32_t>(bytes_.size()), testing::Adler(body), body);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A coordinator, expanders on three layers (with a gap in the numbers) and
// devices of every type, local and global, and seven kinds of system devices.
std::vector<std::uint8_t> PlantFile() {
  RawSystem s;
  // The band sits in the two low bits and the channel starts at bit 2, with bit 16 set as well.
  // Info reads back band 2 and channel 9.
  s.U32(4, 2u | (9u << 2) | (1u << 16));  // band 2, channel 9
  s.U16(76, 0xBEEF);

  // The expander numbers do not follow the tree: number 3 sits at 1.1.3.0.0, below number 5 at
  // 1.1.0.0.0. The summary still lists expanders by number.
  s.AddExpander(0, 0x000, 0, 0x2);                            // КР, ЛОДМ, programmed
  s.AddExpander(1, 0x100, 1, 0x4);                            // 1.0.0.0.0, ГАРТ, not programmed
  s.AddExpander(2, 0x200, 0, 0x3);                            // 2.0.0.0.0, programmed, code change pending
  s.AddExpander(5, 0x140, 0, 0x4);                            // 1.1.0.0.0
  s.AddExpander(3, 0x170, 1, 0x0);                            // 1.1.3.0.0
  // Expander 4 has address and model bits but no present bit. Both info outputs must leave it out:
  // "expanders: 5", and no number 4 in the JSON.
  s.U32(RawSystem::Expander(4) + 2504, 0x0300 | (1u << 19));  // absent expander with leftovers

  s.AddDevice(0, 1, 1, 0);                                        // Ломин-Р
  s.AddDevice(0, 2, 2, 1);                                        // Кестра-ДТР
  s.AddDevice(0, 3, 3, 0, 0);                                     // МОЛТ, security
  s.AddDevice(0, 4, 4);                                           // ФИЗМ
  s.AddDevice(0, 5, 14);                                          // ЖАРМ-Р
  s.AddDevice(1, 1, 1, 1);                                        // Ломин-5Р
  s.AddDevice(1, 2, 1, 2);                                        // Тимар-Р
  s.AddDevice(1, 3, 5);                                           // КАЛД-Р
  s.AddDevice(1, 4, 6);                                           // ЛУРК-Р
  s.AddDevice(1, 5, 9);                                           // ВАЛК-Р
  s.AddDevice(2, 1, 7, 0);                                        // Вильда-Р
  s.AddDevice(2, 2, 7, 1);                                        // Вильда-2Р
  s.AddDevice(2, 3, 3, 0, 1);                                     // МОЛТ, fire input
  s.AddDevice(2, 4, 11, 0);                                       // ЛУРК-Р2
  s.AddDevice(2, 5, 11, 1);                                       // Гулен-Р
  s.AddDevice(2, 6, 13, 0);                                       // Дорин-Р
  s.AddDevice(5, 1, 2, 0);                                        // Кестра-Р
  s.AddDevice(5, 2, 2, 2);                                        // Кестра-ДР
  s.AddDevice(5, 3, 2, 3);                                        // Кестра-ТР
  s.AddDevice(5, 10, 13, 1);                                      // Дорин-Р with radio relay
  s.AddDevice(3, 47, 14);                                         // ЖАРМ-Р in the last local slot
  s.U32(RawSystem::Expander(3) + 16 + 16 * 20, 20u | (2u << 9));  // type bits without the present bit
  // typeFlags 1 sets the global bit at byte +4. The two globals sit in slots 48 and 49 of every
  // present expander, which gives the 5 * 2 term in the device count.
  for (int n : {0, 1, 2, 3, 5}) {  // two global devices, copied into every expander
    s.AddDevice(n, 48, 4, 0, 1);
    s.AddDevice(n, 49, 6, 0, 1);
  }

  // Partition 5 and the comment "Окно" (CP1251) for 1.0.0.0.0:2; the comment "КР" for the coordinator.
  s.U32(RawSystem::Expander(1) + 16 + 16 * 2, 2u | (1u << 6) | (1u << 9) | (4u << 14) | 0x3C0000u);
  const std::uint8_t window[] = {0xCE, 0xEA, 0xED, 0xEE};
  // Comments are 32 bytes each from 41190. This one starts 32 * (64 + 2) = 2112 bytes in, at
  // 43302; the coordinator's starts at 41190 itself.
  for (std::size_t i = 0; i < sizeof window; ++i) s.U8(41190 + 32 * (64 + 2) + i, window[i]);
  s.U8(41190, 0xCA);
  s.U8(41191, 0xD0);

  s.AddSystemDevice(0, 8, 0, 0, 0);   // НОРК
  s.AddSystemDevice(1, 12, 0, 1, 1);  // auto-dialer
  s.AddSystemDevice(2, 12, 2, 8, 3);  // GSM modem
  // A 0xFF class byte leaves slot 3 free. Info numbers the slots from one, so the listing skips 4
  // and shows "5: КВЕР-10".
  s.U8(75360 + 6, 0xFF);              // free slot
  s.AddSystemDevice(4, 12, 4, 4, 1);  // Ethernet
  s.AddSystemDevice(5, 12, 1, 5, 1);  // RF transmitter
  s.AddSystemDevice(6, 8, 1, 0, 0);   // RS-232-to-radio converter
  s.AddSystemDevice(7, 12, 3, 0, 0);  // remote unit
  return s.File();
}

TEST(FileVerbs, NewWritesAnEmptySystemThatInfoReads) {
  TempDir dir;
  const std::string path = dir.File("new.sts");
  const Result made = RunCli({"new", path, "--seed", "42"});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.err, "");
  const auto bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 12u);
  // The bytes are 's', 't', 's' and version 1, then the raw size 0x00077A94 low byte first. That
  // size is 490132, the same as kRecordSize.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<std::uint8_t>{'s', 't', 's', 1, 0x94, 0x7A, 0x07, 0x00}));

  // The same seed gives the same system.
  const std::string again = dir.File("again.sts");
  ASSERT_EQ(RunCli({"new", again, "--seed", "42"}).code, 0);
  // The same seed must give the same file, byte for byte.
  EXPECT_EQ(ReadAll(again), bytes);

  const Result info = RunCli({"info", path});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(info.err, "");
  EXPECT_NE(info.out.find("expanders: 0\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("system devices: 0\n"), std::string::npos);
  EXPECT_NE(info.out.find("frequency band: 2\n"), std::string::npos);
}

TEST(FileVerbs, InfoSummarisesASystemWrittenByAnotherProgram) {
  TempDir dir;
  const std::string path = dir.File("plant.sts");
  WriteAll(path, PlantFile());
  const Result info = RunCli({"info", path});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(info.err, "");
  // Every present device with its address, name, description, partition and comment.
  EXPECT_NE(info.out.find("  comment: КР\n  device 0.0.0.0.0:1: Ломин-Р (ИК извещатель), partition 1\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("  device 1.0.0.0.0:2: Ломин-Р (ИК извещатель), partition 5, comment: Окно\n"),
            std::string::npos);
  EXPECT_NE(
      info.out.find("  device 1.1.3.0.0:49: ЛУРК-Р-ГЛОБ (Исполнительный блок и.1 глобальный), partition 1\n"
                    "expander 5: ЛОДМ 5\n"),
      std::string::npos);
  // Slot 20 of expander 3 has type bits but no present bit, so it must not be listed.
  EXPECT_EQ(info.out.find("1.1.3.0.0:20"), std::string::npos);  // type bits without the present bit
  std::string summary;
  std::istringstream lines(info.out);
  // Device and comment lines are checked above and dropped here. Every other line must match the
  // summary text exactly, in order.
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  device ", 0) != 0 && line.rfind("  comment: ", 0) != 0) summary += line + "\n";
  }
  int devices = 0;
  // Stepping one past each hit counts every "  device " line. The local devices of expanders 0, 1,
  // 2, 3 and 5 are 5 + 5 + 6 + 1 + 4, plus ten global copies, for 31 in total.
  for (std::size_t at = info.out.find("  device "); at != std::string::npos;
       at = info.out.find("  device ", at + 1))
    ++devices;
  EXPECT_EQ(devices, 5 + 5 + 6 + 1 + 4 + 5 * 2);
  EXPECT_EQ(summary,
            "system code: BEEF\n"
            "radio channel: 9\n"
            "frequency band: 2\n"
            "expanders: 5\n"
            "expander 0: КР (ЛОДМ 0)\n"
            "  model: ЛОДМ\n"
            "  address: 0.0.0.0.0\n"
            "  marks: programmed yes, not programmed no, code change pending no\n"
            "  devices: detectors 3, control and actuator 2, global 2\n"
            "expander 1: ГАРТ 1\n"
            "  model: ГАРТ\n"
            "  address: 1.0.0.0.0\n"
            "  marks: programmed no, not programmed yes, code change pending no\n"
            "  devices: detectors 3, control and actuator 2, global 2\n"
            "expander 2: ЛОДМ 2\n"
            "  model: ЛОДМ\n"
            "  address: 2.0.0.0.0\n"
            "  marks: programmed yes, not programmed no, code change pending yes\n"
            "  devices: detectors 3, control and actuator 3, global 2\n"
            "expander 3: ГАРТ 3\n"
            "  model: ГАРТ\n"
            "  address: 1.1.3.0.0\n"
            "  marks: programmed no, not programmed no, code change pending no\n"
            "  devices: detectors 0, control and actuator 1, global 2\n"
            "expander 5: ЛОДМ 5\n"
            "  model: ЛОДМ\n"
            "  address: 1.1.0.0.0\n"
            "  marks: programmed no, not programmed yes, code change pending no\n"
            "  devices: detectors 3, control and actuator 1, global 2\n"
            "system devices: 7\n"
            "  1: Пульт НОРК (class 8, subtype 0, first block 0, blocks 0)\n"
            "  2: ПЛЕС-АВ и.1 (автодозвон) (class 12, subtype 0, first block 1, blocks 1)\n"
            "  3: ПЛЕС-GSM-С1 (GSM модем) (class 12, subtype 2, first block 8, blocks 3)\n"
            "  5: КВЕР-10 (Ethernet) (class 12, subtype 4, first block 4, blocks 1)\n"
            "  6: Селвак (RF передатчик 146-176 МГц) (class 12, subtype 1, first block 5, blocks 1)\n"
            "  7: Блок преобразования интерфейсов ДИЛМ RS-RF (class 8, subtype 1, first block 0, blocks 0)\n"
            "  8: ДОНТ СПИ Фенвик-20 (class 12, subtype 3, first block 0, blocks 0)\n");
}

TEST(FileVerbs, InfoJsonCarriesTheSameSummary) {
  TempDir dir;
  const std::string path = dir.File("plant.sts");
  WriteAll(path, PlantFile());
  const Result info = RunCli({"info", path, "--json"});
  ASSERT_EQ(info.code, 0) << info.err;
  const std::string& j = info.out;
  // The JSON is checked by substrings only: it must open with "{\n", close with "}\n", and carry
  // each object's keys in the shown order.
  EXPECT_EQ(j.substr(0, 2), "{\n");
  EXPECT_NE(j.find("\"systemCode\": \"BEEF\""), std::string::npos) << j;
  EXPECT_NE(j.find("\"radioChannel\": 9,"), std::string::npos);
  EXPECT_NE(j.find("\"frequencyBand\": 2,"), std::string::npos);
  EXPECT_NE(
      j.find(
          "{\"number\": 3, \"name\": \"ГАРТ 3\", \"model\": \"ГАРТ\", \"address\": \"1.1.3.0.0\", "
          "\"programmed\": false, \"notProgrammed\": false, \"codeChangePending\": false, "
          "\"detectors\": 0, \"controlDevices\": 1, \"globalDevices\": 2, \"comment\": \"\", \"devices\": ["
          "{\"address\": 47, \"where\": \"1.1.3.0.0:47\", \"type\": 14, \"variant\": 0, \"global\": false, "
          "\"name\": \"ЖАРМ-Р\", \"description\": \"Блок управления и контроля радиоканальный\", "
          "\"partition\": 1, \"comment\": \"\"}, "),
      std::string::npos)
      << j;
  EXPECT_NE(j.find("{\"number\": 3, \"name\": \"ПЛЕС-GSM-С1 (GSM модем)\", \"class\": 12, \"subtype\": 2, "
                   "\"firstBlock\": 8, \"blocks\": 3}"),
            std::string::npos);
  EXPECT_EQ(j.find("\"number\": 4, \"name\": \"ЛОДМ 4\""), std::string::npos);  // absent
  EXPECT_EQ(j.substr(j.size() - 2), "}\n");
}

TEST(FileVerbs, FailuresGoToStandardErrorWithNonZeroExit) {
  TempDir dir;
  const std::string missing = dir.File("missing.sts");
  Result r = RunCli({"info", missing});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.out, "");
  // A missing file gives the open error with the path and the system error number, and nothing
  // goes to standard output.
  EXPECT_EQ(r.err, "Ошибка открытия: Невозможно открыть файл: ''" + missing + "''\nОшибка номер: 2\n");

  auto broken = PlantFile();
  // A single bit flipped at byte 20 is enough for info to refuse the file as damaged or of an
  // unknown format.
  broken[20] ^= 0x01;  // the checksum no longer matches
  const std::string bad = dir.File("bad.sts");
  WriteAll(bad, broken);
  r = RunCli({"info", bad});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.err, "Norvane: Невозможно открыть файл !\nФайл повреждён или имеет неизвестный формат.\n");

  // The parent folder does not exist, so writing fails and the message begins with the system
  // error prefix.
  r = RunCli({"new", dir.File("no-folder/new.sts")});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.err.rfind("Системная ошибка: ", 0), 0u) << r.err;

  EXPECT_NE(RunCli({"new"}).code, 0);
  EXPECT_NE(RunCli({"info"}).code, 0);
  // A seed that is not a number is refused with a non-zero exit.
  EXPECT_NE(RunCli({"new", dir.File("x.sts"), "--seed", "many"}).code, 0);
}

TEST(FileVerbs, InfoWarnsAboutAnOldRecordButSummarisesIt) {
  TempDir dir;
  const std::string path = dir.File("old.sts");
  // A bare record with no container and shorter than kRecordSize: info warns about the version yet
  // still reads it. Bytes 0x34 and 0x12 at 76 and 77 give "system code: 1234".
  std::vector<std::uint8_t> bare(490000, 0);
  bare[0] = 0x20;
  bare[76] = 0x34;
  bare[77] = 0x12;
  WriteAll(path, bare);
  const Result r = RunCli({"info", path});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err.rfind("Несовпадение версий файла настроек: Внимание, файл настроек системы:", 0), 0u)
      << r.err;
  EXPECT_NE(r.out.find("system code: 1234\n"), std::string::npos);
}

}  // namespace
}  // namespace norvane::cli
