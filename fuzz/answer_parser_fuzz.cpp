// Hostile answers on the serial line: the answer checks on raw bytes, and whole
// transactions (TransactOnce, Transact, the link test) against a line that
// answers each request with the next piece of the input.
//
// Input: byte 0 = copy count, byte 1 = expected answer length, then pieces of
// [length][bytes] that the line sends in turn; silence once they run out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/commands.h"
#include "link/frame.h"
#include "link/serial_link.h"
#include "link/transport.h"

namespace {

using namespace norvane;

class ReplayLine : public ByteTransport {
 public:
  ReplayLine(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  OpenStatus Open() override {
    open_ = true;
    return {};
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  void Purge() override { pending_ = pendingEnd_ = 0; }
  bool Write(const std::uint8_t*, std::size_t n) override {
    if (n < 4 || n > 256) std::abort();  // the link never builds such frames
    if (pos_ < size_) {
      const std::size_t len = data_[pos_++];
      pending_ = pos_;
      pendingEnd_ = pos_ + len < size_ ? pos_ + len : size_;
      pos_ = pendingEnd_;
    }
    return true;
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t n, int, int) override {
    std::size_t got = 0;
    while (got < n && pending_ < pendingEnd_) buffer[got++] = data_[pending_++];
    return got;
  }
  void Sleep(int) override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t pending_ = 0;
  std::size_t pendingEnd_ = 0;
  bool open_ = false;
};

class Silent : public MessagePort {
 public:
  MessageAnswer Show(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
    return MessageAnswer::Ok;
  }
};

class StillClock : public Clock {
 public:
  std::int64_t NowMs() override { return now_; }
  void SleepMs(std::int64_t ms) override { now_ += ms; }

 private:
  std::int64_t now_ = 0;
};

constexpr std::uint8_t kCanary = 0xC5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The pure checks.
  for (std::uint8_t address : {kExpanderAddress, kPanelAddress}) {
    std::size_t length = 0;
    if (ParseAnswer(address, data, size, &length) == FrameResult::Ok) {
      if (length < 1 || length > static_cast<std::size_t>(kMaxAnswerPayload) || length + 3 > size)
        std::abort();
    }
  }
  if (size < 2) return 0;

  const int copyCount = data[0] % 70;  // a few past the limit, which must be refused
  const int expected = data[1] % 68;
  ReplayLine line(data + 2, size - 2);
  Silent messages;
  StillClock clock;
  CSerialLink link(line, messages, clock);
  link.Open();

  const std::uint8_t request[] = {0x00, 0x00, 0x00, 0x40};
  std::uint8_t answer[80];
  std::memset(answer, kCanary, sizeof answer);
  int received = -1;
  const FrameResult once = link.TransactOnce(kExpanderAddress, request, 4, answer, copyCount, &received);
  if (copyCount > kMaxAnswerPayload && once != FrameResult::Refused) std::abort();
  if (once == FrameResult::Ok) {
    if (received < 1 || received > kMaxAnswerPayload) std::abort();
    // Past the received payload the caller sees zeros, past the count its own bytes.
    for (int i = received; i < copyCount; ++i)
      if (answer[i] != 0) std::abort();
  } else if (received != 0) {
    std::abort();
  }
  for (int i = copyCount; i < static_cast<int>(sizeof answer); ++i)
    if (answer[i] != kCanary) std::abort();

  std::memset(answer, kCanary, sizeof answer);
  const LinkResult r = link.Transact(10, request, 4, answer, expected, 20);
  if (static_cast<int>(r) < 0 || static_cast<int>(r) > 6) std::abort();
  for (int i = expected > 0 ? expected : 0; i < static_cast<int>(sizeof answer); ++i)
    if (answer[i] != kCanary) std::abort();

  QuietProgressHost host;
  LinkTest(link, host, 0, nullptr);
  std::uint8_t block[64];
  ReadMemory(link, Memory::Rom, 0x6000, 64, block);
  link.Close();
  return 0;
}
