// Child and system devices on the hardware (kinds 1/7 with a device, 2, 8, 15,
// 16), in process against the simulated network: radio search with devices
// that transmit when told to, parameter transfers, deletion, the distribution
// of global devices, system devices, faults and cancel at every stage.
#include "ops/devices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/ops_test_support.h"
#include "link/memory_map.h"
#include "model/catalogue.h"
#include "model/system_model.h"
#include "storage/system_file.h"

namespace norvane {
namespace {

using test::SimRig;
using test::UnitStart;

// Answers questions by a fragment of their text; every message is recorded.
class AnswerPort : public MessagePort {
 public:
  // Every message is recorded first. An Ok-only box is answered Ok without looking at the rules.
  // Otherwise the first rule whose fragment occurs in the text and that still has answers decides,
  // and with no such rule the fallback answers, which is No unless a test changes it.
  MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                     MessageButtons buttons) override {
    shown.push_back({text, caption, icon, buttons});
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    for (auto& [fragment, answers] : rules) {
      // Rules are tried in the order they were added, so an earlier fragment that also matches
      // shadows any later rule.
      if (text.find(fragment) == std::string::npos || answers.empty()) continue;
      const MessageAnswer a = answers.front();
      // Popping only while more than one answer remains keeps the final answer for every later
      // match, so a one-answer rule answers each repeat of its question the same way.
      if (answers.size() > 1) answers.pop_front();  // the last answer stays
      return a;
    }
    return fallback;
  }
  // Appends to the end, so this rule loses to any earlier rule whose fragment also occurs in the
  // same text.
  void Answer(const std::string& fragment, std::deque<MessageAnswer> answers) {
    rules.emplace_back(fragment, std::move(answers));
  }
  bool Showed(const std::string& fragment) const { return Count(fragment) > 0; }
  // Counts messages rather than occurrences: a fragment that appears twice in one text adds one.
  int Count(const std::string& fragment) const {
    int n = 0;
    for (const auto& m : shown) n += m.text.find(fragment) != std::string::npos ? 1 : 0;
    return n;
  }
  // Returns a pointer into shown, which becomes invalid once shown grows or is cleared; callers
  // use it right away.
  const ScriptedMessagePort::Shown* Find(const std::string& fragment) const {
    for (const auto& m : shown)
      if (m.text.find(fragment) != std::string::npos) return &m;
    return nullptr;
  }

  // Tests clear rules and shown directly between the passes of a loop, so answers and messages
  // from one pass do not reach the next.
  std::vector<std::pair<std::string, std::deque<MessageAnswer>>> rules;
  MessageAnswer fallback = MessageAnswer::No;
  std::vector<ScriptedMessagePort::Shown> shown;
};

using test::RequestLog;

// Copies n bytes of the unit's ROM starting at address, for comparison with what the record says
// should be there.
std::vector<std::uint8_t> Rom(const sim::ExpanderUnit& unit, std::uint16_t address, int n) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
  unit.ReadRom(address, out.data(), out.size());
  return out;
}

// Turns the fixed arrays returned by the entry builders into vectors, so EXPECT_EQ can compare
// them with Rom results.
template <std::size_t N>
std::vector<std::uint8_t> V(const std::array<std::uint8_t, N>& a) {
  return {a.begin(), a.end()};
}
// Copies n bytes starting at p; the tests use it for the radio bytes, the parameter blocks and the
// head of an entry.
std::vector<std::uint8_t> V(const std::uint8_t* p, int n) { return {p, p + n}; }

// The last event in a unit's log.
sim::EventRecord LastEvent(const sim::ExpanderUnit& unit) {
  // The index one below the write index is read, and the uint8_t cast makes a write index of 0
  // read record 255.
  return unit.EventAt(static_cast<std::uint8_t>(unit.WriteIndex() - 1));
}

// Each time text 1 of the rig's window asks the installer to make a device
// transmit, the next device of `ids` transmits (none once the list is used
// up); optionally "Отмена" is pressed at the search after the list.
void TransmitOnSearch(SimRig& rig, std::vector<int> ids, bool cancelAfter) {
  // The lambda is polled through cancelWhen. On each call it scans only the text-1 entries added
  // since its last call (checked), counts every search prompt in seen, and makes the seen-th
  // device transmit while the list lasts. With ids {a} and cancelAfter set, the first prompt makes
  // a transmit and the second takes seen to 2, which is above 1, so cancel is requested. rig is
  // captured by reference and must outlive the host's polling.
  rig.host.cancelWhen = [&rig, ids = std::move(ids), cancelAfter, seen = std::size_t{0},
                         checked = std::size_t{0}]() mutable {
    for (; checked < rig.host.text1.size(); ++checked) {
      if (rig.host.text1[checked].find("Поиск доступных устройств") == std::string::npos) continue;
      if (seen < ids.size()) rig.net.Transmit(ids[seen]);
      ++seen;
    }
    return cancelAfter && seen > ids.size();
  };
}

class DevicesTest : public ::testing::Test {
 protected:
  // The link is built from the rig's line and clock and from port. Members are constructed in
  // declaration order (sys, rig, port, link, log), so rig and port already exist here; putting
  // link above them would hand it unconstructed objects.
  DevicesTest() : link(rig.line, port, rig.clock) {}

  // Each test starts from the populated system, with every populated expander present in the rig
  // as a programmed unit.
  void SetUp() override {
    sys = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys);
    for (int n : test::kPopulatedExpanders) rig.AddUnit(*sys, n, UnitStart::Programmed);
    // Every frame sent through the fixture's link is recorded in log, which the tests query by
    // command byte or by address.
    link.SetLogSink(&log);
  }

  sim::ExpanderUnit& Unit(int n) { return *rig.units[n]; }

  // Points the request at the fixture's record and runs it through the fixture's link and the
  // rig's host window.
  OperationOutcome Run(OperationRequest& req) {
    req.system = sys.get();
    OperationContext ctx{link, rig.host};
    return RunOperation(req, ctx);
  }
  OperationOutcome Run(int kind, int n, int d) {
    OperationRequest req;
    req.kind = kind;
    req.expander = n;
    req.device = d;
    return Run(req);
  }

  // The first present local slot of this type on expander n.
  int SlotOf(int n, int type) const { return test::FirstSlotOfType(*sys, n, type); }

  // A device that transmits when the test tells it to, of the given type.
  int AddDevice(int type, int variant, bool increasedRange = true) {
    // The identity's first two bytes are fixed and its last two come from type and variant, so two
    // devices added with the same type and variant share an identity.
    sim::RadioDevice dev;
    dev.type = static_cast<std::uint8_t>(type);
    dev.variant = static_cast<std::uint8_t>(variant);
    dev.identity = {0xD1, 0xE2, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(variant)};
    dev.increasedRange = increasedRange;
    return rig.net.AddRadioDevice(dev);
  }

  // Each time text 1 asks the installer to make a device transmit, the next
  // device of the list transmits (none once the list is used up); optionally
  // "Отмена" is pressed at the search after the list.
  void TransmitOnSearch(std::vector<int> ids, bool cancelAfter = false) {
    norvane::TransmitOnSearch(rig, std::move(ids), cancelAfter);
  }

  // A raw copy of the whole record, used to prove that a refused operation changed no byte of it.
  std::vector<std::uint8_t> Snapshot() const { return {sys->bytes(), sys->bytes() + sizeof(SystemConfig)}; }

  // Held by pointer so that a test can replace it with a fresh record; SlotOf reads whatever it
  // points to at the time.
  std::unique_ptr<SystemConfig> sys;
  SimRig rig;
  AnswerPort port;
  CSerialLink link;
  RequestLog log;
};

// ---------------------------------------------------------------------------
// Entries and parameters

TEST(DeviceEntryTest, EntryCopyAndSearchBytes) {
  // The record is zeroed, so every byte not set below is zero in the entries built from it.
  auto sys = std::make_unique<SystemConfig>();
  std::memset(sys->bytes(), 0, sizeof(SystemConfig));
  DeviceSlot& s = sys->slot(2, 7);
  ResetSlot(s, 7);
  s.setPresent(true);
  s.setType(kTypeFireDetector);
  s.setPartition(5);
  s.setSupervisionPeriod(2);
  s.setSupervisionOn(true);
  s.typeFlags = 0x5A;
  s.setParamIndex(3);
  s.radioParams[0] = 0x47;
  s.radioParams[1] = 0x15;
  s.radioParams[2] = 0x87;
  sys->variant(2, 7) = 3;
  const std::uint8_t identity[4] = {1, 2, 3, 4};

  // With model byte 0x53 the entry carries the variant and the identity: byte 0 is 0x62 here and
  // 0x02 under 0x52, and the difference 0x60 equals variant 3 shifted left by 5. Bytes 4 to 7 are
  // the identity passed in.
  sys->modelBytes[2] = 0x53;
  EXPECT_EQ(V(DeviceEntryFor(*sys, 2, 7, identity)),
            (std::vector<std::uint8_t>{0x62, 0xC5, 0x5A, 0x03, 1, 2, 3, 4}));
  // Firmware revision 2 takes a fire detector without its variant.
  sys->modelBytes[2] = 0x52;
  EXPECT_EQ(DeviceEntryFor(*sys, 2, 7, nullptr)[0], 0x02);
  // A null identity leaves bytes 4 to 7 at zero.
  EXPECT_EQ(DeviceEntryFor(*sys, 2, 7, nullptr)[4], 0x00);
  // An actuator's group travels above its block in byte 3.
  s.param = static_cast<std::uint8_t>(3 | (5 << 5));
  EXPECT_EQ(DeviceEntryFor(*sys, 2, 7, nullptr)[3], 0xA3);

  // The copy of a global device: no variant, no partition, block 31, the identity kept for it.
  DeviceSlot& g = sys->slot(0, 50);
  ResetSlot(g, 50);
  g.setPresent(true);
  g.setType(kTypeKeypad);
  g.setPartition(9);
  g.setSupervisionPeriod(1);
  g.setSupervisionOn(false);
  g.typeFlags = 0x05;
  g.setParamIndex(12);
  sys->variant(0, 50) = 1;
  const std::uint8_t extra[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  // Slot 50 uses extra row 2, that is, 50 minus the first global slot, which is 48 going by the
  // later tests, where slot 48 uses row 0.
  std::memcpy(sys->globalDeviceExtra[2], extra, 4);
  // Byte 3 is 31 rather than the slot's block 12, and bytes 4 to 7 come from the extra row rather
  // than from an identity argument.
  EXPECT_EQ(V(GlobalCopyEntry(*sys, g, 50)),
            (std::vector<std::uint8_t>{0x09, 0x20, 0x05, 31, 0xA1, 0xB2, 0xC3, 0xD4}));

  EXPECT_EQ(V(EmptyDeviceEntry()), (std::vector<std::uint8_t>{0xFF, 0, 0, 0, 0, 0, 0, 0}));
  // Tree address 3.1.1.1.3 = 0x357: bits 9..2 then d with bits 1..0 on top.
  EXPECT_EQ(V(SearchTarget(0x357, 5)), (std::vector<std::uint8_t>{0xD5, 0xC5}));
  // A zero address with slot 63 sets only the low six bits of the second byte.
  EXPECT_EQ(V(SearchTarget(0, 63)), (std::vector<std::uint8_t>{0x00, 0x3F}));
  // Bits 4 and 5 of the first radio byte go to the search only.
  EXPECT_EQ(V(SearchParams(s)), (std::vector<std::uint8_t>{0x02, 0x77, 0x15, 0x87}));
  EXPECT_EQ(s.radioParams[0], 0x47);
}

TEST(SearchFirmwareTest, LocalAndRemoteRules) {
  struct Case {
    int type;
    std::uint8_t modelByte;
    bool remote;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {kTypeKeyFob, 0x31, false, nullptr},
      {kTypeKeypad, 0x31, false, "только двухантенными расширителями!"},
      {kTypeCallPoint, 0x21, false, nullptr},
      {kTypeCallPoint, 0x21, true, "только двухантенными расширителями!"},
      {kTypeKeyFob, 0x21, true, nullptr},
      {kTypeControlUnit, 0x55, false, "не ранее 7!"},
      {kTypeControlUnit, 0x55, true, nullptr},
      {kTypeVoice, 0x52, false, "не ранее 4!"},
      {kTypeVoice, 0x52, true, nullptr},
  };
  auto sys = std::make_unique<SystemConfig>();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << int(c.modelByte) << " " << c.remote);
    // Each case zeroes the record again, so the antenna bits and the saved mark left by one case
    // cannot carry into the next.
    std::memset(sys->bytes(), 0, sizeof(SystemConfig));
    // saved is set so the check below can show that every call, accepted or refused, marks the
    // record as changed.
    sys->setSaved(true);
    DeviceSlot& s = sys->slot(1, 4);
    ResetSlot(s, 4);
    s.setPresent(true);
    s.setType(c.type);
    // 0x47 already has bit 6 set, so the expected 0x07 proves bit 6 is cleared on a single-antenna
    // unit, and 0xC7 proves bit 7 is added on a two-antenna one.
    s.radioParams[2] = 0x47;
    // An empty string means accepted; a refusal is matched only by the fragment in the table.
    const std::string text = SearchFirmwareRefusal(*sys, 1, 4, c.modelByte, c.remote);
    if (c.refusal) {
      EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, "");
    }
    // The antenna bits: bit 7 on a two-antenna unit, bits 6 and 7 clear otherwise.
    EXPECT_EQ(s.radioParams[2], IsTwoAntenna(c.modelByte) ? 0xC7 : 0x07);
    EXPECT_FALSE(sys->saved());
  }
}

// ---------------------------------------------------------------------------
// Search

TEST_F(DevicesTest, LocalSearchWritesTheDeviceFound) {
  const int n = 1;
  const int d = SlotOf(n, kTypeKeyFob);
  ASSERT_GT(d, 0);
  rig.PlugIn(n);
  DeviceSlot& slot = sys->slot(n, d);
  // The pending mark is what turns this kOpProgram run into a search; in
  // ParametersKeepTheIdentityInTheUnit the slot has no mark and no search frame is sent.
  slot.setRadioPending(true);
  slot.setNotProgrammed(true);
  slot.setStored(false);
  // The radio bytes from before the run, so the test can show which bytes the run changes and
  // which it keeps.
  const std::array<std::uint8_t, 3> radioBefore{slot.radioParams[0], slot.radioParams[1],
                                                slot.radioParams[2]};
  const int device = AddDevice(kTypeKeyFob, 1);
  TransmitOnSearch({device});

  const OperationOutcome out = Run(kOpProgram, n, d);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_EQ(out.window, WindowResult::Cancel);  // programming always ends with cancel
  EXPECT_TRUE(port.Showed("Программирование прошло успешно!"));

  // The device learnt the type and the radio parameters with bits 4 and 5 set.
  const sim::RadioDevice& dev = rig.net.Device(device);
  ASSERT_TRUE(dev.learned);
  EXPECT_EQ(dev.learnedParams[0], kTypeKeyFob);
  EXPECT_EQ(dev.learnedParams[1], radioBefore[0] | 0x30);
  // The record keeps its first radio byte; only the antenna bit of +14 follows the unit (0x53).
  EXPECT_EQ(slot.radioParams[0], radioBefore[0]);
  EXPECT_EQ(slot.radioParams[2], radioBefore[2] | 0x80);

  // The unit: entry with the identity found, radio parameters, parameter block.
  EXPECT_EQ(sys->variant(n, d), 1);
  // The whole 8-byte entry is rebuilt from the record and the identity found, so byte 4 is 0xD1,
  // the first identity byte AddDevice gives every device.
  EXPECT_EQ(Rom(Unit(n), mem::DeviceEntry(d), 8), V(DeviceEntryFor(*sys, n, d, dev.identity.data())));
  EXPECT_EQ(Rom(Unit(n), mem::DeviceEntry(d), 8)[4], 0xD1);
  EXPECT_EQ(Rom(Unit(n), mem::RadioParams(d), 3), V(slot.radioParams, 3));
  EXPECT_EQ(Rom(Unit(n), mem::ControlBlock(slot.paramIndex()), 32),
            V(sys->expander(n).controlParams[slot.paramIndex()], 32));
  // Event 0x44 with the slot in byte 2 follows the programming of a child device;
  // DeleteDeviceFiveLocally expects 0x45 after a deletion.
  const sim::EventRecord ev = LastEvent(Unit(n));
  EXPECT_EQ(ev[0], 0x44);
  EXPECT_EQ(ev[2], d);
  EXPECT_FALSE(Unit(n).InSearchMode());
  // Exactly one stop-search frame and one end-of-programming frame, so the search mode is left
  // once and not repeated.
  EXPECT_EQ(log.Of(0x05).size(), 1u);  // StopSearch
  EXPECT_EQ(log.Of(0x06).size(), 1u);  // EndProgramming

  // The record's marks.
  EXPECT_TRUE(slot.stored());
  EXPECT_FALSE(slot.radioPending());
  EXPECT_FALSE(slot.notProgrammed());
  // The run changed the variant and the marks, so the record is no longer marked as saved.
  EXPECT_FALSE(sys->saved());
}

// The search ends without a device of the slot's type: nothing is written,
// the search mode is left, the result is 1.
TEST_F(DevicesTest, SearchWithoutTheExpectedDevice) {
  struct Case {
    const char* name;
    std::vector<int> transmitters;  // indexes into {key fob, infrared, key fob without increased range}
    bool cancelAfter;
    std::deque<MessageAnswer> typeAnswers;
    std::deque<MessageAnswer> rangeAnswers;
    OpResult result;
  } cases[] = {
      {"cancelled", {}, true, {}, {}, kOpConnectionFailed},
      {"other type, no", {1}, false, {MessageAnswer::No}, {}, kOpConnectionFailed},
      {"other type, yes, then cancelled", {1}, true, {MessageAnswer::Yes}, {}, kOpConnectionFailed},
      {"other type, yes, then the right one", {1, 0}, false, {MessageAnswer::Yes}, {}, kOpOk},
      {"no increased range, no", {2}, false, {}, {MessageAnswer::No}, kOpOk},
      {"no increased range, yes, then the right one", {2, 0}, false, {}, {MessageAnswer::Yes}, kOpOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own record, a rig with only expanders 0 and 1, a port and a link, so
    // neither the rules nor the radio devices of one case reach the next. The fixture's sys is
    // replaced rather than shadowed because SlotOf reads it.
    sys = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*sys);
    SimRig local;
    for (int k : {0, 1}) local.AddUnit(*sys, k, UnitStart::Programmed);
    local.PlugIn(1);
    AnswerPort answers;
    CSerialLink localLink(local.line, answers, local.clock);
    RequestLog requests;
    localLink.SetLogSink(&requests);
    if (!c.typeAnswers.empty()) answers.Answer("Обнаружено устройство", c.typeAnswers);
    if (!c.rangeAnswers.empty()) answers.Answer("повышенной дальности", c.rangeAnswers);

    const int d = SlotOf(1, kTypeKeyFob);
    sys->slot(1, d).setRadioPending(true);
    const std::uint8_t variantBefore = sys->variant(1, d);
    const auto entryBefore = Rom(*local.units[1], mem::DeviceEntry(d), 8);
    std::vector<int> ids;
    // Index 0 is a key fob with increased range, 1 is a device of another type, and 2 is a key fob
    // without increased range, each with an identity of its own so the entry shows which one was
    // taken.
    const int devices[3] = {
        local.net.AddRadioDevice({kTypeKeyFob, 2, {0x10, 0x20, 0x30, 0x40}, true}),
        local.net.AddRadioDevice({kTypeInfrared, 0, {0x11, 0x21, 0x31, 0x41}, true}),
        local.net.AddRadioDevice({kTypeKeyFob, 3, {0x12, 0x22, 0x32, 0x42}, false}),
    };
    for (int t : c.transmitters) ids.push_back(devices[t]);
    norvane::TransmitOnSearch(local, ids, c.cancelAfter);

    OperationRequest req;
    req.kind = kOpProgram;
    req.expander = 1;
    req.device = d;
    req.system = sys.get();
    OperationContext ctx{localLink, local.host};
    const OperationOutcome out = RunOperation(req, ctx);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    EXPECT_FALSE(local.units[1]->InSearchMode());
    EXPECT_FALSE(local.line.IsOpen());
    EXPECT_GE(requests.Of(0x05).size(), 1u);  // StopSearch
    EXPECT_GE(requests.Of(0x06).size(), 1u);  // EndProgramming
    // A failed search leaves the unit's entry, the variant and the pending mark as they were, and
    // sends neither a ROM-write frame (0x03) nor an event frame (0x09).
    if (c.result != kOpOk) {
      EXPECT_FALSE(answers.Showed("успешно"));
      EXPECT_EQ(Rom(*local.units[1], mem::DeviceEntry(d), 8), entryBefore);
      EXPECT_TRUE(requests.Of(0x03).empty()) << "no ROM write";
      EXPECT_TRUE(requests.Of(0x09).empty()) << "no event";
      EXPECT_EQ(sys->variant(1, d), variantBefore);
      EXPECT_TRUE(sys->slot(1, d).radioPending());
    } else {
      // Answering No to the increased-range question keeps the device found (variant 3, identity
      // starting 0x12), while Yes goes on searching and takes device 0 (variant 2, 0x10). The &&
      // short-circuit keeps front() from being called on an empty range deque in the type-question
      // cases.
      const int expectedVariant =
          c.typeAnswers.empty() && c.rangeAnswers.front() == MessageAnswer::No ? 3 : 2;
      EXPECT_EQ(sys->variant(1, d), expectedVariant);
      EXPECT_EQ(Rom(*local.units[1], mem::DeviceEntry(d), 8)[4], expectedVariant == 3 ? 0x12 : 0x10);
      EXPECT_FALSE(sys->slot(1, d).radioPending());
    }
    if (!c.typeAnswers.empty()) {
      // The type question quotes the long name of the type found, here the infrared device, ahead
      // of the expected type.
      EXPECT_TRUE(answers.Showed("Обнаружено устройство:\t''" + LongName(kTypeInfrared, 0) +
                                 "''\nвместо "
                                 "ожидаемого:\t''"));
      EXPECT_EQ(answers.Find("Обнаружено устройство")->caption, "Ошибка типа устройства");
    }
  }
}

TEST_F(DevicesTest, RemoteSearchWritesIntoTheTargetThroughTheCoordinator) {
  const int n = 3;
  const int d = SlotOf(n, kTypeActuator1);
  ASSERT_GT(d, 0);
  rig.PlugIn(0);
  DeviceSlot& slot = sys->slot(n, d);
  slot.setRadioPending(true);
  // A block of its own in the unit, to see it replaced.
  const std::uint8_t junk[32] = {0x77};
  Unit(n).WriteRom(mem::ControlBlock(slot.paramIndex()), junk, 32);
  const int device = AddDevice(kTypeActuator1, 1);
  TransmitOnSearch({device});
  // Zeroed so that the check below shows the remote run reads the coordinator's model byte for
  // itself.
  sys->modelBytes[0] = 0;

  const OperationOutcome out = Run(kOpProgramRemote, n, d);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_EQ(sys->modelBytes[0], 0x53);  // the coordinator's model byte, just read
  const sim::RadioDevice& dev = rig.net.Device(device);
  EXPECT_EQ(Rom(Unit(n), mem::DeviceEntry(d), 8), V(DeviceEntryFor(*sys, n, d, dev.identity.data())));
  EXPECT_EQ(Rom(Unit(n), mem::RadioParams(d), 3), V(slot.radioParams, 3));
  EXPECT_EQ(Rom(Unit(n), mem::ControlBlock(slot.paramIndex()), 32),
            V(sys->expander(n).controlParams[slot.paramIndex()], 32));
  // Coordinator: the search, no ROM write of its own; the event names expander 3.
  EXPECT_TRUE(log.Of(0x03).empty());
  const sim::EventRecord ev = LastEvent(Unit(0));
  EXPECT_EQ(ev[0], 0x44);
  EXPECT_EQ(ev[2], d);
  // The high nibble of byte 4 is 3, the number of the target expander.
  EXPECT_EQ(ev[4] & 0xF0, 0x30);
  // The remote progress line ends at 100%.
  EXPECT_EQ(rig.host.LastText1With("Удалённая передача информации"), "Удалённая передача информации: 100%");
  EXPECT_TRUE(slot.stored());
  EXPECT_FALSE(slot.radioPending());
}

TEST_F(DevicesTest, FirmwareRefusalWritesNothing) {
  const int n = 1;
  const int d = SlotOf(n, kTypeControlUnit);
  ASSERT_GT(d, 0);
  rig.PlugIn(n);
  // Going by SearchFirmwareRefusal's table, model byte 0x55 refuses a local search for a control
  // unit.
  Unit(n).SetModelByte(0x55);
  sys->slot(n, d).setRadioPending(true);
  const OperationOutcome out = Run(kOpProgram, n, d);
  EXPECT_EQ(out.result, kOpConnectionFailed);
  const auto* shown = port.Find("не ранее 7!");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->caption, "Ошибка версий");
  EXPECT_EQ(shown->icon, MessageIcon::Error);
  // Refused before anything is read (0x02) or written (0x03), and the line ends closed.
  EXPECT_TRUE(log.Of(0x02).empty());
  EXPECT_TRUE(log.Of(0x03).empty());
  EXPECT_FALSE(rig.line.IsOpen());
  // The record ends with the unit's model byte 0x55.
  EXPECT_EQ(sys->modelBytes[n], 0x55);
}

TEST_F(DevicesTest, LocalChecksRefuseAnotherExpander) {
  const int d = SlotOf(1, kTypeInfrared);
  rig.PlugIn(2);
  // The slot belongs to expander 1 while expander 2 is on the line; the snapshot proves the
  // refusal changed no byte of the record.
  const auto before = Snapshot();
  const OperationOutcome out = Run(kOpProgram, 1, d);
  EXPECT_EQ(out.result, kOpRefused);
  EXPECT_TRUE(port.Showed("имеет номер 2."));
  EXPECT_TRUE(log.Of(0x03).empty());
  EXPECT_EQ(std::memcmp(before.data(), sys->bytes(), sizeof(SystemConfig)), 0);
  // Remote operations need the coordinator.
  const OperationOutcome remote = Run(kOpDeleteRemote, 1, d);
  EXPECT_EQ(remote.result, kOpRefused);
  EXPECT_TRUE(port.Showed("должен быть \nкоординатором радиосети"));
}

// ---------------------------------------------------------------------------
// Parameters without search, remote transfer

TEST_F(DevicesTest, ParametersKeepTheIdentityInTheUnit) {
  const int n = 2;
  const int d = SlotOf(n, kTypeKeypad);
  ASSERT_GT(d, 0);
  rig.PlugIn(n);
  const std::uint8_t identity[4] = {0x61, 0x62, 0x63, 0x64};
  // An identity is placed only in the unit's ROM; with no pending mark the run has to keep it, and
  // the expected entry is built from it.
  Unit(n).WriteRom(static_cast<std::uint16_t>(mem::DeviceEntry(d) + 4), identity, 4);
  DeviceSlot& slot = sys->slot(n, d);
  // A new partition and a changed block byte, so the comparisons show the record's values going
  // out.
  slot.setPartition(11);
  slot.setNotProgrammed(true);
  sys->expander(n).controlParams[slot.paramIndex()][5] = 0xEE;

  const OperationOutcome out = Run(kOpProgram, n, d);
  ASSERT_EQ(out.result, kOpOk);
  EXPECT_EQ(Rom(Unit(n), mem::DeviceEntry(d), 8), V(DeviceEntryFor(*sys, n, d, identity)));
  EXPECT_EQ(Rom(Unit(n), mem::ControlBlock(slot.paramIndex()), 32),
            V(sys->expander(n).controlParams[slot.paramIndex()], 32));
  EXPECT_TRUE(log.Of(0x04).empty()) << "no search";
  EXPECT_EQ(LastEvent(Unit(n))[0], 0x44);
  EXPECT_FALSE(slot.notProgrammed());
}

TEST_F(DevicesTest, RemoteTransferOfLocalDevicesAndGlobalCopies) {
  rig.PlugIn(0);
  const int n = 5;
  // A local actuator: its entry head and its parameter block.
  const int d = SlotOf(n, kTypeActuator2);
  ASSERT_GT(d, 0);
  DeviceSlot& slot = sys->slot(n, d);
  slot.setPartition(3);
  ASSERT_EQ(Run(kOpProgramRemote, n, d).result, kOpOk);
  // Only the first four bytes of a local entry are compared, since this transfer is not checked
  // for the identity half.
  EXPECT_EQ(Rom(Unit(n), mem::DeviceEntry(d), 4), V(DeviceEntryFor(*sys, n, d, nullptr).data(), 4));
  EXPECT_EQ(Rom(Unit(n), mem::ControlBlock(slot.paramIndex()), 32),
            V(sys->expander(n).controlParams[slot.paramIndex()], 32));

  // A copy of a global device: the copy form, and block 31 stays untouched.
  const int g = 52;
  ASSERT_TRUE(IsGlobalCopy(*sys, n, g));
  const std::uint8_t marker[32] = {0x3C, 0x3C};
  Unit(n).WriteRom(mem::ControlBlock(31), marker, 32);
  // Row 52 − kFirstGlobalSlot of the extra bytes; its 0x99 should come back as byte 4 of the copy.
  sys->globalDeviceExtra[g - kFirstGlobalSlot][0] = 0x99;
  ASSERT_EQ(Run(kOpProgramRemote, n, g).result, kOpOk);
  const std::vector<std::uint8_t> copy = Rom(Unit(n), mem::DeviceEntry(g), 8);
  EXPECT_EQ(copy, V(GlobalCopyEntry(*sys, sys->slot(n, g), g)));
  EXPECT_EQ(copy[3], 31);
  EXPECT_EQ(copy[4], 0x99);
  // The copy's entry points at block 31, yet the marker survives, so no parameter block is written
  // for a copy.
  EXPECT_EQ(Rom(Unit(n), mem::ControlBlock(31), 2), (std::vector<std::uint8_t>{0x3C, 0x3C}));
  EXPECT_TRUE(sys->slot(n, g).stored());
}

// ---------------------------------------------------------------------------
// Global devices

TEST_F(DevicesTest, GlobalDeviceGoesToEveryExpanderAsACopy) {
  rig.PlugIn(0);
  const int g = 50;  // a global ЛУРК-Р
  // Every expander starts with a junk entry and with the marks of an unwritten copy, so each one
  // must be written for the checks below to pass.
  for (int t = 1; t <= 5; ++t) {
    sys->slot(t, g).setStored(false);
    sys->slot(t, g).setNotProgrammed(true);
    const std::uint8_t junk[8] = {0x0B};
    Unit(t).WriteRom(mem::DeviceEntry(g), junk, 8);
  }
  // Yes to sending the parameters to all expanders; every expander is on air, so no warning about
  // lost contact may appear.
  port.Answer("отправлять его параметры всем", {MessageAnswer::Yes});
  const OperationOutcome out = Run(kOpProgram, 0, g);
  ASSERT_EQ(out.result, kOpOk);
  const auto* question = port.Find("Устройство является глобальным");
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->caption, "Запрос");
  EXPECT_FALSE(port.Showed("отсутствует связь"));
  const std::vector<std::uint8_t> copy = V(GlobalCopyEntry(*sys, sys->slot(0, g), g));
  EXPECT_EQ(copy[3], 31);
  for (int t = 1; t <= 5; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Rom(Unit(t), mem::DeviceEntry(g), 8), copy);
    EXPECT_TRUE(sys->slot(t, g).stored());
    EXPECT_FALSE(sys->slot(t, g).notProgrammed());
    EXPECT_TRUE(rig.host.ShowedText1("Передача параметров расширителю " + std::to_string(t) + " ..."));
  }
  // The coordinator's own entry keeps its block.
  EXPECT_EQ(Rom(Unit(0), mem::DeviceEntry(g), 4)[3], sys->slot(0, g).paramIndex());
}

TEST_F(DevicesTest, SearchOnTheCoordinatorKeepsTheIdentityOfAGlobalDevice) {
  // With other expanders the identity goes out to them too; on a system of the
  // coordinator alone nothing is distributed, and the record keeps it all the same.
  for (const bool alone : {false, true}) {
    // The second pass runs on the record and rig left by the first, with the expanders taken out.
    // text1, shown and rules are cleared so that each pass's checks see only its own messages.
    SCOPED_TRACE(alone ? "coordinator alone" : "with expanders");
    rig.host.text1.clear();
    port.shown.clear();
    if (alone)
      for (int t = 1; t <= 5; ++t) sys->expander(t).setPresent(false);
    rig.PlugIn(0);
    const int g = 48;  // a global key fob
    sys->slot(0, g).setRadioPending(true);
    // The extra row is zeroed and saved is set, so both the identity being stored and the record
    // being marked as changed can be seen.
    std::memset(sys->globalDeviceExtra[0], 0, 4);
    sys->setSaved(true);
    const int device = AddDevice(kTypeKeyFob, 0);
    TransmitOnSearch({device});
    port.rules.clear();
    port.Answer("отправлять его параметры всем", {MessageAnswer::Yes});
    ASSERT_EQ(Run(kOpProgram, 0, g).result, kOpOk);
    const std::vector<std::uint8_t> identity = V(rig.net.Device(device).identity);
    EXPECT_EQ(V(sys->globalDeviceExtra[0], 4), identity);
    EXPECT_FALSE(sys->saved());
    EXPECT_EQ(Rom(Unit(0), mem::DeviceEntry(g), 8), V(DeviceEntryFor(*sys, 0, g, identity.data())));
    // With the coordinator alone there is nobody to send to, so the question about sending to all
    // is not asked.
    EXPECT_EQ(port.Showed("отправлять его параметры всем"), !alone);
    if (alone) continue;
    // Every copy carries the identity just found.
    for (int t = 1; t <= 5; ++t) {
      const std::vector<std::uint8_t> copy = Rom(Unit(t), mem::DeviceEntry(g), 8);
      EXPECT_EQ(std::vector<std::uint8_t>(copy.begin() + 4, copy.end()), identity) << t;
    }
  }
}

TEST_F(DevicesTest, DistributionAroundExpandersOffLink) {
  rig.PlugIn(0);
  const int g = 48;
  rig.net.SetOnAir(Unit(3), false);  // expander 4 hangs below 3: both off link
  for (int t = 1; t <= 5; ++t) sys->slot(t, g).setStored(false);
  port.Answer("отправлять его параметры всем", {MessageAnswer::Yes});
  // Yes to going on despite the missing expanders, and No to each retry, which skips the expander
  // that failed.
  port.Answer("будем отправлять параметры всё равно?", {MessageAnswer::Yes});
  port.Answer("Повторить попытку передачи?", {MessageAnswer::No});

  const OperationOutcome out = Run(kOpProgram, 0, g);
  ASSERT_EQ(out.result, kOpOk);
  const auto* warning = port.Find("отсутствует связь с расширителем/лями: РР3, РР4, \n");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->caption, "Запрос подтверждения.");
  // Two retries are asked, one for each unreachable expander (3 and 4); the progress line shows
  // expander 4 was still attempted.
  EXPECT_EQ(port.Count("Повторить попытку передачи?"), 2);
  // Skipped expanders keep their marks; the others got the copy.
  EXPECT_FALSE(sys->slot(3, g).stored());
  EXPECT_FALSE(sys->slot(4, g).stored());
  for (int t : {1, 2, 5}) {
    EXPECT_TRUE(sys->slot(t, g).stored()) << t;
    EXPECT_EQ(Rom(Unit(t), mem::DeviceEntry(g), 8)[3], 31) << t;
  }
  EXPECT_TRUE(rig.host.ShowedText1("Передача параметров расширителю 4 ..."));
}

TEST_F(DevicesTest, DistributionEndedByTheUser) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, MessageAnswer>> answers;
  } cases[] = {
      {"no to the missing expanders", {{"всем", MessageAnswer::Yes}, {"всё равно", MessageAnswer::No}}},
      {"cancel at the retry",
       {{"всем", MessageAnswer::Yes},
        {"всё равно", MessageAnswer::Yes},
        {"Повторить", MessageAnswer::Cancel}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both passes share the fixture's rig and record, so the rules, the messages, the line, the
    // off-air state and the stored marks are all reset at the start of each pass.
    port.rules.clear();
    port.shown.clear();
    for (const auto& [fragment, answer] : c.answers) port.Answer(fragment, {answer});
    rig.PlugIn(0);
    rig.net.SetOnAir(Unit(3), false);
    for (int t = 1; t <= 5; ++t) sys->slot(t, 48).setStored(false);
    const OperationOutcome out = Run(kOpProgram, 0, 48);
    // Refusing to go on without the missing expanders, or cancelling at a retry, both end with
    // kOpTransferFailed, and the unreachable expander stays unmarked.
    EXPECT_EQ(out.result, kOpTransferFailed);
    EXPECT_FALSE(port.Showed("успешно"));
    EXPECT_FALSE(sys->slot(3, 48).stored());
    EXPECT_FALSE(rig.line.IsOpen());
  }
}

TEST_F(DevicesTest, SingleExpanderAsksNothing) {
  for (int t = 1; t <= 5; ++t) sys->expander(t).setPresent(false);
  rig.PlugIn(0);
  // Any question would be answered Yes, so the absence of the global question and of all remote
  // traffic is the result of the single expander, not of an answer.
  port.fallback = MessageAnswer::Yes;
  ASSERT_EQ(Run(kOpProgram, 0, 48).result, kOpOk);
  EXPECT_FALSE(port.Showed("глобальным"));
  EXPECT_TRUE(rig.net.RemoteLog().empty());
  ASSERT_EQ(Run(kOpDeleteDevice, 0, 48).result, kOpOk);
  EXPECT_FALSE(port.Showed("глобальным"));
  EXPECT_TRUE(rig.net.RemoteLog().empty());
}

// ---------------------------------------------------------------------------
// Deletion

TEST_F(DevicesTest, DeleteDeviceFiveLocally) {
  const int n = 1;
  ASSERT_TRUE(sys->slot(n, 5).present());
  rig.PlugIn(n);
  const OperationOutcome out = Run(kOpDeleteDevice, n, 5);
  ASSERT_EQ(out.result, kOpOk);
  // A deletion closes its window with Ok, whereas programming always closes with Cancel.
  EXPECT_EQ(out.window, WindowResult::Ok);
  EXPECT_TRUE(port.Showed("Удаление прошло успешно!"));
  EXPECT_EQ(Rom(Unit(n), 0x6028, 8), (std::vector<std::uint8_t>{0xFF, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Rom(Unit(n), 0x780F, 3), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
  // The first two ROM writes go to these two addresses, in this order, ahead of any later writes.
  const std::vector<int> writes = log.Addresses(0x03);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], 0x6028);
  EXPECT_EQ(writes[1], 0x780F);
  EXPECT_EQ(LastEvent(Unit(n))[0], 0x45);
  EXPECT_EQ(LastEvent(Unit(n))[2], 5);
}

TEST_F(DevicesTest, DeleteClearsTheParameterBlockOfControlTypes) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote);
    const int n = remote ? 3 : 1;
    const int d = SlotOf(n, kTypeVoice);
    ASSERT_GT(d, 0);
    // The remote pass runs through the coordinator on expander 3, and the local pass on expander 1
    // itself.
    rig.PlugIn(remote ? 0 : n);
    const int block = sys->slot(n, d).paramIndex();
    // The block must be nonzero beforehand, or the zero check after the deletion would prove
    // nothing.
    ASSERT_NE(Rom(Unit(n), mem::ControlBlock(block), 32), std::vector<std::uint8_t>(32, 0));
    const OperationOutcome out = Run(remote ? kOpDeleteRemote : kOpDeleteDevice, n, d);
    ASSERT_EQ(out.result, kOpOk);
    EXPECT_EQ(Rom(Unit(n), mem::ControlBlock(block), 32), std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(Rom(Unit(n), mem::DeviceEntry(d), 1)[0], 0xFF);
    EXPECT_EQ(Rom(Unit(n), mem::RadioParams(d), 3), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
    if (remote) {
      EXPECT_EQ(rig.host.LastText1With("Передача удалённой информации"),
                "Передача удалённой информации: 100%");
    }
  }
}

TEST_F(DevicesTest, DeletingAGlobalDeviceClearsItEverywhere) {
  rig.PlugIn(0);
  const int g = 54;
  // Yes to deleting the global device from every expander; the entry for slot 54 is then empty on
  // units 0 to 5.
  port.Answer("удалять его изо всех расширителей", {MessageAnswer::Yes});
  ASSERT_EQ(Run(kOpDeleteDevice, 0, g).result, kOpOk);
  for (int t = 0; t <= 5; ++t) EXPECT_EQ(Rom(Unit(t), mem::DeviceEntry(g), 8), V(EmptyDeviceEntry())) << t;
  // A copy deleted on its own expander leaves block 31 alone.
  const std::uint8_t marker[2] = {0x5C, 0x5C};
  Unit(2).WriteRom(mem::ControlBlock(31), marker, 2);
  // Slot 56 on expander 2 is deleted remotely as a copy, and the marker shows that block 31 is not
  // cleared with it.
  ASSERT_EQ(Run(kOpDeleteRemote, 2, 56).result, kOpOk);
  EXPECT_EQ(Rom(Unit(2), mem::ControlBlock(31), 2), (std::vector<std::uint8_t>{0x5C, 0x5C}));
  EXPECT_EQ(Rom(Unit(2), mem::DeviceEntry(56), 1)[0], 0xFF);
}

// ---------------------------------------------------------------------------
// System devices

TEST_F(DevicesTest, SystemDeviceWritesExactlyItsOwnBlocks) {
  rig.PlugIn(0);
  // Slot 2 holds the GSM modem (three blocks); mark every block of the unit.
  const SystemDeviceSlot slot = sys->systemDevices[2];
  ASSERT_EQ(slot.blockCount(), 3);
  const std::uint8_t marker[64] = {0xA5, 0xA5};
  for (int b = 1; b < kSystemDeviceBlocks; ++b) Unit(0).WriteRom(mem::SystemDeviceBlock(b), marker, 64);
  // Every block, block 0 included at its own address, gets the marker, so any write outside the
  // device's own blocks would show up.
  Unit(0).WriteRom(mem::kSystemDeviceBlock0, marker, 64);

  OperationRequest req;
  req.kind = kOpProgramSystemDevice;
  req.device = 2;
  ASSERT_EQ(Run(req).result, kOpOk);
  EXPECT_TRUE(port.Showed("Программирование свойств прошло успешно!"));
  // The slot record at 0x67D4 is written first and then the device's three blocks. Going by the
  // slots used here, a slot's record sits at 0x67D0 + 2 × slot: 0x67D0 for 0, 0x67D4 for 2 and
  // 0x67DA for 5.
  std::vector<int> expected = {0x67D4};
  for (int b = slot.firstBlock(); b < slot.firstBlock() + 3; ++b)
    expected.push_back(mem::SystemDeviceBlock(b));
  EXPECT_EQ(log.Addresses(0x03), expected);
  for (int b = 0; b < kSystemDeviceBlocks; ++b) {
    const bool own = b >= slot.firstBlock() && b < slot.firstBlock() + 3;
    const std::uint16_t at = b == 0 ? mem::kSystemDeviceBlock0 : mem::SystemDeviceBlock(b);
    EXPECT_EQ(Rom(Unit(0), at, 64), own ? V(sys->systemDeviceBlocks[b], 64) : V(marker, 64)) << b;
  }
  EXPECT_EQ(Rom(Unit(0), 0x67D4, 2), (std::vector<std::uint8_t>{slot.kind, slot.blocks}));
  const sim::EventRecord ev = LastEvent(Unit(0));
  // Event 0x43 carries 3 in byte 2 for slot 2.
  EXPECT_EQ(ev[0], 0x43);
  EXPECT_EQ(ev[2], 3);

  // The control panel has no blocks: only its slot is written.
  log.requests.clear();
  req.device = 0;
  ASSERT_EQ(Run(req).result, kOpOk);
  // The control panel (slot 0) has no blocks, so only its record is written and the marker in
  // block 0 stays.
  EXPECT_EQ(log.Addresses(0x03), std::vector<int>{0x67D0});
  EXPECT_EQ(Rom(Unit(0), mem::kSystemDeviceBlock0, 64), V(marker, 64));

  // Deleting the modem zeroes its slot and its blocks, nothing else.
  log.requests.clear();
  req.kind = kOpDeleteSystemDevice;
  req.device = 2;
  ASSERT_EQ(Run(req).result, kOpOk);
  EXPECT_TRUE(port.Showed("Удаление прошло успешно!"));
  // The deletion writes to the same addresses as the programming, filling them with zeros.
  EXPECT_EQ(log.Addresses(0x03), expected);
  EXPECT_EQ(Rom(Unit(0), 0x67D4, 2), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(Rom(Unit(0), mem::SystemDeviceBlock(slot.firstBlock()), 64), std::vector<std::uint8_t>(64, 0));
  // The record's slot keeps its kind, so the deletion changes the unit only.
  EXPECT_EQ(sys->systemDevices[2].kind, slot.kind) << "the record is the page's to change";
  EXPECT_TRUE(rig.host.ShowedText1("Удаление ..."));
}

TEST_F(DevicesTest, SystemDeviceInBlockZeroGoesInTwoHalves) {
  rig.PlugIn(0);
  SystemDeviceSlot& slot = sys->systemDevices[5];
  slot.kind = static_cast<std::uint8_t>(kKindEthernet);
  // The blocks byte names block 0 with 1 in bit 5.
  slot.blocks = static_cast<std::uint8_t>(0 | (1 << 5));
  OperationRequest req;
  req.kind = kOpProgramSystemDevice;
  req.device = 5;
  ASSERT_EQ(Run(req).result, kOpOk);
  // After the slot record at 0x67DA, block 0 goes as two halves, at 0x6720 and at 0x6720 + 0x20 =
  // 0x6740, and together they hold its 64 bytes.
  EXPECT_EQ(log.Addresses(0x03), (std::vector<int>{0x67DA, 0x6720, 0x6740}));
  EXPECT_EQ(Rom(Unit(0), 0x6720, 64), V(sys->systemDeviceBlocks[0], 64));
}

TEST_F(DevicesTest, SystemDeviceModelCheck) {
  rig.PlugIn(0);
  // The record now expects a different model from the one plugged in, so the check refuses before
  // any ROM write.
  sys->expander(0).setModel(kModelGart);
  OperationRequest req;
  req.kind = kOpProgramSystemDevice;
  req.device = 1;
  const OperationOutcome out = Run(req);
  EXPECT_EQ(out.result, kOpRefused);
  const auto* shown = port.Find(
      "К компьютеру подключено устройство: ''ЛОДМ 2-х антенный'',\nвместо ожидаемого: "
      "''ТУЛВ-РС''");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->caption, "Ошибка программирования.");
  EXPECT_TRUE(log.Of(0x03).empty());
  // Only on the coordinator.
  req.expander = 1;
  // The same request aimed at expander 1 is not taken at all, since system devices are programmed
  // only on the coordinator.
  EXPECT_EQ(Run(req).result, kOpNotTaken);
}

// ---------------------------------------------------------------------------
// Faults and cancel: never a success, the record's marks stay, a second run completes.

TEST_F(DevicesTest, FaultsInTheMiddleEndWithoutSuccess) {
  struct Case {
    const char* name;
    int kind;
    int n;
    // A type of 0 picks global slot 50 of the coordinator; command is the frame command or the
    // remote kind the fault applies to.
    int type;  // the slot: first of this type on n (0: global slot 50 of the coordinator)
    int plugged;
    bool search;
    sim::FaultMode mode;
    int command;  // frame command, or remote kind
    int after;
  } cases[] = {
      {"parameters: silent at the block", kOpProgram, 1, kTypeKeyFob, 1, false, sim::FaultMode::NeverAnswers,
       0x03, 1},
      {"parameters: lost answers", kOpProgram, 2, kTypeVoice, 2, false, sim::FaultMode::LostAnswer, 0x03, 0},
      {"search: silent at the entry", kOpProgram, 1, kTypeInfrared, 1, true, sim::FaultMode::NeverAnswers,
       0x03, 0},
      {"search: silent while polling", kOpProgram, 1, kTypeInfrared, 1, true, sim::FaultMode::NeverAnswers,
       0x00, 40},
      {"remote transfer: lost on the radio", kOpProgramRemote, 3, kTypeKeypad, 0, false,
       sim::FaultMode::RemoteLost, 0x0A, 1},
      {"remote search: lost on the radio", kOpProgramRemote, 4, kTypeFireDetector, 0, true,
       sim::FaultMode::RemoteLost, 0x0A, 0},
      {"delete: silent", kOpDeleteDevice, 1, kTypeActuator1, 1, false, sim::FaultMode::NeverAnswers, 0x03, 1},
      {"remote delete: not taken", kOpDeleteRemote, 5, kTypeMagnetic, 0, false,
       sim::FaultMode::RemoteNotTaken, 0x0A, 0},
      {"event lost", kOpProgram, 1, kTypeGlassBreak, 1, false, sim::FaultMode::NeverAnswers, 0x09, 0},
      {"distribution: coordinator silent", kOpProgram, 0, 0, 0, false, sim::FaultMode::NeverAnswers, 0x00,
       30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*record);
    SimRig local;
    for (int n : test::kPopulatedExpanders) local.AddUnit(*record, n, UnitStart::Programmed);
    local.PlugIn(c.plugged);
    AnswerPort answers;
    // Every question is answered Yes except the retry, which is cancelled, so each fault ends the
    // run instead of being retried.
    answers.fallback = MessageAnswer::Yes;
    answers.Answer("Повторить попытку", {MessageAnswer::Cancel});
    CSerialLink localLink(local.line, answers, local.clock);
    const int d = c.type != 0 ? test::FirstSlotOfType(*record, c.n, c.type) : 50;
    ASSERT_GT(d, 0);
    DeviceSlot& slot = record->slot(c.n, d);
    slot.setRadioPending(c.search);
    slot.setStored(false);
    slot.setNotProgrammed(true);
    sim::RadioDevice dev;
    dev.type = static_cast<std::uint8_t>(slot.type());
    // Late enough for a fault among the search polls to strike first.
    dev.autoTransmitAfterUs = 5'000'000;
    local.net.AddRadioDevice(dev);
    sim::FaultRule rule;
    rule.mode = c.mode;
    rule.command = c.command;
    rule.after = c.after;
    local.net.Faults().Add(rule);
    // The marks are set to the state of an unwritten slot and saved is set, so any mark changed by
    // the failed run would show.
    record->setSaved(true);

    OperationRequest req;
    req.kind = c.kind;
    req.expander = c.n;
    req.device = d;
    req.system = record.get();
    OperationContext ctx{localLink, local.host};
    const OperationOutcome out = RunOperation(req, ctx);
    EXPECT_NE(out.result, kOpOk);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    EXPECT_FALSE(answers.Showed("успешно"));
    EXPECT_FALSE(local.line.IsOpen());
    EXPECT_FALSE(slot.stored());
    EXPECT_TRUE(slot.notProgrammed());
    EXPECT_EQ(slot.radioPending(), c.search);
    // The in-progress flag must be down after a failure, or the second run below could not start.
    EXPECT_FALSE(OperationInProgress.load());

    // The same request once the line and the radio behave.
    local.net.Faults().Clear();
    local.host.cancelWhen = nullptr;
    local.host.cancelled = false;
    answers.rules.clear();
    local.clock.AdvanceUs(10'000'000);
    local.net.RunUntil(local.clock.NowUs());
    local.line.Purge();
    const OperationOutcome again = RunOperation(req, ctx);
    EXPECT_EQ(again.result, kOpOk);
    // Only the programming kinds set the stored mark; a deletion is checked for its result alone.
    if (c.kind == kOpProgram || c.kind == kOpProgramRemote) {
      EXPECT_TRUE(slot.stored());
      EXPECT_FALSE(slot.notProgrammed());
    }
  }
}

TEST_F(DevicesTest, CancelAtEachStage) {
  struct Case {
    const char* name;
    int kind;
    int n;
    int type;
    bool search;
    const char* stage;
    int pumpsAfter;
    OpResult result;
  } cases[] = {
      {"search: preparing", kOpProgram, 1, kTypeInfrared, true, "Подготовка расширителя", 0,
       kOpConnectionFailed},
      {"search: switching", kOpProgram, 1, kTypeInfrared, true, "Переключение в режим поиска", 0,
       kOpConnectionFailed},
      {"search: waiting", kOpProgram, 1, kTypeInfrared, true, "Поиск доступных устройств", 3,
       kOpConnectionFailed},
      {"remote search: waiting", kOpProgramRemote, 3, kTypeKeyFob, true, "Поиск доступных устройств", 2,
       kOpConnectionFailed},
      {"parameters: writing", kOpProgram, 2, kTypeKeyFob, false, "Завершение программирования", 0,
       kOpTransferFailed},
      {"remote transfer: writing", kOpProgramRemote, 3, kTypeKeypad, false,
       "Удалённая передача информации: 10%", 0, kOpTransferFailed},
      {"remote transfer: waiting for the echo", kOpProgramRemote, 3, kTypeKeypad, false,
       "Удалённая передача информации: 0%", 4, kOpTransferFailed},
      {"delete: entry", kOpDeleteDevice, 1, kTypeActuator1, false, "Удаление устройства", 0,
       kOpTransferFailed},
      {"delete: finishing", kOpDeleteDevice, 1, kTypeActuator1, false, "Завершение программирования", 0,
       kOpTransferFailed},
      {"remote delete", kOpDeleteRemote, 4, kTypeMagnetic, false, "Передача удалённой информации: 10%", 0,
       kOpTransferFailed},
      {"distribution", kOpProgram, 0, 0, false, "Передача параметров расширителю 2", 1, kOpTransferFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = std::make_unique<SystemConfig>();
    test::BuildPopulatedSystem(*record);
    SimRig local;
    for (int n : test::kPopulatedExpanders) local.AddUnit(*record, n, UnitStart::Programmed);
    // Remote kinds go through the coordinator; every other kind runs on the target expander
    // itself.
    local.PlugIn(c.kind == kOpProgramRemote || c.kind == kOpDeleteRemote ? 0 : c.n);
    AnswerPort answers;
    answers.fallback = MessageAnswer::Yes;
    CSerialLink localLink(local.line, answers, local.clock);
    RequestLog requests;
    localLink.SetLogSink(&requests);
    const int d = c.type != 0 ? test::FirstSlotOfType(*record, c.n, c.type) : 50;
    ASSERT_GT(d, 0);
    DeviceSlot& slot = record->slot(c.n, d);
    slot.setRadioPending(c.search);
    slot.setStored(false);
    // Cancel is tied to the text-1 line of the case's stage, with pumpsAfter passed along for
    // stages that need a wait before the cancel.
    local.host.CancelOnText1(c.stage, 1, c.pumpsAfter);

    OperationRequest req;
    req.kind = c.kind;
    req.expander = c.n;
    req.device = d;
    req.system = record.get();
    OperationContext ctx{localLink, local.host};
    const OperationOutcome out = RunOperation(req, ctx);
    EXPECT_TRUE(local.host.cancelled) << "the stage was reached";
    // A cancelled search ends with kOpConnectionFailed and any other cancelled stage with
    // kOpTransferFailed, as the table gives.
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.window, WindowResult::Cancel);
    EXPECT_FALSE(answers.Showed("успешно"));
    EXPECT_FALSE(local.line.IsOpen());
    EXPECT_FALSE(slot.stored());
    // An end-of-programming frame is sent even when the run is cancelled, and no unit is left in
    // search mode.
    EXPECT_FALSE(requests.Of(0x06).empty()) << "EndProgramming";
    for (int n : test::kPopulatedExpanders) EXPECT_FALSE(local.units[n]->InSearchMode()) << n;
    if (c.search) {
      // A search cancelled before a device was found sends no event frame.
      EXPECT_TRUE(requests.Of(0x09).empty()) << "no event without a device";
    }
  }
}

// ---------------------------------------------------------------------------
// End to end: norvane-cli against norvane-sim on a pseudo-terminal

namespace fs = std::filesystem;

class CliOnPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when the two binaries are not available.
    if (!testing::CliOnSim::Built()) GTEST_SKIP() << "norvane-cli and norvane-sim are not built";
  }

  void StartSim(std::vector<std::string> args) {
    // --no-panel is always put first, ahead of the test's own arguments.
    args.insert(args.begin(), "--no-panel");
    ASSERT_TRUE(e2e.StartSim(args)) << "norvane-sim did not start";
  }

  // Runs norvane-cli with the arguments and --port; its standard error goes into `err`.
  int Cli(std::vector<std::string> args) {
    // The CLI's captured output is kept in err so that failures can print it.
    const int code = e2e.Cli(std::move(args));
    err = e2e.output;
    return code;
  }

  std::unique_ptr<SystemConfig> ReadBack() {
    auto record = std::make_unique<SystemConfig>();
    ScriptedMessagePort quiet;
    SystemRandom random;
    // Reads the file back into a new record with a quiet port, failing the test if the file does
    // not load.
    EXPECT_TRUE(ReadSystemFile(file, *record, quiet, random, NewSystemOptions{}).loaded());
    return record;
  }
  void Write(SystemConfig& record) {
    ScriptedMessagePort quiet;
    // The file must be saved in full before the simulator is started on it.
    ASSERT_EQ(WriteSystemFile(file, record, quiet), kWriteSaved);
  }

  testing::CliOnSim e2e{"norvane-devices-e2e"};
  std::string file = e2e.File("system.sts");
  std::string err;
};

TEST_F(CliOnPtyTest, ProgramDeleteRestartAndClear) {
  auto sys = std::make_unique<SystemConfig>();
  test::BuildPopulatedSystem(*sys);
  const int d = test::FirstSlotOfType(*sys, 1, kTypeInfrared);
  ASSERT_GT(d, 0);
  sys->slot(1, d).setRadioPending(true);
  sys->slot(1, d).setStored(false);
  Write(*sys);
  // The simulator loads the same file, with one search device given as 1:1:300, and the
  // program-device run below expects variant 1 afterwards.
  StartSim({"--system", file, "--line", "1", "--search-device", "1:1:300"});

  // A search: the simulated detector transmits 300 ms after the search starts.
  ASSERT_EQ(Cli({"program-device", file, "--expander", "1", "--device", std::to_string(d)}), 0) << err;
  EXPECT_NE(err.find("Программирование прошло успешно!"), std::string::npos) << err;
  auto after = ReadBack();
  EXPECT_TRUE(after->slot(1, d).stored());
  EXPECT_FALSE(after->slot(1, d).radioPending());
  EXPECT_EQ(after->variant(1, d), 1);

  // Remote forms need the coordinator on the line: refused, the file stays as it is.
  const auto before = fs::last_write_time(file);
  EXPECT_EQ(Cli({"restart", file, "--expander", "1"}), 1) << err;
  EXPECT_NE(err.find("координатором радиосети"), std::string::npos) << err;
  EXPECT_EQ(fs::last_write_time(file), before);
  // The remote form aimed at expander 0 exits with code 2, unlike the refused restart, which exits
  // with 1.
  EXPECT_EQ(Cli({"program-device", file, "--expander", "0", "--device", "1", "--remote"}), 2) << err;

  ASSERT_EQ(Cli({"delete-device", file, "--expander", "1", "--device", std::to_string(d)}), 0) << err;
  EXPECT_NE(err.find("Удаление прошло успешно!"), std::string::npos) << err;
  EXPECT_FALSE(ReadBack()->slot(1, d).present());

  // The clearing utility's form: no file, the factory code, the foreign-system question answered yes.
  ASSERT_EQ(Cli({"clear", "--expander", "0", "--yes"}), 0) << err;
  EXPECT_NE(err.find("Очистка расширителя прошла успешно!"), std::string::npos) << err;
  // identity reads the system code the clearing left behind.
  ASSERT_EQ(Cli({"identity"}), 0) << err;
  EXPECT_NE(err.find("system code: FF00 (clean)"), std::string::npos) << err;
}

}  // namespace
}  // namespace norvane
