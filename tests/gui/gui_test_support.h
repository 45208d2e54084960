#pragma once
// Shared pieces of the GUI tests: a temporary program directory, the main
// window built on scripted ports, sample system files and a way to answer a
// modal dialog from inside its own event loop.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "editor/property_sheet.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "shell/demo_system.h"
#include "shell/main_dialog.h"
#include "storage/program_dir.h"
#include "storage/settings.h"
#include "storage/system_file.h"

namespace norvane::testing {

namespace fs = std::filesystem;

// A unique folder under the system's temporary folder, made the program
// directory for its lifetime and removed afterwards.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag = "gui") {
    std::random_device rd;
    path_ =
        fs::temp_directory_path() / ("norvane-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
    SetProgramDirectory(path_);
  }
  ~TempFolder() {
    SetProgramDirectory({});
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Writes a settings file after `edit` changed the defaults.
inline void WriteSettings(const fs::path& file, const std::function<void(ProgramSettings&)>& edit) {
  ProgramSettings s{};
  SetDefaults(s);
  if (edit) edit(s);
  ScriptedMessagePort quiet;
  Save(s, quiet, file);
}

inline ProgramSettings ReadSettings(const fs::path& file) {
  ProgramSettings s{};
  const std::vector<std::uint8_t> bytes = ReadBytes(file);
  std::memcpy(s.bytes(), bytes.data(), std::min(bytes.size(), sizeof s));
  return s;
}

// The demo's sample system as a file.
inline void WriteSampleSystem(const fs::path& path) {
  SystemRandom random(7);
  ScriptedMessagePort quiet;
  WriteDemoSystemFile(path, random, NewSystemOptions{}, quiet);
}

// The main window on scripted ports, with its settings file in the temporary
// program directory.
struct Harness {
  TempFolder folder;
  ScriptedMessagePort messages;
  ScriptedFileDialogPort dialogs;
  SystemRandom random{11};
  MainDialogSetup setup;
  std::unique_ptr<CMainDialog> window;
  std::vector<std::pair<QString, QStringList>> started;  // processes the window started
  std::vector<QUrl> opened;                              // documents it opened
  bool startResult = true;
  int portClosed = 0;
  // Property sheets the commands open on their own (after adding the
  // coordinator, an expander or devices, after "Новая система") are closed
  // with OK unchanged unless a test handles them itself; a sheet that refuses
  // OK is cancelled.
  bool autoAcceptSheets = true;
  QTimer sheetCloser;
  QPointer<QWidget> pendingSheet;
  int sheetTicks = 0;

  Harness() {
    sheetCloser.setInterval(25);
    QObject::connect(&sheetCloser, &QTimer::timeout, [this] {
      auto* sheet = qobject_cast<CPropertySheet*>(QApplication::activeModalWidget());
      if (!autoAcceptSheets || sheet == nullptr) {
        pendingSheet = nullptr;
        return;
      }
      if (sheet != pendingSheet) {
        pendingSheet = sheet;
        sheetTicks = 0;
        return;
      }
      if (++sheetTicks == 1) {
        sheet->accept();
      } else {
        sheet->reject();
      }
    });
    sheetCloser.start();
    setup.messages = &messages;
    setup.dialogs = &dialogs;
    setup.random = &random;
    setup.settingsFile = folder / kSettingsFileName;
    setup.toolFolders = {folder.path()};
    setup.desktop.startDetached = [this](const QString& program, const QStringList& args) {
      started.emplace_back(program, args);
      return startResult;
    };
    setup.desktop.openUrl = [this](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
  }
  ~Harness() {
    // The window writes its settings on close; close it while the folder exists.
    if (window) {
      messages.defaultQuestionAnswer = MessageAnswer::No;
      window->close();
      window.reset();
    }
  }

  fs::path settingsFile() const { return setup.settingsFile; }

  CMainDialog& Start() {
    window = std::make_unique<CMainDialog>(setup);
    window->SetPortCloser([this] { ++portClosed; });
    window->Start();
    return *window;
  }

  QString Title() const { return window->windowTitle(); }
};

// The control named `name` below `parent` (a warning names a missing one).
template <typename T>
T* Find(QWidget* parent, const char* name) {
  T* w = parent->findChild<T*>(QString::fromUtf8(name));
  if (!w) qWarning("no control %s", name);
  return w;
}

// A user's choice in a list: the entry and the signal a click sends.
inline void Choose(QComboBox* list, int index) {
  list->setCurrentIndex(index);
  Q_EMIT list->activated(index);
}

// Runs `trigger`, which opens a modal dialog, and calls `interact` with that
// dialog once it is the active modal widget. `interact` must close it.
// Returns whether a modal dialog appeared.
inline bool WithModal(const std::function<void()>& trigger, const std::function<void(QWidget*)>& interact) {
  bool seen = false;
  int tries = 0;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      if (++tries > 500) timer.stop();
      return;
    }
    timer.stop();
    seen = true;
    interact(modal);
  });
  timer.start();
  trigger();
  timer.stop();
  return seen;
}

}  // namespace norvane::testing
