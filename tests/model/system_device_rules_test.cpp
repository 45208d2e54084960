// System-device sheets: which slots open, phone numbers, SIM PIN, minute lists.
#include "model/system_device_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "model/catalogue.h"

namespace norvane {
namespace {

TEST(SystemDeviceRules, SheetsOpenOnlyForTheirKindsWithSoundBlocks) {
  auto sys = std::make_unique<SystemConfig>();
  std::memset(sys.get(), 0, sizeof(SystemConfig));
  struct Case {
    int kind, first, count;
    int sheet;
    bool refused;
  };
  const Case cases[] = {
      {kKindControlPanel, 0, 0, -1, false},
      {kKindRemoteUnit, 3, 1, -1, false},
      {kKindAutoDialer, 2, 1, kKindAutoDialer, false},
      {kKindGsmModem, 8, 3, kKindGsmModem, false},
      {kKindGsmModem, 20, 3, kKindGsmModem, true},  // past block 21
      {kKindEthernet, 4, 2, kKindEthernet, true},   // not its size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    sys->systemDevices[1].kind = static_cast<std::uint8_t>(c.kind);
    sys->systemDevices[1].blocks = static_cast<std::uint8_t>(c.first | (c.count << 5));
    const SystemDeviceSheet s = SystemDeviceSheetOf(*sys, 1);
    EXPECT_EQ(s.kind, c.sheet);
    EXPECT_EQ(!s.refusal.ok(), c.refused);
  }
}

TEST(SystemDeviceRules, PhonesPinAndMinutes) {
  EXPECT_TRUE(CheckPhoneNumber("8812т5p55", PhoneKind::Dialer).ok());
  EXPECT_FALSE(CheckPhoneNumber("+7812", PhoneKind::Dialer).ok());
  EXPECT_TRUE(CheckPhoneNumber("+79110000000", PhoneKind::Gsm).ok());
  EXPECT_FALSE(CheckPhoneNumber("8-812", PhoneKind::Gsm).ok());
  EXPECT_FALSE(CheckPhoneNumber("123456789012345", PhoneKind::Gsm).ok());
  EXPECT_TRUE(PhoneIsEmpty("", 7));
  EXPECT_FALSE(PhoneIsEmpty("5", 7));

  EXPECT_EQ(ParseSimPin("").value, 0);
  EXPECT_TRUE(ParseSimPin("").refusal.ok());
  EXPECT_EQ(ParseSimPin("0925").value, 0x0925);
  for (const char* bad : {"123", "12345", "12a4", "ABCD"}) EXPECT_FALSE(ParseSimPin(bad).refusal.ok()) << bad;

  EXPECT_EQ(NearestEntry(100, kSelvakTestMinutes), 2);  // "1 час"
  EXPECT_EQ(NearestEntry(210, kSelvakTestMinutes), 3);  // a tie goes up: "6 часов"
  EXPECT_EQ(NearestEntry(0, kSelvakTestMinutes), 7);    // below the first: "1 неделя"
  EXPECT_EQ(NearestEntry(320, kSelvakTestMinutes), 3);  // a new transmitter's 320 minutes
  EXPECT_EQ(NearestEntry(720, kSelvakTestMinutes), 4);
}

}  // namespace
}  // namespace norvane
