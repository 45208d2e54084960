#pragma once
// Where the link writes its trace: every frame in hex, at debug level. Off
// unless a sink is given (the program may route it to a file when a field
// problem has to be reproduced).
#include <string_view>

namespace norvane {

enum class LogLevel { Debug, Info, Warning, Error };

class LinkLogSink {
 public:
  virtual ~LinkLogSink() = default;
  virtual void Log(LogLevel level, std::string_view line) = 0;
};

}  // namespace norvane
