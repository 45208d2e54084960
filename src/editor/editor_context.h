#pragma once
// What the editor's pages, dialogs and service tools are given instead of the
// main window: the live record and settings, the message port, the serial
// link and a way to run an operation in the progress window, the change
// notifier and the undo history. The main window fills one in at start-up.
#include <QObject>
#include <functional>
#include <string>

#include "model/ports.h"
#include "model/system_config.h"
#include "ops/operation.h"
#include "storage/settings.h"

class QWidget;

namespace norvane {

class CSerialLink;
class FileCommands;
class UndoHistory;

// What kind of change a notification reports.
enum class RecordChange : int {
  kEdited = 0,     // a command of the page or a sheet's commit changed the record
  kOperation = 1,  // a hardware operation ended (the record may reflect the hardware now)
  kReplaced = 2,   // a file command, "Новая система" or an import put another system in place
  kUndo = 3,       // an undo or redo step restored bytes of the record
};

// After each commit, operation or file command this signal tells the views
// (tree, list, summary, window title, edit menu) to refresh from the record.
class RecordNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  void Notify(RecordChange change) { Q_EMIT recordChanged(static_cast<int>(change)); }

 Q_SIGNALS:
  void recordChanged(int change);
};

struct EditorContext {
  SystemConfig* system = nullptr;
  ProgramSettings* settings = nullptr;
  MessagePort* messages = nullptr;
  RandomSource* random = nullptr;
  FileCommands* files = nullptr;
  CSerialLink* link = nullptr;
  RecordNotifier* notifier = nullptr;
  UndoHistory* undo = nullptr;
  QWidget* window = nullptr;  // parent of the editor's dialogs

  // A request of `kind` on the live record with the random source and the
  // new-system options filled in.
  std::function<OperationRequest(int kind, int expander, int device, const std::string& title)> makeRequest;
  // Runs a request in the progress window; Cancel also when it never started.
  std::function<WindowResult(OperationRequest&)> runRequest;
  // Runs any work on the link in the progress window; the work's result, or
  // -1 when another operation still runs.
  std::function<int(const std::string& title, std::function<int(ProgressHost&)>)> runOperation;
  // "Новая система" of the file menu (with its save prompt).
  std::function<void()> newSystem;
  // The detector control of the state page (command 0..3 on expander n,
  // device a); empty until that page provides it.
  std::function<void(int n, int a, int command)> controlDetector;
  // The service tools (memory tool and memory dump).
  std::function<void()> memoryTool;
  std::function<void()> memoryDump;
  // "Сравнить с сетью…" for expander n; empty until the program provides it.
  std::function<void(int n)> compareWithNetwork;
};

}  // namespace norvane
