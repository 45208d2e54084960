/*
 * Builds request frames and checks answer frames as plain byte arithmetic. BuildRequest lays out
 * the address, a length byte, the payload and an XOR checksum that FrameChecksum computes over
 * every byte before it. CheckAnswerHeader validates the first three answer bytes and says how many
 * bytes remain; ParseAnswer reuses it on a whole buffer before comparing the trailing checksum.
 * FrameLogText renders any frame as hex for the log and masks login bytes.
 */
#include "link/frame.h"

#include <cstdio>

namespace norvane {

namespace {
constexpr std::uint8_t kLoginCommand = 0x07;
}

std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t n) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= bytes[i];
  return x;
}

std::size_t BuildRequest(std::uint8_t address, const std::uint8_t* payload, std::size_t n,
                         std::uint8_t* out) {
  if (n < 1 || n > static_cast<std::size_t>(kMaxRequestPayload)) return 0;
  out[0] = address;
  out[1] = static_cast<std::uint8_t>(n - 1);
  for (std::size_t i = 0; i < n; ++i) out[2 + i] = payload[i];
  // The checksum covers the address and length byte too. Example: address 0xDA with payload {0x00}
  // gives da 00 00, checksum da, and a returned length of 4.
  out[n + 2] = FrameChecksum(out, n + 2);
  return n + 3;
}

FrameResult CheckAnswerHeader(std::uint8_t address, const std::uint8_t* header, std::size_t* restLength) {
  // Example: for address 0xDA the echo must be 0xAD, and a length byte of 0x40 gives rest 65, so
  // the whole answer is 68 bytes.
  if (header[0] != AnswerEcho(address) || header[1] > kMaxAnswerLengthByte) return FrameResult::BadHeader;
  // The status byte is already in the header; the rest is m payload bytes and the checksum.
  *restLength = static_cast<std::size_t>(header[1]) + 1;
  return FrameResult::Ok;
}

FrameResult ParseAnswer(std::uint8_t address, const std::uint8_t* bytes, std::size_t size,
                        std::size_t* payloadLength) {
  if (size < kAnswerHeaderSize) return FrameResult::NoAnswer;
  std::size_t rest = 0;
  if (CheckAnswerHeader(address, bytes, &rest) != FrameResult::Ok) return FrameResult::BadHeader;
  const std::size_t total = kAnswerHeaderSize + rest;
  if (size < total) return FrameResult::Short;
  // Bytes past the announced total are ignored, since the checksum is taken as the last byte of
  // the announced frame, not of the buffer.
  if (FrameChecksum(bytes, total - 1) != bytes[total - 1]) return FrameResult::BadChecksum;
  *payloadLength = static_cast<std::size_t>(bytes[1]) + 1;
  return FrameResult::Ok;
}

std::string FrameLogText(const std::uint8_t* frame, std::size_t n, bool request) {
  // A login carries the access code from byte 3 up to the checksum.
  const bool login = request && n >= 3 && frame[2] == kLoginCommand;
  std::string text;
  text.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ' ';
    if (login && i >= 3) {
      text += "**";
      continue;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", frame[i]);
    text += hex;
  }
  return text;
}

}  // namespace norvane
