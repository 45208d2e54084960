// Starting the network from a system record or file, saving the units'
// memory, and the command line of norvane-sim.
#include "sim/system_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "model/topology.h"
#include "sim/sim_options.h"
#include "sim_test_support.h"
#include "storage/system_file.h"

namespace norvane::sim::test {
namespace {

namespace fs = std::filesystem;

// Checks four things: loading a system record into a `Network`, a system-file round trip, building
// a network from parsed `norvane-sim` options, and the layout that `SaveMemory` writes.
// `ThreeExpanders` builds the shared record, and the tests compare unit memory against it. This
// helper gives each test a fresh folder under the temporary directory, with a random number in its
// name. The test removes the folder at its end.
fs::path TempDir(const std::string& tag) {
  std::random_device rd;
  fs::path p = fs::temp_directory_path() / ("norvane-sim-" + tag + "-" + std::to_string(rd()));
  fs::create_directories(p);
  return p;
}

// A system with a coordinator (ЛОДМ), expander 1 below it and expander 2 (ГАРТ) below expander 1.
std::unique_ptr<SystemConfig> ThreeExpanders() {
  auto sys = std::make_unique<SystemConfig>();
  // The fixed seed makes the random parts of the record the same on every run.
  SystemRandom random(42);
  ScriptedMessagePort messages;
  ResetSystem(*sys, random, NewSystemOptions{});
  EXPECT_EQ(AddCoordinator(*sys, 0), 0);
  EXPECT_EQ(AddExpander(*sys, 0x000, 0, random, NewSystemOptions{}, messages), 1);
  EXPECT_EQ(AddExpander(*sys, 0x100, 1, random, NewSystemOptions{}, messages), 2);
  sys->systemCode.set(0x4A21);
  sys->setRadioChannel(5);
  sys->modelBytes[0] = 0x53;
  // Expander 1 gets a changed access code, so the test can tell that the unit's code came from the
  // record.
  sys->expander(1).accessCode[0] = 0x12;
  sys->expander(1).accessCode[1] = 0x34;
  return sys;
}

// `lineExpander` 1 makes unit 1 the one on the line, while the coordinator stays unit 0.
TEST(SystemImage, EveryPresentExpanderBecomesAProgrammedUnit) {
  auto sys = ThreeExpanders();
  Network net;
  SystemLoadOptions options;
  options.lineExpander = 1;
  ASSERT_EQ(AddSystemToNetwork(*sys, net, options), 3);
  ASSERT_EQ(net.UnitCount(), 3u);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    ExpanderUnit& u = net.Unit(static_cast<std::size_t>(n));
    EXPECT_EQ(u.Number(), n);
    EXPECT_EQ(u.SystemCode(), 0x4A21);
    EXPECT_EQ(u.TreeAddress(), sys->expander(n).treeAddress());
    EXPECT_EQ(u.ModelByte(), sys->modelBytes[n]);
    EXPECT_EQ(u.RomByte(0x6004), 0x55);  // radio channel 5 in both nibbles
    EXPECT_TRUE(std::equal(u.Code().begin(), u.Code().end(), sys->expander(n).accessCode));
  }
  EXPECT_EQ(net.Unit(1).Code()[0], 0x12);
  EXPECT_EQ(net.LineUnit(), &net.Unit(1));
  EXPECT_EQ(net.Coordinator(), &net.Unit(0));
  // One bit per unit number: units 0, 1 and 2 give 0b111.
  EXPECT_EQ(net.OnLinkMask(), 0x0007);
  // The coordinator's table of tree addresses.
  EXPECT_EQ(net.Unit(0).RomByte(0x6782), 0x40);
  EXPECT_EQ(net.Unit(0).RomByte(0x6784), 0x50);
  EXPECT_EQ(net.Unit(0).RomByte(0x6786), 0x00);
  // Older firmware (0x11, 0x21) keeps only the number in identity byte 6.
  EXPECT_EQ(net.Unit(2).RomByte(0x6006), 2);
  EXPECT_EQ(net.Unit(2).RomByte(0x6007), 0x0F);  // model 1
}

// With `clean` set, every unit starts clean, the line unit falls back to unit 0 and no unit is on
// the link.
TEST(SystemImage, CleanStartAndTheProgrammingHook) {
  auto sys = ThreeExpanders();
  {
    Network net;
    SystemLoadOptions options;
    options.clean = true;
    AddSystemToNetwork(*sys, net, options);
    for (std::size_t i = 0; i < net.UnitCount(); ++i) EXPECT_TRUE(net.Unit(i).IsClean());
    EXPECT_EQ(net.LineUnit(), &net.Unit(0));
    EXPECT_EQ(net.OnLinkMask(), 0x0000);
  }
  {
    Network net;
    SystemLoadOptions options;
    std::vector<int> built;
    // The hook runs once per unit in number order (0, 1, 2) and replaces the default programming.
    // Here it keeps the basic image and adds one device entry.
    options.programmedImage = [&](const SystemConfig& s, int n, ExpanderUnit& u) {
      built.push_back(n);
      WriteBasicProgrammedImage(s, n, u);
      const std::uint8_t entry[8] = {2, 0x80, 0, 0, 1, 2, 3, 4};
      // 0x6000 + 8 × 3 = 0x6018, the 8-byte table entry of device 3.
      u.WriteRom(0x6000 + 8 * 3, entry, 8);
    };
    AddSystemToNetwork(*sys, net, options);
    EXPECT_EQ(built, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(net.Unit(2).DevicePresent(3));
    // The device's RAM level byte is set only after the hook wrote the table, so the device areas
    // come from the table.
    EXPECT_NE(net.Unit(2).RamByte(kRamDeviceLevels + 3), 0);  // device areas follow the table
  }
}

TEST(SystemImage, SystemFileRoundTripAndBadFile) {
  const fs::path dir = TempDir("file");
  auto sys = ThreeExpanders();
  ScriptedMessagePort messages;
  const std::string path = (dir / "three.sts").string();
  ASSERT_EQ(WriteSystemFile(path, *sys, messages), kWriteSaved);
  auto back = std::make_unique<SystemConfig>();
  std::string error;
  ASSERT_TRUE(ReadSystemFileForSim(path, *back, &error)) << error;
  EXPECT_EQ(back->systemCode.get(), 0x4A21);

  // A file that starts like a system file but has a bad body must be rejected with a message.
  std::ofstream(dir / "bad.sts", std::ios::binary) << "sts\x01garbage";
  EXPECT_FALSE(ReadSystemFileForSim((dir / "bad.sts").string(), *back, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(ReadSystemFileForSim((dir / "missing.sts").string(), *back, &error));

  // `line` 2 selects unit 2 as the line unit. No panel option is given here, and the test expects
  // a panel to be present.
  SimOptions o;
  o.systemFile = path;
  o.line = 2;
  Network net;
  ASSERT_TRUE(BuildSimNetwork(o, net, &error)) << error;
  EXPECT_EQ(net.UnitCount(), 3u);
  EXPECT_EQ(net.LineUnit()->Number(), 2);
  EXPECT_NE(net.Panel(), nullptr);
  fs::remove_all(dir);
}

// Two units share number 0. The second one's files get a `_1` suffix, so neither overwrites the
// other.
TEST(SystemImage, SaveMemoryWritesImagesAndDumpText) {
  const fs::path dir = TempDir("save");
  Network net;
  ExpanderSetup a;
  a.clean = false;
  a.systemCode = 0x1234;
  net.AddExpander(a);
  net.AddExpander(ExpanderSetup{});  // clean, also number 0
  net.AddPanel();
  std::string error;
  ASSERT_TRUE(net.SaveMemory(dir / "out", &error)) << error;
  EXPECT_EQ(fs::file_size(dir / "out" / "expander_00_rom.bin"), kRomSize);
  EXPECT_EQ(fs::file_size(dir / "out" / "expander_00_ram.bin"), kRamSize);
  EXPECT_TRUE(fs::exists(dir / "out" / "expander_00_1_rom.bin"));
  EXPECT_EQ(fs::file_size(dir / "out" / "panel_image.bin"), kPanelImageSize);

  std::ifstream text(dir / "out" / "expander_00.txt");
  std::string line;
  std::getline(text, line);
  EXPECT_EQ(line, "ROM:");
  std::getline(text, line);
  // The first row starts at 0x6000 with 16 bytes; 12 34 is the system code 0x1234, high byte
  // first.
  EXPECT_EQ(line, "6000: 12 34 00 00 11 00 00 0b ff 00 00 00 00 00 00 00 ");
  int lines = 1;
  while (std::getline(text, line) && !line.empty()) ++lines;
  // 512 rows of 16 bytes cover 8192 ROM bytes.
  EXPECT_EQ(lines, 512);
  // The loop above already consumed the first empty line, so this reads the second.
  std::getline(text, line);  // "\n\n RAM:\n": two empty lines
  EXPECT_EQ(line, "");
  std::getline(text, line);
  EXPECT_EQ(line, " RAM:");
  int ramLines = 0;
  while (std::getline(text, line)) ++ramLines;
  // 252 rows of 16 bytes cover 4032 RAM bytes.
  EXPECT_EQ(ramLines, 252);

  // A file where the folder should be.
  std::ofstream(dir / "blocked") << "x";
  // `SaveMemory` must fail when a regular file already sits at the target folder path.
  EXPECT_FALSE(net.SaveMemory(dir / "blocked", &error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(dir);
}

// One command line, and whether `ParseSimOptions` must accept it.
struct OptionCase {
  std::vector<std::string> args;
  bool ok;
};

TEST(SimOptionsParse, GoodAndBadCommandLines) {
  const OptionCase cases[] = {
      {{}, true},
      {{"--system", "x.sts", "--clean", "--line", "3"}, true},
      {{"--expander", "0:0.0.0.0.0:0x53:0x1234", "--expander", "1:1.0.0.0.0:0x21:0x1234"}, true},
      {{"--expander", "2:0x140"}, true},
      {{"--fault", "busy:count=3", "--fault", "corrupt:p=0.1", "--seed", "9"}, true},
      {{"--search-device", "2:1:500", "--off-air", "4", "--paced", "--link", "/tmp/x"}, true},
      {{"--clean"}, false},  // needs --system
      {{"--system", "x.sts", "--expander", "0:0.0.0.0.0"}, false},
      {{"--expander", "16:0.0.0.0.0"}, false},
      {{"--expander", "1:1.4.0.0.0"}, false},
      {{"--expander", "1"}, false},
      {{"--line"}, false},
      {{"--line", "x"}, false},
      {{"--fault", "meteor"}, false},
      {{"--search-device", "40"}, false},
      {{"--processing-us", "-5"}, false},
      {{"--bogus"}, false},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    SimOptions o;
    std::string error;
    // Every rejected line must also leave a message in `error`.
    EXPECT_EQ(ParseSimOptions(c.args, o, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
  SimOptions o;
  std::string error;
  ASSERT_TRUE(
      ParseSimOptions({"--expander", "1:1.2.0.0.0:0x21:0x1234", "--search-device", "9:2:250"}, o, &error));
  // Tree addresses pack five 2-bit fields from the top of 10 bits: 1.2.0.0.0 is 01 10 00 00 00 =
  // 0x180. This is also why a field of 4 is rejected.
  EXPECT_EQ(o.expanders[0].treeAddress, 0x180);
  // Giving a model and a code marks the expander as programmed rather than clean.
  EXPECT_FALSE(o.expanders[0].clean);
  EXPECT_EQ(o.searchDevices[0].type, 9);
  EXPECT_EQ(o.searchDevices[0].variant, 2);
  // The delay is given in milliseconds and stored in microseconds: 250 becomes 250'000.
  EXPECT_EQ(o.searchDevices[0].autoTransmitAfterUs, 250'000);
  // 0x1E4 is 01 11 10 01 00, giving 1.3.2.1.0.
  EXPECT_EQ(FormatTreeAddress(0x1E4), "1.3.2.1.0");
}

TEST(SimOptionsBuild, ExpandersFromTheCommandLineFormANetwork) {
  SimOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimOptions(
      {"--expander", "0:0.0.0.0.0:0x53:0x1234", "--expander", "1:1.0.0.0.0:0x53:0x1234", "--expander",
       "2:2.0.0.0.0:0x53:0x1234", "--off-air", "2", "--line", "1", "--no-panel", "--fault", "busy:count=1"},
      o, &error))
      << error;
  Network net;
  ASSERT_TRUE(BuildSimNetwork(o, net, &error)) << error;
  // `--off-air 2` leaves only units 0 and 1 on the link: 0x0003.
  EXPECT_EQ(net.OnLinkMask(), 0x0003);
  EXPECT_EQ(net.LineUnit()->Number(), 1);
  EXPECT_EQ(net.Panel(), nullptr);
  EXPECT_EQ(net.Coordinator()->RomByte(0x6782), 0x40);
  EXPECT_EQ(net.Faults().Rules().size(), 1u);
  const std::string text = DescribeNetwork(net);
  EXPECT_NE(text.find("expander 2 at 2.0.0.0.0"), std::string::npos);
  EXPECT_NE(text.find("off air"), std::string::npos);
}

}  // namespace
}  // namespace norvane::sim::test
