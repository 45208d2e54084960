// norvane-cli identity against norvane-sim: where the access code may come
// from (the command line, standard input, the environment) and what the trace
// shows of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "model/scripted_ports.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

// Sets (or clears) an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LinkVerbs, AccessCodeFromTheCommandLineStandardInputOrEnvironment) {
  if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-sim is not built";
  // The coordinator's code is A5C3 (and the factory's last two bytes).
  testing::CliOnSim e2e("norvane-code-sources");
  auto sys = std::make_unique<SystemConfig>();
  test::BuildPopulatedSystem(*sys);
  const AccessCode factory = FactoryAccessCode();
  const std::uint8_t code[4] = {0xA5, 0xC3, factory[2], factory[3]};
  std::memcpy(sys->expander(0).accessCode, code, 4);
  const std::string file = e2e.File("system.sts");
  ScriptedMessagePort quiet;
  ASSERT_EQ(WriteSystemFile(file, *sys, quiet), kWriteSaved);
  ASSERT_TRUE(e2e.StartSim({"--system", file, "--line", "0", "--no-panel"}));

  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "identity"
    const char* input;              // standard input
    const char* env;                // NORVANE_CODE, null: unset
    int exit;
  };
  const Case cases[] = {
      {"on the command line", {"--code", "a5c3"}, "", nullptr, 0},
      {"from standard input", {"--code", "-"}, "A5C3\n", nullptr, 0},
      {"from the environment", {}, "", "A5C3", 0},
      {"the command line before the environment", {"--code", "A5C3"}, "", "0000", 0},
      {"a short code from standard input", {"--code", "-"}, "A5\n", nullptr, 2},
      {"a bad code in the environment", {}, "", "A5C3X", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar env("NORVANE_CODE", c.env);
    std::vector<std::string> argv = {"identity", "--port", e2e.Tty(), "--trace"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::istringstream in(c.input);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::Run(argv, out, err, &in), c.exit) << err.str();
    if (c.exit != 0) continue;
    EXPECT_NE(out.str().find("expander: 0"), std::string::npos) << out.str() << err.str();
    // The trace shows the login frame with its code masked.
    EXPECT_NE(err.str().find(" 07 ** ** ** **"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("a5 c3"), std::string::npos) << err.str();
  }
}

TEST(LinkVerbs, HelpSaysACodeOnTheCommandLineIsVisibleToOthers) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(cli::Run({"--help"}, out, err), 0);
  const std::string help = err.str();
  EXPECT_NE(help.find("--code HHHH|-"), std::string::npos) << help;
  EXPECT_NE(help.find("other users see it"), std::string::npos) << help;
  EXPECT_NE(help.find("NORVANE_CODE"), std::string::npos) << help;
}

}  // namespace
}  // namespace norvane
