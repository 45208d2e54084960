#pragma once
// What every verb that runs an operation on the hardware shares: the system
// file it works on, the port of --port, progress lines on standard error, the
// user's Ctrl+C as "Отмена", and saving the file when the operation succeeded
// or changed the record on the way before it failed.
#include <atomic>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "link/link_log.h"
#include "link/port_names.h"
#include "model/ports.h"
#include "model/system_config.h"
#include "model/system_model.h"
#include "ops/operation.h"

namespace norvane::cli {

// Progress of a batch run: text 1 and round percentages of text 2 as lines on
// standard error; Ctrl+C presses "Отмена". Repeated texts of the same step
// (the running counters of remote transfers) are printed at most once a second.
class StreamProgressHost : public ProgressHost {
 public:
  StreamProgressHost(std::ostream& err, Clock& clock);
  ~StreamProgressHost() override;
  StreamProgressHost(const StreamProgressHost&) = delete;
  StreamProgressHost& operator=(const StreamProgressHost&) = delete;

  void SetText1(const std::string& text) override;
  void SetText2(const std::string& text) override;
  void SetRange(int, int) override {}
  void SetPos(int) override {}
  void Pump() override {}
  bool Cancelled() override;
  void Sleep(int ms) override;

 private:
  std::ostream& err_;
  Clock& clock_;
  std::string lastText1_;
  std::string lastStep_;
  std::int64_t lastPrintMs_ = 0;
  int lastPercent_ = -1;
};

// --trace: the link's frame log on standard error.
class StreamLog : public LinkLogSink {
 public:
  explicit StreamLog(std::ostream& out) : out_(out) {}
  void Log(LogLevel, std::string_view line) override;

 private:
  std::ostream& out_;
};

// Reads one line of standard input, without echo when it is the terminal
// (then "name: " is asked on standard error first).
std::string ReadSecret(Context& ctx, const std::string& name);

// The environment variable that may hold the access code of verbs that take
// one without a system file.
inline constexpr const char* kCodeVariable = "NORVANE_CODE";

// The access code text of such a verb: --code HHHH (visible to every user in
// the process list and kept in the shell's history), --code - (one line of
// standard input), else $NORVANE_CODE; nullopt when none is given.
std::optional<std::string> AccessCodeText(Context& ctx);

// --name N as a whole number in lo..hi. Absent: `fallback` when given, else an
// error. Errors are printed and give nothing.
std::optional<int> IntOption(Context& ctx, const char* verb, const char* name, int lo, int hi,
                             std::optional<int> fallback = std::nullopt);

// --port COMn|DEVICE (COMn through the mapping file of the program directory).
std::optional<LinkSettings> PortSettings(Context& ctx, const char* verb);

// The one FILE argument of a verb; false after the error message.
bool OneFileArgument(Context& ctx, const char* verb);

// What a verb on a system file starts from: the one FILE argument, the port
// of --port and the record read from the file.
struct VerbFile {
  int exitCode = 0;  // 0 ready; 2 bad arguments; 1 the file could not be read (messages printed)
  std::string path;
  LinkSettings port;
  std::unique_ptr<SystemConfig> record;
};
VerbFile OpenVerbFile(Context& ctx, const char* verb);

// "the operation failed" with the result on standard error; exit code 1.
int OperationFailed(Context& ctx, const char* verb, const OperationOutcome& outcome);

// The new-system options of a fresh program (the settings defaults).
NewSystemOptions DefaultOptions();

// The system file of a verb: read with every message of the reader.
std::unique_ptr<SystemConfig> LoadSystemFile(Context& ctx, const char* verb, const std::string& path);
// Writes the record back into its file; false after the writer's message.
bool SaveSystemFile(Context& ctx, const std::string& path, SystemConfig& record);

// What a verb on a system file does after its operation: on success it saves
// the file. On failure it saves it only when the record took something on the
// way that the file must keep (a code change the unit accepted, the clearing's
// reset to the factory code, marks of a partly written expander), and says so
// on standard error; a record that only lost its `saved` flag is not written.
// `before` is the record as it was before the operation. Exit code 0 on
// success, 1 otherwise.
int SaveAfterOperation(Context& ctx, const char* verb, const std::string& path, SystemConfig& record,
                       const SystemConfig& before, const OperationOutcome& outcome);

// The record differs from `before` in more than its `saved` flag.
bool RecordChanged(const SystemConfig& before, const SystemConfig& record);

// `loaded` with only the access codes the units took during a run (a pending
// change that a login delivered, so `now` has the new code as its current
// one); null when no unit took one.
std::unique_ptr<SystemConfig> WithDeliveredCodes(const SystemConfig& loaded, const SystemConfig& now);

// For verbs that otherwise leave the file alone: writes the file as loaded with
// the access codes the units took (WithDeliveredCodes), so that the next run
// logs in with the code the unit now has; says so on standard error. Does
// nothing when no code was delivered.
void SaveDeliveredCodes(Context& ctx, const char* verb, const std::string& path, const SystemConfig& loaded,
                        const SystemConfig& now);

// One operation on the port of --port: the serial link, the progress host and
// the framework. The request's record must be set. Also honours --trace.
struct PortRun {
  bool portOk = false;  // --port was usable
  OperationOutcome outcome;
};
PortRun RunOnPort(Context& ctx, const char* verb, OperationRequest& request);

// One port for several operations in turn (collecting the network).
class PortSession {
 public:
  PortSession(Context& ctx, const LinkSettings& settings);
  ~PortSession();
  OperationOutcome Run(OperationRequest& request);
  MessagePort& Messages();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The whole flow of a verb on a system file: load FILE (the first positional
// word), let `prepare` fill or refuse the request (return false to stop with
// exit code 1), run it on --port and save the file as SaveAfterOperation does.
// Exit code 0 on success, 1 when the operation failed or was refused, 2 for
// bad arguments.
int RunFileOperation(Context& ctx, const char* verb, OperationRequest request,
                     bool (*prepare)(Context&, SystemConfig&, OperationRequest&) = nullptr);

}  // namespace norvane::cli
