#pragma once
// The programs of this build tree as child processes, for end-to-end tests
// and benchmarks: norvane-sim with the path of its pseudo-terminal read from
// its first line of output, a program run with its output in a file, and
// norvane-cli against norvane-sim in a temporary folder.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/build_paths.h"
#include "common/test_files.h"

extern char** environ;

namespace norvane::testing {

// A program of this build tree: "norvane-sim", "norvane-cli".
inline fs::path BuiltProgram(const char* name) { return BinaryDir() / "src" / name; }

// Starts args[0] with `args`; its standard output and error go into `output`.
inline pid_t Spawn(const std::vector<std::string>& args, const fs::path& output) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen(output.c_str(), "w", stdout);
    std::freopen(output.c_str(), "a", stderr);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for a child; its exit code, -1 when it did not exit normally.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a child started here (SIGTERM) and waits for it.
inline void Terminate(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// norvane-sim started with `args` (after the program name); the path of its
// pseudo-terminal is the first line it prints. Error() says why it is not
// usable (Path() is then empty).
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args) {
    const std::string binary = BuiltProgram("norvane-sim").string();
    if (!fs::exists(binary)) {
      error_ = binary + " not found (build the norvane-sim target)";
      return;
    }
    args.insert(args.begin(), binary);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      error_ = std::string("posix_spawn: ") + std::strerror(rc);
      return;
    }
    ReadPath();
  }
  ~SimProcess() {
    Terminate(pid_);
    if (out_ >= 0) ::close(out_);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  void ReadPath() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      const ssize_t n = ::read(out_, &c, 1);
      if (n <= 0) break;  // the simulator ended before it printed a path
      if (c == '\n') {
        path_ = line;
        return;
      }
      line += c;
    }
    error_ = "norvane-sim printed no pty path";
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string path_;
  std::string error_;
};

// norvane-cli against norvane-sim in a temporary folder: the simulator's link
// is dir/tty, each program's output goes into a file there.
class CliOnSim {
 public:
  explicit CliOnSim(const std::string& prefix) : dir_(prefix), tty_(dir_.File("tty")) {}
  ~CliOnSim() { StopSim(); }
  CliOnSim(const CliOnSim&) = delete;
  CliOnSim& operator=(const CliOnSim&) = delete;

  // Both programs are built.
  static bool Built() {
    return fs::exists(BuiltProgram("norvane-cli")) && fs::exists(BuiltProgram("norvane-sim"));
  }

  std::string File(const std::string& name) const { return dir_.File(name); }
  const std::string& Tty() const { return tty_; }

  // Starts norvane-sim with `args` and --link; false when its link did not
  // appear within 5 s.
  bool StartSim(std::vector<std::string> args) {
    args.insert(args.begin(), BuiltProgram("norvane-sim").string());
    args.insert(args.end(), {"--link", tty_});
    sim_ = Spawn(args, dir_.path() / "sim.log");
    for (int i = 0; i < 500 && !fs::exists(tty_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(tty_);
  }
  void StopSim() {
    if (sim_ <= 0) return;
    Terminate(sim_);
    sim_ = -1;
    std::error_code ec;
    fs::remove(tty_, ec);
  }

  // Runs norvane-cli with `args` and --port on the simulator's link; its
  // exit code, with both output streams in `output`.
  int Cli(std::vector<std::string> args) {
    args.insert(args.begin(), BuiltProgram("norvane-cli").string());
    args.insert(args.end(), {"--port", tty_});
    const fs::path log = dir_.path() / "cli.log";
    const int code = WaitForExit(Spawn(args, log));
    output = ReadText(log);
    return code;
  }

  std::string output;  // of the last Cli run

 private:
  TempDir dir_;
  std::string tty_;
  pid_t sim_ = -1;
};

}  // namespace norvane::testing
