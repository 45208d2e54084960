#pragma once
// Little-endian accessors and bit helpers for the fixed-layout records.
// Records are arrays of bytes; nothing here depends on the host's byte order
// or on compiler bitfield layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace norvane {

inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void SetU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void SetU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

constexpr std::uint32_t BitMask(unsigned width) {
  return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}
constexpr std::uint32_t GetBits(std::uint32_t word, unsigned lo, unsigned width) {
  return (word >> lo) & BitMask(width);
}
constexpr std::uint32_t SetBits(std::uint32_t word, unsigned lo, unsigned width, std::uint32_t value) {
  const std::uint32_t mask = BitMask(width) << lo;
  return (word & ~mask) | ((value << lo) & mask);
}
constexpr bool GetBit(std::uint32_t word, unsigned bit) { return ((word >> bit) & 1u) != 0; }
constexpr std::uint32_t SetBit(std::uint32_t word, unsigned bit, bool on) {
  return on ? (word | (1u << bit)) : (word & ~(1u << bit));
}

// A little-endian integer stored as raw bytes (alignment 1, so records made of
// these have no padding and their offsets can be pinned with static_assert).
struct LeU16 {
  std::uint8_t b[2];
  std::uint16_t get() const { return GetU16(b); }
  void set(std::uint16_t v) { SetU16(b, v); }
  bool bit(unsigned n) const { return GetBit(get(), n); }
  void setBit(unsigned n, bool on) { set(static_cast<std::uint16_t>(SetBit(get(), n, on))); }
  std::uint32_t bits(unsigned lo, unsigned width) const { return GetBits(get(), lo, width); }
  void setBits(unsigned lo, unsigned width, std::uint32_t v) {
    set(static_cast<std::uint16_t>(SetBits(get(), lo, width, v)));
  }
};

struct LeU32 {
  std::uint8_t b[4];
  std::uint32_t get() const { return GetU32(b); }
  void set(std::uint32_t v) { SetU32(b, v); }
  bool bit(unsigned n) const { return GetBit(get(), n); }
  void setBit(unsigned n, bool on) { set(SetBit(get(), n, on)); }
  std::uint32_t bits(unsigned lo, unsigned width) const { return GetBits(get(), lo, width); }
  void setBits(unsigned lo, unsigned width, std::uint32_t v) { set(SetBits(get(), lo, width, v)); }
};

static_assert(sizeof(LeU16) == 2 && alignof(LeU16) == 1);
static_assert(sizeof(LeU32) == 4 && alignof(LeU32) == 1);

}  // namespace norvane
