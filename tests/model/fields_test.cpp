// The field table: well formed, and the same bits as the record's layout.
#include "model/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/system_config.h"

namespace norvane {
namespace {

std::size_t ScopeSize(Scope s) {
  switch (s) {
    case Scope::System:
      return sizeof(SystemConfig);
    case Scope::Expander:
      return sizeof(ExpanderConfig);
    case Scope::Slot:
      return sizeof(DeviceSlot);
    case Scope::Partition:
      return sizeof(LocalPartition);
    case Scope::ParamBlock:
      return 32;
    case Scope::Relay:
      return sizeof(Relay);
    case Scope::User:
      return sizeof(User);
    case Scope::SystemDevice:
      return 3 * 64;
    case Scope::GsmPhone:
      return 16;
  }
  return 0;
}

// The entries a field names: (n, item) pairs of its table, or one entry.
std::vector<std::pair<int, int>> Entries(const Field& f) {
  const bool perExpander = f.expanderStride != 0 || f.expanderBits != 0;
  const bool perItem = f.itemStride != 0 || f.itemBits != 0;
  std::vector<std::pair<int, int>> e;
  for (int n = 0; n < (perExpander ? kExpanderCount : 1); ++n)
    for (int i = 0; i < (perItem ? f.items : 1); ++i) e.emplace_back(n, i);
  return e;
}

// Shown values worth writing: the ends of the range, the middle and every list entry.
std::vector<std::uint32_t> Samples(const Field& f) {
  std::set<std::uint32_t> v{static_cast<std::uint32_t>(f.min), static_cast<std::uint32_t>(f.Max()),
                            static_cast<std::uint32_t>((f.min + f.Max()) / 2)};
  for (std::size_t i = 0; i < f.texts.size(); ++i) v.insert(static_cast<std::uint32_t>(i));
  return {v.begin(), v.end()};
}

// One table test over every descriptor: every entry of every field, written
// with each sample value, reads the value back, and no other bit of its scope
// moves; list texts fit the field.
TEST(Fields, EveryValueOfEveryFieldReadsBackAndTouchesOnlyItsBits) {
  auto sys = std::make_unique<SystemConfig>();
  for (const Field* f : AllFields()) {
    SCOPED_TRACE(std::string(f->id));
    EXPECT_LE(static_cast<int>(f->texts.size()), f->Max() + 1) << "more texts than values";
    for (std::string_view t : f->texts) EXPECT_FALSE(t.empty());
    const std::vector<std::pair<int, int>> entries = Entries(*f);
    // The first, a middle and the last entry of a table.
    for (std::size_t k : {std::size_t{0}, entries.size() / 2, entries.size() - 1}) {
      const auto [n, item] = entries[k];
      const int scopeItem = f->scope == Scope::System || f->scope == Scope::Expander || ItemCount(*f) == 0
                                ? item
                                : 17 % ItemCount(*f);
      const Field located = Located(*f, n, item);
      ASSERT_LE(located.lo + located.width, 8 * located.size) << n << "/" << item;
      for (std::uint32_t value : Samples(*f)) {
        std::memset(sys.get(), 0xA5, sizeof(SystemConfig));
        std::span<std::uint8_t> scope = ScopeBytes(*sys, f->scope, 3, scopeItem);
        ASSERT_FALSE(scope.empty());
        const std::vector<std::uint8_t> before(scope.begin(), scope.end());
        WriteShown(scope, located, value);
        EXPECT_EQ(ReadShown(scope, located), value) << "entry " << n << "/" << item;
        // Outside the field's word nothing moved; inside it only the field's bits.
        const std::size_t off = located.offset;
        ASSERT_EQ(std::memcmp(scope.data(), before.data(), off), 0);
        ASSERT_EQ(std::memcmp(scope.data() + off + located.size, before.data() + off + located.size,
                              scope.size() - off - located.size),
                  0);
        const std::uint32_t keep = ~(located.Mask() << located.lo);
        std::uint32_t now = 0, was = 0;
        for (int b = located.size - 1; b >= 0; --b) {
          now = (now << 8) | scope[off + static_cast<std::size_t>(b)];
          was = (was << 8) | before[off + static_cast<std::size_t>(b)];
        }
        ASSERT_EQ(now & keep, was & keep) << "entry " << n << "/" << item;
      }
    }
  }
}

// No two fields of a scope name the same bit, unless one is declared an alias
// or they belong to different device types; the entries of a table never
// overlap each other.
TEST(Fields, NoUndeclaredOverlaps) {
  struct Span {
    long from, to;  // bits [from, to) of the scope
    const Field* field;
    int entry;
  };
  std::map<Scope, std::vector<Span>> byScope;
  for (const Field* f : AllFields()) {
    if (f->alias) continue;
    int k = 0;
    for (const auto& [n, item] : Entries(*f)) {
      const Field g = Located(*f, n, item);
      const long from = static_cast<long>(g.offset) * 8 + g.lo;
      byScope[f->scope].push_back({from, from + g.width, f, k++});
    }
  }
  for (auto& [scope, spans] : byScope) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    for (std::size_t i = 0; i < spans.size(); ++i) {
      for (std::size_t j = i + 1; j < spans.size() && spans[j].from < spans[i].to; ++j) {
        const Field& a = *spans[i].field;
        const Field& b = *spans[j].field;
        const bool sharedType = a.types == 0 || b.types == 0 || (a.types & b.types) != 0;
        EXPECT_FALSE(sharedType) << a.id << " overlaps " << b.id;
      }
    }
  }
}

TEST(Fields, CodecsShowWhatThePagesShow) {
  struct Case {
    const Field* field;
    std::uint32_t raw;
    std::uint32_t shown;
  };
  const Case cases[] = {
      {&fields::kSlotSupervision, 0b110, 2},        // on, 9 min
      {&fields::kSlotSupervision, 0b011, 4},        // off
      {&fields::kKestraSensitivity, 0b010101, 1},   // stored three times, read from bits 0-1
      {&fields::kMoltLoopType, 0b100, 2},           // panic loop: bit 2
      {&fields::kMoltLoopType, 0b011, 1},           // fire loop with acknowledgement
      {&fields::kVildaTamper, 1, 0},                // stored "not supervised"
      {&fields::kAccessCode, 0x3412, 0x1234},       // first digit in the first byte
      {&fields::kOrmis240BaseAddress, 0x00FF, 14},  // low byte mod 241
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field->id));
    EXPECT_EQ(ToShown(*c.field, c.raw), c.shown);
  }
  // Writing the loop type keeps the fire acknowledgement; the shown "выкл." stores period 3.
  EXPECT_EQ(ToRaw(fields::kMoltLoopType, 2, 0b011), 0b110u);
  EXPECT_EQ(ToRaw(fields::kSlotSupervision, 4, 0b101), 0b011u);
  EXPECT_EQ(ToRaw(fields::kKestraSensitivity, 2, 0), 0b101010u);
}

TEST(Fields, EveryFieldFitsItsWordAndScopeAndHasAUniqueId) {
  std::set<std::string_view> ids;
  for (const Field* f : AllFields()) {
    SCOPED_TRACE(std::string(f->id));
    EXPECT_TRUE(ids.insert(f->id).second);
    EXPECT_EQ(FindField(f->id), f);
    EXPECT_TRUE(f->size == 1 || f->size == 2 || f->size == 4);
    EXPECT_LE(f->lo + f->width, 8 * f->size);
    EXPECT_LE(f->offset + f->size, ScopeSize(f->scope));
    EXPECT_LE(f->Max(), static_cast<int>(f->Mask()));
  }
  EXPECT_EQ(FindField("no.such"), nullptr);
  EXPECT_EQ(fields::kModel.Max(), 2);
}

TEST(Fields, WritesAreMaskedAndTouchOnlyTheirBits) {
  auto sys = std::make_unique<SystemConfig>();
  for (const Field* f : AllFields()) {
    SCOPED_TRACE(std::string(f->id));
    std::memset(sys.get(), 0xA5, sizeof(SystemConfig));
    const int count = ItemCount(*f);
    std::span<std::uint8_t> scope = ScopeBytes(*sys, f->scope, 3, count ? 17 % count : 0);
    ASSERT_FALSE(scope.empty());
    const std::vector<std::uint8_t> before(scope.begin(), scope.end());
    Write(scope, *f, 0xFFFFFFFFu);
    EXPECT_EQ(Read(scope, *f), f->Mask());
    Write(scope, *f, 0);
    EXPECT_EQ(Read(scope, *f), 0u);
    // Outside the field's word nothing changed.
    for (std::size_t i = 0; i < scope.size(); ++i) {
      if (i < f->offset || i >= f->offset + f->size) {
        ASSERT_EQ(scope[i], before[i]) << "byte " << i;
      }
    }
  }
}

TEST(Fields, TheRecordsAccessorsUseTheTable) {
  auto sys = std::make_unique<SystemConfig>();
  std::memset(sys.get(), 0, sizeof(SystemConfig));
  Write(ExpanderBytes(*sys, 2), fields::kModel, 2);
  Write(ExpanderBytes(*sys, 2), fields::kArmingRefusedFaulty, 1);
  EXPECT_EQ(sys->expander(2).model(), 2);
  EXPECT_EQ(sys->expander(2).descriptor.get(), (2u << 19) | (1u << 18));
  sys->slot(1, 50).setGlobal(true);
  sys->slot(1, 50).setParamIndex(31);
  EXPECT_EQ(Read(SlotBytes(*sys, 1, 50), fields::kSlotGlobal), 1u);
  EXPECT_EQ(sys->slot(1, 50).param, 31);
  sys->setSaved(true);
  EXPECT_EQ(sys->systemFlags.get(), 1u << 5);
  Write(PartitionBytes(*sys, 0, 4), fields::kPartitionGlobal, 16);
  EXPECT_EQ(sys->expander(0).localPartitions[4].globalPartition(), 16);
  EXPECT_TRUE(ExpanderBytes(*sys, 16).empty());
  EXPECT_EQ(Read(ExpanderBytes(*sys, 16), fields::kModel), 0u);  // out of range reads 0
}

}  // namespace
}  // namespace norvane
