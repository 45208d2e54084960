// libFuzzer harness for the import of the radio control panel's image: an
// image read from a panel (a good one with hostile bytes patched in, or
// hostile bytes throughout) is checked, and when the check passes it decodes
// into a reset record on which the model's own code (partition use, the
// tree, the image of an export) runs without trouble. A refusal always
// carries its reason.
//
// Input: byte 0 even: the rest are patches (2-byte offset, value) to the
// image of a small system; odd: the rest overlays a blank image from the
// offset in bytes 1..2.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/system_model.h"
#include "model/topology.h"
#include "ops/panel_exchange.h"

namespace {

using namespace norvane;

const std::vector<std::uint8_t>& GoodImage() {
  static const std::vector<std::uint8_t> image = [] {
    auto sys = std::make_unique<SystemConfig>();
    FixedRandom random({0.25, 0.5, 0.75});
    ResetSystem(*sys, random, NewSystemOptions{});
    sys->systemCode.set(0x4A21);
    AddCoordinator(*sys, kModelLodm);
    for (int a = 1; a < 8; ++a) {
      sys->slot(0, a).setPresent(true);
      sys->slot(0, a).setType(a);
      sys->slot(0, a).setPartition(a % 3);
    }
    RecomputePartitionUse(*sys);
    std::vector<std::uint8_t> bytes(kPanelImageSize);
    BuildPanelImage(*sys, PanelState{}, bytes.data());
    return bytes;
  }();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<std::uint8_t> image;
  if ((data[0] & 1) == 0) {
    image = GoodImage();
    for (std::size_t i = 1; i + 3 <= size; i += 3)
      image[(data[i] | data[i + 1] << 8) % kPanelImageSize] = data[i + 2];
  } else {
    image.assign(kPanelImageSize, 0xFF);
    if (size >= 3) {
      const std::size_t at = (data[1] | data[2] << 8) % kPanelImageSize;
      for (std::size_t i = 3; i < size && at + i - 3 < kPanelImageSize; ++i) image[at + i - 3] = data[i];
    }
  }

  std::string reason;
  if (!CheckPanelImage(image.data(), &reason)) {
    if (reason.empty()) std::abort();
    return 0;
  }
  static auto sys = std::make_unique<SystemConfig>();
  FixedRandom random({0.5});
  ResetSystem(*sys, random, NewSystemOptions{});
  DecodePanelImage(image.data(), *sys);
  if (FindExpander(*sys, 0) != 0) std::abort();  // the check promised the coordinator at the root
  RecomputePartitionUse(*sys);
  std::vector<std::uint8_t> again(kPanelImageSize);
  BuildPanelImage(*sys, PanelState{}, again.data());
  return 0;
}
