#pragma once
// The radio tree of expanders and the capacity limits of the system.
//
// A tree address is 10 bits of five 2-bit digits d1..d5 (d1 = bits 8-9, d5 =
// bits 0-1). Each digit is 0 (no branch) or a branch 1..3. The coordinator is
// address 0; a node at depth k has d1..dk non-zero and the rest zero, and its
// child on branch b has d(k+1) = b.
//
// Expander numbers (0..15, the index of the record) and tree addresses are
// independent: FindExpander maps an address to a number.
//
// Refusals are shown through the MessagePort with the system's own texts and
// leave the record unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/ports.h"
#include "model/system_config.h"
#include "model/system_model.h"

namespace norvane {

inline constexpr int kMaxDepth = 5;  // depth 5 is the sixth and last layer
inline constexpr int kBranches = 3;

// Result codes of the commands below.
inline constexpr int kTopologyOk = 0;
inline constexpr int kTopologyRefused = 10;  // refused; a message was shown where the system shows one

// --- Tree addresses -----------------------------------------------------------

// Number of leading non-zero digits, counted from d1 and stopping at the first zero digit.
int Depth(std::uint32_t address);
// Digit d(level), level 1..5; 0 for any other level.
int Digit(std::uint32_t address, int level);
// The address with digit d(level) replaced by `digit` (level 1..5, digit 0..3).
std::uint32_t WithDigit(std::uint32_t address, int level, int digit);
// The address with its last non-zero digit cleared.
std::uint32_t ParentAddress(std::uint32_t address);
// The child of a node on branch 1..3 (digit at Depth + 1); only for depth below 5.
std::uint32_t ChildAddress(std::uint32_t address, int branch);
// The node's own branch: its digit at its depth (0 for the coordinator).
int BranchOf(std::uint32_t address);
// True for a 10-bit address whose digits after the first zero digit are all zero.
bool IsWellFormedAddress(std::uint32_t address);
// True when `address` lies below `ancestor` in the tree: it agrees with it in
// the first Depth(ancestor) digits and has a non-zero digit at the next level.
bool IsBelow(std::uint32_t address, std::uint32_t ancestor);

// "%d.%d.%d.%d.%d" with d1 first.
std::string FormatAddress(std::uint32_t address);
// "%d.%d.%d.%d.%d:%d" with the device address after the colon.
std::string FormatDeviceAddress(std::uint32_t address, int device);

// --- Captions and messages ----------------------------------------------------

inline constexpr std::string_view kCapacityCaption = "Предельная ёмкость";
inline constexpr std::string_view kExpanderCapacityCaption = "Предельная ёмкость расширителя";
inline constexpr std::string_view kDeleteErrorCaption = "Ошибка удаления";
inline constexpr std::string_view kProgrammingErrorCaption = "Ошибка программирования";
inline constexpr std::string_view kDesyncCaption = "Рассинхронизация конфигурации расширителей";

inline constexpr std::string_view kLayerLimitMessage = "Максимальное количество слоёв в сети - 6";
inline constexpr std::string_view kExpanderLimitMessage = "Максимальная ёмкость системы - 16 расширителей";
inline constexpr std::string_view kGart240LimitMessage =
    "Максимальная ёмкость системы c ГАРТ-240 - 8 расширителей";
inline constexpr std::string_view kBranchLimitMessage = "Максимальное количество ветвей в узле - 3";
inline constexpr std::string_view kHasChildrenMessage =
    "Расширитель имеет дочерние расширители, которые следует удалить раньше него.";
inline constexpr std::string_view kParentNotProgrammedMessage =
    "Расширитель имеет родительский расширитель, который следует запрограммировать раньше него.";
inline constexpr std::string_view kDesyncMessage =
    "Вы пытаетесь запрограммировать радиорасширитель, сведения о котором\r\n"
    "программе 'Norvane' неизвестны.\r\n"
    "\r\n"
    "Данная проблема, вероятнее всего, возникла по следующей причине:\r\n"
    "Вы утеряли файл системы и не завершили процесс сбора всех свойств\r\n"
    "радиосети (и поэтому не считали свойства данного радиорасширителя).\r\n"
    "\r\n"
    "Для устранения этой проблемы выполните одно из следующих действий:\r\n"
    "А) Если дочерний радиорасширитель исправен и не был очищен,\r\n"
    "    считайте его свойства.\r\n"
    "B) В противном случае удалите его из конфигурации радиосистемы\r\n"
    "    (окно ''Топология радиосети''->''Удалить расширитель из системы'')\r\n"
    "    и добавьте заново.";

inline constexpr std::string_view kControlLimitMessage =
    "Максимальное суммарное количество исполнительных и устройств управления в кластере - 16 !";
inline constexpr std::string_view kClusterLimitMessage =
    "Максимальное количество радиоустройств в кластере - 47";
inline constexpr std::string_view kGlobalLimitMessage =
    "Максимальное количество глобальных радиоустройств в системе - 16";
inline constexpr std::string_view kDetectorLimitMessage =
    "Максимальное количество извещателей в кластере - 32";
inline constexpr std::string_view kSystemDeviceLimitMessage =
    "Максимальное количество системных устройств - 8";
inline constexpr std::string_view kSystemDeviceMemoryMessage =
    "Устройство не может быть добавлено из-за нехватки памяти в радиорасширителе.\r\n\r\n"
    "Удалите какие-либо другие системные устройства.";

// --- Adding and deleting expanders --------------------------------------------

// Offered only while the tree holds no coordinator: expander 0, in its reset
// state, becomes the coordinator of the chosen model (0 ЛОДМ, 1 ТУЛВ-РС,
// 2 ГАРТ-240). Refused (kTopologyRefused, no message) when the coordinator
// already exists or the model is not one of these.
int AddCoordinator(SystemConfig& sys, int model);

// Why a new expander cannot be placed below a parent.
enum class ExpanderPlaceRefusal {
  kNone = 0,
  kLayers,    // the parent is on the last layer
  kCapacity,  // 16 expanders present
  kGart240,   // number 8 or above with a ГАРТ-240 coordinator
  kBranches,  // the parent's three branches are in use
  kNoParent,  // no present expander (or no coordinator) at a well-formed parent address
};

// Where a new expander below `parentAddress` would go: the lowest free number
// and the lowest free branch of the parent, after the checks in their order.
struct ExpanderPlace {
  ExpanderPlaceRefusal refusal = ExpanderPlaceRefusal::kNone;
  int number = -1;
  int branch = 0;
  std::uint32_t address = 0;
  int parent = -1;  // number of the parent expander
};
ExpanderPlace PlanNewExpander(const SystemConfig& sys, std::uint32_t parentAddress);

// The message of a refusal ("" for kNone and kNoParent, which the system
// never shows: the command is not offered there).
std::string_view ExpanderPlaceMessage(ExpanderPlaceRefusal refusal);

// The capacity checks run before the user chooses a model; shows the refusal
// under "Предельная ёмкость". True when an expander can be added.
bool CheckAddExpander(const SystemConfig& sys, std::uint32_t parentAddress, MessagePort& messages);

// Adds an expander of `model` (0 ЛОДМ or 1 ГАРТ) below the present expander at
// `parentAddress`: reset, address, marks, model byte, the link key of its
// branch, the copies of the global devices. Returns the new expander's number,
// or -1 when refused (the capacity messages are shown; a bad model or a
// missing parent adds nothing without a message).
int AddExpander(SystemConfig& sys, std::uint32_t parentAddress, int model, RandomSource& random,
                const NewSystemOptions& options, MessagePort& messages);

// True when another present expander lies below expander n.
bool HasChildExpanders(const SystemConfig& sys, int n);
// Shows "Расширитель имеет дочерние расширители ..." and returns false when
// expander n has children. The coordinator may go once it has none.
bool CanDeleteExpander(const SystemConfig& sys, int n, MessagePort& messages);

// Removes expander n from the system (after the user's confirmation and the
// optional clearing of the hardware): the expander and every per-expander
// entry of the record return to their new-system values, its model byte
// becomes 0 and the system is marked unsaved. Refused (no message) when n is
// not a present expander or still has children.
int DeleteExpander(SystemConfig& sys, int n, RandomSource& random, const NewSystemOptions& options);

// --- Programming order ----------------------------------------------------------

enum class ProgrammingOrderProblem {
  kNone = 0,
  kParentNotProgrammed,  // the parent has never been programmed
  kLinkMismatch,         // the child's uplink key is not the parent's key for its branch
};
ProgrammingOrderProblem FindProgrammingOrderProblem(const SystemConfig& sys, int n);
// Shows the refusal and returns kTopologyRefused, or kTopologyOk. The
// coordinator always passes.
int CheckProgrammingOrder(const SystemConfig& sys, int n, MessagePort& messages);

// --- Capacity of an expander for child devices ----------------------------------

// The free lists and counts of expander n, computed before devices are added.
struct ChildDeviceCapacity {
  int detectors = 0;                 // D: present slots 1..47 of non-control types
  int control = 0;                   // C: present control and actuator devices in slots 1..47
  int global = 0;                    // G: present slots 48..63
  std::vector<int> freeLocalSlots;   // 1..47, increasing
  std::vector<int> freeGlobalSlots;  // 48..63, increasing
  std::vector<int> freeBlocks;       // controlParams blocks no control slot 1..63 names
};
ChildDeviceCapacity CountChildDevices(const SystemConfig& sys, int n);

enum class ChildCapacityRefusal { kNone = 0, kControl, kCluster, kGlobal, kDetectors, kNotOffered };

// The refusal for one device of add code `code` (global forms: type + 0x80) on
// expander n. kNotOffered: a code the add dialog never offers there (an
// unknown code, a system-device class, a global form off the coordinator).
ChildCapacityRefusal FindChildCapacityRefusal(const SystemConfig& sys, int n, int code);
std::string_view ChildCapacityMessage(ChildCapacityRefusal refusal);

// Shows the refusal under "Предельная ёмкость расширителя"; true when the
// capacity table refuses nothing. A code that is not offered is refused silently.
bool CheckChildCapacity(const SystemConfig& sys, int n, int code, MessagePort& messages);

// How many of `requested` devices of the code fit: local control or actuator
// types min(requested, free local slots, 16 - C, free blocks), detectors
// min(requested, free local slots, 32 - D), global forms min(requested, free
// global slots, free blocks).
int ChildDevicesThatFit(const SystemConfig& sys, int n, int code, int requested);

// --- Capacity for system devices --------------------------------------------------

// The first free slot of the 8 (byte 0 is 0x00 or 0xFF), or -1.
int FirstFreeSystemDeviceSlot(const SystemConfig& sys);
// Shows "Максимальное количество системных устройств - 8" and returns -1 when no
// slot is free; otherwise returns the first free slot.
int CheckSystemDeviceSlot(const SystemConfig& sys, MessagePort& messages);

// Text reporting a system-device slot whose blocks lie outside the pool (the
// allocator ignores such a slot rather than following it).
std::string BadSystemDeviceBlocksMessage(const SystemConfig& sys, int slot);

// The memory check of adding a system device of `count` blocks in slot s: the
// first block, or -1 after "Устройство не может быть добавлено ..." when no
// block is free at all or no fitting run exists. Slots whose blocks lie outside
// the pool are reported first (warning icon) and otherwise ignored.
int CheckSystemDeviceMemory(const SystemConfig& sys, int count, int slot, MessagePort& messages);

}  // namespace norvane
