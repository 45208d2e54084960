// The field table: well formed, and the same bits as the record's layout.
#include "model/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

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
  }
  return 0;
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
    std::span<std::uint8_t> scope = f->scope == Scope::System      ? SystemBytes(*sys)
                                    : f->scope == Scope::Expander  ? ExpanderBytes(*sys, 3)
                                    : f->scope == Scope::Slot      ? SlotBytes(*sys, 3, 17)
                                    : f->scope == Scope::Partition ? PartitionBytes(*sys, 3, 5)
                                                                   : std::span<std::uint8_t>{};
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
