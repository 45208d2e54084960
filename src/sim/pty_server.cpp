/*
 * Bridges a pseudo-terminal's master side to the simulated network through a SerialLine. Open
 * creates the pty in raw non-blocking mode at 57600 baud, optionally links it, and ties wall time
 * to the scheduler's time. Serve then loops: it flushes due answer bytes and polls for input until
 * the next due event. Bytes it reads go into the line. Network and line access hold the network's
 * recursive mutex, while pty reads and writes happen outside it.
 */
#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "sim/virtual_clock.h"

namespace norvane::sim {
namespace {

LineTiming TimingFor(const PtyOptions& o) {
  LineTiming t;
  // Unpaced, the byte time is zero, so answer bytes are due at once and Serve adds no line time to
  // requests.
  t.byteTimeUs = o.paced ? kByteTimeUs : 0;
  t.processingUs = o.processingUs;
  return t;
}

// Reads errno, so it must be called straight after the failing call.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PtyServer::PtyServer(Network& network, PtyOptions options)
    : network_(network), options_(std::move(options)), line_(network, TimingFor(options_)) {}

PtyServer::~PtyServer() { Close(); }

bool PtyServer::Open(std::string* error) {
  // Every error path goes through Close, which releases the master descriptor and any link already
  // made.
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    Close();
    return false;
  };
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return fail(Errno("posix_openpt"));
  if (grantpt(master_) != 0) return fail(Errno("grantpt"));
  if (unlockpt(master_) != 0) return fail(Errno("unlockpt"));
  char name[256];
  if (ptsname_r(master_, name, sizeof name) != 0) return fail(Errno("ptsname"));
  slavePath_ = name;
  // Terminal settings made through the master apply to the slave side: raw
  // bytes, no echo, no line editing, the line's speed.
  termios tio{};
  if (tcgetattr(master_, &tio) != 0) return fail(Errno("tcgetattr"));
  cfmakeraw(&tio);
  cfsetispeed(&tio, B57600);
  cfsetospeed(&tio, B57600);
  tio.c_cflag |= CLOCAL | CREAD;
  if (tcsetattr(master_, TCSANOW, &tio) != 0) return fail(Errno("tcsetattr"));
  const int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail(Errno("fcntl"));
  if (!options_.linkPath.empty()) {
    std::error_code ec;
    // Only an existing symbolic link is replaced; any other file at the path makes create_symlink
    // fail.
    if (std::filesystem::is_symlink(options_.linkPath, ec)) std::filesystem::remove(options_.linkPath, ec);
    std::filesystem::create_symlink(slavePath_, options_.linkPath, ec);
    if (ec) return fail("cannot make the link " + options_.linkPath + ": " + ec.message());
    linkMade_ = true;
  }
  std::lock_guard lock(network_.Mutex());
  // Now() goes on from the scheduler's current time: with monotonic time 5,000,000 and scheduler
  // at 1,200,000, the offset is 3,800,000.
  timeOffset_ = MonotonicMicros() - network_.Sched().Now();
  return true;
}

void PtyServer::Close() {
  if (linkMade_) {
    std::error_code ec;
    std::filesystem::remove(options_.linkPath, ec);
    linkMade_ = false;
  }
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

Micros PtyServer::Now() const { return MonotonicMicros() - timeOffset_; }

PtyStats PtyServer::Stats() const {
  return PtyStats{bytesIn_.load(), bytesOut_.load(), bytesDropped_.load()};
}

// Writes every answer byte that is due.
void PtyServer::Flush(Micros now) {
  std::vector<std::uint8_t> due;
  {
    std::lock_guard lock(network_.Mutex());
    // Network events up to now run first, so the answers they put on the line are due before the
    // line is drained.
    network_.RunUntil(now);
    while (line_.HasPending() && line_.Front().at <= now) {
      due.push_back(line_.Front().value);
      line_.PopFront();
    }
  }
  std::size_t done = 0;
  while (done < due.size()) {
    // The master is non-blocking: a full slave side returns an error rather than blocking while
    // bytes are still due.
    const ssize_t w = ::write(master_, due.data() + done, due.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    break;  // nobody reads the slave side (full or closed): the bytes are lost, as on a cable
  }
  bytesOut_ += done;
  bytesDropped_ += due.size() - done;
}

void PtyServer::Serve(const std::atomic<bool>& stop) {
  if (master_ < 0) return;
  std::uint8_t buffer[512];
  while (!stop.load()) {
    Micros now = Now();
    Flush(now);
    // Sleep until the next answer byte or network action is due, at most 10 ms.
    Micros wait = 10'000;
    {
      std::lock_guard lock(network_.Mutex());
      // A byte due 3 ms ahead shortens the sleep to 3 ms; an overdue one gives a negative wait,
      // set to 0 below.
      if (auto t = line_.NextByteAt()) wait = std::min(wait, *t - now);
      if (auto t = network_.Sched().NextDue()) wait = std::min(wait, *t - now);
    }
    wait = std::max<Micros>(wait, 0);
    pollfd pfd{master_, POLLIN, 0};
    // Splits microseconds into seconds and nanoseconds: 7,500 us gives 0 s and 7,500,000 ns.
    const timespec ts{static_cast<time_t>(wait / 1'000'000), static_cast<long>(wait % 1'000'000) * 1000};
    const int r = ppoll(&pfd, 1, &ts, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A timeout loops back so the next pass flushes what has become due.
    if (r == 0) continue;
    if (pfd.revents & POLLIN) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        bytesIn_ += static_cast<std::uint64_t>(n);
        now = Now();
        std::lock_guard lock(network_.Mutex());
        // On a real line the request takes its own line time to arrive.
        const Micros byteTime = line_.Timing().byteTimeUs;
        // Arrival is the later of now and the line's ReceiveBusyUntil, plus one byte time.
        line_.Receive(buffer, static_cast<std::size_t>(n),
                      std::max(now, line_.ReceiveBusyUntil()) + byteTime);
        continue;
      }
    }
    // A hangup has no data to read, so a short nap stops the loop from spinning until a program
    // opens the slave.
    if (pfd.revents & (POLLHUP | POLLERR)) {
      // No program has the slave side open: wait for one without spinning.
      const timespec nap{0, 2'000'000};
      nanosleep(&nap, nullptr);
    }
  }
}

}  // namespace norvane::sim
