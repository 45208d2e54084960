// End to end through a real pseudo-terminal: the server runs on a thread of
// the test, a small client opens the slave side as a serial port would be
// opened and exchanges frames with the simulated units.
#include "sim/pty_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "sim_test_support.h"

namespace norvane::sim::test {
namespace {

namespace fs = std::filesystem;

// The test's client end: raw mode, poll() with time-outs.
class Client {
 public:
  // Runs the pseudo-terminal server end to end. Each test fills `net_` with simulated units, calls
  // `Start` to open a `PtyServer` and run `Serve` on a background thread, then talks to it through
  // a `Client` on the slave device. The `Client` constructor opens the device without making it
  // the controlling terminal and switches it to raw mode. `tcflush` drops any bytes already
  // queued. If `open` fails, `fd_` stays -1 and `ok()` reports false. The `stop_` flag handed to
  // `Serve` is the only state the two threads share, and it ends the server loop.
  explicit Client(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return;
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
    tcflush(fd_, TCIOFLUSH);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // One request frame out, one answer frame back (generous time-outs: the
  // test asserts bytes, not timing).
  std::optional<Bytes> Exchange(std::uint8_t address, const Bytes& payload) {
    const Bytes f = BuildRequestFrame(address, payload);
    // A short write counts as a failure; nothing is retried.
    if (::write(fd_, f.data(), f.size()) != static_cast<ssize_t>(f.size())) return std::nullopt;
    Bytes head = ReadExactly(2);
    // The header is the echoed address followed by a length byte, and a wrong echo rejects the
    // answer at once.
    if (head.size() != 2 || head[0] != EchoOf(address)) return std::nullopt;
    // The body is `head[1]` bytes plus two: the payload holds `head[1] + 1` bytes and a checksum
    // follows. For example, the 9-byte identity answer (status plus 8 bytes) carries a length byte
    // of 8, so 10 bytes are read here.
    Bytes rest = ReadExactly(head[1] + 2u);
    if (rest.size() != head[1] + 2u) return std::nullopt;
    Bytes whole = head;
    whole.insert(whole.end(), rest.begin(), rest.end());
    // The last byte must equal the XOR of every byte before it, header included.
    if (XorOf(whole, whole.size() - 1) != whole.back()) return std::nullopt;
    return Bytes(whole.begin() + 2, whole.end() - 1);
  }

 private:
  // Loops until `n` bytes have arrived and reads at most the remaining count, so no byte of a
  // following frame is consumed. It returns early, possibly short, after 2 s of silence or a
  // failed read; callers compare the size.
  Bytes ReadExactly(std::size_t n) {
    Bytes out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      std::uint8_t buf[300];
      const ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
  int fd_ = -1;
};

class PtyTest : public ::testing::Test {
 protected:
  // The random suffix gives each run its own folder. The link path is always placed inside that
  // folder, overriding any path in `options`. The server thread starts only after `Open` succeeds.
  void Start(PtyOptions options) {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("norvane-pty-" + std::to_string(rd()));
    fs::create_directories(dir_);
    options.linkPath = (dir_ / "ttySIM").string();
    linkPath_ = options.linkPath;
    server_ = std::make_unique<PtyServer>(net_, options);
    std::string error;
    ASSERT_TRUE(server_->Open(&error)) << error;
    thread_ = std::thread([this] { server_->Serve(stop_); });
  }
  // Stops and joins the serve thread before `Close`, so `Close` never runs while `Serve` is still
  // on the line. Removal errors are ignored through the error code.
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (server_) server_->Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Network net_;
  std::unique_ptr<PtyServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  fs::path dir_;
  std::string linkPath_;
};

// The expander is not clean, so a RAM read before login is refused. After the factory login,
// identity bytes 1 and 2 carry the system code, high byte first.
TEST_F(PtyTest, ClientTalksToTheExpanderAndThePanelThroughTheLink) {
  ExpanderSetup setup;
  setup.clean = false;
  setup.systemCode = 0x4A21;
  net_.AddExpander(setup);
  net_.AddPanel();
  Start(PtyOptions{});
  ASSERT_TRUE(fs::is_symlink(linkPath_));
  EXPECT_EQ(fs::read_symlink(linkPath_).string(), server_->SlavePath());

  Client client(linkPath_);
  ASSERT_TRUE(client.ok());
  auto probe = client.Exchange(kExpanderAddress, ReadRamRequest(kRamLinkTest, 1));
  ASSERT_TRUE(probe);
  EXPECT_EQ(*probe, Bytes{kStatusAccessDenied});
  auto login = client.Exchange(kExpanderAddress, LoginRequest(FactoryAccessCode()));
  ASSERT_TRUE(login);
  EXPECT_EQ(*login, Bytes{kStatusOk});
  auto identity = client.Exchange(kExpanderAddress, ReadRomRequest(kRomIdentity, 8));
  ASSERT_TRUE(identity);
  // 9 bytes: the status byte plus the 8 requested identity bytes.
  ASSERT_EQ(identity->size(), 9u);
  EXPECT_EQ((*identity)[1], 0x4A);
  EXPECT_EQ((*identity)[2], 0x21);
  // Bytes that a terminal would edit (CR, LF, DEL, ^C) pass through raw.
  auto write =
      client.Exchange(kExpanderAddress, WriteRequest(kWriteRam, 0x0100, {0x0D, 0x0A, 0x7F, 0x03, 0x11}));
  ASSERT_TRUE(write);
  auto back = client.Exchange(kExpanderAddress, ReadRamRequest(0x0100, 5));
  ASSERT_TRUE(back);
  // Skips the status byte before comparing the written data.
  EXPECT_EQ(Bytes(back->begin() + 1, back->end()), (Bytes{0x0D, 0x0A, 0x7F, 0x03, 0x11}));

  auto panel = client.Exchange(kPanelAddress, ReadRomRequest(0x0000, 64));
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->size(), 65u);

  // Stops the server here so the test can check that `Close` removes the link. `TearDown` then
  // skips the join because the thread is no longer joinable.
  stop_ = true;
  thread_.join();
  server_->Close();
  EXPECT_FALSE(fs::exists(linkPath_));
}

// Two clients open the same slave path in turn, each opening and closing it in one round.
TEST_F(PtyTest, APacedLineServesOneClientAfterAnother) {
  net_.AddExpander(ExpanderSetup{});
  PtyOptions options;
  options.paced = true;
  Start(options);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The client's destructor closes it at the end of each round, before the next round opens the
    // device again.
    Client client(server_->SlavePath());
    ASSERT_TRUE(client.ok());
    auto login = client.Exchange(kExpanderAddress, LoginRequest(FactoryAccessCode()));
    ASSERT_TRUE(login);
    auto block = client.Exchange(kExpanderAddress, ReadRomRequest(0x6000, 64));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 65u);
  }
  stop_ = true;
  thread_.join();
  // Two rounds of two exchanges each give at least 4 received frames.
  EXPECT_GE(server_->Line().FramesReceived(), 4);
}

// A single BusyStatus rule with count 1 answers only the first login with busy. The second login
// gets a normal answer.
TEST_F(PtyTest, FaultsApplyOnThePseudoTerminalToo) {
  net_.AddExpander(ExpanderSetup{});
  FaultRule r;
  r.mode = FaultMode::BusyStatus;
  r.count = 1;
  net_.Faults().Add(r);
  Start(PtyOptions{});
  Client client(server_->SlavePath());
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(client.Exchange(kExpanderAddress, LoginRequest(FactoryAccessCode())), Bytes{kStatusBusy});
  EXPECT_EQ(client.Exchange(kExpanderAddress, LoginRequest(FactoryAccessCode())), Bytes{kStatusOk});
}

}  // namespace
}  // namespace norvane::sim::test
