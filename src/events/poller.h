#pragma once
// The monitoring loop of the event page, without Qt: one poll cycle of the
// connected expander (PollStep) and the full reading of its event-log ring
// (ReadWholeLog). A cycle does serial I/O only; what it read comes back as a
// value snapshot (new log records, PollState, the status text, the raw state
// and link-quality blocks) that the user-interface thread applies.
//
// The poll thread calls PollStep again and again; the user-interface thread
// sets the inputs (exchange switch, access code, system code, clock option)
// and runs the full reading. A cycle owns the serial link for its whole run
// and skips itself while an operation owns it.
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "events/event_record.h"
#include "link/commands.h"
#include "link/serial_link.h"
#include "model/ports.h"

namespace norvane {

inline constexpr int kNoEventIndex = 0xFFFF;
inline constexpr int kFailLimit = 100;
inline constexpr std::uint8_t kNoLevel = 0xFF;

// The monitoring loop's view of the connected expander.
struct PollState {
  int failCount = 0;                     // cycles without a complete answer, up to kFailLimit
  bool linkOk = true;                    // false while a failure text shows (red status line)
  std::uint16_t systemCodeRead = 0;      // ROM 0x6000 (high), 0x6001 (low); 0 = not read yet
  std::uint16_t connectedExpander = 0;   // ROM 0x6006 low nibble
  std::uint16_t unitModelByte = 0;       // RAM 0x004C
  std::uint8_t actuatorGroups = 0;       // RAM 0x004D
  int eventIndex = kNoEventIndex;        // next ring slot to read
  int writeIndex = -1;                   // the expander's write index as last polled (-1 = none yet)
  std::uint8_t currentLevel = kNoLevel;  // 0xFF = no contact
};

enum class PollOutcome { NewEvent, NothingNew, NoAnswer, LoginNeeded, NotReady, Busy };
enum class LoginOutcome { LoggedIn, WrongCode, NoAnswer, NotReady, Busy };

// One read of the expander's RAM in a cycle, and its raw answer.
struct RamRead {
  std::uint16_t address = 0;
  std::uint8_t count = 1;
};
struct RawBlock {
  std::uint16_t address = 0;
  bool ok = false;  // a well-formed 0x8X answer of the expected length
  std::vector<std::uint8_t> data;
};

// The reads of a block, worked out in the cycle from what it knows of the
// connected expander (a pure function: it runs on the poll thread).
using ReadPlan = std::function<std::vector<RamRead>(const PollState&)>;

// The partition-state block of the state page: the eight raw partition
// tables (2 bytes per expander up to the highest present one; 32 bytes when
// none is present), the global violated word, the four expander flag words,
// the current signal level and the bypass mask.
std::vector<RamRead> StateBlockReads(int highestPresentExpander);
// The link-quality block of the connected expander: device levels, branch
// levels (where the model keeps them), power control, average level and
// traffic, fire-detector values, link ages, and, on the coordinator only,
// the roaming table and its answer buffer. The own-number check that ends
// every complete cycle is the poller's own.
std::vector<RamRead> LinkQualityReads(const PollState& state);
inline constexpr std::uint16_t kRamCurrentLevel = 0x00C7;

// What the user-interface thread gives a cycle.
struct PollInputs {
  bool exchangeEnabled = false;  // "Включить обмен данными"
  AccessCode accessCode{};       // the coordinator's current access code
  std::uint16_t systemCode = 0;  // the configuration's system code
  bool syncClock = false;        // "Синхронизировать время с ПК"
  ReadPlan statePlan;            // the partition-state block of the state page (none when empty)
  ReadPlan qualityPlan;          // the link-quality block of the link-quality page
};

// What a cycle gives back.
struct PollSnapshot {
  PollState state;
  std::string statusText;              // the status line as it should read now
  std::string positionText;            // "%d: %d", write index and eventIndex ("" before the first poll)
  std::vector<EventRecord> records;    // log records read in this cycle, in ring order
  bool exchangeSwitchedOff = false;    // the port could not be opened: the switch goes off
  std::string openFailure;             // and this is the message to show
  std::vector<RawBlock> stateBlock;    // answers to PollInputs::stateReads (complete cycles only)
  std::vector<RawBlock> qualityBlock;  // answers to PollInputs::qualityReads
  bool idle = true;                    // nothing new: the thread may rest before the next cycle
  bool complete = false;               // the unit answered the whole cycle (poll, blocks, own number)
};

// Status texts.
inline constexpr const char* kTextNormalInitial = "Норма";
inline constexpr const char* kTextOff = "Считывание протокола не производится";
inline constexpr const char* kTextConnecting = "Установление связи с расширителем ...";
inline constexpr const char* kTextNotReady = "Установление соединения ...";
inline constexpr const char* kTextBusy = "Ожидание ответа ...";
inline constexpr const char* kTextWrongCode = "Код доступа к расширителю неверен !";
inline constexpr const char* kTextNoLink = "Нет связи с расширителем !";

// "Норма.  Подключен к РР %d, прибор: %s, вер.%d".
std::string NormalStatusText(int connectedExpander, std::uint16_t unitModelByte);
// "Неверный код системы !  Подключен к РР %d системы %x вместо системы %x."
std::string WrongSystemStatusText(int connectedExpander, std::uint16_t systemCodeRead,
                                  std::uint16_t systemCode);

// The set-clock request for a local time: WriteRam of 6 bytes at 0x0020,
// YY MM DD hh mm ss with month and day counted from 0.
Payload SetClockPayload(const std::tm& local);

// Results of the full reading.
inline constexpr int kWholeLogOk = 0;
inline constexpr int kWholeLogFailed = 1;  // a message was shown; the port is closed
inline constexpr int kWholeLogBusy = 2;    // an operation owns the link: nothing was done

class EventPoller {
 public:
  explicit EventPoller(CSerialLink& link);

  // The PC's local time for the clock synchronisation (tests fix it).
  void SetTimeSource(std::function<std::tm()> now) { now_ = std::move(now); }

  // Inputs for the following cycles (user-interface thread).
  void SetInputs(PollInputs inputs);
  PollInputs Inputs() const;
  // Everything but the exchange switch, which keeps its value (the poll
  // thread turns it off itself when the port cannot be opened).
  void SetConfiguration(const PollInputs& inputs);
  // Only the exchange switch.
  void SetExchangeEnabled(bool on);

  // One cycle (poll thread).
  PollSnapshot PollStep();

  // The full reading (user-interface thread, with the exchange off): wake-up,
  // login with the current code, identity, clock, then the ring from the
  // write index round to the slot before it. Every record that is not empty
  // goes to onRecord. The host's first text is the status line; its cancel
  // ends the loop early (the exit request is still sent). Holds
  // OperationInProgress and the link from its Open to its Close.
  int ReadWholeLog(ProgressHost& host, const std::function<void(const EventRecord&)>& onRecord);

  PollState State() const;
  std::string StatusText() const;

  // Pieces of a cycle, for tests; call them only with the link owned.
  PollOutcome PollForNewEvent(PollSnapshot& snapshot);
  LoginOutcome LoginForPolling(const PollInputs& inputs);
  bool SynchroniseClockOnce();

 private:
  // Reads a block; after a read without a good answer, resyncs the line;
  // when that fails, inStep becomes false and the remaining reads are left
  // out (ok false). True when any read was good.
  bool ReadBlocks(const std::vector<RamRead>& reads, std::vector<RawBlock>& out, const PollInputs& in,
                  bool& inStep);
  // The resync marker's count: its answer has a length no answer of this
  // cycle can have.
  int MarkerCount(const PollInputs& in) const;
  bool OwnNumberCheck();
  void Finish(PollSnapshot& snapshot) const;
  void SetStatus(const std::string& text) { status_ = text; }
  int WholeLogSteps(ProgressHost& host, const std::function<void(const EventRecord&)>& onRecord);

  CSerialLink& link_;
  std::function<std::tm()> now_;

  mutable std::mutex inputsMutex_;
  PollInputs inputs_;

  // The cycle's own state: written by PollStep, and by the full reading
  // while the exchange is off.
  mutable std::mutex stateMutex_;
  PollState state_;
  std::string status_ = kTextNormalInitial;
  bool wasEnabled_ = false;
  // After a refused login no login is sent again until the exchange is
  // switched on anew or the access code changes (the unit locks out
  // repeated attempts).
  bool loginRefused_ = false;
  int blockFailures_ = 0;  // reads of this cycle's blocks without a good answer
  AccessCode refusedCode_{};
};

}  // namespace norvane
