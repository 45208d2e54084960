#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace norvane {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

// Modem lines: a pseudo-terminal has none, so failures here are not errors.
void ClearModemLine(int fd, int line) { ioctl(fd, TIOCMBIC, &line); }
void SetModemLine(int fd, int line) { ioctl(fd, TIOCMBIS, &line); }

}  // namespace

std::string OpenFailureReason(int error, const std::string& devicePath) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "нет прав на доступ к " + devicePath + ": пользователь не входит в группу dialout";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "устройство " + devicePath + " не найдено";
    case EBUSY:
    case EWOULDBLOCK:
      return devicePath + " используется другой программой";
    default:
      return devicePath + ": " + std::strerror(error);
  }
}

SerialPort::~SerialPort() { Close(); }

OpenStatus SerialPort::Open() {
  if (fd_ >= 0) return {};
  const std::string& path = settings_.devicePath;
  if (path.empty()) return {OpenResult::CannotOpen, "порт не задан"};

  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {OpenResult::CannotOpen, OpenFailureReason(errno, path)};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return {OpenResult::CannotOpen, path + " не является последовательным портом"};
  }
  // The lock keeps out other programs that honour it (and root, which TIOCEXCL
  // does not stop); TIOCEXCL keeps out every further open() of the terminal.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return {OpenResult::CannotOpen, OpenFailureReason(error == EWOULDBLOCK ? EBUSY : error, path)};
  }
  ioctl(fd, TIOCEXCL);
  // Opening raised DTR; the unit must not see it.
  ClearModemLine(fd, TIOCM_DTR);

  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    const int error = errno;
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    return {OpenResult::GetSettings, path + ": " + std::strerror(error)};
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B57600);
  cfsetospeed(&tio, B57600);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  if (settings_.rtsCts) tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int error = errno;
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    return {OpenResult::SetSettings, path + ": " + std::strerror(error)};
  }
  ClearModemLine(fd, TIOCM_DTR);
  if (settings_.rtsCts)
    SetModemLine(fd, TIOCM_RTS);
  else
    ClearModemLine(fd, TIOCM_RTS);
  tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  return {};
}

void SerialPort::Close() {
  if (fd_ < 0) return;
  tcflush(fd_, TCIOFLUSH);
  ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // also releases the lock
  fd_ = -1;
}

void SerialPort::Purge() {
  if (fd_ >= 0) tcflush(fd_, TCIOFLUSH);
}

bool SerialPort::Write(const std::uint8_t* data, std::size_t n) {
  if (fd_ < 0) return false;
  // The write time-out of the line: 1 ms per byte + 80 ms. With the handshake
  // on and CTS held low nothing leaves; that must not hang the program.
  const std::int64_t deadline = NowMs() + static_cast<std::int64_t>(n) + 80;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd_, data + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) {
      tcflush(fd_, TCOFLUSH);
      return false;
    }
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
  // Wait until the driver's queue is empty, then for the last character.
  for (;;) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (NowMs() >= deadline) {
      tcflush(fd_, TCOFLUSH);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  tcdrain(fd_);
  return true;
}

namespace {
// One byte on the line at 57600 baud 8N1 (10 bits), rounded down.
constexpr std::int64_t kByteMicros = 173;
// The longest pause to let an answer gather: 64 bytes' worth.
constexpr std::int64_t kMaxGatherMicros = 64 * kByteMicros;
}  // namespace

std::size_t SerialPort::Read(std::uint8_t* buffer, std::size_t n, int intervalMs, int totalMs) {
  if (fd_ < 0 || n == 0) return 0;
  const std::int64_t deadline = NowMs() + totalMs;
  std::int64_t lastByte = 0;
  std::size_t got = 0;
  while (got < n) {
    const std::int64_t now = NowMs();
    std::int64_t wait = deadline - now;
    if (got > 0) wait = std::min(wait, lastByte + intervalMs - now);
    if (wait <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(wait));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) continue;  // the loop head decides which time-out ran out
    if (p.revents & POLLIN) {
      const ssize_t rd = ::read(fd_, buffer + got, n - got);
      if (rd > 0) {
        got += static_cast<std::size_t>(rd);
        lastByte = NowMs();
        // The rest of an answer comes a byte every 174 us at 57600 baud: let
        // all but its last byte gather instead of waking for every byte (a
        // 64-byte block would cost 65 wake-ups); the poll then waits for the
        // last one. Never longer than half the interval time-out.
        if (got < n) {
          const std::int64_t restUs = static_cast<std::int64_t>(n - got - 1) * kByteMicros;
          const std::int64_t capUs = std::min<std::int64_t>(kMaxGatherMicros, intervalMs * 1000 / 2);
          const std::int64_t us = std::min(restUs, capUs);
          if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
        }
        continue;
      }
      if (rd < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      break;  // end of file or an I/O error: the other end is gone
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
  }
  return got;
}

void SerialPort::Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace norvane
