/*
 * Checks how the program's data folder is chosen and overridden. ChooseProgramDirectory gets an
 * executable folder plus optional XDG and HOME values and must return the executable folder, an
 * XDG-based folder, a HOME-based folder or an empty path. SetProgramDirectory then redirects
 * ProgramDirectory, ProgramFilePath and SettingsFilePath.
 */
#include "storage/program_dir.h"

#include <gtest/gtest.h>

#include "storage/settings.h"
#include "storage_test_support.h"

namespace norvane {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST(ProgramDirectory, ExecutableFolderWhenWritableElsePerUserFolder) {
  TempDir dir;
  const fs::path exe = dir.path() / "bin";
  fs::create_directory(exe);
  // A path that does not exist and a regular file both make the executable folder unusable, so the
  // choice falls through to a per-user folder.
  const fs::path missing = dir.path() / "not-there";
  const fs::path notAFolder = dir.path() / "file";
  testing::WriteAll(notAFolder, {1});
  // An installed package: <prefix>/bin beside <prefix>/share/norvane, writable for root.
  const fs::path installedBin = dir.path() / "usr" / "bin";
  // The share/norvane folder beside usr/bin makes it look like an installed package, so the cases
  // expect the XDG or HOME folder there even though the test can write to usr/bin.
  fs::create_directories(installedBin);
  fs::create_directories(dir.path() / "usr" / "share" / "norvane");

  struct Case {
    fs::path exeDir;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    fs::path expected;
  };
  // Only an absolute XDG value is used. An empty or relative one falls back to
  // HOME/.local/share/norvane, and with neither XDG nor HOME the result is an empty path.
  const std::vector<Case> cases = {
      {exe, "/data", "/home/u", exe},
      {installedBin, "/data", "/home/u", "/data/norvane"},
      {installedBin, std::nullopt, "/home/u", "/home/u/.local/share/norvane"},
      {missing, "/data", "/home/u", "/data/norvane"},
      {notAFolder, std::nullopt, "/home/u", "/home/u/.local/share/norvane"},
      {missing, "", "/home/u", "/home/u/.local/share/norvane"},
      {missing, "relative/data", "/home/u", "/home/u/.local/share/norvane"},
      {missing, std::nullopt, std::nullopt, fs::path()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseProgramDirectory(c.exeDir, c.xdg, c.home), c.expected) << c.exeDir;
  }
}

TEST(ProgramDirectory, OverrideRedirectsEveryWriter) {
  TempDir dir;
  SetProgramDirectory(dir.path());
  EXPECT_EQ(ProgramDirectory(), dir.path());
  EXPECT_EQ(ProgramFilePath("protocol.txt"), dir.path() / "protocol.txt");
  EXPECT_EQ(SettingsFilePath(), dir.path() / "norvane.ini");
  // Sets an empty path again so the override does not carry into other tests.
  SetProgramDirectory({});
}

}  // namespace
}  // namespace norvane
