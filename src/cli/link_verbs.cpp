// Verbs that talk to an expander over a serial port: identity and dump.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "link/commands.h"
#include "link/dump.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/catalogue.h"
#include "model/system_config.h"

namespace norvane::cli {

namespace {

// The port of --port with the link on it, for a batch run (no window: progress
// is dropped and nobody cancels); --trace honoured.
struct BatchLink {
  // Members are built in declaration order, so port and clock exist before link takes them, and
  // host points at the clock. The trace sink is attached in the constructor body, after trace
  // itself is built, and only when --trace is given.
  BatchLink(Context& ctx, const LinkSettings& settings)
      : port(settings), host(&clock), link(port, ctx.messages, clock), trace(ctx.err) {
    if (ctx.args.Has("trace")) link.SetLogSink(&trace);
  }
  SerialPort port;
  SteadyClock clock;
  QuietProgressHost host;
  CSerialLink link;
  StreamLog trace;
};

// The four digits of the access code (--code HHHH, --code - or NORVANE_CODE);
// the factory bytes stay.
std::optional<AccessCode> CodeOption(Context& ctx, const char* verb) {
  // Without a code, the factory code comes back whole. Four hex digits replace only the first two
  // bytes: "1A2B" gives code[0] 0x1A and code[1] 0x2B. Any other length, or a non-hex character,
  // is reported and gives nullopt.
  AccessCode code = FactoryAccessCode();
  const std::optional<std::string> text = AccessCodeText(ctx);
  if (!text) return code;
  if (text->size() != 4 || !std::all_of(text->begin(), text->end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      })) {
    ctx.err << "norvane-cli: " << verb << ": the access code is four hexadecimal digits\n";
    return std::nullopt;
  }
  const unsigned value = static_cast<unsigned>(std::stoul(*text, nullptr, 16));
  code[0] = static_cast<std::uint8_t>(value >> 8);
  code[1] = static_cast<std::uint8_t>(value);
  return code;
}

}  // namespace

// Both options are parsed before the check, so both errors are shown at once. The code goes into
// the current and the new access code of expander 0 in a blank record, which the link operation
// then uses. owner holds the link until return, and the port is closed before printing. A failed
// connect or identity check gives exit code 1.
int VerbIdentity(Context& ctx) {
  const std::optional<LinkSettings> settings = PortSettings(ctx, "identity");
  const std::optional<AccessCode> code = CodeOption(ctx, "identity");
  if (!settings || !code) return 2;

  BatchLink batch(ctx, *settings);
  auto config = std::make_unique<SystemConfig>();
  std::memcpy(config->expander(0).accessCode, code->data(), 4);
  std::memcpy(config->expander(0).newAccessCode, code->data(), 4);

  auto owner = batch.link.Acquire();
  LinkOperation op(batch.link, *config, batch.host, 0);
  std::uint8_t model = 0;
  if (Connect(op, false, &model) != kResultOk) return 1;
  Identity id;
  if (CheckIdentity(op, 0, &id) != kResultOk) return 1;
  batch.link.Close();

  char line[64];
  std::snprintf(line, sizeof line, "system code: %04X%s\n", id.systemCode, id.clean() ? " (clean)" : "");
  ctx.out << line;
  ctx.out << "expander: " << id.expanderNumber << "\n";
  std::snprintf(line, sizeof line, "model byte: %02X ", model);
  ctx.out << line << ModelName(model) << "\n";
  return 0;
}

int VerbDump(Context& ctx) {
  const std::optional<LinkSettings> settings = PortSettings(ctx, "dump");
  const std::optional<AccessCode> code = CodeOption(ctx, "dump");
  if (!settings || !code) return 2;
  // The dump file is the --out path, or kDumpFileName when --out is absent.
  const std::filesystem::path out = ctx.args.Get("out").value_or(kDumpFileName);

  BatchLink batch(ctx, *settings);
  auto owner = batch.link.Acquire();
  if (DumpMemory(batch.link, batch.host, out, *code) != kDumpOk) return 1;
  ctx.out << "dump written to " << out.string() << "\n";
  return 0;
}

}  // namespace norvane::cli
