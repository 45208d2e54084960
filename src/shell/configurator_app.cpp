#include "shell/configurator_app.h"

#include <QFile>
#include <cstdio>
#include <memory>

#include "model/random.h"
#include "shell/demo_session.h"
#include "shell/demo_system.h"
#include "shell/main_dialog.h"
#include "shell/qt_ports.h"
#include "storage/program_dir.h"

namespace norvane {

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
    demo = std::make_unique<DemoSession>(ProgramFilePath(kDemoSystemFileName), random, messages);
    setup.demo = demo->State();
    if (!setup.fileArgument && demo->SampleWritten()) setup.fileArgument = demo->SamplePath().string();
    if (!demo->State().problem.empty()) {
      std::fprintf(stderr, "norvane: demo network: %s\n", demo->State().problem.c_str());
    }
  }

  CMainDialog window(setup);
  messages.SetOwner(&window);
  dialogs.SetOwner(&window);
  window.Start();
  const int rc = exec();
  // The window goes before the network it may still talk to.
  return rc;
}

}  // namespace norvane
