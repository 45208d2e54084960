// The termios port on real pseudo-terminals: a peer thread on the master side
// answers frames the way an expander does.
#include "link/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "link/commands.h"
#include "link/serial_link.h"
#include "link/steady_clock.h"
#include "link_test_support.h"

namespace norvane::test {
namespace {

// The master side plays the device and the slave path goes to the SerialPort under test; a worker
// thread splits incoming bytes into frames, records them and answers each through a callback.
class PtyPeer {
 public:
  using Answer = std::function<std::optional<Bytes>(const Bytes& frame)>;

  // posix_openpt, grantpt and unlockpt must run in this order before ptsname gives a slave path
  // that can be opened.
  PtyPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    slavePath_ = ptsname(master_);
    // Keeps the terminal alive between the port's opens and lets the test see
    // the terminal's settings.
    observer_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(observer_, 0);
  }
  ~PtyPeer() {
    // Stop comes first so the worker is no longer polling the master when it is closed.
    Stop();
    if (observer_ >= 0) ::close(observer_);
    if (master_ >= 0) ::close(master_);
  }

  const std::string& SlavePath() const { return slavePath_; }
  int Observer() const { return observer_; }
  int Master() const { return master_; }

  // answer_ and gapMs_ are set before the thread starts, so the worker sees them without a lock.
  void Serve(Answer answer, int gapMs = 0) {
    answer_ = std::move(answer);
    gapMs_ = gapMs;
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    // The worker sees the flag within its 10 ms poll timeout.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void CloseMaster() {
    // Stopping first keeps the worker off the descriptor; once the master is closed, the port's
    // side finds its peer gone.
    Stop();
    ::close(master_);
    master_ = -1;
  }
  std::vector<Bytes> Frames() {
    // Copy taken under the lock, since the worker appends concurrently.
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  void Run() {
    Bytes buffer;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The 10 ms timeout keeps stop_ checked regularly; timeouts, errors and events without input
      // just loop again.
      if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      std::uint8_t chunk[512];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) continue;
      buffer.insert(buffer.end(), chunk, chunk + n);
      // Bytes before a known address are dropped one by one, so the peer falls back into step
      // after garbage.
      while (!buffer.empty() && buffer[0] != kExpanderAddress && buffer[0] != kPanelAddress)
        buffer.erase(buffer.begin());
      // A frame is its length byte plus 4: address, length, length+1 payload bytes and checksum,
      // e.g. length byte 3 gives 7 bytes; every complete frame in the buffer is taken and a
      // partial one waits for the next read.
      while (buffer.size() >= 2 && buffer.size() >= static_cast<std::size_t>(buffer[1]) + 4) {
        const Bytes frame(buffer.begin(), buffer.begin() + buffer[1] + 4);
        buffer.erase(buffer.begin(), buffer.begin() + frame.size());
        {
          std::lock_guard lock(mutex_);
          frames_.push_back(frame);
        }
        // Each frame is recorded before it is answered; a nullopt answer sends nothing.
        if (std::optional<Bytes> reply = answer_(frame)) Send(*reply);
      }
    }
  }
  void Send(const Bytes& bytes) {
    // With no gap the reply goes out in one write; otherwise byte by byte with a pause after each,
    // the last byte included.
    if (gapMs_ == 0) {
      EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      return;
    }
    for (std::uint8_t b : bytes) {
      EXPECT_EQ(::write(master_, &b, 1), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs_));
    }
  }

  int master_ = -1;
  int observer_ = -1;
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  Answer answer_;
  int gapMs_ = 0;
  std::mutex mutex_;
  std::vector<Bytes> frames_;
};

// An expander behind the master side, sharing the scripted one's rules.
struct PtyExpander {
  // Guards unit between the peer thread, which answers through it, and the test reading its
  // memory.
  std::mutex mutex;
  FakeExpander unit;
  VirtualClock unused;
  PtyExpander() {
    ScriptedTransport dummy(unused);
    unit.Attach(dummy, unused);
  }
  PtyPeer::Answer Answerer() {
    return [this](const Bytes& frame) -> std::optional<Bytes> {
      std::lock_guard lock(mutex);
      // Hands the request payload to the expander under the lock and wraps what it returns in an
      // answer frame.
      return AnswerFrame(unit.Handle(RequestPayload(frame)));
    };
  }
};

// "COM7" is the name shown in messages; path is the device actually opened.
LinkSettings SettingsFor(const std::string& path, bool rtsCts = false) {
  return LinkSettings{"COM7", path, rtsCts};
}

// The settings are read back through the observer's descriptor on the same terminal, for both
// flow-control choices: 57600 baud both ways, 8 data bits, no parity, one stop bit, modem lines
// ignored, and raw input and output.
TEST(SerialPort, OpenConfiguresTheTerminalRawAt57600) {
  PtyPeer peer;
  for (bool rtsCts : {false, true}) {
    SerialPort port(SettingsFor(peer.SlavePath(), rtsCts));
    ASSERT_EQ(port.Open().result, OpenResult::Ok);
    EXPECT_TRUE(port.IsOpen());
    termios t{};
    ASSERT_EQ(tcgetattr(peer.Observer(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B57600);
    EXPECT_EQ(cfgetispeed(&t), B57600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, rtsCts);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(t.c_oflag & OPOST);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
  }
}

// While first holds the port a second Open fails as CannotOpen with the busy text; once first
// closes, second opens.
TEST(SerialPort, SecondOpenOfTheSamePortIsRefusedAsBusy) {
  PtyPeer peer;
  SerialPort first(SettingsFor(peer.SlavePath()));
  SerialPort second(SettingsFor(peer.SlavePath()));
  ASSERT_EQ(first.Open().result, OpenResult::Ok);
  const OpenStatus busy = second.Open();
  EXPECT_EQ(busy.result, OpenResult::CannotOpen);
  EXPECT_NE(busy.reason.find("используется другой программой"), std::string::npos) << busy.reason;
  first.Close();
  EXPECT_EQ(second.Open().result, OpenResult::Ok);
}

TEST(SerialPort, OnlyTerminalsAreAccepted) {
  std::random_device rd;
  // The random suffix keeps runs from colliding on one temporary file.
  const auto file = std::filesystem::temp_directory_path() / ("norvane-not-a-port-" + std::to_string(rd()));
  std::ofstream(file) << "x";
  struct Case {
    std::string path;
    OpenResult result;
    const char* reason;
  };
  // /dev/null opens but isn't a terminal, so reading its settings fails; its empty reason makes
  // the find check pass for any text, as find("") returns 0.
  const Case cases[] = {{file.string(), OpenResult::CannotOpen, "не является последовательным портом"},
                        {"/dev/norvane-no-such-port", OpenResult::CannotOpen, "не найдено"},
                        {"/dev/null", OpenResult::GetSettings, ""},
                        {"", OpenResult::CannotOpen, "порт не задан"}};
  for (const Case& c : cases) {
    SerialPort port(SettingsFor(c.path));
    const OpenStatus s = port.Open();
    EXPECT_EQ(s.result, c.result) << c.path;
    EXPECT_NE(s.reason.find(c.reason), std::string::npos) << s.reason;
    EXPECT_FALSE(port.IsOpen());
  }
  std::filesystem::remove(file);
}

TEST(SerialPort, ReasonTexts) {
  // A permission error points to the dialout group.
  EXPECT_NE(OpenFailureReason(EACCES, "/dev/ttyUSB0").find("dialout"), std::string::npos);
  EXPECT_NE(OpenFailureReason(EBUSY, "/dev/ttyUSB0").find("используется другой программой"),
            std::string::npos);
  EXPECT_NE(OpenFailureReason(ENOENT, "/dev/ttyUSB0").find("не найдено"), std::string::npos);
}

class PtyLinkTest : public ::testing::Test {
 protected:
  // The expander outlives the peer's thread, which answers with it.
  PtyExpander expander;
  // Members construct in order: peer before port so the slave path exists, link last as it refers
  // to port, messages and clock; destruction runs in reverse.
  PtyPeer peer;
  SerialPort port{SettingsFor(peer.SlavePath())};
  ScriptedMessagePort messages;
  // Real time, so the link's time-outs run against the pty as they would on a device.
  SteadyClock clock;
  CSerialLink link{port, messages, clock};
};

TEST_F(PtyLinkTest, TransactionsAgainstAnExpander) {
  // ROM byte i holds i cut to a byte, so reading 64 bytes at 0x7FC0 gives 0xC0 up to 0xFF.
  for (std::size_t i = 0; i < expander.unit.rom.size(); ++i)
    expander.unit.rom[i] = static_cast<std::uint8_t>(i);
  peer.Serve(expander.Answerer());
  ASSERT_EQ(link.Open(), OpenResult::Ok);
  // Login with the factory code before any memory access.
  EXPECT_EQ(Login(link, FactoryAccessCode()), LinkResult::Ok);
  std::uint8_t block[64] = {};
  ASSERT_EQ(ReadMemory(link, Memory::Rom, 0x7FC0, 64, block), LinkResult::Ok);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], static_cast<std::uint8_t>(0xC0 + i));
  std::uint8_t data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(~i);
  ASSERT_EQ(WriteMemory(link, Memory::Rom, 0x6200, data, 64), LinkResult::Ok);
  {
    // Written by the peer's thread: the pty orders it, but only the lock says so.
    std::lock_guard lock(expander.mutex);
    // ~63 is 0xC0, the last byte of the block written.
    EXPECT_EQ(expander.unit.rom[0x6200 + 63], static_cast<std::uint8_t>(~63));
  }
  EXPECT_TRUE(messages.shown.empty());
  link.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(PtyLinkTest, LongestRequestArrivesWhole) {
  peer.Serve([](const Bytes&) { return AnswerFrame({0x80}); });
  ASSERT_EQ(link.Open(), OpenResult::Ok);
  // 253 bytes is the longest payload and gives a 256-byte frame whose checksum covers the 255
  // bytes before it.
  Bytes payload(253);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 3);
  std::uint8_t status = 0;
  ASSERT_EQ(link.Transact(10, payload.data(), 253, &status, 1, 20), LinkResult::Ok);
  const std::vector<Bytes> frames = peer.Frames();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].size(), 256u);
  EXPECT_EQ(RequestPayload(frames[0]), payload);
  EXPECT_EQ(frames[0].back(), FrameChecksum(frames[0].data(), 255));
}

TEST_F(PtyLinkTest, BytesTricklingWithinTheIntervalAreCollected) {
  // 5 ms between bytes: the nine-byte frame arrives in pieces and is still collected whole.
  peer.Serve([](const Bytes&) { return AnswerFrame({0x80, 1, 2, 3, 4, 5}); }, 5);
  ASSERT_EQ(link.Open(), OpenResult::Ok);
  const std::uint8_t read[] = {0x00, 0x00, 0x00, 0x05};
  std::uint8_t answer[6] = {};
  int received = 0;
  EXPECT_EQ(link.TransactOnce(kExpanderAddress, read, 4, answer, 6, &received), FrameResult::Ok);
  EXPECT_EQ(received, 6);
  EXPECT_EQ(answer[5], 5);
}

TEST_F(PtyLinkTest, AnswerSlowerThanTheTotalTimeOutIsShort) {
  // Six bytes after the header, 30 ms apart: past the 86 ms the rest may take.
  peer.Serve([](const Bytes&) { return AnswerFrame({0x80, 1, 2, 3, 4, 5}); }, 30);
  ASSERT_EQ(link.Open(), OpenResult::Ok);
  const std::uint8_t read[] = {0x00, 0x00, 0x00, 0x05};
  std::uint8_t answer[6] = {};
  int received = 0;
  EXPECT_EQ(link.TransactOnce(kExpanderAddress, read, 4, answer, 6, &received), FrameResult::Short);
  EXPECT_EQ(received, 0);
}

TEST_F(PtyLinkTest, SilentGarbledAndVanishedPeersEndTheTransaction) {
  // Atomic since the peer thread reads mode while the test changes it.
  std::atomic<int> mode{0};
  peer.Serve([&](const Bytes&) -> std::optional<Bytes> {
    switch (mode.load()) {
      case 0:
        return std::nullopt;
      case 1:
        return Bytes{0xAD, 0x40, 0x80};  // announces more than it sends
      default:
        return Bytes(300, 0xAD);  // floods
    }
  });
  ASSERT_EQ(link.Open(), OpenResult::Ok);
  const std::uint8_t read[] = {0x00, 0x00, 0x00, 0x01};
  std::uint8_t answer[2] = {};
  int received = 0;
  // Silence ends as NoAnswer.
  EXPECT_EQ(link.TransactOnce(kExpanderAddress, read, 4, answer, 2, &received), FrameResult::NoAnswer);
  mode = 1;
  // The header announces 0x40, 65 payload bytes, but only one follows, so Short.
  EXPECT_EQ(link.TransactOnce(kExpanderAddress, read, 4, answer, 2, &received), FrameResult::Short);
  mode = 2;
  // The flood's second 0xAD is read as a length byte above 0x40, so BadHeader.
  EXPECT_EQ(link.TransactOnce(kExpanderAddress, read, 4, answer, 2, &received), FrameResult::BadHeader);
  peer.CloseMaster();
  // With the master gone any failing result is accepted.
  EXPECT_NE(link.TransactOnce(kExpanderAddress, read, 4, answer, 2, &received), FrameResult::Ok);
  link.Close();
}

TEST_F(PtyLinkTest, PurgeDropsBytesAlreadyWaiting) {
  peer.Serve([](const Bytes&) { return AnswerFrame({0x80, 0x42}); });
  ASSERT_EQ(link.Open(), OpenResult::Ok);
  const Bytes stale = AnswerFrame({0x80, 0x99});
  // Written straight into the master, not as an answer to any request.
  ASSERT_EQ(::write(peer.Master(), stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));
  // Wait until the stale answer has reached the port's input queue.
  for (int waited = 0; waited < 2000; ++waited) {
    int queued = 0;
    // The observer shares the slave's input queue with the port, so FIONREAD counts the bytes
    // waiting for it; the loop gives up after about 2000 ms.
    ioctl(peer.Observer(), FIONREAD, &queued);
    if (queued >= static_cast<int>(stale.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::uint8_t read[] = {0x00, 0x00, 0x00, 0x01};
  std::uint8_t answer[2] = {};
  int received = 0;
  ASSERT_EQ(link.TransactOnce(kExpanderAddress, read, 4, answer, 2, &received), FrameResult::Ok);
  // 0x42 rather than 0x99 shows the stale frame was dropped before the answer was read.
  EXPECT_EQ(answer[1], 0x42);
}

TEST_F(PtyLinkTest, NewSettingsTakeEffectAfterTheLinkIsClosed) {
  ASSERT_EQ(link.Open(), OpenResult::Ok);
  termios t{};
  ASSERT_EQ(tcgetattr(peer.Observer(), &t), 0);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  {
    // What the settings dialog does: close through the link's owner, then change.
    auto owner = link.Acquire();
    link.Close();
    port.SetSettings(SettingsFor(peer.SlavePath(), true));
  }
  EXPECT_EQ(link.Open(), OpenResult::Ok);
  ASSERT_EQ(tcgetattr(peer.Observer(), &t), 0);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
}

TEST_F(PtyLinkTest, BusyPortShowsTheMessageWithTheReason) {
  SerialPort other(SettingsFor(peer.SlavePath()));
  ASSERT_EQ(other.Open().result, OpenResult::Ok);
  EXPECT_EQ(link.Open(), OpenResult::CannotOpen);
  ASSERT_EQ(messages.shown.size(), 1u);
  // rfind(prefix, 0) == 0 tests for a prefix; the reason after "(" depends on the system's error
  // text.
  EXPECT_EQ(messages.shown[0].text.rfind("Не удаётся обнаружить COM7!\nВозможно, ресурс используется другой "
                                         "программой.\n(",
                                         0),
            0u);
}

}  // namespace
}  // namespace norvane::test
