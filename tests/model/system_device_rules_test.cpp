// System-device sheets: which slots open, phone numbers, SIM PIN, minute
// lists, the byte runs of numbers and addresses, what OK writes whatever the
// user did, and the sheet's commit.
#include "model/system_device_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "model/catalogue.h"
#include "model/edit_session.h"
#include "model/editing.h"
#include "model/random.h"
#include "model/system_device_fields.h"
#include "model/system_model.h"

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

using Bytes = std::vector<std::uint8_t>;

TEST(SystemDeviceRuns, PhoneNumbersAndAddresses) {
  struct Case {
    const RunField* field;
    const char* text;
    bool written;
    Bytes bytes;       // the run after the write (unchanged when refused)
    const char* read;  // ReadRun afterwards
  };
  const Bytes before{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  const Case cases[] = {
      // Digits one per nibble, the first in the low nibble; '0' is 10, t/т 11, p/п 12.
      {&fields::kDialerPhone1, "8т12п0", true, {0xB8, 0x21, 0xAC, 0, 0, 0, 0, 0}, "8t12p0"},
      // Characters the packing does not know are skipped.
      {&fields::kGsmPhone1, "+7 (911) 1", true, {0x7D, 0x19, 0x11, 0, 0, 0, 0, 0xEE}, "+79111"},
      // At most 2 x bytes characters.
      {&fields::kGsmPhone1,
       "123456789012345",
       true,
       {0x21, 0x43, 0x65, 0x87, 0xA9, 0x21, 0x43, 0xEE},
       "12345678901234"},
      {&fields::kDialerPhone1, "", true, {0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {&fields::kKverAddress, "192.168.0.1", true, {192, 168, 0, 1, 0xEE, 0xEE, 0xEE, 0xEE}, "192.168.0.1"},
      {&fields::kKverAddress, "0.0.0.0", true, {0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}, "0.0.0.0"},
      {&fields::kKverAddress, "256.1.1.1", false, before, "238.238.238.238"},
      {&fields::kKverAddress, "1.2.3", false, before, "238.238.238.238"},
      {&fields::kKverAddress, "1.2.3.4.5", false, before, "238.238.238.238"},
      {&fields::kKverAddress, "1..3.4", false, before, "238.238.238.238"},
      {&fields::kKverAddress, "0001.2.3.4", false, before, "238.238.238.238"},
      {&fields::kKverAddress, " 1.2.3.4", false, before, "238.238.238.238"},
      {&fields::kKverAddress, "a.b.c.d", false, before, "238.238.238.238"},
      {&fields::kKverAddress, "", false, before, "238.238.238.238"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes run = before;
    EXPECT_EQ(WriteRun(run, RunField{c.field->id, c.field->scope, 0, c.field->bytes, c.field->kind}, c.text),
              c.written);
    EXPECT_EQ(run, c.bytes);
    EXPECT_EQ(ReadRun(run, RunField{c.field->id, c.field->scope, 0, c.field->bytes, c.field->kind}), c.read);
  }
  // A run past the end of its scope reads nothing and writes nothing.
  Bytes shortScope(20, 0x55);
  EXPECT_FALSE(WriteRun(shortScope, fields::kDialerPhone3, "123"));
  EXPECT_EQ(ReadRun(shortScope, fields::kDialerPhone3), "");
  EXPECT_EQ(shortScope, Bytes(20, 0x55));
}

// What OK writes whatever the user did (pages), and what "Принять" of the
// additional settings writes.
TEST(SystemDeviceRules, OkAndAcceptNormaliseTheBlock) {
  struct Case {
    const char* what;
    int kind;
    bool dialog;
    std::vector<std::pair<int, int>> set;       // byte, value before
    std::vector<std::pair<int, int>> expected;  // byte, value after
  };
  const Case cases[] = {
      {"dialer Contact-ID keeps the information transfer",
       kKindAutoDialer,
       false,
       {{33, 0x02}},
       {{33, 0x00}}},
      {"dialer Тимар-Т forces bit 2", kKindAutoDialer, false, {{33, 0xE1}}, {{33, 0xE5}}},
      {"dialer page leaves the event byte", kKindAutoDialer, false, {{36, 0x01}}, {{36, 0x01}}},
      {"dialer dialog sets event bit 5", kKindAutoDialer, true, {{36, 0x01}}, {{36, 0x21}}},
      {"selvak 320 min -> 6 hours",
       kKindRfTransmitter,
       false,
       {{2, 0x40}, {3, 0x01}},
       {{2, 0x68}, {3, 0x01}}},
      {"selvak 100 min -> 1 hour", kKindRfTransmitter, false, {{2, 100}, {3, 0}}, {{2, 60}, {3, 0}}},
      {"selvak 0 min -> 1 week", kKindRfTransmitter, false, {{2, 0}, {3, 0}}, {{2, 0x60}, {3, 0x27}}},
      {"selvak start codes lose bits 3 and 7", kKindRfTransmitter, false, {{6, 0xFF}}, {{6, 0x77}}},
      {"selvak page leaves the power delay", kKindRfTransmitter, false, {{4, 3}}, {{4, 3}}},
      {"selvak dialog: delay, supervision, rows",
       kKindRfTransmitter,
       true,
       {{4, 3}, {5, 0x8C}, {7, 0xFF}, {13, 0xFF}, {15, 0x18}},
       {{4, 2}, {5, 0x86}, {7, 0x37}, {13, 0xFF}, {15, 0x10}}},
      {"gsm event byte keeps bit 5", kKindGsmModem, false, {{32, 0x00}}, {{32, 0x20}}},
      {"kver byte 48 loses bits 4-7", kKindEthernet, false, {{48, 0xFD}}, {{48, 0x0D}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<std::uint8_t, 192> block{};
    for (auto [b, v] : c.set) block[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v);
    if (c.dialog) {
      FinishSystemDeviceDialog(block, c.kind);
    } else {
      FinishSystemDevicePage(block, c.kind);
    }
    for (auto [b, v] : c.expected) EXPECT_EQ(block[static_cast<std::size_t>(b)], v) << "byte " << b;
  }
}

class SystemDeviceCommit : public ::testing::Test {
 protected:
  SystemDeviceCommit() : sys_(std::make_unique<SystemConfig>()), random_({0.25, 0.5, 0.75}) {
    ResetSystem(*sys_, random_, NewSystemOptions{});
    EXPECT_TRUE(AddCoordinatorToSystem(*sys_, kModelLodm).done());
    EXPECT_TRUE(AddSystemDevice(*sys_, kKindAutoDialer).done());
    EXPECT_TRUE(AddSystemDevice(*sys_, kKindGsmModem).done());
    sys_->expander(0).setNotProgrammed(false);
    sys_->setSaved(true);
  }
  std::unique_ptr<SystemConfig> sys_;
  FixedRandom random_;
};

TEST_F(SystemDeviceCommit, BlocksAndTextsOfTheDeviceOnlyAndSavedOnly) {
  const auto live = std::make_unique<SystemConfig>(*sys_);
  {  // Only a phone name: the texts are compared, the file is unsaved, nothing is to be programmed.
    EditSession session(*sys_);
    std::memcpy(session.copy().bytes() + fields::kPhoneName.offset + 512 * 1 + 16 * 3, "Охрана", 12);
    const CommitResult r = CommitSystemDeviceSheet(session, *sys_, 1, nullptr);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.reprogram);
    EXPECT_FALSE(sys_->saved());
    EXPECT_FALSE(sys_->expander(0).notProgrammed());
    EXPECT_EQ(std::memcmp(sys_->bytes() + fields::kPhoneName.offset + 512 + 48, "Охрана", 12), 0);
  }
  sys_->setSaved(true);
  *live = *sys_;
  {  // A change in the device's blocks is kept; one in another device's blocks is not.
    EditSession session(*sys_);
    SystemDeviceBytes(session.copy(), 1)[28] = 0x12;
    SystemDeviceBytes(session.copy(), 0)[34] = 0x34;
    EXPECT_TRUE(CommitSystemDeviceSheet(session, *sys_, 1, nullptr).changed);
    EXPECT_EQ(SystemDeviceBytes(*sys_, 1)[28], 0x12);
    EXPECT_EQ(SystemDeviceBytes(*sys_, 0)[34], SystemDeviceBytes(*live, 0)[34]);
  }
  sys_->setSaved(true);
  *live = *sys_;
  {  // Closed without a change (or cancelled: the session is dropped): the record is as it was.
    EditSession session(*sys_);
    EXPECT_FALSE(CommitSystemDeviceSheet(session, *sys_, 0, nullptr).changed);
    EXPECT_TRUE(sys_->saved());
    EXPECT_EQ(std::memcmp(sys_.get(), live.get(), sizeof(SystemConfig)), 0);
  }
}

}  // namespace
}  // namespace norvane
