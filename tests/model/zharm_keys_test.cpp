// TouchMemory keys of a ЖАРМ-Р: masks, renumbering, deletion, the unit's read-back.
#include "model/zharm_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

namespace norvane {
namespace {

class ZharmKeys : public ::testing::Test {
 protected:
  ZharmKeys() : sys_(std::make_unique<SystemConfig>()) { std::memset(sys_.get(), 0, sizeof(SystemConfig)); }
  std::unique_ptr<SystemConfig> sys_;
  std::array<std::uint8_t, 32> block_{};
  static constexpr int n = 2, a = 7;
};

TEST_F(ZharmKeys, AddRenumberAndTheCapacity) {
  KeyState keys = KeysOf(*sys_, n, a, block_);
  EXPECT_EQ(FirstFreeKey(keys), 0);
  ASSERT_TRUE(StoreKey(keys, *sys_, n, a, 0, {1, 2, "Иванов"}).ok());
  keys.registered = 1u << 4;  // key 5 is held by the unit
  // Moving key 1 onto key 5 is refused with the owner suffix of key 5.
  SetKeyOwner(*sys_, n, a, 4, "Петров");
  const Refusal r = StoreKey(keys, *sys_, n, a, 0, {5, 1, "Иванов"});
  EXPECT_EQ(r.text, "Ключ TM №5 (Петров) уже запрограммирован в устройство!\nУдалите его прежде.");
  // Onto key 3: key 1 goes, key 3 takes the group and the name.
  ASSERT_TRUE(StoreKey(keys, *sys_, n, a, 0, {3, 1, "Иванов"}).ok());
  EXPECT_EQ(keys.configured, (1u << 2));
  EXPECT_EQ(keys.group(0), 0);
  EXPECT_EQ(keys.group(2), 1);
  EXPECT_EQ(KeyOwner(*sys_, n, a, 2), "Иванов");
  const std::vector<KeyRow> rows = KeyRows(*sys_, n, a, keys);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "3");
  EXPECT_EQ(rows[1].registered, "+");
  keys.configured = 0xFFFF;
  EXPECT_EQ(FirstFreeKey(keys), -1);
  EXPECT_EQ(KeysFull().caption, "Предельная ёмкость");
  // Written back: groups, R, C; read again the same.
  WriteKeys(*sys_, n, a, block_, keys);
  const KeyState again = KeysOf(*sys_, n, a, block_);
  EXPECT_EQ(again.configured, 0xFFFF);
  EXPECT_EQ(again.registered, 1u << 4);
  EXPECT_EQ(again.groups, keys.groups);
}

TEST_F(ZharmKeys, DeletionReadBackAndQuestions) {
  KeyState keys;
  keys.configured = 0x00FF;
  keys.registered = 0x0005;
  keys.groups = 0xFFFFFFFF;
  EXPECT_NE(DeleteKeyQuestion(*sys_, n, a, keys, 0).find("был занесён в память"), std::string::npos);
  EXPECT_EQ(DeleteKeyQuestion(*sys_, n, a, keys, 1), "Вы уверены, что желаете удалить ключ TM №2 ?");
  EXPECT_NE(DeleteAllQuestion(keys, a).find("из ЖАРМ-Р № 7 ?"), std::string::npos);
  // The unit reports keys 1 and 3: exactly those stay, configured and registered.
  EXPECT_TRUE(ApplyReadKeys(keys, *sys_, n, a, 0xFFFF0005));
  EXPECT_EQ(keys.configured, 0x0005);
  EXPECT_EQ(keys.registered, 0x0005);
  EXPECT_EQ(keys.groups, 0x33u);
  EXPECT_FALSE(ApplyReadKeys(keys, *sys_, n, a, 0x0005));
  // Delete all clears the groups of every key.
  keys.groups = 0xFFFFFFFF;
  ClearAllKeys(keys, *sys_, n, a);
  EXPECT_EQ(keys.groups, 0u);
  EXPECT_EQ(keys.configured | keys.registered, 0);
  DeviceSlot s{};
  EXPECT_EQ(KeyUnitReady(s, 7).text,
            "Устройство ЖАРМ-Р 7 не запрограммировано в РР!\r\nЗапрограммируйте его в РР!");
  EXPECT_EQ(KeyRegisterParameter(2), 0xC3);
  EXPECT_EQ(KeyDeleteParameter(15), 0xF0);
}

}  // namespace
}  // namespace norvane
