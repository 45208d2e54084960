// The link layer against the simulated radio network: in process on the
// simulator's virtual clock, and through a real pseudo-terminal served by the
// simulator, so the termios port is exercised end to end.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "link/commands.h"
#include "link/dump.h"
#include "link/memory_map.h"
#include "link/remote.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/scripted_ports.h"
#include "sim/network.h"
#include "sim/pty_server.h"
#include "sim/sim_transport.h"
#include "sim/virtual_clock.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// System code given to every simulated unit and to the configuration record, so checks with
// kCheckSystem pass; a recovered identity read in LineFaults must start with its high byte, 0x3A.
constexpr std::uint16_t kSystem = 0x3A5C;
constexpr std::uint16_t kAt1 = 0x100;  // 1.0.0.0.0
constexpr std::uint16_t kAt2 = 0x200;  // 2.0.0.0.0

// Builds a unit that counts as programmed, because clean is false, with the given number, tree
// address and system code; the coordinator is number 0 at tree address 0.
sim::ExpanderSetup Programmed(int number, std::uint16_t tree, std::uint16_t system = kSystem) {
  sim::ExpanderSetup s;
  s.number = number;
  s.treeAddress = tree;
  s.clean = false;
  s.systemCode = system;
  return s;
}

// The progress host of a headless operation whose waits pass on the line's clock.
class LineHost : public ProgressHost {
 public:
  explicit LineHost(ByteTransport& line) : line_(line) {}
  void SetText1(const std::string& t) override { text1 = t; }
  void SetText2(const std::string& t) override { text2 = t; }
  void SetRange(int, int) override {}
  void SetPos(int) override {}
  void Pump() override {}
  // Never cancels, so an operation under this host runs until it succeeds or fails on its own.
  bool Cancelled() override { return false; }
  // Waits are handed to the transport, so on SimTransport they advance the virtual clock the link
  // reads, and countdowns and fault timings stay in step with the line.
  void Sleep(int ms) override { line_.Sleep(ms); }
  std::string text1;
  std::string text2;

 private:
  ByteTransport& line_;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two random_device draws make the name unlikely to clash with a parallel run; callers append the
// extension with += on the returned path.
fs::path TempPath(const std::string& stem) {
  std::random_device rd;
  return fs::temp_directory_path() / (stem + "-" + std::to_string(rd()) + std::to_string(rd()));
}

class LinkWithSimTest : public ::testing::Test {
 protected:
  // Units 1 and 2 are added before WriteCoordinatorTreeTable, so the coordinator's table holds
  // both tree addresses; the configuration mirrors them and puts the factory code in both the
  // current and the new code of every record.
  void SetUp() override {
    coordinator = &net.AddExpander(Programmed(0, 0));
    e1 = &net.AddExpander(Programmed(1, kAt1));
    e2 = &net.AddExpander(Programmed(2, kAt2));
    net.WriteCoordinatorTreeTable();
    config->systemCode.set(kSystem);
    for (int n = 0; n < kExpanderCount; ++n) {
      std::memcpy(config->expander(n).accessCode, FactoryAccessCode().data(), 4);
      std::memcpy(config->expander(n).newAccessCode, FactoryAccessCode().data(), 4);
    }
    config->expander(0).setPresent(true);
    config->expander(1).setPresent(true);
    config->expander(1).setTreeAddress(kAt1);
    config->expander(2).setPresent(true);
    config->expander(2).setTreeAddress(kAt2);
    // Marked saved so a test can see a change to a record, such as a completed access-code change,
    // clear the flag.
    config->setSaved(true);
  }
  std::vector<std::string> Texts() const { return messages.Texts(); }

  // Members are built in declaration order: clock and network before the transport, and transport,
  // message port and clock before the link and host that keep references to them.
  VirtualClock clock;
  sim::Network net;
  SimTransport line{net, clock};
  ScriptedMessagePort messages;
  CSerialLink link{line, messages, clock};
  LineHost host{line};
  std::unique_ptr<SystemConfig> config = std::make_unique<SystemConfig>();
  sim::ExpanderUnit* coordinator = nullptr;
  sim::ExpanderUnit* e1 = nullptr;
  sim::ExpanderUnit* e2 = nullptr;
};

// Connect reports the model byte the unit was given, and FinishProgramming shows up as exactly one
// command 6 at the coordinator.
TEST_F(LinkWithSimTest, ConnectAndIdentityOfTheCoordinator) {
  coordinator->SetModelByte(0x52);
  LinkOperation op(link, *config, host, 0);
  std::uint8_t model = 0;
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  EXPECT_EQ(model, 0x52);
  Identity id;
  ASSERT_EQ(CheckIdentity(op, kCheckCoordinator | kCheckSystem | kCheckNotClean, &id), kResultOk);
  EXPECT_EQ(id.systemCode, kSystem);
  EXPECT_EQ(id.expanderNumber, 0);
  EXPECT_EQ(FinishProgramming(op), kResultOk);
  EXPECT_EQ(coordinator->Stats().commands[6], 1);
  // The streamed text is evaluated only when the expectation fails, so Texts()[0] is read only
  // when a message exists.
  EXPECT_TRUE(messages.shown.empty()) << Texts()[0];
}

TEST_F(LinkWithSimTest, WrongCodeThenTheCoordinatorsCodeAfterThePause) {
  // Differs from the factory code only in its first two bytes; target record 3 keeps the factory
  // code, so the first login is refused.
  const AccessCode coordinatorCode = {0x24, 0x68, FactoryAccessCode()[2], FactoryAccessCode()[3]};
  coordinator->SetCode(coordinatorCode);
  std::memcpy(config->expander(0).accessCode, coordinatorCode.data(), 4);
  std::memcpy(config->expander(3).accessCode, FactoryAccessCode().data(), 4);
  LinkOperation op(link, *config, host, 3);
  std::uint8_t model = 0;
  EXPECT_EQ(Connect(op, false, &model), StepResult::WrongCode);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Неверный код доступа!"});
  // The operation goes straight on with the coordinator's code; the link waits
  // out the unit's pause instead of being refused.
  EXPECT_EQ(Connect(op, true, &model), kResultOk);
  EXPECT_EQ(messages.shown.size(), 1u);
  // Zero paused logins means the second login never reached the unit inside its refusal pause.
  EXPECT_EQ(coordinator->Stats().loginsPaused, 0);
}

TEST_F(LinkWithSimTest, AccessCodeChangeReachesTheUnitAndThenTheRecord) {
  const AccessCode next = {0x13, 0x57, FactoryAccessCode()[2], FactoryAccessCode()[3]};
  std::memcpy(config->expander(0).newAccessCode, next.data(), 4);
  // With the change pending, Connect still logs in with the old code, and the new code reaches the
  // unit only during CheckIdentity.
  config->expander(0).setCodeChangePending(true);
  LinkOperation op(link, *config, host, 0);
  std::uint8_t model = 0;
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  EXPECT_EQ(coordinator->Code(), FactoryAccessCode());
  ASSERT_EQ(CheckIdentity(op, kCheckSystem, nullptr), kResultOk);
  EXPECT_EQ(coordinator->Code(), next);
  EXPECT_FALSE(config->expander(0).codeChangePending());
  EXPECT_EQ(0, std::memcmp(config->expander(0).accessCode, next.data(), 4));
  // Storing the new code in the record clears the saved flag set in SetUp.
  EXPECT_FALSE(config->saved());
  // Closing forces the next Connect to log in again, which works only with the code now held in
  // record 0.
  link.Close();
  // The next operation logs in with the new code.
  ASSERT_EQ(Connect(op, false, &model), kResultOk);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LinkWithSimTest, RemoteWriteReadAndCommandReachTheTarget) {
  LinkOperation op(link, *config, host, 2);
  std::uint8_t model = 0;
  // Target 2 is reached through the coordinator, so Connect is called with true and the remote
  // target is checked as known before any transfer.
  ASSERT_EQ(Connect(op, true, &model), kResultOk);
  ASSERT_EQ(CheckIdentity(op, kCheckCoordinator | kCheckSystem, nullptr), kResultOk);
  ASSERT_EQ(CheckRemoteKnown(op, 2), kResultOk);

  const std::uint8_t settings[4] = {0x11, 0x22, 0x33, 0x44};
  // The settings block and a radio-parameter entry both lie inside remote windows; each write is
  // checked at its last byte in the simulated target's ROM.
  ASSERT_EQ(RemoteWrite(op, kAt2, mem::kExpanderSettings, Memory::Rom, 4, settings), kRemoteOk);
  EXPECT_EQ(e2->RomByte(mem::kExpanderSettings + 3), 0x44);
  const std::uint8_t radio[3] = {0xA1, 0xB2, 0xC3};
  ASSERT_EQ(RemoteWrite(op, kAt2, mem::RadioParams(5), Memory::Rom, 3, radio), kRemoteOk);
  EXPECT_EQ(e2->RomByte(mem::RadioParams(5) + 2), 0xC3);

  std::uint8_t back[8] = {};
  ASSERT_EQ(RemoteRead(op, kAt2, mem::kExpanderSettings, Memory::Rom, 4, back), kRemoteOk);
  EXPECT_EQ(back[0], 0x11);
  EXPECT_EQ(back[3], 0x44);
  std::uint8_t remoteModel = 0;
  // A one-byte RAM read of the model byte must return what the simulated target holds.
  ASSERT_EQ(RemoteRead(op, kAt2, mem::kModelByte, Memory::Ram, 1, &remoteModel), kRemoteOk);
  EXPECT_EQ(remoteModel, e2->ModelByte());
  // The event log lies outside every remote window, so the read is refused, and its message is the
  // only one the test sees at the end.
  EXPECT_EQ(RemoteRead(op, kAt2, mem::kEventLog, Memory::Rom, 8, back), kRemoteUnreachable);

  const std::uint8_t bypass[1] = {0x85};
  // Remote command 0x02 with one parameter byte; only its status is checked.
  EXPECT_EQ(RemoteCommand(op, kAt2, 0x02, bypass, 1), kRemoteOk);
  EXPECT_EQ(FinishProgramming(op), kResultOk);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Адрес ROM 0x6800 недоступен для удалённого обращения."});
}

TEST_F(LinkWithSimTest, ExpanderOffTheAirIsReported) {
  // Unit 1 stays configured and in the tree table, so the coordinator answers but reports the
  // target as not on the link, with one message.
  net.SetOnAir(*e1, false);
  LinkOperation op(link, *config, host, 1);
  std::uint8_t model = 0;
  ASSERT_EQ(Connect(op, true, &model), kResultOk);
  EXPECT_EQ(CheckRemoteKnown(op, 1), kResultNotOnLink);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Расширитель 1 не находится на связи с КР (РР 0)!"});
  // Number 5 is present neither in the configuration nor in the network and yields a plain
  // no-answer.
  EXPECT_EQ(CheckRemoteKnown(op, 5), kResultNoAnswer);
}

// Fault injection: what each named failure of the line does to one Transact.
TEST_F(LinkWithSimTest, LineFaults) {
  // Each case installs one rule that hits the first count frames, or every frame for -1; value is
  // the per-byte delay in milliseconds for Trickle and stays -1 for the other modes.
  struct Case {
    sim::FaultMode mode;
    int count;  // frames it hits (-1 = all)
    LinkResult result;
    int value = -1;
  };
  const Case cases[] = {
      {sim::FaultMode::LostAnswer, 3, LinkResult::Ok},
      {sim::FaultMode::LostRequest, 9, LinkResult::Ok},
      {sim::FaultMode::CorruptByte, 4, LinkResult::Ok},
      {sim::FaultMode::ShortAnswer, 2, LinkResult::Ok},
      {sim::FaultMode::BadEcho, 2, LinkResult::Ok},
      {sim::FaultMode::Flood, 2, LinkResult::Ok},
      {sim::FaultMode::Trickle, 1, LinkResult::Ok, 30},
      // 100 ms a byte: the unit's old answer holds the line past all ten tries.
      {sim::FaultMode::Trickle, 1, LinkResult::NoAnswer, 100},
      {sim::FaultMode::BusyStatus, 5, LinkResult::Ok},
      {sim::FaultMode::LostAnswer, -1, LinkResult::NoAnswer},
      {sim::FaultMode::NeverAnswers, -1, LinkResult::NoAnswer},
      {sim::FaultMode::BusyStatus, -1, LinkResult::Busy},
      {sim::FaultMode::ChecksumStatus, -1, LinkResult::ChecksumError},
      {sim::FaultMode::UnexpectedStatus, -1, LinkResult::UnexpectedStatus},
      {sim::FaultMode::Flood, -1, LinkResult::NoAnswer},
  };
  // The link is opened and logged in directly, without a LinkOperation, so each case measures one
  // ReadMemory on its own.
  ASSERT_EQ(link.Open(), OpenResult::Ok);
  ASSERT_EQ(Login(link, FactoryAccessCode()), LinkResult::Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sim::FaultModeName(c.mode)) + " x" + std::to_string(c.count) + " value " +
                 std::to_string(c.value));
    // Clearing first keeps rules from stacking across cases.
    net.Faults().Clear();
    sim::FaultRule rule;
    rule.mode = c.mode;
    rule.count = c.count;
    rule.value = c.value;
    net.Faults().Add(rule);
    messages.shown.clear();
    std::uint8_t id[8] = {};
    const std::int64_t start = clock.NowMs();
    // Cases with a limited count expect the link's retries to outlast the fault; the -1 cases
    // expect the failure result that matches the mode.
    EXPECT_EQ(ReadMemory(link, Memory::Rom, mem::kIdentity, 8, id), c.result);
    if (c.result == LinkResult::Ok) {
      EXPECT_EQ(id[0], kSystem >> 8);
      EXPECT_TRUE(messages.shown.empty());
    } else {
      // A failed read shows exactly one message, a recovered one none.
      EXPECT_EQ(messages.shown.size(), 1u);
    }
    // Ten tries at most: each one a frame time-out and a pause of 400 ms at most.
    EXPECT_LT(clock.NowMs() - start, 10 * (83 + 89 + 400 + 200));
    line.Sleep(2000);  // let a trickling answer end before the next case
  }
  net.Faults().Clear();
}

TEST_F(LinkWithSimTest, RemoteFaults) {
  // Reads go to unit 1 through the coordinator, and these faults hit the radio leg rather than the
  // serial line.
  LinkOperation op(link, *config, host, 1);
  std::uint8_t model = 0;
  ASSERT_EQ(Connect(op, true, &model), kResultOk);
  struct Case {
    sim::FaultMode mode;
    int count;
    int result;
  };
  // A lost or misaddressed radio answer is absorbed by the remote retries, while a single request
  // the coordinator does not take already ends the read with kRemoteNotTaken.
  const Case cases[] = {{sim::FaultMode::RemoteLost, 1, kRemoteOk},
                        {sim::FaultMode::RemoteWrongExpander, 2, kRemoteOk},
                        {sim::FaultMode::RemoteNotTaken, 1, kRemoteNotTaken}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sim::FaultModeName(c.mode)));
    net.Faults().Clear();
    sim::FaultRule rule;
    rule.mode = c.mode;
    rule.count = c.count;
    net.Faults().Add(rule);
    messages.shown.clear();
    std::uint8_t out[2] = {};
    EXPECT_EQ(RemoteRead(op, kAt1, mem::kModelByte, Memory::Ram, 1, out), c.result);
    if (c.result == kRemoteOk) {
      EXPECT_EQ(out[0], e1->ModelByte());
    }
  }
  net.Faults().Clear();
}

// The coordinator keeps the last answer in its buffer: the echo of a write
// must not confirm the same write sent again and lost on the radio.
TEST_F(LinkWithSimTest, StaleEchoDoesNotConfirmALostRepeat) {
  LinkOperation op(link, *config, host, 1);
  std::uint8_t model = 0;
  ASSERT_EQ(Connect(op, true, &model), kResultOk);
  const std::uint8_t data[2] = {0x5A, 0xA5};
  // The successful write leaves the target's echo, a block starting with 0x0A, in the
  // coordinator's answer buffer.
  ASSERT_EQ(RemoteWrite(op, kAt1, mem::kExpanderSettings, Memory::Rom, 2, data), kRemoteOk);
  ASSERT_EQ(coordinator->RamByte(mem::kRemoteAnswer), 0x0A) << "the echo stays in the buffer";
  sim::FaultRule lost;
  lost.mode = sim::FaultMode::RemoteLost;
  // With the repeat now lost on the radio, the identical write must end in kRemoteNoConfirmation
  // instead of accepting the echo still in the buffer.
  net.Faults().Add(lost);
  messages.shown.clear();
  EXPECT_EQ(RemoteWrite(op, kAt1, mem::kExpanderSettings, Memory::Rom, 2, data), kRemoteNoConfirmation);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Нет ответа от удалённого расширителя"});
  net.Faults().Clear();
}

TEST_F(LinkWithSimTest, DumpEqualsTheUnitsMemory) {
  // The += appends the extension to the returned path in place.
  const fs::path file = TempPath("norvane-dump") += ".txt";
  ASSERT_EQ(DumpMemory(link, host, file), kDumpOk);
  // The file must equal, byte for byte, the text sim::DumpText makes from the coordinator's
  // memory.
  EXPECT_EQ(ReadFile(file), sim::DumpText(*coordinator));
  fs::remove(file);
}

// "Отмена" stops the dump at its next check: in the link test (a unit that
// does not answer) and between the reads; an earlier dump stays as it was.
TEST_F(LinkWithSimTest, DumpStopsAtCancel) {
  // Counts Pump calls and reports a cancel once the count reaches cancelAt; sleeps still go
  // through LineHost to the line.
  class CancellingHost : public LineHost {
   public:
    using LineHost::LineHost;
    void Pump() override { ++pumps; }
    bool Cancelled() override { return pumps >= cancelAt; }
    int pumps = 0;
    int cancelAt = 0;
  };
  struct Case {
    const char* name;
    bool silent;
    int cancelAt;
  } cases[] = {{"in the link test", true, 3}, {"between the reads", false, 20}};
  const fs::path file = TempPath("norvane-dump") += ".txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(file) << "earlier dump"; }
    net.Faults().Clear();
    if (c.silent) {
      sim::FaultRule mute;
      mute.mode = sim::FaultMode::NeverAnswers;
      net.Faults().Add(mute);
    }
    CancellingHost cancelling(line);
    cancelling.cancelAt = c.cancelAt;
    messages.shown.clear();
    // Commands 0 and 1 are the RAM and ROM reads, so their sum counts the reads this dump sends.
    const int readsBefore = coordinator->Stats().commands[0] + coordinator->Stats().commands[1];
    EXPECT_EQ(DumpMemory(link, cancelling, file), kDumpTransferFailure);
    EXPECT_EQ(ReadFile(file), "earlier dump");
    // A cancel shows no message; front() is only read when the expectation fails, so an empty list
    // is never dereferenced.
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    // A cancelled dump leaves the port closed.
    EXPECT_FALSE(line.IsOpen());
    const int reads = coordinator->Stats().commands[0] + coordinator->Stats().commands[1] - readsBefore;
    // Cancelled must stop the dump at its next check, so at most one Pump follows the one that
    // reached cancelAt, and fewer than 30 reads reach the unit.
    EXPECT_LE(cancelling.pumps, c.cancelAt + 1);
    EXPECT_LT(reads, 30);
  }
  net.Faults().Clear();
  fs::remove(file);
}

// ---------------------------------------------------------------- a real pseudo-terminal

class LinkOverPtyTest : public ::testing::Test {
 protected:
  // Only the coordinator exists here; the server opens a pseudo-terminal, a thread serves it until
  // stop is set, and the SerialPort is pointed at its slave side.
  void SetUp() override {
    coordinator = &net.AddExpander(Programmed(0, 0));
    std::string error;
    ASSERT_TRUE(server.Open(&error)) << error;
    thread = std::thread([this] { server.Serve(stop); });
    port.SetSettings(LinkSettings{"COM2", server.SlavePath(), false});
  }
  // The link closes its end first, then the thread is stopped and joined before the server closes;
  // a std::thread still joinable at destruction would call std::terminate.
  void TearDown() override {
    link.Close();
    stop = true;
    if (thread.joinable()) thread.join();
    server.Close();
  }

  // net precedes server, which holds it, and server precedes the thread that serves it, matching
  // the construction order they need.
  sim::Network net;
  sim::PtyServer server{net};
  std::atomic<bool> stop{false};
  std::thread thread;
  SerialPort port;
  ScriptedMessagePort messages;
  // A real steady clock, since the terminal and its serving thread run in real time.
  SteadyClock clock;
  CSerialLink link{port, messages, clock};
  LineHost host{port};
  sim::ExpanderUnit* coordinator = nullptr;
};

TEST_F(LinkOverPtyTest, IdentityThroughTheTerminal) {
  auto config = std::make_unique<SystemConfig>();
  // Only record 0's access code is filled in, and CheckIdentity below is called with flags 0.
  std::memcpy(config->expander(0).accessCode, FactoryAccessCode().data(), 4);
  LinkOperation op(link, *config, host, 0);
  std::uint8_t model = 0;
  ASSERT_EQ(Connect(op, false, &model), kResultOk) << (messages.shown.empty() ? "" : messages.shown[0].text);
  EXPECT_EQ(model, coordinator->ModelByte());
  Identity id;
  ASSERT_EQ(CheckIdentity(op, 0, &id), kResultOk);
  EXPECT_EQ(id.systemCode, kSystem);
  EXPECT_EQ(id.expanderNumber, 0);
  link.Close();
}

TEST_F(LinkOverPtyTest, DumpThroughTheTerminal) {
  const fs::path file = TempPath("norvane-dump-pty") += ".txt";
  ASSERT_EQ(DumpMemory(link, host, file), kDumpOk) << (messages.shown.empty() ? "" : messages.shown[0].text);
  // The serving thread works on the network at the same time, so the coordinator's memory is read
  // under the network's mutex.
  std::lock_guard lock(net.Mutex());
  EXPECT_EQ(ReadFile(file), sim::DumpText(*coordinator));
  fs::remove(file);
}

TEST_F(LinkOverPtyTest, SecondProgramCannotTakeThePort) {
  // While the link holds the terminal open, a second SerialPort on the same slave path must fail
  // with CannotOpen.
  ASSERT_EQ(link.Open(), OpenResult::Ok);
  SerialPort other(LinkSettings{"COM2", server.SlavePath(), false});
  EXPECT_EQ(other.Open().result, OpenResult::CannotOpen);
}

}  // namespace
}  // namespace norvane
