// The progress window: the operation starts once the window is visible and
// runs on the GUI thread; the close button, Esc, Enter and "Отмена" only set
// cancel; one operation at a time; the port is closed when the window ends.
#include "shell/program_dialog.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "gui_test_support.h"
#include "shell/qt_ports.h"

using namespace norvane;
using namespace norvane::testing;

// Tests CProgramDialog: Run shows the window, calls the operation with a ProgressHost and returns
// the operation's result; cancel paths, the wait, one-at-a-time refusal, the close callback,
// message box ownership and FormatDuration each have a slot.
class ProgramDialogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void runsOnceVisibleAndReturnsTheResult();
  void showsProgressOfTheOperation();
  void cancelNeverClosesTheWindow_data();
  void cancelNeverClosesTheWindow();
  void waitKeepsItsLengthAfterCancel();
  void secondOperationIsRefusedWhileOneRuns();
  void portIsClosedAfterAFailure();
  void messageBoxBelongsToTheActiveModalWindow();
  void formatDuration_data();
  void formatDuration();
};

// From inside the operation the test records whether the window is the visible active modal,
// whether the running flag is up and what the labels first say; afterwards the flag is down, the
// window hidden and Accepted, and the close callback has run once.
void ProgramDialogTest::runsOnceVisibleAndReturnsTheResult() {
  int closed = 0;
  int runs = 0;
  bool visibleAtStart = false;
  bool flagAtStart = false;
  QString text1;
  QString text2;
  CProgramDialog dialog(
      nullptr, "Прогресс программирования",
      [&](ProgressHost&) {
        ++runs;
        visibleAtStart =
            QApplication::activeModalWidget() != nullptr && QApplication::activeModalWidget()->isVisible();
        flagAtStart = CProgramDialog::OperationRunning();
        // While the operation runs the active modal widget is the dialog itself, so this cast
        // reaches its labels without a pointer to the dialog.
        auto* self = qobject_cast<CProgramDialog*>(QApplication::activeModalWidget());
        text1 = self->findChild<QLabel*>("progressText1")->text();
        text2 = self->findChild<QLabel*>("progressText2")->text();
        return 0;
      },
      [&] { ++closed; });
  // The running flag is static, so it must be down before any dialog runs.
  QVERIFY(!CProgramDialog::OperationRunning());
  QCOMPARE(dialog.Run(), 0);
  QCOMPARE(runs, 1);
  QVERIFY(visibleAtStart);
  QVERIFY(flagAtStart);
  QVERIFY(!CProgramDialog::OperationRunning());
  QCOMPARE(text1, QStringLiteral("Установление связи с расширителем"));
  QCOMPARE(text2, QStringLiteral("0 %"));
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QVERIFY(!dialog.isVisible());
  QCOMPARE(closed, 1);
}

// Values set through the host stay in the labels, the bar and the title after Run returns.
void ProgramDialogTest::showsProgressOfTheOperation() {
  CProgramDialog dialog(nullptr, "Прогресс", [&](ProgressHost& host) {
    host.SetText1("Запись блока 3");
    host.SetText2("42 %");
    host.SetRange(0, 100);
    host.SetPos(42);
    // Pump processes pending events, so the new texts and position are handled while the operation
    // is still running.
    host.Pump();
    return 0;
  });
  QCOMPARE(dialog.Run(), 0);
  QCOMPARE(dialog.findChild<QLabel*>("progressText1")->text(), QStringLiteral("Запись блока 3"));
  QCOMPARE(dialog.findChild<QLabel*>("progressText2")->text(), QStringLiteral("42 %"));
  QCOMPARE(dialog.findChild<QProgressBar*>("progressBar")->value(), 42);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Прогресс"));
}

void ProgramDialogTest::cancelNeverClosesTheWindow_data() {
  QTest::addColumn<QString>("how");
  // Five rows, one per way of asking to cancel: Esc, Enter, Return, closing the window and the
  // cancel button.
  for (const char* how : {"esc", "enter", "return", "close", "button"}) QTest::newRow(how) << QString(how);
}

void ProgramDialogTest::cancelNeverClosesTheWindow() {
  QFETCH(QString, how);
  bool sawCancel = false;
  bool visibleAfterCancel = false;
  int steps = 0;
  // Still null when the dialog is constructed; it is set before Run, which is the only time the
  // operation is called.
  CProgramDialog* self = nullptr;
  CProgramDialog dialog(nullptr, "", [&](ProgressHost& host) {
    // An operation in steps, checking cancel after pumping.
    for (steps = 0; steps < 1000; ++steps) {
      if (steps == 3) {
        if (how == "esc") QTest::keyClick(self, Qt::Key_Escape);
        if (how == "enter") QTest::keyClick(self, Qt::Key_Enter);
        if (how == "return") QTest::keyClick(self, Qt::Key_Return);
        if (how == "close") self->close();
        if (how == "button") QTest::mouseClick(self->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
      }
      // Pump comes before the Cancelled check, so a cancel asked for at step 3 is seen in the same
      // pass, which gives steps == 3.
      host.Pump();
      if (host.Cancelled()) {
        sawCancel = true;
        // Cancel has not closed the window; it is still visible when the operation notices the
        // request.
        visibleAfterCancel = self->isVisible();
        return 2;
      }
    }
    return 0;
  });
  self = &dialog;
  QCOMPARE(dialog.Run(), 2);
  QVERIFY(sawCancel);
  QCOMPARE(steps, 3);  // seen at the first check after the key
  QVERIFY(visibleAfterCancel);
  // The cancel flag stays set after Run, and with it and result 2 the dialog ends Rejected and
  // hidden.
  QVERIFY(dialog.cancel());
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  QVERIFY(!dialog.isVisible());
}

void ProgramDialogTest::waitKeepsItsLengthAfterCancel() {
  // "Отмена" during a wait, and a wait that starts after it: both last as long
  // as asked (the unit needs its pauses), and the window keeps working meanwhile.
  CProgramDialog* self = nullptr;
  qint64 first = 0;
  qint64 second = 0;
  int ticks = 0;
  bool cancelled = false;
  CProgramDialog dialog(nullptr, "", [&](ProgressHost& host) {
    // Esc is sent 20 ms into the 200 ms Sleep; it can only arrive if Sleep keeps processing
    // events.
    QTimer::singleShot(20, self, [&] { QTest::keyClick(self, Qt::Key_Escape); });
    QTimer ticker;
    // Counts ticks every 10 ms; more than 5 over both sleeps shows the window's event loop kept
    // running.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    host.Sleep(200);
    // restart returns the elapsed time and resets the clock, so first measures the first Sleep and
    // second measures only the second.
    first = clock.restart();
    cancelled = host.Cancelled();
    // A Sleep that starts after cancel still lasts its full 120 ms.
    host.Sleep(120);
    second = clock.elapsed();
    return cancelled ? 2 : 0;
  });
  self = &dialog;
  QCOMPARE(dialog.Run(), 2);
  QVERIFY(cancelled);
  QVERIFY2(first >= 200, QByteArray::number(first));
  QVERIFY2(second >= 120, QByteArray::number(second));
  QVERIFY(ticks > 5);
}

void ProgramDialogTest::secondOperationIsRefusedWhileOneRuns() {
  Harness h;
  CMainDialog& w = h.Start();
  int innerRuns = 0;
  int nested = 0;
  int nestedWindow = 0;
  const int rc = w.RunOperation("first", [&](ProgressHost&) {
    // A nested dialog made while the first operation runs returns kNotStarted from Run without
    // calling its operation.
    CProgramDialog second(&w, "second", [&](ProgressHost&) {
      ++innerRuns;
      return 0;
    });
    nested = second.Run();
    // RunOperation on the main window is refused the same way, so innerRuns stays 0.
    nestedWindow = w.RunOperation("third", [&](ProgressHost&) {
      ++innerRuns;
      return 0;
    });
    return 0;
  });
  QCOMPARE(rc, 0);
  QCOMPARE(nested, CProgramDialog::kNotStarted);
  QCOMPARE(nestedWindow, CProgramDialog::kNotStarted);
  QCOMPARE(innerRuns, 0);
  // Once the first has ended, the next one runs.
  QCOMPARE(w.RunOperation("next", [](ProgressHost&) { return 0; }), 0);
}

void ProgramDialogTest::portIsClosedAfterAFailure() {
  Harness h;
  CMainDialog& w = h.Start();
  // The harness counts port closures: one after the failing operation returning 1, one more after
  // the one that succeeds.
  QCOMPARE(w.RunOperation("fails", [](ProgressHost&) { return 1; }), 1);
  QCOMPARE(h.portClosed, 1);
  QCOMPARE(w.RunOperation("works", [](ProgressHost&) { return 0; }), 0);
  QCOMPARE(h.portClosed, 2);
}

namespace {

// Shows a box through the port and answers it; returns the window that owned it.
QWidget* OwnerOfNextBox(QtMessagePort& port) {
  QWidget* owner = nullptr;
  // port.Show blocks in the box's own modal loop, so the box is found and answered from this 10 ms
  // timer, which fires inside that loop.
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer may fire before the box is up; it keeps polling until one is the active modal.
    if (box == nullptr) return;
    // Stopped first so it never answers a later box.
    timer.stop();
    owner = box->parentWidget();
    // Clicking OK ends Show, and owner already holds the box's parent.
    box->button(QMessageBox::Ok)->click();
  });
  timer.start();
  port.Show("Операция выполнена успешно", "Успех операции", MessageIcon::Information);
  return owner;
}

}  // namespace

void ProgramDialogTest::messageBoxBelongsToTheActiveModalWindow() {
  Harness h;
  CMainDialog& w = h.Start();
  // The port is created with the main window as its parent.
  QtMessagePort port(&w);
  // Outside an operation the main window owns the box; while one runs, the
  // progress window does, so the box never opens behind it.
  QCOMPARE(OwnerOfNextBox(port), static_cast<QWidget*>(&w));
  bool inProgressWindow = false;
  bool ownedByIt = false;
  QCOMPARE(w.RunOperation("Экспорт системы в НОРК",
                          [&](ProgressHost&) {
                            // Inside the operation the active modal is the progress window, and
                            // the next box must be owned by it.
                            QWidget* progress = QApplication::activeModalWidget();
                            inProgressWindow = qobject_cast<CProgramDialog*>(progress) != nullptr;
                            ownedByIt = OwnerOfNextBox(port) == progress;
                            return 0;
                          }),
           0);
  QVERIFY(inProgressWindow);
  QVERIFY(ownedByIt);
}

void ProgramDialogTest::formatDuration_data() {
  QTest::addColumn<double>("seconds");
  QTest::addColumn<QString>("text");
  // Fractional seconds are cut, not rounded: 59.9 gives "59 сек".
  QTest::newRow("59.9") << 59.9 << QStringLiteral("59 сек");
  // Single digits are padded to two places with a space, as in " 1 мин  0 сек" and " 5 сек".
  QTest::newRow("60") << 60.0 << QStringLiteral(" 1 мин  0 сек");
  QTest::newRow("61") << 61.0 << QStringLiteral(" 1 мин  1 сек");
  QTest::newRow("5") << 5.0 << QStringLiteral(" 5 сек");
  // Minutes do not roll over into hours: 3725 = 62·60 + 5 gives "62 мин  5 сек".
  QTest::newRow("3725") << 3725.0 << QStringLiteral("62 мин  5 сек");
}

void ProgramDialogTest::formatDuration() {
  QFETCH(double, seconds);
  QFETCH(QString, text);
  // FormatDuration returns a std::string, converted here to compare with the expected QString.
  QCOMPARE(QString::fromStdString(FormatDuration(seconds)), text);
}

QTEST_MAIN(ProgramDialogTest)
#include "program_dialog_test.moc"
