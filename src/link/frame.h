#pragma once
// The serial frame: building requests and checking answers. Pure functions on
// byte arrays, so the answer checks can be tested and fuzzed without a port.
//
// Request:  address, n - 1, payload (n bytes, first = command), XOR checksum.
// Answer:   swapped address, m, payload (m + 1 bytes, first = status), XOR checksum.
#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane {

inline constexpr std::uint8_t kExpanderAddress = 0xDA;
inline constexpr std::uint8_t kPanelAddress = 0xE5;

inline constexpr int kFrameBufferSize = 256;
inline constexpr int kMaxRequestPayload = kFrameBufferSize - 3;  // 253
inline constexpr int kMaxAnswerLengthByte = 0x40;
inline constexpr int kMaxAnswerPayload = kMaxAnswerLengthByte + 1;  // 65
inline constexpr int kAnswerHeaderSize = 3;                         // echo, length byte, status

enum class FrameResult : int {
  Ok = 0,           // a well-formed answer was received
  NoAnswer = 1,     // fewer than 3 bytes arrived
  BadHeader = 2,    // the echo byte or the length byte was wrong
  Refused = 3,      // not sent: payload or copy count out of range
  Short = 4,        // the answer payload was shorter than announced
  BadChecksum = 5,  // the answer's checksum was wrong
};

// XOR of the bytes, starting from 0.
std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t n);

// The echo an answer starts with: the address with its nibbles swapped.
constexpr std::uint8_t AnswerEcho(std::uint8_t address) {
  return static_cast<std::uint8_t>((address << 4) | (address >> 4));
}

// Writes the request frame for the payload into out (room for n + 3 bytes).
// Returns the frame length, or 0 when n is outside 1..253.
std::size_t BuildRequest(std::uint8_t address, const std::uint8_t* payload, std::size_t n, std::uint8_t* out);

// Checks the first three bytes of an answer. Returns Ok and the number of bytes
// still to read (rest of the payload and the checksum), or BadHeader.
FrameResult CheckAnswerHeader(std::uint8_t address, const std::uint8_t* header, std::size_t* restLength);

// Checks a whole answer as received (size bytes, which may be too few or too
// many). On Ok, payloadLength is m + 1 and the payload starts at bytes + 2.
FrameResult ParseAnswer(std::uint8_t address, const std::uint8_t* bytes, std::size_t size,
                        std::size_t* payloadLength);

// Hex text of a frame for the link log ("da 03 00 00 00 01 d8"). A login
// request has its access-code bytes and its checksum (which would give the code
// away) replaced by "**".
std::string FrameLogText(const std::uint8_t* frame, std::size_t n, bool request);

}  // namespace norvane
