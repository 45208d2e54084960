#pragma once
// The editing commands of the configuration page: adding and removing the
// coordinator, expanders, child devices and system devices, comments, and the
// choices the add dialogs offer. Every rule (capacity, order, defaults, what a
// removal resets) lives here; the page and the command line only show and ask.
//
// How a front calls it:
//   - Choice lists: ChildDeviceChoices(sys, n) fills "Добавить дочернее
//     устройство"; the coordinator, expander and system-device lists are
//     kCoordinatorModelChoices, kExpanderModelChoices and kSystemDeviceChoices
//     (model/catalogue.h).
//   - Before a chooser opens, CanAddExpander / CanAddSystemDevice tell whether
//     the command may go on; after the choice, CanAddChildDevices checks the
//     capacity for the chosen code.
//   - The command itself (AddCoordinatorToSystem, AddExpanderToSystem,
//     AddChildDevices or PlaceChildDevices, AddSystemDevice, SetComment, the
//     Remove... functions) changes the live record and returns an EditOutcome.
//     A refusal is returned as text and caption, never shown here: the front
//     shows it with ShowRefusal (error icon). Questions (confirmations, the
//     optional clearing or deletion in the hardware) are asked through the
//     MessagePort the front passes; the hardware step itself is run by the
//     front through a HardwareRunner (an operation in the progress window).
//   - Undo: the front calls history.Begin(sys) before a command and
//     RecordEdit(history, sys, outcome) after it (model/undo.h). A command
//     that ran a hardware step ends the history instead of recording a step.
//   - Afterwards the front rebuilds its views; `saved` is already cleared.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "model/ports.h"
#include "model/system_config.h"
#include "model/system_model.h"
#include "model/undo.h"

namespace norvane {

// --- Outcome of a command --------------------------------------------------------

enum class EditStatus : int {
  kDone = 0,       // the record was changed
  kCancelled = 2,  // the user said No or Cancel, or the hardware step did not end with OK
  kRefused = 10,   // a rule refused; `message` says why (empty: refused silently)
};

struct EditOutcome {
  EditStatus status = EditStatus::kRefused;
  std::string message;  // refusal text, shown under `caption` with an error icon
  std::string caption;
  std::vector<std::string> warnings;  // shown before the refusal or success (warning icon, "Ошибка")
  std::vector<int> slots;             // addresses filled by an add of child devices, increasing
  int number = -1;                    // the new expander's number, or the system-device slot 0..7
  bool hardwareRan = false;           // a hardware step ran: the undo history must end
  std::string stepName;               // name of the undo step ("Удалить расширитель", ...)

  bool done() const { return status == EditStatus::kDone; }
};

// Shows the warnings (warning icon) and a refusal's message (error icon); does
// nothing for an outcome without texts.
void ShowRefusal(MessagePort& messages, const EditOutcome& outcome);

// The hardware step of a removal, as the page would request it from the
// progress window: kind 3 (clear an expander), 2 (delete a device locally),
// 8 (delete a device remotely) or 16 (delete a system device).
struct HardwareStep {
  int kind = 0;
  int expander = 0;
  int device = 0;
  std::string title;
};
// Runs the step; true when the window ended with OK. An empty runner means the
// front does not touch the hardware (the command line's edit verb): the
// questions about the hardware are not asked and only the record changes.
using HardwareRunner = std::function<bool(const HardwareStep&)>;

// --- The child-device chooser ------------------------------------------------------

inline constexpr int kQuantityMin = 1;
inline constexpr int kQuantitySpinMax = 32;  // the spin button stops here ...
inline constexpr int kQuantityMax = 63;      // ... typed values up to this are accepted

// What "Добавить дочернее устройство" offers on expander n: the four lists
// (security detectors disabled on ГАРТ and ГАРТ-240, the global entries on the
// coordinator only) and the quantity limits.
struct ChildDeviceChooser {
  std::array<AddDeviceList, kAddDeviceGroupCount> lists;
  int quantityDefault = kQuantityMin;
  int quantityMin = kQuantityMin;
  int quantitySpinMax = kQuantitySpinMax;
  int quantityMax = kQuantityMax;
};
ChildDeviceChooser ChildDeviceChoices(const SystemConfig& sys, int n);

// The dialog's answer: type code (+ 0x80 for a global form; -1 nothing chosen),
// variant and "Количество".
struct ChildDeviceChoice {
  int code = -1;
  int variant = 0;
  int quantity = 1;
};

// True when the chooser of expander n offers this code and variant.
bool IsChildDeviceOffered(const SystemConfig& sys, int n, int code, int variant);
// "Количество" is accepted in 1..63.
constexpr bool IsQuantityValid(int quantity) { return quantity >= kQuantityMin && quantity <= kQuantityMax; }

// --- Adding ------------------------------------------------------------------------

// "Добавить КР" is offered only while there is no coordinator.
bool CanAddCoordinator(const SystemConfig& sys);
// Expander 0 becomes the coordinator of `model` (0..2). Refused silently when
// a coordinator exists or the model is not one of these.
EditOutcome AddCoordinatorToSystem(SystemConfig& sys, int model);

// The capacity checks that run before the model is chosen (layers, 16 or 8
// expanders, branches) for a new expander below the present expander at
// `parentAddress`. kDone, or the refusal under "Предельная ёмкость"; a
// placeholder or malformed parent is refused silently.
EditOutcome CanAddExpander(const SystemConfig& sys, std::uint32_t parentAddress);
// Adds an expander of `model` (0 ЛОДМ, 1 ГАРТ) below `parentAddress`;
// `number` is the new expander's number.
EditOutcome AddExpanderToSystem(SystemConfig& sys, std::uint32_t parentAddress, int model,
                                RandomSource& random, const NewSystemOptions& options);

// The capacity check for the chosen code on expander n (refusal under
// "Предельная ёмкость расширителя"). A code the chooser does not offer there
// (with its variant) is refused with a text of its own.
EditOutcome CanAddChildDevices(const SystemConfig& sys, int n, int code, int variant);

// The template every added device is copied from: a reset slot with `present`
// and the defaults of the code and variant, and the 32-byte parameter block of
// a control or actuator device. The add-time device sheet edits it in place.
struct ChildDeviceTemplate {
  int code = -1;
  int variant = 0;
  DeviceSlot slot{};
  std::array<std::uint8_t, 32> block{};
};
// Defaults for expander n; code -1 in the result when the code names nothing
// that can be added.
ChildDeviceTemplate MakeChildDeviceTemplate(const SystemConfig& sys, int n, int code, int variant);

// Places up to `quantity` devices from the template into the free slots of
// expander n (global forms into 48..63 of every expander), as many as fit,
// without a message for those that do not. Runs the capacity check first.
EditOutcome PlaceChildDevices(SystemConfig& sys, int n, const ChildDeviceTemplate& tmpl, int quantity);

// The whole command without the add-time sheet: check, template with its
// defaults, placement.
EditOutcome AddChildDevices(SystemConfig& sys, int n, const ChildDeviceChoice& choice);

// "Добавить системное устройство" is offered while a slot is free (byte 0 is
// 0x00 or 0xFF); kDone with `number` = the first free slot, or the refusal
// "Максимальное количество системных устройств - 8".
EditOutcome CanAddSystemDevice(const SystemConfig& sys);
// Adds a system device of `kind` (byte 0: class | subtype << 5, one of
// kSystemDeviceChoices) in the first free slot: parameter memory, its blocks
// zeroed, its 512 text bytes cleared, the defaults of the kind. `number` is the slot.
EditOutcome AddSystemDevice(SystemConfig& sys, int kind);

// --- Removing ----------------------------------------------------------------------

// "Удалить расширитель из системы" for expander n: refused while it has
// children; asks the confirmation; when it was programmed and a runner is
// given, asks whether to clear it first and runs the clearing (kind 3).
EditOutcome RemoveExpander(SystemConfig& sys, int n, MessagePort& questions, const HardwareRunner& hardware,
                           RandomSource& random, const NewSystemOptions& options);

// "Удалить дочернее устройство" locally (slot a of expander n): no
// confirmation; when the device was stored and a runner is given, asks whether
// to delete it in the expander (kind 2). A global device removed from the
// coordinator also resets its copies on expanders 1..15.
EditOutcome RemoveChildDevice(SystemConfig& sys, int n, int a, MessagePort& questions,
                              const HardwareRunner& hardware);

// "Удалить дочернее устройство" remotely (n != 0): asks the confirmation, then
// as the local removal with the remote deletion (kind 8).
EditOutcome RemoveChildDeviceRemotely(SystemConfig& sys, int n, int a, MessagePort& questions,
                                      const HardwareRunner& hardware);

// "Удалить устройство" for system-device slot s: asks the confirmation, then,
// with a runner, "Удалить из памяти расширителя?" (kind 16).
EditOutcome RemoveSystemDevice(SystemConfig& sys, int s, MessagePort& questions,
                               const HardwareRunner& hardware);

// The record's side of the removals, without questions or hardware (also used
// after the hardware verbs of the command line).
void RemoveChildDeviceFromRecord(SystemConfig& sys, int n, int a, bool remote);
void RemoveSystemDeviceFromRecord(SystemConfig& sys, int s);

// --- Comments ----------------------------------------------------------------------

inline constexpr int kCommentMaxLength = 31;  // characters, as CP1251 bytes
// The comment of (n, a) as UTF-8; a = 0 is the expander's own comment.
std::string CommentText(const SystemConfig& sys, int n, int a);
// Stores the comment; longer than 31 characters is refused with
// "Введите не более 31 символов." and nothing changes.
EditOutcome SetComment(SystemConfig& sys, int n, int a, std::string_view utf8);

// --- Global devices ------------------------------------------------------------------

// A global device: a type that may be global (4, 6, 9, 11, 13) at 48..63 with
// bit 0 of typeFlags set. On the coordinator it is the device itself, on any
// other expander its copy.
bool IsGlobalDevice(const DeviceSlot& slot, int address);

// --- Undo ------------------------------------------------------------------------------

// After a command: a done command without hardware becomes a step named
// outcome.stepName; a hardware step ends the history; anything else drops the
// snapshot Begin took.
void RecordEdit(UndoHistory& history, const SystemConfig& sys, const EditOutcome& outcome);

}  // namespace norvane
