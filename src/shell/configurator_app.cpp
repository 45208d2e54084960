#include "shell/configurator_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include "model/random.h"
#include "shell/command_handlers.h"
#include "shell/demo_session.h"
#include "shell/demo_system.h"
#include "shell/main_dialog.h"
#include "shell/qt_ports.h"
#include "storage/program_dir.h"

namespace norvane {

namespace {

// SIGINT or SIGTERM from the terminal or the session: the program leaves its
// event loop, so that the demo network stops and its files go.
std::atomic<bool> g_stopRequested{false};

extern "C" void OnStopSignal(int) { g_stopRequested.store(true); }

constexpr int kSignalPollMs = 200;

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  QStringList rest;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QStringLiteral("--demo")) {
      line.demo = true;
    } else {
      rest << a;
    }
  }
  // One argument names the file to open; anything else is not a command line
  // the program knows, and it starts as without arguments.
  if (rest.size() == 1) {
    line.file = QFile::encodeName(rest.front()).toStdString();
  } else if (rest.size() > 1) {
    line.valid = false;
    line.error = "usage: norvane [--demo] [FILE.sts]";
  }
  return line;
}

CConfiguratorApp::CConfiguratorApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Norvane"));
  setApplicationVersion(QStringLiteral("4.5"));
  setOrganizationName(QStringLiteral("Norvane"));
}

int CConfiguratorApp::Run() {
  const CommandLine line = ParseCommandLine(arguments());
  if (!line.valid) std::fprintf(stderr, "norvane: %s\n", line.error.c_str());

  SystemRandom random;
  QtMessagePort messages;
  QtFileDialogPort dialogs;

  MainDialogSetup setup;
  setup.messages = &messages;
  setup.dialogs = &dialogs;
  setup.random = &random;
  setup.fileArgument = line.file;

  std::unique_ptr<DemoSession> demo;
  if (line.demo) {
    demo = std::make_unique<DemoSession>(ProgramFilePath(kDemoSystemFileName), messages);
    ApplyDemoSetup(setup, *demo);
    if (!demo->State().problem.empty()) {
      std::fprintf(stderr, "norvane: demo network: %s\n", demo->State().problem.c_str());
    }
  }

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  QTimer signalWatch;
  QObject::connect(&signalWatch, &QTimer::timeout, this, [] {
    if (g_stopRequested.load()) QCoreApplication::quit();
  });
  signalWatch.start(kSignalPollMs);

  // Declared after the demo: the window goes before the network it talks to.
  CMainDialog window(setup);
  InstallCommandHandlers(window);
  messages.SetOwner(&window);
  dialogs.SetOwner(&window);
  // The file dialogs open beside the last system, else in the home folder.
  const std::string last = window.Settings().LastPath();
  dialogs.SetStartFolder(last.empty() ? QDir::homePath()
                                      : QFileInfo(QFile::decodeName(last.c_str())).absolutePath());
  window.Start();
  return exec();
}

}  // namespace norvane
