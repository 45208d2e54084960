// The event tab on the demo network: the real monitoring thread, the real
// serial port code on the simulator's pseudo-terminal, the page's list, the
// protocol file, the filter and its dialog, and the full reading.
#include "events/event_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <chrono>
#include <thread>

#include "common/build_paths.h"
#include "events/event_filter.h"
#include "events/event_list_model.h"
#include "events/event_sounds.h"
#include "gui_test_support.h"
#include "model/text_codec.h"
#include "shell/demo_session.h"
#include "sim/event_scenario.h"
#include "sim/network.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// The demo network behind the window, with the protocol file switched on.
struct EventRig {
  // The settings file is written before the session and window start, so the page starts with
  // protocol writing on; the optional callback runs after that line, so a test can add its own
  // switches or even turn protocol writing back off.
  explicit EventRig(const std::function<void(ProgramSettings&)>& settings = {}) {
    WriteSettings(h.settingsFile(), [&](ProgramSettings& s) {
      s.setWriteProtocol(true);
      if (settings) settings(s);
    });
    // The session has to exist before the harness setup is filled: its state and sample path are
    // what Start opens, and the page can only be fetched once Start has built the window.
    session = std::make_unique<DemoSession>(h.folder / kDemoSystemFileName, h.messages);
    h.setup.demo = session->State();
    h.setup.fileArgument = session->SamplePath().string();
    h.Start();
    page = h.window->EventPage();
  }
  // Members are destroyed in reverse order (page, session, then h), so without this the window
  // owned by h would outlive the session it reads from; closing and releasing it here runs while
  // the session is still alive.
  ~EventRig() {
    h.window->close();
    h.window.reset();
  }
  // Holds the network's own mutex while the record is logged, so the logging cannot interleave
  // with any other code that takes the same lock on the network; the leading 0 is passed unchanged
  // for every record.
  void Log(std::uint8_t code, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    std::lock_guard lock(session->Network()->Mutex());
    sim::LogNetworkEvent(*session->Network(), {0, code, b1, b2, b3});
  }
  // Rows whose event text is `text`.
  int RowsWith(const QString& text) const {
    // Scans every row and adds each comparison as 0 or 1, so duplicates are counted, not just
    // detected.
    int n = 0;
    for (int r = 0; r < page->Model()->rowCount(); ++r) n += page->Model()->Text(r, kEventColEvent) == text;
    return n;
  }

  // The harness owns the window; page only points into it and is invalid once the destructor
  // resets the window.
  Harness h;
  std::unique_ptr<DemoSession> session;
  CEventPage* page = nullptr;
};

// The event text the tests expect the list and the protocol to show for a record logged with code
// 0x74.
const QString kTamperText = QStringLiteral("Попытка несанкционированного управления");

}  // namespace

class EventPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void pollingListsNewEventsAndWritesTheProtocol();
  void scenarioEventsArriveWhilePolling();
  void fullReadingListsTheRing();
  void filterHidesRowsAndItsDialogStoresTheMasks();
  void listKeepsAtMost5001Rows();
  void newAlarmRaisesTheMinimisedWindowAndPlaysItsSound();
  void screenshotOfTheTab();
  void aRecordPolledAsThePageClosesReachesTheProtocol();
};

void EventPageTest::pollingListsNewEventsAndWritesTheProtocol() {
  EventRig rig;
  // Fails with the session's own problem text when the demo network did not come up, instead of
  // timing out on the status later.
  QVERIFY2(rig.session->State().problem.empty(), rig.session->State().problem.c_str());
  QTRY_COMPARE_WITH_TIMEOUT(rig.page->StatusText(), QStringLiteral("Считывание протокола не производится"),
                            5000);
  // While polling runs, a full reading cannot be started, so its button must be disabled.
  rig.page->SetExchange(true);
  QVERIFY(!rig.page->findChild<QPushButton*>("readAllButton")->isEnabled());
  // The longer timeout covers opening the pseudo-terminal and the first exchange with the network.
  QTRY_VERIFY_WITH_TIMEOUT(rig.page->StatusText().startsWith(QStringLiteral("Норма.  Подключен к РР 0")),
                           10000);

  rig.Log(0x74, 0x80, 0x00, 0x00);
  QTRY_COMPARE_WITH_TIMEOUT(rig.RowsWith(kTamperText), 1, 5000);
  int row = 0;
  while (rig.page->Model()->Text(row, kEventColEvent) != kTamperText) ++row;
  QCOMPARE(rig.page->Model()->Text(row, kEventColExpander), QStringLiteral("0"));
  QCOMPARE(rig.page->Model()->Text(row, kEventColType), QStringLiteral("ЛОДМ"));
  // Only checks that the position field holds something shaped like a position, with a colon in
  // it.
  QVERIFY(rig.page->findChild<QLineEdit*>("positionText")->text().contains(':'));

  // The same line in the protocol file, in CP1251.
  const std::string protocol = Cp1251ToUtf8(ReadText(rig.h.folder / "protocol.txt"));
  QVERIFY(protocol.find("Попытка несанкционированного управления") != std::string::npos);
  // The fields are tab-separated, and the line ends with a tab and CRLF.
  QVERIFY(protocol.find("\tРаздел:0\tАдрес:0\tТИП:ЛОДМ\t\r\n") != std::string::npos);

  rig.page->SetExchange(false);
  QTRY_COMPARE_WITH_TIMEOUT(rig.page->StatusText(), QStringLiteral("Считывание протокола не производится"),
                            5000);
  // The port is closed asynchronously after polling stops, so it is polled rather than checked
  // once.
  QTRY_VERIFY_WITH_TIMEOUT(!rig.h.window->Link().PortOpen(), 5000);
  QVERIFY(rig.page->findChild<QPushButton*>("readAllButton")->isEnabled());
  // No message box may have been shown at any point in the run.
  QVERIFY(rig.h.messages.shown.empty());
}

// The demo network logs an event of its scenario every 5 s: the tab follows.
void EventPageTest::scenarioEventsArriveWhilePolling() {
  EventRig rig;
  rig.page->SetExchange(true);
  // 15 s allows for the connection plus at least one 5 s scenario period.
  QTRY_VERIFY_WITH_TIMEOUT(rig.page->Model()->rowCount() > 0, 15000);
  QCOMPARE(rig.page->Model()->Text(0, kEventColEvent), QStringLiteral("Постановка под охрану"));
  QVERIFY(rig.page->StatusText().startsWith(QStringLiteral("Норма.")));
}

void EventPageTest::fullReadingListsTheRing() {
  EventRig rig;
  // Both records are logged before any reading, so the full reading has to find them in the ring
  // on its own.
  rig.Log(0x74, 0x80, 0x00, 0x00);
  rig.Log(0x73, 0x80, 0x00, 0x00);
  // ReadWholeLog runs to completion and returns its result code, so the checks below need no
  // waiting.
  QCOMPARE(rig.page->ReadWholeLog(), kWholeLogOk);
  QCOMPARE(rig.page->StatusText(), QStringLiteral("Полное считывание протокола завершено."));
  QCOMPARE(rig.RowsWith(kTamperText), 1);
  QCOMPARE(rig.RowsWith(QStringLiteral("Попытка подмены расширителя")), 1);
  // Oldest first: the two records come in the order they were logged.
  int tamper = -1, swap = -1;
  for (int r = 0; r < rig.page->Model()->rowCount(); ++r) {
    if (rig.page->Model()->Text(r, kEventColEvent) == kTamperText) tamper = r;
    // If a text appeared twice, the last row would win; the counts above rule that out.
    if (rig.page->Model()->Text(r, kEventColEvent) == QStringLiteral("Попытка подмены расширителя")) swap = r;
  }
  QVERIFY(tamper < swap);
  // A full reading must leave nothing behind: port closed, global operation flag cleared, and
  // polling available again.
  QVERIFY(!rig.h.window->Link().PortOpen());
  QVERIFY(!OperationInProgress.load());
  QVERIFY(rig.page->findChild<QPushButton*>("exchangeButton")->isEnabled());
  QVERIFY(rig.h.messages.shown.empty());
}

void EventPageTest::filterHidesRowsAndItsDialogStoresTheMasks() {
  EventRig rig;
  // Two raw records sharing their last four bytes; with the filter set below, only the second is
  // expected to be listed.
  const EventRecord tamper = {0x74, 0x80, 0x00, 0x00, 0x00, 0x08, 0x40, 0x05};
  const EventRecord arming = {0x00, 0x81, 0x01, 0x00, 0x00, 0x08, 0x40, 0x05};
  rig.page->findChild<QCheckBox*>("useFilterCheck")->setChecked(true);

  // The dialog: an invalid range keeps it open with its message; then "Взломы" off and expanders 0-3.
  QPushButton* configure = rig.page->findChild<QPushButton*>("filterButton");
  // The refusal can only be observed while the dialog is still open, so it is captured inside the
  // modal handler and checked afterwards.
  bool refused = false;
  QVERIFY(WithModal([&] { configure->click(); },
                    [&](QWidget* dialog) {
                      dialog->findChild<QRadioButton*>("expandersRange")->setChecked(true);
                      auto* text = dialog->findChild<QLineEdit*>("expandersText");
                      QVERIFY(text->isEnabled());
                      // A range with an empty item between the commas must be rejected with one
                      // message and leave the dialog open.
                      text->setText("1,,3");
                      // Calls the accept slot directly, as the OK button would.
                      QMetaObject::invokeMethod(dialog, "accept");
                      refused = dialog->isVisible() && rig.h.messages.shown.size() == 1;
                      text->setText("0-3");
                      dialog->findChild<QCheckBox*>("classTamper")->setChecked(false);
                      QMetaObject::invokeMethod(dialog, "accept");
                    }));
  QVERIFY(refused);
  QCOMPARE(QString::fromStdString(rig.h.messages.shown[0].text),
           QStringLiteral("Недопустимая запись диапазона номеров расширителей"));
  const ProgramSettings stored = ReadSettings(rig.h.settingsFile());
  // Expanders 0 to 3, one bit each: bits 0..3 give 0x000F.
  QCOMPARE(int(stored.filterExpanders.get()), 0x000F);
  // All class bits set except bit 7 (0x80), which unchecking the tamper class cleared.
  QCOMPARE(int(stored.filterClasses.get()), 0xFF7F);
  QCOMPARE(QString::fromStdString(ReadTextField(stored.filterExpanderText, 256)), QStringLiteral("0-3"));

  const int before = rig.page->Model()->rowCount();
  // The second argument and 0x4A00 are passed the same way in every call in these tests; only the
  // records differ.
  rig.page->AddEventRecord(tamper, false, 0x4A00);
  rig.page->AddEventRecord(arming, false, 0x4A00);
  // Only the arming record got through: the tamper record's class is filtered out.
  QCOMPARE(rig.page->Model()->rowCount(), before + 1);
  rig.page->findChild<QCheckBox*>("useFilterCheck")->setChecked(false);
  // With the filter off, the same tamper record is listed.
  rig.page->AddEventRecord(tamper, false, 0x4A00);
  QCOMPARE(rig.page->Model()->rowCount(), before + 2);
}

void EventPageTest::listKeepsAtMost5001Rows() {
  // The model is tested alone, with no page, network or window.
  EventListModel model;
  EventCells cells = {"t", "e", "0", "1", "2", "3"};
  for (int i = 0; i < kMaxEventRows; ++i) {
    cells[0] = std::to_string(i);
    model.Append(cells);
  }
  // This append goes one past kMaxEventRows; because row 0 reads "1" afterwards, the oldest row
  // ("0") was dropped, so the limit holds at 5001 rows.
  cells[0] = "new";
  model.Append(cells);
  QCOMPARE(model.rowCount(), 5001);
  QCOMPARE(model.Text(0, 0), QStringLiteral("1"));
  QCOMPARE(model.Text(5000, 0), QStringLiteral("new"));
}

void EventPageTest::newAlarmRaisesTheMinimisedWindowAndPlaysItsSound() {
  // Only alarms restore the window; faults do not, and sounds are enabled.
  EventRig rig([](ProgramSettings& s) {
    s.setRestoreOnAlarm(true);
    s.setRestoreOnFault(false);
    s.setPlaySounds(true);
  });
  // The page looks for sounds in the program folder; only alarm.wav is copied there, so the fault
  // has no sound to play.
  QFile::copy(QString::fromStdString((norvane::testing::SourceDir() / "data/sounds/alarm.wav").string()),
              QString::fromStdString((rig.h.folder / "alarm.wav").string()));
  const EventRecord alarm = {0x10, 0x81, 0x01, 0x01, 0x00, 0x08, 0x40, 0x05};
  const EventRecord fault = {0x23, 0x81, 0x01, 0x01, 0x00, 0x08, 0x40, 0x05};
  rig.h.window->setWindowState(rig.h.window->windowState() | Qt::WindowMinimized);
  // The offscreen platform may refuse to keep a window minimised; the sounds are checked either way.
  const bool minimised = rig.h.window->isMinimized();
  rig.page->AddEventRecord(fault, true, 0x4A00);  // faults do not raise it here
  QCOMPARE(rig.h.window->isMinimized(), minimised);
  QVERIFY(rig.page->Sounds()->LastPlayed().isEmpty());  // no fault.wav in the folder: silence
  rig.page->AddEventRecord(alarm, true, 0x4A00);
  // An alarm must restore the window on any platform, whether or not it had stayed minimised.
  QVERIFY(!rig.h.window->isMinimized());
  QVERIFY(rig.page->Sounds()->LastPlayed().endsWith(QStringLiteral("alarm.wav")));
}

// The tab after a full reading of the scenario's events, for review
// (<build>/screenshots/event_page.png).
void EventPageTest::screenshotOfTheTab() {
  EventRig rig;
  {
    // The whole scenario is logged under one lock, in a single batch.
    std::lock_guard lock(rig.session->Network()->Mutex());
    sim::Network& net = *rig.session->Network();
    // ScenarioSteps builds the scenario's events for the coordinator of this network.
    for (const sim::LoggedEvent& e : sim::ScenarioSteps(*net.Coordinator(), net))
      sim::LogNetworkEvent(net, e);
  }
  // A fixed size keeps the screenshot the same from run to run.
  rig.h.window->resize(1100, 600);
  QCOMPARE(rig.page->ReadWholeLog(), kWholeLogOk);
  // The scenario yields at least 17 rows.
  QVERIFY(rig.page->Model()->rowCount() >= 17);
  const fs::path dir = norvane::testing::BinaryDir() / "screenshots";
  // Raises no error when the folder already exists.
  fs::create_directories(dir);
  QVERIFY(rig.h.window->grab().save(QString::fromStdString((dir / "event_page.png").string()), "PNG"));
}

// The thread has read a record and queued its snapshot, but the window closes
// before the user-interface thread gets to it: the line still reaches the file.
void EventPageTest::aRecordPolledAsThePageClosesReachesTheProtocol() {
  EventRig rig;
  // Polling has to be connected before the record is logged, so the thread picks it up on a normal
  // poll.
  rig.page->SetExchange(true);
  QTRY_VERIFY_WITH_TIMEOUT(rig.page->StatusText().startsWith(QStringLiteral("Норма.  Подключен к РР 0")),
                           10000);
  rig.Log(0x74, 0x80, 0x00, 0x00);
  // No event processing here: the snapshot stays queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Proves the snapshot has not been handled yet, so what the file holds below comes from the
  // close path.
  QCOMPARE(rig.RowsWith(kTamperText), 0);
  rig.h.window->close();
  // Read only after close: closing the window has to write the still-queued line to the file.
  const std::string protocol = Cp1251ToUtf8(ReadText(rig.h.folder / "protocol.txt"));
  QVERIFY2(protocol.find("Попытка несанкционированного управления") != std::string::npos, protocol.c_str());
}

QTEST_MAIN(EventPageTest)
#include "event_page_test.moc"
