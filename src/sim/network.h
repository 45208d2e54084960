#pragma once
// The simulated radio network: a coordinator and further expanders at tree
// addresses, the expander plugged into the PC, the radio control panel, the
// coordinator's request and answer buffers with radio delays, radio devices
// for the search mode, and the fault injector.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/expander_unit.h"
#include "sim/fault_injection.h"
#include "sim/panel_unit.h"
#include "sim/scheduler.h"

namespace norvane::sim {

struct NetworkTiming {
  Micros takeDelayUs = 20'000;             // the coordinator takes a request from its buffer
  Micros hopDelayUs = 60'000;              // one radio hop, each way
  Micros levelReportPeriodUs = 2'000'000;  // level reports while level exchange is on
  UnitTiming unit;
};

// One request that the coordinator took from its request buffer.
struct RemoteRecord {
  Micros takenAt = 0;
  std::array<std::uint8_t, kRemoteBufferSize> request{};
  int target = -1;        // number of the expander reached, -1 = none
  bool answered = false;  // an answer went into the answer buffer
  std::optional<FaultMode> fault;
};

class Network : private UnitListener {
 public:
  explicit Network(NetworkTiming timing = {}, std::uint64_t seed = 1);
  ~Network() override;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Adds an expander. The first one added at tree address 0 is the
  // coordinator; the first one added at all is plugged into the PC.
  ExpanderUnit& AddExpander(const ExpanderSetup& setup);
  // Adds the radio control panel (answers the address byte 0xE5).
  PanelUnit& AddPanel();
  PanelUnit* Panel() { return panel_.get(); }

  std::size_t UnitCount() const { return nodes_.size(); }
  ExpanderUnit& Unit(std::size_t index) { return *nodes_.at(index).unit; }
  ExpanderUnit* Coordinator() { return coordinator_; }
  // The first unit whose identity carries this number.
  ExpanderUnit* FindByNumber(int number);

  // The expander whose serial line goes to the PC (nullptr: none plugged in).
  void PlugIn(ExpanderUnit* unit) { lineUnit_ = unit; }
  ExpanderUnit* LineUnit() { return lineUnit_; }

  // Radio reachability. A unit is on link with the coordinator when it is on
  // air, not clean, of the coordinator's system code, and so is every
  // expander on its path up the tree.
  void SetOnAir(ExpanderUnit& unit, bool onAir);
  bool OnAir(const ExpanderUnit& unit) const;
  bool OnLink(const ExpanderUnit& unit) const;
  std::uint16_t OnLinkMask() const;
  // The on-link unit at this tree address (the coordinator for 0), or nullptr.
  ExpanderUnit* Route(std::uint16_t treeAddress);

  // One request frame whose checksum is right: the answer payload (status
  // first), or nullopt when nobody answers.
  std::optional<std::vector<std::uint8_t>> HandleFrame(std::uint8_t address, const std::uint8_t* payload,
                                                       std::size_t n, Micros now);
  // Whether a unit answers this address byte at time now (for the status 0x10
  // answer to a frame with a wrong checksum).
  bool Answers(std::uint8_t address, Micros now) const;
  void RunUntil(Micros now);
  Scheduler& Sched() { return scheduler_; }

  // Radio devices for the search mode. Transmit returns how many searching units took the device.
  int AddRadioDevice(const RadioDevice& device);
  RadioDevice& Device(int id) { return devices_.at(static_cast<std::size_t>(id)); }
  int Transmit(int id);

  FaultInjector& Faults() { return faults_; }
  const std::vector<RemoteRecord>& RemoteLog() const { return remoteLog_; }
  bool LevelExchange() const { return levelExchange_; }

  // Writes the coordinator's table of expander tree addresses (ROM 0x6780)
  // from the programmed units of its system.
  void WriteCoordinatorTreeTable();

  // Copies the other expanders' own state words and flags into the
  // coordinator's tables, as the coordinator collects them over the radio,
  // and fills every unit's link areas of its child expanders.
  void SyncCoordinator();

  // Saves every unit's RAM and ROM (binary, and as text in the memory-dump
  // layout) and the panel's memory into dir. Returns false with a reason.
  bool SaveMemory(const std::filesystem::path& dir, std::string* error);

  // Guards the network when the pseudo-terminal server and a test poke it from two threads.
  std::recursive_mutex& Mutex() { return mutex_; }

 private:
  struct Node {
    std::unique_ptr<ExpanderUnit> unit;
    bool onAir = true;
  };
  const Node* NodeOf(const ExpanderUnit& unit) const;

  void RefreshBranchAreas(ExpanderUnit& unit);
  void OnRamWritten(ExpanderUnit& unit, std::uint16_t address, std::size_t n) override;
  void OnSearchStarted(ExpanderUnit& unit) override;
  void OnDeviceEvent(ExpanderUnit& unit, const EventRecord& record) override;
  void TakeRequest();
  void DeliverMemoryBlock(const std::array<std::uint8_t, 16>& req, ExpanderUnit& target, std::size_t record,
                          std::optional<FaultMode> fault);
  void DeliverCommand(const std::array<std::uint8_t, 16>& req, ExpanderUnit* target, std::size_t record,
                      std::optional<FaultMode> fault);
  void PartitionCommand(std::uint8_t code, const std::array<std::uint8_t, 16>& req, ExpanderUnit* target);
  void StoreAnswer(std::array<std::uint8_t, 16> answer, std::size_t record);
  Micros RadioDelay(const ExpanderUnit& target) const;
  void SetLevelExchange(bool on);
  void LevelReport(std::uint32_t generation);

  NetworkTiming timing_;
  Scheduler scheduler_;  // declared before the units: they keep a reference to it
  std::vector<Node> nodes_;
  ExpanderUnit* coordinator_ = nullptr;
  ExpanderUnit* lineUnit_ = nullptr;
  std::unique_ptr<PanelUnit> panel_;
  std::vector<RadioDevice> devices_;
  FaultInjector faults_;
  std::vector<RemoteRecord> remoteLog_;
  bool levelExchange_ = false;
  std::uint32_t levelGeneration_ = 0;
  std::size_t levelCursor_ = 0;
  std::recursive_mutex mutex_;
};

// The memory-dump text layout: "ROM:\n", 16-byte lines for 0x6000..0x7FFF,
// "\n\n RAM:\n", 16-byte lines for 0x0000..0x0FBF.
std::string DumpText(const ExpanderUnit& unit);

}  // namespace norvane::sim
