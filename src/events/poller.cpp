#include "events/poller.h"

#include <algorithm>

#include "model/catalogue.h"
#include "model/text_format.h"
#include "ops/operation.h"

namespace norvane {
namespace {

constexpr std::uint16_t kRamPoll = 0x004C;
constexpr int kPollCount = 5;
constexpr std::uint16_t kRamWriteIndex = 0x0050;
constexpr std::uint16_t kRamLinkTest = 0x0000;
constexpr std::uint16_t kRamClock = 0x0020;
constexpr std::uint16_t kRomIdentity = 0x6000;
constexpr std::uint16_t kRomOwnNumber = 0x6006;
constexpr std::uint16_t kRomEventLog = 0x6800;
constexpr int kRingSlots = 256;

constexpr int kNoAnswerPenalty = 2;  // 100 / 50
constexpr int kCompleteCyclePauseMs = 10;
constexpr int kLoginStepPauseMs = 5;
constexpr int kWakeUpCounts = 50;
constexpr int kWakeUpPauseMs = 200;

bool IsBusy(int cls) { return cls == kStatusBusy || cls == kStatusChecksumError; }

// A single try; true only for a well-formed answer with status 0x8X and
// exactly `expected` payload bytes (status included).
bool Ok(FrameResult r, const std::uint8_t* answer, int length, int expected) {
  return r == FrameResult::Ok && StatusClass(answer[0]) == kStatusDone && length == expected;
}

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string NormalStatusText(int connectedExpander, std::uint16_t unitModelByte) {
  return Printf("Норма.  Подключен к РР %d, прибор: %s, вер.%d", connectedExpander,
                std::string(ModelName(unitModelByte)).c_str(), unitModelByte & 0x0F);
}

std::string WrongSystemStatusText(int connectedExpander, std::uint16_t systemCodeRead,
                                  std::uint16_t systemCode) {
  return Printf("Неверный код системы !  Подключен к РР %d системы %x вместо системы %x.", connectedExpander,
                systemCodeRead >> 8, systemCode >> 8);
}

Payload SetClockPayload(const std::tm& local) {
  const std::uint8_t data[6] = {
      static_cast<std::uint8_t>((local.tm_year + 1900 - 2000) % 100),
      static_cast<std::uint8_t>(local.tm_mon),
      static_cast<std::uint8_t>(local.tm_mday - 1),
      static_cast<std::uint8_t>(local.tm_hour),
      static_cast<std::uint8_t>(local.tm_min),
      static_cast<std::uint8_t>(std::min(local.tm_sec, 59)),
  };
  return WritePayload(Memory::Ram, kRamClock, data, 6);
}

std::vector<RamRead> StateBlockReads(int highestPresentExpander) {
  const auto length =
      static_cast<std::uint8_t>(highestPresentExpander >= 0 ? 2 * (highestPresentExpander + 1) : 32);
  std::vector<RamRead> reads;
  for (std::uint16_t table : {0x01E0, 0x02A0, 0x02C0, 0x02E0, 0x0380, 0x03A0, 0x04D0, 0x0840})
    reads.push_back({table, length});
  reads.push_back({0x0086, 2});
  reads.push_back({0x00B8, 8});
  reads.push_back({kRamCurrentLevel, 1});
  reads.push_back({0x0890, 2});
  return reads;
}

std::vector<RamRead> LinkQualityReads(const PollState& state) {
  const std::uint16_t model = state.unitModelByte;
  std::vector<RamRead> reads = {{0x0500, 64}};
  // The first generation keeps its branch levels elsewhere, in nibbles.
  if (model == 0x11 || model == 0x21 || model == 0x31) {
    reads.push_back({0x03C1, 3});
  } else {
    reads.push_back({0x0671, 3});
  }
  reads.push_back({0x0008, 1});
  reads.push_back({0x00EE, 2});
  reads.push_back({0x05C0, 64});
  reads.push_back({0x0180, 64});
  reads.push_back({0x03C5, 3});
  // The roaming table and the other expanders' level reports in the answer
  // buffer exist on the coordinator only.
  if (state.connectedExpander == 0) {
    reads.push_back({0x06D0, 32});
    reads.push_back({0x0550, 16});
  }
  return reads;
}

EventPoller::EventPoller(CSerialLink& link) : link_(link), now_(LocalNow) {}

void EventPoller::SetInputs(PollInputs inputs) {
  std::lock_guard lock(inputsMutex_);
  inputs_ = std::move(inputs);
}

PollInputs EventPoller::Inputs() const {
  std::lock_guard lock(inputsMutex_);
  return inputs_;
}

void EventPoller::SetConfiguration(const PollInputs& inputs) {
  std::lock_guard lock(inputsMutex_);
  const bool enabled = inputs_.exchangeEnabled;
  inputs_ = inputs;
  inputs_.exchangeEnabled = enabled;
}

void EventPoller::SetExchangeEnabled(bool on) {
  std::lock_guard lock(inputsMutex_);
  inputs_.exchangeEnabled = on;
}

PollState EventPoller::State() const {
  std::lock_guard lock(stateMutex_);
  return state_;
}

std::string EventPoller::StatusText() const {
  std::lock_guard lock(stateMutex_);
  return status_;
}

void EventPoller::Finish(PollSnapshot& snapshot) const {
  snapshot.state = state_;
  snapshot.statusText = status_;
  if (state_.writeIndex >= 0) snapshot.positionText = Printf("%d: %d", state_.writeIndex, state_.eventIndex);
}

PollSnapshot EventPoller::PollStep() {
  std::lock_guard lock(stateMutex_);
  const PollInputs in = Inputs();
  PollSnapshot snap;

  if (!in.exchangeEnabled) {
    wasEnabled_ = false;
    loginRefused_ = false;
    state_.currentLevel = kNoLevel;
    state_.failCount = 0;
    state_.linkOk = true;
    if (!OperationInProgress.load()) SetStatus(kTextOff);
    // Polling was switched off: say goodbye to the unit and free the port.
    if (link_.PortOpen() && !OperationInProgress.load()) {
      CSerialLink::Ownership owner = link_.TryAcquire();
      if (owner.owns_lock() && !OperationInProgress.load()) {
        const Payload exit = CommandPayload(Command::EndProgramming);
        std::uint8_t answer[1];
        int length = 0;
        link_.TransactOnce(kExpanderAddress, exit.data(), exit.size, answer, 1, &length);
        link_.Close();
      }
    }
    Finish(snap);
    return snap;
  }
  if (!wasEnabled_) {
    wasEnabled_ = true;
    SetStatus(kTextConnecting);
  }

  // An operation owns the link: the cycle is skipped without counting it as
  // a failure, so "Нет связи" never shows because of our own operation.
  if (OperationInProgress.load()) {
    Finish(snap);
    return snap;
  }
  CSerialLink::Ownership owner = link_.TryAcquire();
  if (!owner.owns_lock() || OperationInProgress.load()) {
    Finish(snap);
    return snap;
  }

  const int before = state_.failCount++;
  if (before >= kFailLimit) {
    state_.linkOk = false;
    SetStatus(kTextNoLink);
    state_.failCount = kFailLimit;
    state_.currentLevel = kNoLevel;
  }

  if (!link_.PortOpen()) {
    std::string message;
    if (link_.OpenQuiet(&message) != OpenResult::Ok) {
      {
        std::lock_guard inputs(inputsMutex_);
        inputs_.exchangeEnabled = false;
      }
      wasEnabled_ = false;
      snap.exchangeSwitchedOff = true;
      snap.openFailure = message;
      Finish(snap);
      return snap;
    }
  }

  const PollOutcome outcome = state_.systemCodeRead == 0 ? PollOutcome::LoginNeeded : PollForNewEvent(snap);
  switch (outcome) {
    case PollOutcome::NewEvent:
    case PollOutcome::NothingNew: {
      // A read without a good answer may be answered late; the line is
      // brought back in step before the next read, or the cycle ends there.
      bool inStep = true;
      blockFailures_ = 0;
      if (in.statePlan && !ReadBlocks(in.statePlan(state_), snap.stateBlock, in, inStep)) break;
      if (!inStep) break;
      for (const RawBlock& b : snap.stateBlock) {
        if (b.ok && b.address == kRamCurrentLevel && !b.data.empty()) state_.currentLevel = b.data[0] & 0x3F;
      }
      const bool quality =
          in.qualityPlan && ReadBlocks(in.qualityPlan(state_), snap.qualityBlock, in, inStep);
      if (!inStep) break;
      const bool own = OwnNumberCheck();
      if (!own && !link_.Resync(MarkerCount(in))) break;
      if (!quality && !own) break;
      link_.Transport().Sleep(kCompleteCyclePauseMs);
      state_.linkOk = true;
      if (state_.systemCodeRead == in.systemCode) {
        SetStatus(NormalStatusText(state_.connectedExpander, state_.unitModelByte));
      } else {
        SetStatus(WrongSystemStatusText(state_.connectedExpander, state_.systemCodeRead, in.systemCode));
        state_.linkOk = false;
      }
      state_.failCount = 0;
      snap.idle = outcome == PollOutcome::NothingNew;
      snap.complete = true;
      break;
    }
    case PollOutcome::NoAnswer:
      state_.failCount += kNoAnswerPenalty;
      // A late answer must not be taken for the next cycle's.
      link_.Resync(MarkerCount(in));
      break;
    case PollOutcome::LoginNeeded: {
      if (loginRefused_ && in.accessCode == refusedCode_) {
        state_.linkOk = false;
        SetStatus(kTextWrongCode);
        state_.failCount = 0;
        break;
      }
      loginRefused_ = false;
      switch (LoginForPolling(in)) {
        case LoginOutcome::WrongCode:
          loginRefused_ = true;
          refusedCode_ = in.accessCode;
          state_.linkOk = false;
          SetStatus(kTextWrongCode);
          state_.failCount = 0;
          break;
        case LoginOutcome::NoAnswer:
          state_.failCount += kNoAnswerPenalty;
          link_.Resync(MarkerCount(in));
          break;
        case LoginOutcome::NotReady:
          state_.linkOk = true;
          SetStatus(kTextNotReady);
          state_.failCount = 0;
          break;
        case LoginOutcome::Busy:
          state_.linkOk = true;
          SetStatus(kTextBusy);
          state_.failCount = 0;
          break;
        case LoginOutcome::LoggedIn:
          snap.idle = false;
          break;
      }
      break;
    }
    case PollOutcome::NotReady:
      state_.linkOk = true;
      SetStatus(kTextNotReady);
      state_.failCount = 0;
      break;
    case PollOutcome::Busy:
      state_.linkOk = true;
      SetStatus(kTextBusy);
      state_.failCount = 0;
      break;
  }
  Finish(snap);
  return snap;
}

PollOutcome EventPoller::PollForNewEvent(PollSnapshot& snap) {
  const Payload poll = ReadPayload(Memory::Ram, kRamPoll, kPollCount);
  std::uint8_t answer[kMaxAnswerPayload] = {};
  int length = 0;
  FrameResult r =
      link_.TransactOnce(kExpanderAddress, poll.data(), poll.size, answer, 1 + kPollCount, &length);
  if (r != FrameResult::Ok) return PollOutcome::NoAnswer;
  const int cls = StatusClass(answer[0]);
  if (cls == kStatusWrongCode) return PollOutcome::LoginNeeded;
  if (cls == kStatusLoginPause) return PollOutcome::NotReady;
  if (IsBusy(cls)) return PollOutcome::Busy;
  // Only a complete answer may move the read position.
  if (!Ok(r, answer, length, 1 + kPollCount)) return PollOutcome::NoAnswer;

  state_.unitModelByte = answer[1];
  state_.actuatorGroups = answer[2];
  const int w = answer[5];
  state_.writeIndex = w;
  if (state_.eventIndex == w) return PollOutcome::NothingNew;
  if (state_.eventIndex == kNoEventIndex) {
    // What was logged before we came is left to the full reading.
    state_.eventIndex = w;
    return PollOutcome::NothingNew;
  }

  const Payload read = ReadPayload(
      Memory::Rom, static_cast<std::uint16_t>(kRomEventLog + kEventRecordSize * state_.eventIndex),
      kEventRecordSize);
  r = link_.TransactOnce(kExpanderAddress, read.data(), read.size, answer, 1 + kEventRecordSize, &length);
  if (!Ok(r, answer, length, 1 + kEventRecordSize)) return PollOutcome::NoAnswer;
  EventRecord record;
  std::copy(answer + 1, answer + 1 + kEventRecordSize, record.begin());
  if (record[0] != kEmptyEventSlot) snap.records.push_back(record);
  state_.eventIndex = (state_.eventIndex + 1) % kRingSlots;
  return PollOutcome::NewEvent;
}

LoginOutcome EventPoller::LoginForPolling(const PollInputs& in) {
  std::uint8_t answer[kMaxAnswerPayload] = {};
  int length = 0;
  const Payload login = LoginPayload(in.accessCode);
  FrameResult r = link_.TransactOnce(kExpanderAddress, login.data(), login.size, answer, 1, &length);
  if (r != FrameResult::Ok) return LoginOutcome::NoAnswer;
  const int cls = StatusClass(answer[0]);
  if (cls == kStatusWrongCode) return LoginOutcome::WrongCode;
  if (cls == kStatusLoginPause) return LoginOutcome::NotReady;
  if (IsBusy(cls)) return LoginOutcome::Busy;
  if (!Ok(r, answer, length, 1)) return LoginOutcome::NoAnswer;

  const Payload identity = ReadPayload(Memory::Rom, kRomIdentity, 8);
  r = link_.TransactOnce(kExpanderAddress, identity.data(), identity.size, answer, 9, &length);
  if (!Ok(r, answer, length, 9)) return LoginOutcome::NoAnswer;
  const std::uint16_t code = static_cast<std::uint16_t>(answer[1] << 8 | answer[2]);
  const std::uint16_t own = answer[7] & 0x0F;
  if (code != state_.systemCodeRead || own != state_.connectedExpander) {
    // Another system or another expander: its ring starts afresh at its write index.
    state_.systemCodeRead = code;
    state_.connectedExpander = own;
    state_.eventIndex = kNoEventIndex;
  }

  const Payload model = ReadPayload(Memory::Ram, kRamPoll, 8);
  r = link_.TransactOnce(kExpanderAddress, model.data(), model.size, answer, 9, &length);
  if (!Ok(r, answer, length, 9)) return LoginOutcome::NoAnswer;
  state_.unitModelByte = answer[1];

  if (in.syncClock) {
    link_.Transport().Sleep(kLoginStepPauseMs);
    if (!SynchroniseClockOnce()) return LoginOutcome::NoAnswer;
  }
  return LoginOutcome::LoggedIn;
}

bool EventPoller::SynchroniseClockOnce() {
  const Payload clock = SetClockPayload(now_());
  std::uint8_t answer[1] = {};
  int length = 0;
  const FrameResult r = link_.TransactOnce(kExpanderAddress, clock.data(), clock.size, answer, 1, &length);
  return Ok(r, answer, length, 1);
}

int EventPoller::MarkerCount(const PollInputs& in) const {
  // Every answer length of a cycle: poll, log record, login and clock,
  // identity and model byte, own number, and the blocks' reads.
  std::vector<int> lengths = {1 + kPollCount, 1 + kEventRecordSize, 1, 9, 2};
  for (const ReadPlan* plan : {&in.statePlan, &in.qualityPlan}) {
    if (!*plan) continue;
    for (const RamRead& r : (*plan)(state_)) lengths.push_back(1 + r.count);
  }
  return CSerialLink::MarkerCountAvoiding(lengths);
}

bool EventPoller::ReadBlocks(const std::vector<RamRead>& reads, std::vector<RawBlock>& out,
                             const PollInputs& in, bool& inStep) {
  if (reads.empty()) return true;
  bool any = false;
  for (const RamRead& read : reads) {
    RawBlock block;
    block.address = read.address;
    // An operation waiting for the link: the rest of the cycle gives way.
    if (OperationInProgress.load()) inStep = false;
    if (inStep) {
      const Payload p = ReadPayload(Memory::Ram, read.address, read.count);
      std::uint8_t answer[kMaxAnswerPayload] = {};
      int length = 0;
      const FrameResult r =
          link_.TransactOnce(kExpanderAddress, p.data(), p.size, answer, 1 + read.count, &length);
      if (Ok(r, answer, length, 1 + read.count)) {
        block.ok = true;
        block.data.assign(answer + 1, answer + 1 + read.count);
        any = true;
      } else {
        // The tables have equal lengths: a late answer to this read would
        // pass for the next table's. The rest of the cycle waits for the next
        // one when the line cannot be brought back in step, or when this is
        // already the cycle's second read without an answer (a unit that
        // answers every read late would otherwise hold the link for seconds).
        inStep = link_.Resync(MarkerCount(in)) && ++blockFailures_ < 2;
      }
    }
    out.push_back(std::move(block));
  }
  return any;
}

bool EventPoller::OwnNumberCheck() {
  const Payload p = ReadPayload(Memory::Rom, kRomOwnNumber, 1);
  std::uint8_t answer[2] = {};
  int length = 0;
  const FrameResult r = link_.TransactOnce(kExpanderAddress, p.data(), p.size, answer, 2, &length);
  if (!Ok(r, answer, length, 2)) return false;
  const std::uint16_t own = answer[1] & 0x0F;
  if (own != state_.connectedExpander) {
    // Plugged into another expander: its ring restarts at its write index.
    state_.connectedExpander = own;
    state_.eventIndex = kNoEventIndex;
  }
  return true;
}

// --- Full reading -------------------------------------------------------------

int EventPoller::ReadWholeLog(ProgressHost& host, const std::function<void(const EventRecord&)>& onRecord) {
  bool idle = false;
  if (!OperationInProgress.compare_exchange_strong(idle, true)) return kWholeLogBusy;
  int result;
  {
    // Taken for the whole reading: a poll cycle under way ends first.
    CSerialLink::Ownership owner = link_.AcquirePumping([&] { host.Pump(); });
    result = WholeLogSteps(host, onRecord);
    link_.Close();
  }
  OperationInProgress.store(false);
  return result;
}

int EventPoller::WholeLogSteps(ProgressHost& host, const std::function<void(const EventRecord&)>& onRecord) {
  auto status = [&](const std::string& text) {
    {
      std::lock_guard lock(stateMutex_);
      SetStatus(text);
    }
    host.SetText1(text);
  };
  if (link_.Open() != OpenResult::Ok) return kWholeLogFailed;

  // Wake-up: the unit answers the probe with 0x40 alone or 0x80 and a byte.
  status(Printf("Полное считывание протокола. Установление связи: %d%%", 0));
  const Payload probe = ReadPayload(Memory::Ram, kRamLinkTest, 1);
  int k = kWakeUpCounts;
  bool awake = false;
  for (;;) {
    std::uint8_t answer[2] = {};
    int length = 0;
    const FrameResult r = link_.TransactOnce(kExpanderAddress, probe.data(), probe.size, answer, 2, &length);
    if (r != FrameResult::Ok) k -= 10;
    if (r == FrameResult::Ok && ((answer[0] == 0x40 && length == 1) || (answer[0] == 0x80 && length == 2))) {
      awake = true;
      break;
    }
    host.Sleep(kWakeUpPauseMs);
    k = std::max(k, 0);
    status(Printf("Полное считывание протокола. Установление связи: %d%%",
                  (kWakeUpCounts - k) * 100 / kWakeUpCounts));
    --k;
    if (k <= 0) break;
  }
  if (!awake) {
    link_.Messages().Show("Нет ответа от расширителя!", kLinkErrorCaption, MessageIcon::Error);
    return kWholeLogFailed;
  }

  // The current code only: a pending change is delivered by programming.
  status("Полное считывание протокола. Предъявление/изменение кода доступа");
  const AccessCode code = Inputs().accessCode;
  if (Login(link_, code) != LinkResult::Ok) return kWholeLogFailed;

  // Who we are talking to, so that the protocol lines carry its system code.
  std::uint8_t identity[8] = {};
  if (ReadMemory(link_, Memory::Rom, kRomIdentity, 8, identity) != LinkResult::Ok) return kWholeLogFailed;
  {
    std::lock_guard lock(stateMutex_);
    state_.systemCodeRead = static_cast<std::uint16_t>(identity[0] << 8 | identity[1]);
    state_.connectedExpander = identity[6] & 0x0F;
  }

  if (Inputs().syncClock) {
    host.Sleep(kLoginStepPauseMs);
    const Payload clock = SetClockPayload(now_());
    std::uint8_t answer[1];
    if (link_.Transact(kTries, clock.data(), clock.size, answer, 1, kRetryDelayMs) != LinkResult::Ok)
      return kWholeLogFailed;
  }

  status("Полное считывание протокола. Выполнено: 0%");
  host.Sleep(kLoginStepPauseMs + 80);
  // The write index is read right before the ring: it is both where the
  // oldest record lies and where polling goes on afterwards, so a record
  // logged from here on is listed once, by polling, as new.
  std::uint8_t w = 0;
  if (ReadMemory(link_, Memory::Ram, kRamWriteIndex, 1, &w) != LinkResult::Ok) return kWholeLogFailed;
  auto failAfterListing = [&] {
    // Polling goes on from the write index: the older records this reading
    // did not reach are not replayed as new events.
    std::lock_guard lock(stateMutex_);
    state_.eventIndex = w;
    state_.writeIndex = w;
    return kWholeLogFailed;
  };
  for (int i = 0; i < kRingSlots; ++i) {
    host.Pump();
    if (host.Cancelled()) break;
    const int slot = (w + i) % kRingSlots;
    EventRecord record;
    if (ReadMemory(link_, Memory::Rom, static_cast<std::uint16_t>(kRomEventLog + kEventRecordSize * slot),
                   kEventRecordSize, record.data()) != LinkResult::Ok)
      return failAfterListing();
    if (record[0] != kEmptyEventSlot) {
      onRecord(record);
      status(Printf("Полное считывание протокола. Выполнено: %d%%", 100 * i / kRingSlots));
    }
  }
  status("Полное считывание протокола. Выполнено: 100%");
  host.Sleep(10);
  status("Полное считывание протокола. Выход");
  if (SendCommand(link_, Command::EndProgramming) != LinkResult::Ok) return failAfterListing();
  status("Полное считывание протокола завершено.");
  std::lock_guard lock(stateMutex_);
  state_.eventIndex = w;
  state_.writeIndex = w;
  return kWholeLogOk;
}

}  // namespace norvane
