#pragma once
// CConfiguratorApp: the application object. It reads the command line (one
// system file to open, or --demo), creates the ports and the main window,
// starts it and runs the event loop until the window closes.
#include <QApplication>
#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

namespace norvane {

struct CommandLine {
  bool demo = false;
  std::optional<std::string> file;  // exactly one argument besides the options
  bool valid = true;
  std::string error;
};

// The program's own arguments (Qt's options already taken out).
CommandLine ParseCommandLine(const QStringList& arguments);

// SIGINT and SIGTERM (a logout, a kill, Ctrl+C in the terminal) as a call on
// the GUI thread: the handler only sets a flag, which a timer polls. The
// previous handlers come back when the watch goes.
class StopSignalWatch : public QObject {
  Q_OBJECT
 public:
  explicit StopSignalWatch(std::function<void()> onStop, QObject* parent = nullptr);
  ~StopSignalWatch() override;

 private:
  std::function<void()> onStop_;
  QTimer timer_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

class CConfiguratorApp : public QApplication {
  Q_OBJECT
 public:
  CConfiguratorApp(int& argc, char** argv);
  // Runs the program; returns the process's exit code.
  int Run();
};

}  // namespace norvane
