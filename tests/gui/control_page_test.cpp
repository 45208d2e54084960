// The state tab on the demo network: the event page's poll thread reads the
// state block over the simulator's pseudo-terminal, the page computes the
// partition words; partition and group commands, the device state dialog and
// detector control run through the progress window against the simulated units.
#include "state/control_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QtTest>

#include "common/build_paths.h"
#include "events/event_page.h"
#include "gui_test_support.h"
#include "shell/demo_session.h"
#include "sim/event_scenario.h"
#include "sim/network.h"
#include "state/detector_control.h"
#include "state/device_state_dialog.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// The coordinator's fire detector (address 3) lies in its partition 2, which
// the demo's scenario leaves alone.
constexpr int kPartition = 1;
constexpr int kFireDetector = 3;

// Builds the main window on a fresh demo session, switches to the state tab and starts the event
// page's exchange; the destructor stops the exchange and closes the window, so each test gets its
// own network and window.
struct StateRig {
  StateRig() {
    // The session must exist before Start, because the harness setup takes the demo state and the
    // sample path from it.
    session = std::make_unique<DemoSession>(h.folder / kDemoSystemFileName, h.messages);
    h.setup.demo = session->State();
    h.setup.fileArgument = session->SamplePath().string();
    h.Start();
    page = h.window->ControlPage();
    h.window->Tabs()->setCurrentIndex(CMainDialog::kControlTab);
    // Until the exchange is on, nothing is polled, so `State().known` stays incomplete and every
    // wait on the state would time out.
    h.window->EventPage()->SetExchange(true);
  }
  ~StateRig() {
    // The exchange is stopped before the window is closed and released, the reverse of the
    // constructor's order.
    h.window->EventPage()->SetExchange(false);
    h.window->close();
    h.window.reset();
  }
  // Shifts the state word right by `bit` and masks the lowest bit; for example, word 0b0110 with
  // bit 1 gives 1.
  bool Bit(int n, int word, int bit) const { return (page->State().local[n][word] >> bit) & 1; }
  sim::ExpanderUnit& Unit(int n) { return *session->Network()->FindByNumber(n); }
  void Log(int n, std::uint8_t code, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    // The network is shared with the simulator serving the line, so events are logged only under
    // its mutex.
    std::lock_guard lock(session->Network()->Mutex());
    sim::LogNetworkEvent(*session->Network(), {n, code, b1, b2, b3});
  }
  // The test takes a count before an action and compares it after, to show that the action sent no
  // remote request.
  std::size_t RemoteRequests() {
    std::lock_guard lock(session->Network()->Mutex());
    return session->Network()->RemoteLog().size();
  }
  // Matches a whole message text exactly, against every message shown since the harness was made.
  bool Shown(const std::string& text) const {
    for (const auto& m : h.messages.shown)
      if (m.text == text) return true;
    return false;
  }

  // Members are destroyed in reverse order, so the session goes before the harness that holds the
  // message port it was given.
  Harness h;
  std::unique_ptr<DemoSession> session;
  // This pointer is not owned and points into the window, so it is dangling once the destructor
  // has reset the window.
  CControlPage* page = nullptr;
};

}  // namespace

class ControlPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void armAlarmStateDialogResetDisarm();
  void groupsActOnUserClicksOnly();
  void detectorControl();
  void refusals();
  void screenshots();
  void globalDevicesHaveAnIconOfTheirOwn();
};

void ControlPageTest::armAlarmStateDialogResetDisarm() {
  StateRig rig;
  // Waits until all 16 bits of `known` are set, meaning every state word has been read at least
  // once; the long timeout covers the first poll rounds.
  QTRY_COMPARE_WITH_TIMEOUT(rig.page->State().known, std::uint16_t{0xFFFF}, 15000);
  QTRY_COMPARE(rig.page->ContactField()->text(), QStringLiteral(" Связь - норма "));

  QCOMPARE(rig.page->RunLocalCommand(0, kPartition, kCommandArm), WindowResult::Ok);
  QVERIFY(rig.Shown("Управление разделом прошло успешно!"));
  // The armed bit only changes after a later poll has read it back, so the check retries rather
  // than looking once.
  QTRY_VERIFY_WITH_TIMEOUT(rig.Bit(0, kWordArmed, kPartition), 10000);
  QCOMPARE(ClassOf(rig.page->State().local[0], kPartition, true), StateClass::ArmedNormal);
  // Hovering picks the item whose values fill the panel; `values[0]` then reads "взят".
  rig.page->SetHover({StateItem::Local, 0, kPartition});
  QCOMPARE(rig.page->Panel().values[0], std::string("взят"));

  // The fire detector reports: the partition shows fire.
  rig.Log(0, 0x10, 0x80 | kFireDetector, 1 << kPartition, 2);
  QTRY_COMPARE_WITH_TIMEOUT(ClassOf(rig.page->State().local[0], kPartition, true), StateClass::Fire, 10000);

  CPartitionState dialog(&rig.h.window->System(),
                         {false, 0, kPartition, GlobalPartitionOf(rig.h.window->System(), 0, kPartition)},
                         rig.page);
  dialog.show();
  // Showing the dialog triggers its first read; `Reads()` counts completed reads.
  QTRY_COMPARE_WITH_TIMEOUT(dialog.Reads(), 1, 10000);
  QTRY_VERIFY(dialog.Tree()->topLevelItemCount() == 1);
  // The partition index 1 is shown one-based, as "Раздел 2".
  QVERIFY(dialog.Details().startsWith(QStringLiteral("РР0, Раздел 2")));
  QVERIFY(dialog.Details().contains(QStringLiteral("ПОЖАР!")));
  QVERIFY(dialog.Select(DeviceData(0, kPartition, kFireDetector)));
  QVERIFY(dialog.Details().endsWith(QStringLiteral("\r\nТРЕВОГА!")));  // armed partition
  QCOMPARE(deviceStates[0][kFireDetector], std::uint8_t{0x08});

  // Reset from the tree's menu, then the states again.
  dialog.RunItemCommand(PartitionData(0, kPartition), kCommandResetPartition);
  // `Refresh` reads the states again and returns false if the read fails.
  QVERIFY(dialog.Refresh());
  QVERIFY(dialog.Select(DeviceData(0, kPartition, kFireDetector)));
  QVERIFY(dialog.Details().endsWith(QStringLiteral("\r\nНорма")));
  QTRY_COMPARE_WITH_TIMEOUT(ClassOf(rig.page->State().local[0], kPartition, true), StateClass::ArmedNormal,
                            10000);

  // The automatic refresh: single shot, armed again after each refresh.
  const int reads = dialog.Reads();
  dialog.SetAutoRefresh(true);
  QVERIFY(dialog.AutoRefreshPending());
  QTRY_VERIFY_WITH_TIMEOUT(dialog.Reads() > reads, 8000);
  // Pending again after a read shows that the single-shot timer was re-armed.
  QTRY_VERIFY_WITH_TIMEOUT(dialog.AutoRefreshPending(), 5000);
  dialog.SetAutoRefresh(false);
  QVERIFY(!dialog.AutoRefreshPending());
  dialog.close();

  // Disarming returns the partition to its starting state before the rig is torn down.
  QCOMPARE(rig.page->RunLocalCommand(0, kPartition, kCommandDisarm), WindowResult::Ok);
  QTRY_VERIFY_WITH_TIMEOUT(!rig.Bit(0, kWordArmed, kPartition), 10000);
}

void ControlPageTest::groupsActOnUserClicksOnly() {
  StateRig rig;
  QTRY_COMPARE_WITH_TIMEOUT(rig.page->State().known, std::uint16_t{0xFFFF}, 15000);
  QCheckBox* box = rig.page->GroupBox(3);
  QVERIFY(!box->isChecked());
  box->click();
  // Box 3 corresponds to bit 0x04 of the actuator groups; the box becomes checked only once the
  // poll reports that bit.
  QTRY_VERIFY_WITH_TIMEOUT((rig.page->ActuatorGroups() & 0x04) != 0, 10000);
  QTRY_VERIFY(box->isChecked());

  // The ticks that set the boxes from the expander send nothing.
  const std::size_t requests = rig.RemoteRequests();
  // Gives the timer time to fire several times; the request count must stay the same.
  QTest::qWait(600);
  QCOMPARE(rig.RemoteRequests(), requests);

  rig.page->OnAllGroupsDoubleClicked();  // box 1 was off: all on
  QTRY_COMPARE_WITH_TIMEOUT(rig.page->ActuatorGroups(), std::uint8_t{0xFF}, 10000);
  QTRY_VERIFY(rig.page->GroupBox(1)->isChecked());
  rig.page->OnAllGroupsDoubleClicked();
  QTRY_COMPARE_WITH_TIMEOUT(rig.page->ActuatorGroups(), std::uint8_t{0x00}, 10000);
  QTRY_VERIFY(!rig.page->GroupBox(1)->isChecked());
  QVERIFY(rig.page->GroupBox(1)->styleSheet().contains("red"));
}

void ControlPageTest::detectorControl() {
  StateRig rig;
  SystemConfig& sys = rig.h.window->System();
  // Expander 1: infrared detector at 1, glass-break detector at 2.
  QCOMPARE(sys.slot(1, 2).type(), kTypeGlassBreak);
  // The configuration page's "Удалённое управление" hook leads here.
  QVERIFY(rig.h.window->Editor().controlDetector);
  // Calls the hook directly on the infrared detector at address 1, then waits for unit 1 to record
  // the delivered byte.
  rig.h.window->Editor().controlDetector(1, 1, kDetectorGreen);
  QTRY_COMPARE_WITH_TIMEOUT(rig.Unit(1).DeliveredControl(1), std::uint8_t{0x88}, 10000);

  const int stored = StoredSensitivity(sys.slot(1, 2));
  // Always picks a value different from the stored one among the 4 entries; for example, stored 3
  // gives 0.
  const int chosen = (stored + 1) % 4;
  DetectorControlOutcome outcome{};
  // `WithModal` runs the first lambda, hands the modal it opens to the second, and reports whether
  // one appeared.
  const bool seen = WithModal([&] { outcome = rig.page->ControlDetector(1, 2, kDetectorSensitivity); },
                              [&](QWidget* modal) {
                                auto* dialog = qobject_cast<CSensorControl*>(modal);
                                QVERIFY(dialog);
                                QCOMPARE(dialog->Combo()->count(), 4);
                                QCOMPARE(dialog->Selected(), stored);
                                dialog->Select(chosen);
                                dialog->accept();
                              });
  QVERIFY(seen);
  QCOMPARE(outcome, DetectorControlOutcome::Changed);
  QCOMPARE(StoredSensitivity(sys.slot(1, 2)), chosen);
  // A changed sensitivity marks the record unsaved, and the title shows '*'.
  QVERIFY(!sys.saved());
  QVERIFY(rig.h.Title().contains('*'));
  // With chosen = 2: (3+2)*64+92 = 412, masked to 412 & 0xFF = 156.
  QTRY_COMPARE_WITH_TIMEOUT(rig.Unit(1).DeliveredControl(2), std::uint8_t(((3 + chosen) * 64 + 92) & 0xFF),
                            10000);

  // Cancel sends nothing; a magnetic contact has no sensitivity.
  const std::size_t requests = rig.RemoteRequests();
  WithModal([&] { outcome = rig.page->ControlDetector(1, 2, kDetectorSensitivity); },
            [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  QCOMPARE(outcome, DetectorControlOutcome::NotSent);
  QCOMPARE(rig.page->ControlDetector(0, 2, kDetectorSensitivity), DetectorControlOutcome::NotSent);
  QCOMPARE(rig.RemoteRequests(), requests);
}

void ControlPageTest::refusals() {
  StateRig rig;
  SystemConfig& sys = rig.h.window->System();
  sys.modelBytes[2] = 0x21;
  // After expander 2's model byte is overwritten, no menu is built for its partition.
  QVERIFY(rig.page->MenuFor({StateItem::Local, 2, 0}, rig.page) == nullptr);
  std::unique_ptr<QMenu> menu(rig.page->MenuFor({StateItem::Local, 0, kPartition}, rig.page));
  QVERIFY(menu);
  // The local partition's menu holds three actions, and the first is the arm action labelled
  // one-based.
  QCOMPARE(menu->actions().size(), 3);
  QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Взять локальный раздел N 2, РР 0"));

  // Expander 3 goes off the air: the coordinator no longer reaches it.
  {
    // The braces release the network lock before the page command runs.
    std::lock_guard lock(rig.session->Network()->Mutex());
    rig.session->Network()->SetOnAir(rig.Unit(3), false);
  }
  // Cleared so that the check below sees only the refusal's message.
  rig.h.messages.shown.clear();
  QCOMPARE(rig.page->RunLocalCommand(3, 0, kCommandArm), WindowResult::Cancel);
  QVERIFY(!rig.h.messages.shown.empty());

  // The device state dialog of that expander: a failed read ends the automatic refresh.
  CPartitionState dialog(&sys, {false, 3, 0, 0}, rig.page);
  // Before any read, the tree holds a single "-" row.
  QCOMPARE(dialog.Tree()->topLevelItem(0)->text(0), QStringLiteral("-"));
  dialog.SetAutoRefresh(true);
  // The refresh fails because the unit is off the air, and the failure also turns automatic
  // refresh off.
  QVERIFY(!dialog.Refresh());
  QVERIFY(!dialog.AutoRefresh());
  QVERIFY(!dialog.AutoRefreshPending());
}

// The global form of a key fob, actuator, keypad, sounder or voice unit is
// told apart from the local one by its icon.
void ControlPageTest::globalDevicesHaveAnIconOfTheirOwn() {
  for (int type : {kTypeKeyFob, kTypeKeypad}) {
    // Each icon is rendered to a 16×16 image so that the local and global forms are compared pixel
    // by pixel; the type number goes into the failure text.
    const QImage local = StateIconImage(StateIcon::Own, type, false).pixmap(16, 16).toImage();
    const QImage global = StateIconImage(StateIcon::Own, type, true).pixmap(16, 16).toImage();
    QVERIFY2(local != global, qPrintable(QString::number(type)));
  }
}

void ControlPageTest::screenshots() {
  StateRig rig;
  QTRY_COMPARE_WITH_TIMEOUT(rig.page->State().known, std::uint16_t{0xFFFF}, 15000);
  QCOMPARE(rig.page->RunLocalCommand(0, kPartition, kCommandArm), WindowResult::Ok);
  rig.Log(0, 0x10, 0x80 | kFireDetector, 1 << kPartition, 2);
  rig.Log(1, 0x70, 0x81, 0x01, 1);
  QTRY_COMPARE_WITH_TIMEOUT(ClassOf(rig.page->State().local[0], kPartition, true), StateClass::Fire, 10000);
  rig.h.window->resize(1100, 640);
  rig.page->SetHover({StateItem::Local, 0, kPartition});
  // The pause lets the hover panel repaint before the window is grabbed.
  QTest::qWait(300);
  // Shots are written under the build directory; `create_directories` succeeds if the folder
  // already exists.
  const fs::path dir = norvane::testing::BinaryDir() / "screenshots";
  fs::create_directories(dir);
  QVERIFY(rig.h.window->grab().save(QString::fromStdString((dir / "control_page.png").string()), "PNG"));
  CPartitionState dialog(&rig.h.window->System(), {false, 0, kPartition, 1}, rig.page);
  dialog.show();
  QTRY_COMPARE_WITH_TIMEOUT(dialog.Reads(), 1, 10000);
  // Selecting the fire detector fills the details shown in the second shot.
  dialog.Select(DeviceData(0, kPartition, kFireDetector));
  QVERIFY(dialog.grab().save(QString::fromStdString((dir / "device_state_dialog.png").string()), "PNG"));
}

// Generates a `main` that creates the application and runs every private slot as a test.
QTEST_MAIN(ControlPageTest)
#include "control_page_test.moc"
