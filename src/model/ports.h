#pragma once
// The small interfaces through which the core talks to the user. The core never
// shows anything itself: the Qt program, the command-line tool and the tests
// each implement these.
#include <cstdint>
#include <string>
#include <vector>

namespace norvane {

enum class MessageIcon { None, Error, Warning, Question, Information };

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };

enum class MessageAnswer { Ok, Cancel, Yes, No };

// A message box: shows text and caption with an icon and buttons, returns the
// button the user chose. Texts are UTF-8.
class MessagePort {
 public:
  virtual ~MessagePort() = default;
  virtual MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) = 0;
};

// Standard open and save file dialogs. An empty result means the user cancelled.
class FileDialogPort {
 public:
  virtual ~FileDialogPort() = default;
  // filter: e.g. "Системные файлы (*.sts)"; defaultExtension without dot, e.g. "sts".
  virtual std::string AskOpenPath(const std::string& filter, const std::string& defaultExtension) = 0;
  virtual std::string AskSavePath(const std::string& filter, const std::string& defaultExtension,
                                  const std::string& suggestedName) = 0;
};

// Uniformly distributed values in [0, 1) with at least 53 bits of resolution.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual double Next() = 0;
};

// Monotonic time in milliseconds; tests use a virtual clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t NowMs() = 0;
  virtual void SleepMs(std::int64_t ms) = 0;
};

// The host of a long operation: two lines of text, a bar, event pumping,
// cancel and sleep. The progress window implements it in the program.
class ProgressHost {
 public:
  virtual ~ProgressHost() = default;
  virtual void SetText1(const std::string& text) = 0;
  virtual void SetText2(const std::string& text) = 0;
  virtual void SetRange(int lo, int hi) = 0;
  virtual void SetPos(int pos) = 0;
  // Lets the user interface breathe (process pending events).
  virtual void Pump() = 0;
  virtual bool Cancelled() = 0;
  virtual void Sleep(int ms) = 0;
};

// A window nobody looks at (batch runs, tests, benchmarks): texts and the bar
// go nowhere, nobody cancels, and a pause sleeps on the clock, or returns at
// once without one.
class QuietProgressHost : public ProgressHost {
 public:
  explicit QuietProgressHost(Clock* clock = nullptr) : clock_(clock) {}
  void SetText1(const std::string&) override {}
  void SetText2(const std::string&) override {}
  void SetRange(int, int) override {}
  void SetPos(int) override {}
  void Pump() override {}
  bool Cancelled() override { return false; }
  void Sleep(int ms) override {
    if (clock_) clock_->SleepMs(ms);
  }

 private:
  Clock* clock_;
};

}  // namespace norvane
