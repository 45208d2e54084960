// The memory dump and the port names, with real files in a temporary folder.
#include "link/dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>

#include "common/test_files.h"
#include "link/memory_map.h"
#include "link/port_names.h"
#include "link_test_support.h"

namespace norvane::test {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Reads in binary mode, so the dump's "\n" line ends come back exactly as written, with no
// conversion.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// std::getline drops each '\n', so text ending in "\n" gives no extra empty line at the end, while
// the two blank lines between the sections do appear as empty entries.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < unit.rom.size(); ++i)
      unit.rom[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    // RAM gets a different pattern from ROM, so a RAM line filled from ROM bytes would fail the
    // check.
    for (std::size_t i = 0; i < unit.ram.size(); ++i) unit.ram[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    unit.Attach(rig.line, rig.clock);
  }
  LinkRig rig;
  FakeExpander unit;
  TempDir dir;
  // Initialised after dir, because members are built in the order they are declared and dir comes
  // first.
  fs::path file = dir.path() / kDumpFileName;
};

TEST_F(DumpTest, WritesRomThenRamSixteenBytesALine) {
  ASSERT_EQ(DumpMemory(rig.link, rig.host, file), kDumpOk);
  EXPECT_FALSE(rig.link.PortOpen());
  EXPECT_TRUE(rig.messages.shown.empty());
  // The texts follow the bar: what is being read, and the bar's own percentage.
  ASSERT_GE(rig.host.text2.size(), rig.host.positions.size());
  // The last N entries of text2 pair one to one with the N bar positions, so each must read as
  // that position followed by "%".
  const std::vector<std::string> percents(rig.host.text2.end() - rig.host.positions.size(),
                                          rig.host.text2.end());
  for (std::size_t i = 0; i < percents.size(); ++i)
    EXPECT_EQ(percents[i], std::to_string(rig.host.positions[i]) + "%");
  EXPECT_EQ(percents.back(), "100%");
  ASSERT_GE(rig.host.text1.size(), 2u);
  EXPECT_EQ(rig.host.text1[rig.host.text1.size() - 2], "Чтение памяти ROM расширителя");
  EXPECT_EQ(rig.host.text1.back(), "Чтение памяти RAM расширителя");
  const std::string text = ReadFile(file);
  const std::vector<std::string> lines = Lines(text);
  // "ROM:", 512 lines, two empty lines, " RAM:", 252 lines.
  ASSERT_EQ(lines.size(), 1u + 512 + 2 + 1 + 252);
  EXPECT_EQ(lines[0], "ROM:");
  EXPECT_EQ(lines[513], "");
  EXPECT_EQ(lines[514], "");
  EXPECT_EQ(lines[515], " RAM:");
  // rfind(..., 0) == 0 checks that the text starts with this prefix.
  EXPECT_EQ(text.rfind("ROM:\n6000: ", 0), 0u);
  // Three newlines in a row: the end of the last ROM line, then the two empty lines.
  EXPECT_NE(text.find("\n\n\n RAM:\n0000: "), std::string::npos);

  // Builds the expected line as four lowercase hex digits, ": ", then sixteen "%02x " fields, each
  // with its trailing space. "6000: " plus its NUL fits in head[8].
  auto expectLine = [&](const std::string& line, std::uint16_t address, auto byteAt) {
    char head[8];
    std::snprintf(head, sizeof head, "%04x: ", address);
    std::string expected = head;
    for (int i = 0; i < 16; ++i) {
      char f[4];
      std::snprintf(f, sizeof f, "%02x ", byteAt(address + i));
      expected += f;
    }
    EXPECT_EQ(line, expected);
  };
  // ROM bytes are looked up by their bus address, so unit.rom[0x6000] is the first byte dumped.
  expectLine(lines[1], 0x6000, [&](int a) { return unit.rom[a]; });
  // Last ROM line: 0x6000 + 511 * 16 = 0x7FF0.
  expectLine(lines[512], 0x7FF0, [&](int a) { return unit.rom[a]; });
  expectLine(lines[516], 0x0000, [&](int a) { return unit.ram[a]; });
  // Last RAM line: 251 * 16 = 0x0FB0, so the RAM dump ends at 0x0FBF.
  expectLine(lines.back(), 0x0FB0, [&](int a) { return unit.ram[a]; });
  EXPECT_EQ(text.back(), '\n');

  // Factory code, then 128 ROM and 63 RAM reads of 64 bytes.
  ASSERT_GE(unit.logins.size(), 1u);
  // The expected login frame is 0x07 followed by the factory access code.
  Bytes login{0x07};
  const AccessCode code = FactoryAccessCode();
  login.insert(login.end(), code.begin(), code.end());
  EXPECT_EQ(unit.logins[0], login);
  int romReads = 0;
  int ramReads = 0;
  for (const Bytes& p : unit.requests) {
    // Only 4-byte requests whose last byte is 64 count as block reads. A first byte of 0x01 is
    // counted as ROM and anything else as RAM.
    if (p.size() == 4 && p[3] == 64) (p[0] == 0x01 ? romReads : ramReads)++;
  }
  EXPECT_EQ(romReads, 128);
  EXPECT_EQ(ramReads, 63);
}

TEST_F(DumpTest, FailedReadKeepsTheEarlierDump) {
  { std::ofstream(file) << "earlier dump\n"; }
  int reads = 0;
  // From the 21st ROM request on, the fake answers with this byte instead of its normal reply,
  // which makes the dump show the busy message checked below. nullopt keeps the normal answer.
  unit.override = [&](const Bytes& p) -> std::optional<Bytes> {
    if (p[0] == 0x01 && ++reads > 20) return Bytes{0x61};
    return std::nullopt;
  };
  EXPECT_EQ(DumpMemory(rig.link, rig.host, file), kDumpTransferFailure);
  // A failed dump leaves the earlier file unchanged and no partial file behind.
  EXPECT_EQ(ReadFile(file), "earlier dump\n");
  EXPECT_FALSE(fs::exists(dir.path() / "ROM_RAM.txt.part"));
  EXPECT_FALSE(rig.link.PortOpen());
  ASSERT_EQ(rig.messages.shown.size(), 1u);
  EXPECT_EQ(rig.messages.shown[0].text, "Устройство занято выполнением задачи высшего приоритета!");
}

TEST_F(DumpTest, NoUnitAndWrongCode) {
  unit.silent = true;
  EXPECT_EQ(DumpMemory(rig.link, rig.host, file), kDumpTransferFailure);
  ASSERT_EQ(rig.messages.shown.size(), 1u);
  EXPECT_EQ(rig.messages.shown[0].text, "Нет ответа от расширителя!");
  EXPECT_EQ(rig.messages.shown[0].caption, "Ошибка связи");
  // A silent unit still gets exactly five frames written before the dump gives up.
  EXPECT_EQ(rig.line.written.size(), 5u);
  EXPECT_FALSE(fs::exists(file));

  unit.silent = false;
  // The unit now expects a different code, so the factory-code login is refused. That counts as a
  // port failure, not a transfer failure.
  unit.code = {0x98, 0x76, 0x00, 0x00};
  rig.messages.shown.clear();
  EXPECT_EQ(DumpMemory(rig.link, rig.host, file), kDumpPortFailure);
  EXPECT_EQ(rig.messages.shown.back().text, "Неверный код доступа!");
  EXPECT_FALSE(rig.link.PortOpen());

  // A code given by the caller is used instead.
  rig.messages.shown.clear();
  // With the code passed in, the login succeeds and no message appears.
  EXPECT_EQ(DumpMemory(rig.link, rig.host, file, unit.code), kDumpOk);
  EXPECT_TRUE(rig.messages.shown.empty());
}

TEST_F(DumpTest, UnwritableFileIsReported) {
  // The parent folder does not exist, so the file cannot be created and the dump must report it.
  const fs::path missing = dir.path() / "no such folder" / kDumpFileName;
  EXPECT_EQ(DumpMemory(rig.link, rig.host, missing), kDumpTransferFailure);
  ASSERT_EQ(rig.messages.shown.size(), 1u);
  EXPECT_EQ(rig.messages.shown[0].text.rfind("Не удаётся записать файл ", 0), 0u);
  EXPECT_EQ(rig.messages.shown[0].caption, "Ошибка");
}

TEST_F(DumpTest, NodeThatIsNoFileIsRefusedBeforeTheUnitIsRead) {
  // The dump's temporary file was renamed over whatever the name held: a pipe
  // or device became a plain file.
  const fs::path pipe = dir.path() / "pipe";
  // The FIFO must be refused before any frame goes out, and it must still be a FIFO afterwards.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(DumpMemory(rig.link, rig.host, pipe), kDumpTransferFailure);
  ASSERT_EQ(rig.messages.shown.size(), 1u);
  EXPECT_NE(rig.messages.shown[0].text.find("not a regular file"), std::string::npos);
  EXPECT_TRUE(rig.line.written.empty()) << "the unit was read for nothing";
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(DumpTest, DumpHoldingTheUnitsCodesIsTheOwnersAlone) {
  // A umask of 022 would normally leave files at 0644, yet the dump must come out 0600. The old
  // mask is restored straight after, so later tests keep theirs.
  const mode_t old = ::umask(022);
  const int result = DumpMemory(rig.link, rig.host, file);
  ::umask(old);
  ASSERT_EQ(result, kDumpOk);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DumpTest, PortFailureReturnsOne) {
  // When the port cannot be opened, the dump returns the port failure code and nothing is written
  // to the line.
  rig.line.openStatus = {OpenResult::CannotOpen, ""};
  EXPECT_EQ(DumpMemory(rig.link, rig.host, file), kDumpPortFailure);
  EXPECT_TRUE(rig.line.written.empty());
}

// ---------------------------------------------------------------- port names

TEST(PortNames, IndexUsesItsLowFourBits) {
  // Only the low four bits count, plus one: 16 & 0xF = 0 gives COM1, and 0x7A & 0xF = 10 gives
  // COM11.
  EXPECT_EQ(ComPortName(0), "COM1");
  EXPECT_EQ(ComPortName(10), "COM11");
  EXPECT_EQ(ComPortName(15), "COM16");
  EXPECT_EQ(ComPortName(16), "COM1");
  EXPECT_EQ(ComPortName(0x7A), "COM11");
  // Index 10 gives the name COM11 but the device /dev/ttyS10: the name counts from one, the device
  // from zero.
  const LinkSettings s = LinkSettingsFor(10, true, {});
  EXPECT_EQ(s.portName, "COM11");
  EXPECT_EQ(s.devicePath, "/dev/ttyS10");
  EXPECT_TRUE(s.rtsCts);
}

TEST(PortNames, ComNumbers) {
  // Case and surrounding spaces are ignored. Only numbers 1 to 16 with no leading zero and no
  // trailing text are accepted.
  EXPECT_EQ(ComPortNumber("COM1"), 1);
  EXPECT_EQ(ComPortNumber("com16"), 16);
  EXPECT_EQ(ComPortNumber(" Com3 "), 3);
  for (const char* bad :
       {"COM0", "COM17", "COM01", "COM", "COMX", "CON1", "/dev/ttyS0", "", "COM1x", "COM123"})
    EXPECT_EQ(ComPortNumber(bad), std::nullopt) << bad;
}

TEST(PortNames, MappingFileBesideTheSettings) {
  TempDir dir;
  {
    std::ofstream out(dir.path() / kPortMapFileName);
    // Lines that are ignored: comments, entries without a name or '=', numbers out of range, empty
    // paths and the overlong line. The trailing "\r" and spaces around name and path are trimmed.
    out << "# ports of this PC\n"
        << "COM1=/dev/ttyUSB0\n"
        << "  com3 =  /dev/serial/by-id/usb-adapter  \r\n"
        << "COM4\n"
        << "=/dev/null\n"
        << "COM17=/dev/ttyS99\n"
        << "COM5=\n"
        << std::string(10000, 'x') << "\n"
        << "COM1=/dev/ttyUSB9\n";  // the first entry wins
  }
  EXPECT_EQ(ResolveComPort(1, dir.path()), "/dev/ttyUSB0");
  EXPECT_EQ(ResolveComPort(3, dir.path()), "/dev/serial/by-id/usb-adapter");
  // A number with no valid entry falls back to /dev/ttyS(n-1).
  EXPECT_EQ(ResolveComPort(4, dir.path()), "/dev/ttyS3");
  EXPECT_EQ(ResolveComPort(5, dir.path()), "/dev/ttyS4");
  EXPECT_EQ(ResolveComPort(16, dir.path()), "/dev/ttyS15");
  // A folder without a mapping file gives the same fallback.
  EXPECT_EQ(ResolveComPort(2, dir.path() / "missing"), "/dev/ttyS1");

  // An absolute path is used unchanged, as both the device and the name.
  auto direct = ResolvePort("/dev/pts/7", dir.path());
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->devicePath, "/dev/pts/7");
  EXPECT_EQ(direct->portName, "/dev/pts/7");
  // The third argument turns on RTS/CTS. The COM name is upper-cased and mapped through the file.
  auto com = ResolvePort("com3", dir.path(), true);
  ASSERT_TRUE(com);
  EXPECT_EQ(com->portName, "COM3");
  EXPECT_EQ(com->devicePath, "/dev/serial/by-id/usb-adapter");
  EXPECT_TRUE(com->rtsCts);
  // A bare name that is neither a COM name nor an absolute path is refused, and so is an empty
  // one.
  EXPECT_FALSE(ResolvePort("ttyUSB0", dir.path()));
  EXPECT_FALSE(ResolvePort("", dir.path()));
}

}  // namespace
}  // namespace norvane::test
