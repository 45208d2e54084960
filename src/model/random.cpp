#include "model/random.h"

namespace norvane {

SystemRandom::SystemRandom() {
  std::random_device device;
  std::seed_seq seq{device(), device(), device(), device()};
  engine_.seed(seq);
}

double SystemRandom::Next() {
  // Top 53 bits of one draw scaled into [0, 1).
  return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace norvane
