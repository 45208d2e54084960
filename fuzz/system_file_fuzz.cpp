// libFuzzer harness for the system-file reader: any bytes, as the content of a
// file, must either load or be refused with exactly one message, never crash,
// and a refusal after the reset must leave exactly a new, empty system.
#include <cstdint>
#include <cstring>
#include <memory>

#include "model/random.h"
#include "model/system_model.h"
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

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto fresh = [] {
    auto r = std::make_unique<SystemConfig>();
    FixedRandom random({0.5});
    ResetSystem(*r, random, {});
    return r;
  }();
  static const auto record = std::make_unique<SystemConfig>();
  if (size > kMaxSystemFileSize) return 0;  // refused before reading

  // The record holds something else before each load, so leftovers would show.
  std::memset(record->bytes(), 0xA5, kSystemConfigSize);
  CountingPort messages;
  FixedRandom random({0.5});
  const LegacyFill fill = (size & 1) != 0 ? LegacyFill::kZero : LegacyFill::kNewSystem;
  const SystemFileRead r = LoadSystemImage(data, size, "fuzz.sts", *record, messages, random, {}, fill);

  Check(r.reset);
  if (r.loaded()) {
    Check(messages.count == (r.versionWarning ? 1 : 0));
  } else {
    Check(r.code == kReadFailed);
    Check(messages.count == 1);
    Check(std::memcmp(record->bytes(), fresh->bytes(), kSystemConfigSize) == 0);
  }

  // The container with a real key text: the scrambled (version 3) paths.
  std::vector<std::uint8_t> image(data, data + size);
  CSystemArchive archive(image, CSystemArchive::Mode::kLoad, "key", true, nullptr);
  if (archive.ok()) {
    std::uint8_t head[16];
    const std::size_t n = archive.Read(head, sizeof head);
    Check(n <= sizeof head && n <= archive.Size());
  } else {
    Check(archive.Read(record->bytes(), 1) == 0);
  }
  return 0;
}
