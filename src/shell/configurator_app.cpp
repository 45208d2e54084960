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
#include "shell/translations.h"
#include "storage/program_dir.h"

namespace norvane {

namespace {

// Set by SIGINT or SIGTERM; read by the GUI thread's StopSignalWatch.
std::atomic<bool> g_stopRequested{false};

extern "C" void OnStopSignal(int) { g_stopRequested.store(true); }

constexpr int kSignalPollMs = 200;

}  // namespace

StopSignalWatch::StopSignalWatch(std::function<void()> onStop, QObject* parent)
    : QObject(parent), onStop_(std::move(onStop)) {
  g_stopRequested.store(false);
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &oldInt_);
  sigaction(SIGTERM, &sa, &oldTerm_);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!g_stopRequested.exchange(false)) return;
    if (onStop_) onStop_();
  });
  timer_.start(kSignalPollMs);
}

StopSignalWatch::~StopSignalWatch() {
  timer_.stop();
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
}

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
  // The file dialogs and the text fields' menus speak Russian, as the program does.
  if (InstallTranslations(*this).isEmpty())
    std::fprintf(stderr, "norvane: Qt's Russian translations (qtbase_ru.qm) not found\n");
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

  // Declared after the demo: the window goes before the network it talks to.
  CMainDialog window(setup);
  // A termination signal keeps the unsaved system in the recovery file and
  // the placement in the settings, then the program leaves its event loop
  // (so that the demo network stops and its files go).
  StopSignalWatch signalWatch([&window] {
    window.SaveForTermination();
    window.close();
    QCoreApplication::quit();
  });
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
