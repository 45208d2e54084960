// libFuzzer harness for the event filter's range texts: any text, in any of
// the three groups, is read or refused with a message; a read mask stays
// within the group, the refusal has its text, and "Все" gives all ones once
// the characters pass. The same text read twice gives the same answer.
//
// Input: byte 0 picks the group (bits 0..1) and the choice (bit 2); the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "events/event_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane;
  if (size < 1) return 0;
  const RangeGroup group = static_cast<RangeGroup>((data[0] & 3) % 3);
  const bool useRange = (data[0] & 4) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const RangeParse p = ParseRangeText(text, group, useRange);
  const std::uint64_t all = AllOnes(group);
  if (p.ok) {
    if ((p.mask & ~all) != 0) std::abort();
    if (!useRange && p.mask != all) std::abort();
    if (!p.message.empty()) std::abort();
  } else if (p.message.empty()) {
    std::abort();
  }
  const RangeParse again = ParseRangeText(text, group, useRange);
  if (again.ok != p.ok || again.mask != p.mask || again.message != p.message) std::abort();
  // A text the range reading takes passes the character check under "Все" too.
  if (useRange && p.ok && !ParseRangeText(text, group, false).ok) std::abort();
  return 0;
}
