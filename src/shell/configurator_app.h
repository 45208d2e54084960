#pragma once
// CConfiguratorApp: the application object. It reads the command line (one
// system file to open, or --demo), creates the ports and the main window,
// starts it and runs the event loop until the window closes.
#include <QApplication>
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

class CConfiguratorApp : public QApplication {
  Q_OBJECT
 public:
  CConfiguratorApp(int& argc, char** argv);
  // Runs the program; returns the process's exit code.
  int Run();
};

}  // namespace norvane
