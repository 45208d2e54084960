#pragma once
// The operation framework: a request names the system, the expander, the
// device and one of 22 operation kinds; RunOperation runs it on the link with
// the progress host, applies the record updates of a success, shows the
// success text and gives the window result the page reads (OK or cancel).
//
// Operations report their own failures (the layer that detects one shows the
// message); the framework only passes the result code on. It holds the link
// from the first Open to the final Close and closes the port at the end,
// whatever the operation left open.
//
// Adding an operation kind: write `OpResult Xxx(LinkOperation& op, OperationRequest& req)`
// in its own file and add its `case` to DispatchOperation in operation.cpp.
#include <atomic>
#include <ostream>
#include <string>

#include "link/commands.h"
#include "link/serial_link.h"
#include "model/ports.h"
#include "model/system_config.h"
#include "model/system_model.h"

namespace norvane {

// Operation kinds.
inline constexpr int kOpProgram = 1;           // expander (device 0) or child device, locally
inline constexpr int kOpDeleteDevice = 2;      // child device, locally
inline constexpr int kOpClear = 3;             // clear the connected expander
inline constexpr int kOpPartitionCommand = 4;  // state page: partition command
inline constexpr int kOpModeChange = 5;        // link-quality page: radio mode
inline constexpr int kOpRestart = 6;           // restart an expander
inline constexpr int kOpProgramRemote = 7;     // child device, through the coordinator
inline constexpr int kOpDeleteRemote = 8;      // child device, through the coordinator
inline constexpr int kOpDetectorControl = 9;   // detector control
inline constexpr int kOpReadBack = 10;         // read an expander's properties back
inline constexpr int kOpModeChange2 = 11;      // link-quality page: radio mode
inline constexpr int kOpNone12 = 12;           // requested by nobody; does nothing
inline constexpr int kOpNone13 = 13;           // requested by nobody; does nothing
inline constexpr int kOpBypass = 14;           // detector bypass mode
inline constexpr int kOpProgramSystemDevice = 15;
inline constexpr int kOpDeleteSystemDevice = 16;
inline constexpr int kOpReadExpanderState = 17;  // partition state dialog
inline constexpr int kOpExportPanel = 18;        // export the system to the control panel
inline constexpr int kOpImportPanel = 19;        // import the system from the control panel
inline constexpr int kOpGroupCommand = 20;       // state page: actuator group command
inline constexpr int kOpRegisterKeys = 21;       // control unit: TouchMemory keys
inline constexpr int kOpReadControlUnit = 22;    // control unit: read its properties
inline constexpr int kOpFirstKind = 1;
inline constexpr int kOpLastKind = 22;

// Operation results, with the numbers the window and the command line report.
enum class OpResult : int {
  Ok = 0,
  ConnectionFailed = 1,  // connection failed (or a firmware check refused)
  TransferFailed = 2,    // transfer failed or cancelled
  NotTaken = 3,          // request not taken
  BadParameter = 9,      // detector control only: a parameter outside 0..6
  Refused = 10,          // refused by a check after its message
};
inline constexpr OpResult kOpOk = OpResult::Ok;
inline constexpr OpResult kOpConnectionFailed = OpResult::ConnectionFailed;
inline constexpr OpResult kOpTransferFailed = OpResult::TransferFailed;
inline constexpr OpResult kOpNotTaken = OpResult::NotTaken;
inline constexpr OpResult kOpRefused = OpResult::Refused;

constexpr int ResultCode(OpResult r) { return static_cast<int>(r); }
// The number, as reports and test messages show it.
inline std::ostream& operator<<(std::ostream& out, OpResult r) { return out << ResultCode(r); }

// The window result the requesting page reads.
enum class WindowResult { Ok = 1, Cancel = 2 };

inline constexpr const char* kSuccessCaption = "Успех операции";

// What a page fills in before it starts an operation.
struct OperationRequest {
  SystemConfig* system = nullptr;  // the configuration the operation reads and updates
  int parameter = 0;   // per kind: command code, group, mode, key command; some kinds return a value here
  int expander = 0;    // target expander 0..15
  int device = 0;      // device address 1..63, 0 = the expander; system devices: slot 0..7
  int failed = 0;      // kinds 5, 6 and 11: 1 when the operation failed, 0 when it succeeded
  int keyData = 0;     // per kind (TouchMemory key registration)
  bool quiet = false;  // reading back: no success message
  // Programming an expander plugged into the PC: only what differs from its memory.
  bool changesOnly = false;
  std::string title;   // window title
  int kind = 0;        // operation kind 1..22

  // What reading back needs to remove expanders the coordinator does not know
  // (the owner page's random source and new-system options). Without a random
  // source the link identifiers of a removed expander are left zero.
  RandomSource* random = nullptr;
  NewSystemOptions newSystemOptions;

  // Set by an operation whose success must not touch the record through the
  // framework's updates (clearing a unit that is not the requested expander).
  bool skipRecordUpdate = false;
};

// The link and the window an operation runs on. Messages go through the
// link's MessagePort.
struct OperationContext {
  CSerialLink& link;
  ProgressHost& host;
};

struct OperationOutcome {
  OpResult result = kOpNotTaken;
  WindowResult window = WindowResult::Cancel;
  bool started = false;  // false when the operation never ran (another one was running)
};

// Set while an operation owns the serial link; the event reader stays off the
// link while it is set. Only one operation runs at a time in the process.
inline std::atomic<bool> OperationInProgress{false};

// Runs the request's operation to its end: sets OperationInProgress, runs the
// operation of its kind, clears the flag, closes the port, applies the record
// updates of a success and shows the success text. Returns the operation's
// result and the window result. A kind outside 1..22, a missing record or an
// expander outside 0..15 end at once with cancel and no transaction.
OperationOutcome RunOperation(OperationRequest& request, OperationContext& context);

// Only the operation itself, without flag, updates, messages and window result
// (the port is left as the operation left it).
OpResult DispatchOperation(LinkOperation& op, OperationRequest& request);

// The framework's record updates after a successful operation of the request's kind.
void ApplyRecordUpdates(OperationRequest& request);

// The success text of a kind ("" when the kind shows none); kind 10 shows none
// when the request is quiet.
std::string SuccessText(const OperationRequest& request);

// The window result of a kind for an operation result.
WindowResult WindowResultFor(const OperationRequest& request, OpResult result);

// "%2.0f мин %2.0f сек" for a minute or more, otherwise "%2.0f сек" (whole seconds).
std::string FormatDuration(double seconds);

// The estimate of what is left of a long transfer at p per cent after
// `elapsedSeconds`, ((100 - p) / p) * elapsed, as FormatDuration. Before any
// progress (p <= 0) there is no estimate: the text is empty.
std::string FormatRemaining(double percent, double elapsedSeconds);

}  // namespace norvane
