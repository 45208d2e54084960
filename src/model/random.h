#pragma once
#include <cstdint>
#include <random>

#include "model/ports.h"

namespace norvane {

// The program's random source: a 64-bit Mersenne Twister seeded from the
// system's entropy, giving 53-bit uniform doubles in [0, 1).
class SystemRandom : public RandomSource {
 public:
  SystemRandom();
  explicit SystemRandom(std::uint64_t seed) : engine_(seed) {}
  double Next() override;

 private:
  std::mt19937_64 engine_;
};

// A scripted source for tests: returns the given values in turn, then repeats the last.
class FixedRandom : public RandomSource {
 public:
  explicit FixedRandom(std::vector<double> values) : values_(std::move(values)) {}
  double Next() override {
    if (values_.empty()) return 0.0;
    double v = values_[index_ < values_.size() ? index_ : values_.size() - 1];
    ++index_;
    return v;
  }

 private:
  std::vector<double> values_;
  std::size_t index_ = 0;
};

}  // namespace norvane
