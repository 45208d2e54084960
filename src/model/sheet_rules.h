#pragma once
// The rules of the property sheets of the expanders, the detectors and the
// system: what a page limits, refuses or asks, with the texts it shows. Pages
// (src/editor) and the command line call these; nothing here shows anything.
// A rule that refuses returns a Refusal with the text and caption the front
// shows with its icon; an empty text means "accepted".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ports.h"
#include "model/system_config.h"

namespace norvane {

struct Refusal {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::Error;
  bool ok() const { return text.empty(); }
};
Refusal Accepted();
// The standard message of a number field outside its range.
Refusal RangeRefusal(int lo, int hi);

// A decimal number typed into a field, accepted in lo..hi; the range message otherwise.
struct ParsedNumber {
  int value = 0;
  Refusal refusal;
};
ParsedNumber ParseNumber(std::string_view text, int lo, int hi);

// --- Access codes ----------------------------------------------------------------------

// Exactly four decimal digits, as the shown value of a code field (digit 1 in
// the high nibble: "1234" -> 0x1234); nothing for anything else.
std::optional<std::uint16_t> ParseCode(std::string_view text);
// The shown text of a code ("%x%x%x%x" of its nibbles).
std::string CodeText(std::uint16_t shown);

// --- Expander sheet ------------------------------------------------------------------

// Title of expander n's sheet and the names of its pages by its model ("" for model 3).
std::string ExpanderSheetTitle(const SystemConfig& sys, int n);
std::vector<std::string> ExpanderSheetPages(const SystemConfig& sys, int n);

// The highest report interval expander n may choose: its parent's child
// supervision; -1 on the coordinator or without a present parent.
int ReportIntervalLimit(const SystemConfig& sys, int n);

// What the sheet does to its copy when it opens: the coordinator's links to
// "КР" relays (expander and partitions) are cleared; a report interval above
// the parent's child supervision is lowered to it.
void PrepareExpanderSheet(SystemConfig& copy, int n);

// The codes of the common page: the current code always, the new code and
// its confirmation while a change is on. Each must be exactly four digits;
// new code and confirmation must match.
Refusal CheckAccessCodes(std::string_view current, bool change, std::string_view newCode,
                         std::string_view confirm);
// Checks, then writes the codes and codeChangePending into the copy.
Refusal ApplyAccessCodes(SystemConfig& copy, int n, std::string_view current, bool change,
                         std::string_view newCode, std::string_view confirm);

// "Пожарное внимание" at one fire: present slots 1..63 of expander n in
// partition p that are fire detectors (type 2) or МОЛТ modules with a fire
// loop (type 3 with typeFlags bit 0). Refused with a warning under two.
int FireDetectorsInPartition(const SystemConfig& sys, int n, int p);
Refusal FireAttentionAllowed(const SystemConfig& sys, int n, int p);

// Lobby mode is on when a partition's lobby set holds another partition.
bool LobbyModeOn(const SystemConfig& sys, int n);
// Turning it off: every partition's lobby set is its own bit only.
void ResetLobby(SystemConfig& sys, int n);

// "Ограничение времени работы" of relay r: 0 "Нет", k = 1..4 a limit of relayLimit k - 1.
int RelayLimitChoice(const SystemConfig& sys, int n, int r);
void SetRelayLimitChoice(SystemConfig& sys, int n, int r, int choice);
inline constexpr std::array<std::string_view, 5> kRelayLimitChoiceTexts{"Нет", "8 мин", "4 мин", "2 мин",
                                                                        "1 мин"};
// The relay list's texts: mode ("н.з." ... "---"), limit ("-" or "8 мин" ...).
std::string RelayModeShort(int mode);
std::string RelayLimitShort(const SystemConfig& sys, int n, int r);
inline constexpr std::array<std::string_view, 5> kRelayNames{"Р1", "Р2", "Р3", "СО", "ЗО"};

// Users.
int FirstFreeUser(const SystemConfig& sys, int n);  // -1 when all 30 are registered
Refusal UsersFull();
struct UserEntry {
  int number = 0;          // 0..29
  std::uint16_t code = 0;  // shown value (digit 1 in the high nibble)
  std::uint16_t partitions = 0;
  std::string name;  // UTF-8, at most 15 CP1251 characters kept
};
struct ParsedUser {
  UserEntry entry;
  Refusal refusal;
};
// "Принять" of the user dialog: number 1..30, code and confirmation equal,
// exactly four digits, at least one partition.
ParsedUser ParseUserEntry(std::string_view number, std::string_view code, std::string_view confirm,
                          std::uint16_t partitions, std::string_view name);
// True when storing the entry of user u at entry.number replaces another registered user.
bool UserMoveReplaces(const SystemConfig& sys, int n, int u, const UserEntry& entry);
std::string UserReplaceQuestion(int t);
// Stores the entry (moving the user when its number changed) / clears user u.
void StoreUser(SystemConfig& sys, int n, int u, const UserEntry& entry);
void ClearUser(SystemConfig& sys, int n, int u);
std::string UserName(const SystemConfig& sys, int n, int u);
std::string PartitionName(const SystemConfig& sys, int n, int p);
bool SetPartitionName(SystemConfig& sys, int n, int p, std::string_view utf8);

// The pages' questions and warnings.
extern const char* const kLobbyQuestion;
extern const char* const kRelayDuplicateWarning;
extern const char* const kKeypadGlobalQuestion;
extern const char* const kKestraTamperQuestion;
extern const char* const kIncreasedRangeQuestion;

// --- Device sheet ----------------------------------------------------------------------

// True when the type (and variant) has a sheet in this program.
bool HasDeviceSheet(int type, int variant);
std::string DeviceSheetTitle(int type, int variant, int address, int n);
// Supervision (0..3, 4 "выкл.") must be longer than two intervals.
Refusal CheckSupervision(int interval, int supervision);
// What follows the edit of a detector's page before it is committed: a fire
// detector above address 32 sends no analogue values; a МОЛТ without a fire
// loop does not acknowledge fires.
void FinishDeviceEdit(DeviceSlot& slot, int address);
inline constexpr int kLastAnalogueAddress = 32;
// Which channels a Кестра variant shows: the smoke check box and the heat controls.
struct KestraChannels {
  bool smokeBox = true;
  bool heat = true;
};
KestraChannels KestraChannelsOf(int variant);

// --- System sheet ----------------------------------------------------------------------

std::vector<std::string> SystemSheetPages(const SystemConfig& sys);
// Band and list entry of a channel (1..6: 434 MHz, entry channel - 1; else
// 868 MHz, entry channel - 8, which may lie outside the list's 7 entries).
struct ChannelChoice {
  bool band868 = false;
  int entry = 0;
};
ChannelChoice ChannelChoiceOf(int channel);
int ChannelOf(bool band868, int entry);
// The channel after clicking a band with `entry` selected.
int ChannelAfterBandSwitch(bool to868, int entry);
// The common page's texts on OK: the system code's high byte (one or two
// hexadecimal digits), the interference duration 1..255. Refusals otherwise.
struct SystemCommonInput {
  std::string codeHigh;
  bool detection = true;
  int level = -1;  // the chosen level, -1 none chosen (55 is stored)
  std::string duration;
};
Refusal ApplySystemCommon(SystemConfig& copy, const SystemCommonInput& input);
inline constexpr std::array<int, 6> kInterferenceLevels{30, 35, 40, 45, 50, 55};
inline constexpr std::array<std::string_view, 6> kInterferenceDurations{"1", "2", "5", "10", "30", "60"};

// Global partitions in use: bit g - 1 set when a partition of a present
// expander belongs to g.
std::uint16_t GlobalPartitionsInUse(const SystemConfig& sys);
// The Пелмар-512 page when it opens: unused global partitions lose code and panel partition.
void ClearUnusedGlobalCodes(SystemConfig& copy);
// "Глобальный раздел N g": panel partition 1..254, no other coded global
// partition on it, a four-digit code, and the confirmation. Writes on success.
Refusal ApplyGlobalPartitionEntry(SystemConfig& copy, int g, std::string_view panelPartition,
                                  std::string_view code, std::string_view confirm);

// Ормис-2А/4А: the byte of (expander, partition), or none for "нет"; the pair
// 15/16 would read as unassigned and is refused.
struct Ormis2Value {
  std::uint8_t value = 0xFF;
  Refusal refusal;
};
Ormis2Value Ormis2ValueOf(int expander, int partition);
// The line-control list: 0 ("Нет") and every assigned line address 1..8.
std::vector<int> LineControlChoices(const SystemConfig& sys);

// Ормис-240 / Ормис-3.
int LineBaseAddress(const SystemConfig& sys);   // 1..240 (0 when the stored word reads so)
int ShownLineEntries(const SystemConfig& sys);  // entries 1..241 - base
std::uint16_t LineExpanderEntry(int expander);
std::uint16_t LineDeviceEntry(int expander, int address);
bool IsLineDeviceEntry(std::uint16_t entry);
// The row of entry k: line address, "Расширитель" and "Устройство" texts.
struct LineRow {
  int lineAddress = 0;
  std::string expander;
  std::string device;
};
LineRow LineRowOf(const SystemConfig& sys, int k);
// Devices that may stand in the signal line: present slots 1..32 of types 2, 3, 4, 5, 6, 11, 13.
bool IsLineDevice(const DeviceSlot& slot);
// "Очистить таблицу": the 255 entries only.
void ClearLineTable(SystemConfig& copy);
// "Заполнить таблицу автоматически" over the shown entries only.
void AutoFillLineTable(SystemConfig& copy, bool withChildExpanders);
// Storing entry k: refused when another shown entry already holds the value
// (0xFFFF, "unassigned", never is).
Refusal ApplyLineEntry(SystemConfig& copy, int k, std::uint16_t value);
extern const char* const kLineChildrenQuestion;
extern const char* const kLineClearQuestion;

}  // namespace norvane
