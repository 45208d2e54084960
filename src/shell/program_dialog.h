#pragma once
// CProgramDialog, "Прогресс программирования": the modal window every long
// operation on the hardware runs in. It appears, then a one-shot timer starts
// the operation on the GUI thread; the operation reports progress through the
// ProgressHost port and pumps events between its steps, so the window stays
// responsive. The close button, Esc, Enter and "Отмена" only set the cancel
// flag; the window closes when the operation returns.
#include <QDialog>
#include <functional>
#include <string>

#include "model/ports.h"
#include "ops/operation.h"  // FormatDuration, for the operations' texts

class QLabel;
class QProgressBar;
class QPushButton;

namespace norvane {

class CProgramDialog : public QDialog, public ProgressHost {
  Q_OBJECT
 public:
  // The operation: runs to its end, returns its result code (0 = success).
  using Operation = std::function<int(ProgressHost&)>;

  // Result of Run() when no operation ran: another one is still running, or
  // the window was closed before the operation could start.
  static constexpr int kNotStarted = -1;

  // `onClosed` runs once when the window ends, whatever the operation left
  // behind (it closes the serial port).
  CProgramDialog(QWidget* parent, const std::string& title, Operation operation,
                 std::function<void()> onClosed = {});
  ~CProgramDialog() override;

  // Shows the window modally, runs the operation once it is visible and
  // returns the operation's result. Only one operation runs at a time in the
  // process: while one runs, Run() returns kNotStarted at once.
  int Run();

  // An operation owns the link (the window of any operation is open).
  static bool OperationRunning();

  bool cancel() const { return cancel_; }
  bool operationStarted() const { return started_; }

  // ProgressHost.
  void SetText1(const std::string& text) override;
  void SetText2(const std::string& text) override;
  void SetRange(int lo, int hi) override;
  void SetPos(int pos) override;
  void Pump() override;
  bool Cancelled() override;
  void Sleep(int ms) override;

  // The window's own period before the operation starts, in milliseconds.
  static constexpr int kStartDelayMs = 100;

 Q_SIGNALS:
  // The user asked the operation to stop (at its next check; waits keep their length).
  void cancelRequested();

 public Q_SLOTS:
  // Esc (and anything else that would dismiss the dialog) only sets cancel.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Start();
  void Finish();
  void RequestCancel();

  Operation operation_;
  std::function<void()> onClosed_;
  QLabel* text1_;
  QLabel* text2_;
  QProgressBar* bar_;
  QPushButton* cancelButton_;
  bool cancel_ = false;
  bool timerArmed_ = false;
  bool started_ = false;
  bool finished_ = false;
  bool closedReported_ = false;
  int result_ = kNotStarted;
};

}  // namespace norvane
