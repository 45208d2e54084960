// libFuzzer harness for the system-file reader: any bytes, as the content of a
// file, must either load or be refused with exactly one message, never crash,
// and a refusal after the reset must leave exactly a new, empty system.
//
// An input is a file as it is, except that two leading bytes 0xFE, m pick
// another use of the rest, so that the fuzzer gets past the checksum (it
// cannot find Adler-32 values by mutation):
//   m even: the rest is a container header byte (version), three bytes of
//      rawSize and a body; the header gets the body's right checksum, so the
//      zlib stream and the size checks get the hostile bytes;
//   m odd: the rest patches a new system (3-byte offset, value), which is
//      loaded as a bare record and then read by the model code that the pages
//      run on every loaded file (partition use, counts, system-device memory, tree).
// Plain files stay plain, so the seed corpus is made of ordinary system files.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "model/network_tree.h"
#include "model/random.h"
#include "model/system_model.h"
#include "model/topology.h"
#include "storage/system_file.h"

namespace {

using namespace norvane;

class CountingPort : public MessagePort {
 public:
  MessageAnswer Show(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
    ++count;
    return MessageAnswer::Ok;
  }
  int count = 0;
};

// The replay test includes this file and reports a failed check as a test failure.
#ifdef NORVANE_FUZZ_REPLAY
void Check(bool condition) { NORVANE_FUZZ_REPLAY(condition); }
#else
void Check(bool condition) {
  if (!condition) __builtin_trap();
}
#endif

const SystemConfig& Fresh() {
  static const auto fresh = [] {
    auto r = std::make_unique<SystemConfig>();
    FixedRandom random({0.5});
    ResetSystem(*r, random, {});
    return r;
  }();
  return *fresh;
}

SystemConfig& Record() {
  static const auto record = std::make_unique<SystemConfig>();
  return *record;
}

void LoadAndCheck(const std::uint8_t* image, std::size_t size, LegacyFill fill) {
  SystemConfig& record = Record();
  // The record holds something else before each load, so leftovers would show.
  std::memset(record.bytes(), 0xA5, kSystemConfigSize);
  CountingPort messages;
  FixedRandom random({0.5});
  const SystemFileRead r = LoadSystemImage(image, size, "fuzz.sts", record, messages, random, {}, fill);
  Check(r.reset);
  if (r.loaded()) {
    Check(messages.count == (r.versionWarning ? 1 : 0));
  } else {
    Check(r.code == kReadFailed);
    Check(messages.count == 1);
    Check(std::memcmp(record.bytes(), Fresh().bytes(), kSystemConfigSize) == 0);
  }
}

void ContainerWithGoodChecksum(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return;
  std::vector<std::uint8_t> file = {'s', 't', 's', data[0], 0, 0, 0, 0, 0, 0, 0, 0};
  // rawSize from the input, kept mostly within the limit so the stream is unpacked.
  const std::uint32_t raw =
      (static_cast<std::uint32_t>(data[1]) | (static_cast<std::uint32_t>(data[2]) << 8) |
       (static_cast<std::uint32_t>(data[3]) << 16)) %
      (kMaxSystemFileSize + 2);
  SetU32(file.data() + 4, raw);
  const std::uint8_t* body = data + 4;
  const std::size_t bodySize = size - 4;
  SetU32(file.data() + 8, static_cast<std::uint32_t>(adler32(1L, body, static_cast<uInt>(bodySize))));
  file.insert(file.end(), body, body + bodySize);
  LoadAndCheck(file.data(), file.size(), LegacyFill::kNewSystem);
}

void PatchedRecord(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> image(kSystemConfigSize);
  std::memcpy(image.data(), Fresh().bytes(), kSystemConfigSize);
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const std::uint32_t at =
        (static_cast<std::uint32_t>(data[i]) | (static_cast<std::uint32_t>(data[i + 1]) << 8) |
         (static_cast<std::uint32_t>(data[i + 2]) << 16)) %
        kSystemConfigSize;
    image[at] = data[i + 3];
  }
  image[0] = kFormatMarker;  // a bare record, never taken for a container
  LoadAndCheck(image.data(), image.size(), LegacyFill::kNewSystem);

  SystemConfig& record = Record();
  RecomputePartitionUse(record);
  for (int n = 0; n < kExpanderCount; ++n) {
    const ChildDeviceCapacity c = CountChildDevices(record, n);
    Check(c.detectors >= 0 && c.control >= 0 && c.global >= 0);
  }
  (void)FindSystemDeviceBlockUse(record);
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    const int block = AllocateSystemDeviceBlocks(record, 1, s);
    Check(block >= -1 && block < kSystemDeviceBlocks);
  }
  const NetworkTree tree = BuildNetworkTree(record);
  for (const NetworkTreeItem& item : tree.items) {
    Check(item.parent >= -1 && item.parent < static_cast<int>(tree.items.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0xFE) {
    if ((data[1] & 1) == 0) {
      ContainerWithGoodChecksum(data + 2, size - 2);
    } else {
      PatchedRecord(data + 2, size - 2);
    }
    return 0;
  }
  LoadAndCheck(data, size, (size & 1) != 0 ? LegacyFill::kZero : LegacyFill::kNewSystem);

  // The container with a real key text: the scrambled (version 3) paths.
  std::vector<std::uint8_t> image(data, data + size);
  CSystemArchive archive(image, CSystemArchive::Mode::kLoad, "key", true, nullptr);
  std::uint8_t head[16];
  const std::size_t n = archive.Read(head, sizeof head);
  Check(archive.ok() ? n <= archive.Size() : n == 0);
  return 0;
}
