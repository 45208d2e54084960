// "norvane-cli edit": the configuration page's commands on system files.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "common/child_process.h"
#include "common/test_files.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_config.h"
#include "storage/system_file.h"

namespace norvane::cli {
namespace {

using testing::ReadAll;
using testing::TempDir;

// The exit code of one in-process CLI call with its standard output and error text.
struct Result {
  int code;
  std::string out;
  std::string err;
};

Result RunCli(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  // Runs the CLI's entry point in this process, so no built binary is needed apart from the script
  // test.
  const int code = Run(args, out, err);
  return {code, out.str(), err.str()};
}

class EditVerbs : public ::testing::Test {
 protected:
  EditVerbs() : path_(dir_.File("s.sts")) {
    // Every test starts from a new file created with seed 3 and holding a ТУЛВ-РС coordinator.
    EXPECT_EQ(RunCli({"new", path_, "--seed", "3"}).code, 0);
    Ok({"add-coordinator", "--model", "ТУЛВ-РС"});
  }

  Result Edit(std::vector<std::string> words) {
    // Every call edits the fixture's file, so the words are just the verb and its options.
    words.insert(words.begin(), {"edit", path_});
    return RunCli(words);
  }
  // A done action: what it did on standard output, then "saved FILE" (dropped here).
  Result Ok(const std::vector<std::string>& words) {
    Result r = Edit(words);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string saved = "saved " + path_ + "\n";
    EXPECT_GE(r.out.size(), saved.size());
    // Strips the trailing save line only when it is really there; otherwise the failure is
    // recorded and the full output comes back.
    if (r.out.size() >= saved.size() && r.out.compare(r.out.size() - saved.size(), saved.size(), saved) == 0)
      r.out.resize(r.out.size() - saved.size());
    else
      ADD_FAILURE() << "no \"" << saved << "\" at the end of " << r.out;
    return r;
  }
  // A refused action exits non-zero and leaves the file as it was.
  Result Refused(const std::vector<std::string>& words, int code = 1) {
    // Compares the file's bytes before and after, so a refusal must not even rewrite the file
    // unchanged.
    const auto before = ReadAll(path_);
    Result r = Edit(words);
    EXPECT_EQ(r.code, code) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadAll(path_), before);
    return r;
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(EditVerbs, AddsAndPrintsWhatItDid) {
  // A new expander's output begins with its number on a line of its own, then the description.
  EXPECT_EQ(Ok({"add-expander", "--parent", "0.0.0.0.0", "--model", "ГАРТ"}).out,
            "1\nadded ГАРТ 1 at 1.0.0.0.0\n");
  // The model "0" turns out as ЛОДМ here, as it does for the refusal of a second coordinator
  // below.
  EXPECT_EQ(Ok({"add-expander", "--parent", "1.0.0.0.0", "--model", "0"}).out,
            "2\nadded ЛОДМ 2 at 1.1.0.0.0\n");
  EXPECT_EQ(Ok({"add-device", "--expander", "1", "--type", "2:3", "--count", "3"}).out,
            "added 3 x Кестра-ТР to ГАРТ 1: slots 1, 2, 3\n");
  // Global devices on the coordinator take slots from 48 up and appear on every expander, which is
  // why info below shows 1.1.0.0.0:49.
  EXPECT_EQ(Ok({"add-device", "--expander", "0", "--type", "11:1", "--global", "--count", "2"}).out,
            "added 2 x Гулен-Р - ГЛОБ to КР (ТУЛВ-РС 0): global slots 48, 49 (copied into every expander)\n");
  EXPECT_EQ(Ok({"add-sysdev", "--class", "12:4"}).out,
            "added system device 1 (slot 0): КВЕР-10 (Ethernet)\n");
  EXPECT_EQ(Ok({"comment", "1:2", "Лестница"}).out, "comment of 1.0.0.0.0:2: Лестница\n");
  const std::string info = RunCli({"info", path_}).out;
  EXPECT_NE(
      info.find(
          "  device 1.0.0.0.0:2: Кестра-ТР (Пожарный тепловой извещатель), partition 1, comment: Лестница\n"
          "  device 1.0.0.0.0:3: "),
      std::string::npos)
      << info;
  EXPECT_NE(
      info.find("  device 1.1.0.0.0:49: Гулен-Р - ГЛОБ (Звуковой оповещатель глобальный), partition 1\n"),
      std::string::npos);

  EXPECT_EQ(Ok({"delete-device", "0:48"}).out,
            "removed Гулен-Р - ГЛОБ at 0.0.0.0.0:48 and its copies on every expander\n");
  // No ":48:" anywhere in the listing shows that the copies on the other expanders went too.
  EXPECT_EQ(RunCli({"info", path_}).out.find(":48:"), std::string::npos);
  EXPECT_EQ(Ok({"delete-sysdev", "0"}).out, "removed system device 1 (slot 0): КВЕР-10 (Ethernet)\n");
  EXPECT_EQ(Ok({"delete-expander", "2"}).out, "removed ЛОДМ 2 at 1.1.0.0.0\n");
}

TEST_F(EditVerbs, RefusalsPrintTheSystemsMessage) {
  Ok({"add-expander", "--parent", "0.0.0.0.0", "--model", "ЛОДМ"});
  Ok({"add-expander", "--parent", "1.0.0.0.0", "--model", "ЛОДМ"});
  // Sixteen devices of type 4 fill the expander, so the next one below hits the capacity limit.
  Ok({"add-device", "--expander", "1", "--type", "4", "--count", "16"});

  EXPECT_EQ(Refused({"add-device", "--expander", "1", "--type", "9"}).err,
            "Предельная ёмкость расширителя: "
            "Максимальное суммарное количество исполнительных и устройств управления в кластере - 16 !\n");
  EXPECT_EQ(
      Refused({"delete-expander", "1"}).err,
      "Ошибка удаления: Расширитель имеет дочерние расширители, которые следует удалить раньше него.\n");
  EXPECT_EQ(Refused({"add-coordinator", "--model", "0"}).err,
            "norvane-cli: edit: the system has a coordinator already\n");
  // What the add dialog would not offer there: the security detectors of a
  // ГАРТ coordinator, a global form off the coordinator, a variant not listed.
  EXPECT_NE(
      Refused({"add-device", "--expander", "0", "--type", "1"}).err.find("is not offered on expander 0"),
      std::string::npos);
  Refused({"add-device", "--expander", "1", "--type", "4", "--global"});
  Refused({"add-device", "--expander", "1", "--type", "2"});
  Refused({"add-expander", "--parent", "0.0.0.0.0", "--model", "ГАРТ-240"});
  Refused({"add-expander", "--parent", "3.0.0.0.0", "--model", "0"});
  Refused({"add-sysdev", "--class", "8:1"});
  Refused({"delete-device", "1:20"});
  Refused({"delete-sysdev", "3"});
  // 32 characters are refused; the message gives the limit as 31.
  EXPECT_EQ(Refused({"comment", "0:0", std::string(32, 'x')}).err,
            "Norvane: Введите не более 31 символов.\n");

  // Bad arguments: exit code 2.
  Refused({"add-device", "--expander", "1", "--type", "x"}, 2);
  Refused({"add-device", "--expander", "1", "--type", "3", "--count", "64"}, 2);
  Refused({"add-expander", "--parent", "1.4.0.0.0", "--model", "0"}, 2);
  Refused({"delete-device", "1"}, 2);
  Refused({"frobnicate"}, 2);
  // A file that does not exist fails with 1, not with an argument error.
  EXPECT_EQ(RunCli({"edit", dir_.File("missing.sts"), "add-coordinator", "--model", "0"}).code, 1);
}

TEST_F(EditVerbs, RemovingWhatWasWrittenIntoTheHardwareChangesTheRecordOnly) {
  Ok({"add-expander", "--parent", "0.0.0.0.0", "--model", "ЛОДМ"});
  Ok({"add-device", "--expander", "1", "--type", "3"});
  {  // As after programming: the expander and its device are in the hardware.
    auto sys = std::make_unique<SystemConfig>();
    ScriptedMessagePort port;
    SystemRandom random(1);
    // Loads the file through the storage layer to set the flags that programming the hardware
    // would set.
    ASSERT_TRUE(ReadSystemFile(path_, *sys, port, random, {}).loaded());
    sys->expander(1).setProgrammed(true);
    sys->slot(1, 1).setStored(true);
    ASSERT_EQ(WriteSystemFile(path_, *sys, port), kWriteSaved);
  }
  // The delete still succeeds and saves; the hardware state shows only as a warning on standard
  // error.
  Result r = Ok({"delete-device", "1:1"});
  EXPECT_EQ(r.out, "removed МОЛТ at 1.0.0.0.0:1\n");
  EXPECT_EQ(
      r.err,
      "norvane-cli: edit: device 1 was written into the expander; it stays there (the delete-device verb "
      "erases it)\n");
  r = Ok({"delete-expander", "1"});
  EXPECT_EQ(
      r.err,
      "norvane-cli: edit: ЛОДМ 1 was programmed; its memory is not cleared (the clear verb does that)\n");
}

TEST(EditScript, BuildsASystemThatInfoLists) {
  const auto cli = testing::BuiltProgram("norvane-cli");
  // This test needs the real binary and the shell script, and is skipped when the CLI has not been
  // built.
  if (!testing::fs::exists(cli)) GTEST_SKIP() << "norvane-cli is not built";
  TempDir dir;
  const auto output = dir.path() / "output.txt";
  const pid_t pid = testing::Spawn({"/bin/sh", (testing::SourceDir() / "tests/cli/build_system.sh").string(),
                                    cli.string(), dir.File("site.sts")},
                                   output);
  // On a non-zero exit the script's captured output is shown to help find the failing step.
  ASSERT_EQ(testing::WaitForExit(pid), 0) << testing::ReadText(output);
  const std::string text = testing::ReadText(output);
  // Each entry must appear somewhere in the output; the entry joining three lines also requires
  // those lines to be adjacent and in that order.
  const char* expected[] = {
      "expanders: 4\n",
      "expander 1: ЛОДМ 1\n  model: ЛОДМ\n  address: 1.0.0.0.0\n",
      "expander 2: ГАРТ 2\n  model: ГАРТ\n  address: 2.0.0.0.0\n",
      "expander 3: ЛОДМ 3\n  model: ЛОДМ\n  address: 1.1.0.0.0\n",
      "  device 0.0.0.0.0:1: Ломин-Р (ИК извещатель), partition 1, comment: Коридор\n",
      "  device 0.0.0.0.0:2: Ломин-Р (ИК извещатель), partition 1\n",
      "  device 0.0.0.0.0:3: Кестра-ДТР (Пожарный комбинированный извещатель), partition 1\n",
      "  device 0.0.0.0.0:4: ВАЛК-Р (Пульт управления локальный), partition 1\n",
      "  device 0.0.0.0.0:48: ФИЗМ - ГЛОБ (Радиобрелок глобальный), partition 1\n",
      "  device 1.0.0.0.0:1: МОЛТ (Магнитоконтактный извещатель), partition 1\n",
      "  device 1.0.0.0.0:2: Вильда-Р (Акустический разбития стекла), partition 1\n",
      "  device 1.0.0.0.0:3: ЛУРК-Р (Исполнительный блок и.1), partition 1\n",
      "  device 2.0.0.0.0:1: КАЛД-Р (Пожарный ручной), partition 1\n",
      "  device 2.0.0.0.0:2: Гулен-Р (Звуковой оповещатель), partition 1\n",
      "  devices: detectors 0, control and actuator 2, global 1\n  comment: Склад\n"
      "  device 1.1.0.0.0:1: ЖАРМ-Р (Блок управления и контроля радиоканальный), partition 1\n"
      "  device 1.1.0.0.0:2: Дорин-Р (Речевой оповещатель), partition 1\n"
      "  device 1.1.0.0.0:48: ФИЗМ - ГЛОБ (Радиобрелок глобальный), partition 1\n",
      "system devices: 1\n  1: ПЛЕС-GSM-С1 (GSM модем) (class 12, subtype 2, first block 8, blocks 3)\n",
  };
  for (const char* e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\nin:\n" << text;
}

}  // namespace
}  // namespace norvane::cli
