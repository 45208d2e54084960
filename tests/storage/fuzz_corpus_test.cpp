// Replays every input of the reader's fuzz corpus (seeds and the crashers found
// so far) through the reader: each loads or is refused with one message, and a
// refusal leaves exactly a new, empty system. Each input also runs through the
// fuzz harness itself, whose checks become test failures here.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/build_paths.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "storage/system_file.h"
#include "storage_test_support.h"

// The harness itself, with its checks turned into test expectations.
#define NORVANE_FUZZ_REPLAY(condition) EXPECT_TRUE(condition)
// clang-format off
#include "../../fuzz/system_file_fuzz.cpp"
// clang-format on

namespace norvane {
namespace {

namespace fs = std::filesystem;

fs::path CorpusDir() { return norvane::testing::SourceDir() / "fuzz" / "corpus" / "system_file"; }

TEST(FuzzCorpus, EveryInputLoadsOrIsRefusedCleanly) {
  ASSERT_TRUE(fs::is_directory(CorpusDir())) << CorpusDir();
  const auto fresh = testing::NewRecord();
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(CorpusDir())) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++inputs;
    auto record = std::make_unique<SystemConfig>();
    std::memset(record->bytes(), 0xA5, kSystemConfigSize);
    for (LegacyFill fill : {LegacyFill::kNewSystem, LegacyFill::kZero}) {
      ScriptedMessagePort messages;
      FixedRandom random(testing::FixedDraws());
      const SystemFileRead r =
          ReadSystemFile(entry.path().string(), *record, messages, random, NewSystemOptions{}, fill);
      if (r.loaded()) {
        EXPECT_EQ(messages.shown.size(), r.versionWarning ? 1u : 0u);
      } else if (r.reset) {
        EXPECT_EQ(messages.shown.size(), 1u);
        EXPECT_TRUE(testing::SameBytes(*record, *fresh));
      } else {
        EXPECT_EQ(messages.shown.size(), 1u);
      }
    }
    const auto bytes = testing::ReadAll(entry.path());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace norvane
