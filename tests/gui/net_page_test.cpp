// The link-quality tab and the history window on the offscreen platform:
// the lists and the level panel from poll snapshots, the samples the timer
// writes, the history commands, and the chart's data (series, axes, bands,
// units, zoom, legend, export), not its pixels.
#include "quality/net_page.h"

#include <QAreaSeries>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTreeWidget>
#include <QValueAxis>
#include <QtTest>

#include "events/event_page.h"
#include "gui_test_support.h"
#include "quality/multy_query.h"
#include "quality/quality_test_support.h"
#include "quality/rssi_history_window.h"
#include "quality/rssi_log.h"
#include "shell/demo_session.h"
#include "shell/demo_system.h"
#include "sim/network.h"

namespace norvane {
namespace {

// Builds a block with ok set to true and the given bytes, so every block in the snapshots below
// counts as read.
RawBlock Block(std::uint16_t address, std::vector<std::uint8_t> data) {
  RawBlock b;
  b.address = address;
  b.ok = true;
  b.data = std::move(data);
  return b;
}

// A cycle at the coordinator of the small system: level 40, noise 11,
// traffic 25 (10 %), the infrared detector at 3 in the other form at 5, the
// fire detector at 5 at 21 with its readings, expander 1 at 20.
PollSnapshot CoordinatorSnapshot(std::uint8_t currentLevel = 40) {
  PollSnapshot s;
  s.state.connectedExpander = 0;
  s.state.unitModelByte = 0x53;
  s.state.systemCodeRead = 0x3A51;
  s.state.currentLevel = currentLevel;
  // A 64-byte level table in which only entries 3, 5 and 48 are set; the rest stay zero, so no
  // other address gets a reading.
  std::vector<std::uint8_t> levels(64, 0);
  levels[3] = 0x85;
  levels[5] = 0x15;
  levels[48] = 30;
  // The second half of this table starts at 32. Entries 5 and 37 both belong to the detector at
  // address 5, and the test expects them as "Дым-10, Тепло-100".
  std::vector<std::uint8_t> fire(64, 0);
  fire[5] = 10;
  fire[32 + 5] = 100;
  // Nine blocks, each at a fixed address. The page picks its values out of them by address, so
  // changing an address or a length here changes what the lists and the panel show.
  s.qualityBlock = {Block(0x0500, levels),
                    Block(0x0671, {20, 0, 0}),
                    Block(0x0008, {0}),
                    Block(0x00EE, {11, 25}),
                    Block(0x05C0, fire),
                    Block(0x0180, std::vector<std::uint8_t>(64, 20)),
                    Block(0x03C5, {2, 0, 0}),
                    Block(0x06D0, std::vector<std::uint8_t>(32, 0)),
                    Block(0x0550, std::vector<std::uint8_t>(16, 0))};
  return s;
}

// Collects every column's text of one top-level row, so checks can slice it with mid or index it.
// The row must exist, because topLevelItem returns null out of range.
QStringList RowTexts(QTreeWidget* list, int row) {
  QStringList texts;
  for (int c = 0; c < list->columnCount(); ++c) texts << list->topLevelItem(row)->text(c);
  return texts;
}

}  // namespace

// Each slot builds its own Rig or harness, so no state carries over from one test to the next.
class NetPageTest : public QObject {
  Q_OBJECT

  struct Rig {
    // The harness owns the main window, the settings file, the scripted messages and the temporary
    // folder; the page pointer below lives inside its window.
    testing::Harness h;
    CNetPage* page = nullptr;
    // The clock the page reads through SetTimeSource; tests set tm_sec on it to choose the
    // sampling slot.
    std::tm now{};
    // Order matters: the window must exist before its system is replaced. RefreshLists runs only
    // after that, so the lists show the small system and not an empty one.
    Rig() {
      h.Start();
      h.window->System() = *testing::SmallQualitySystem();
      page = h.window->NetPage();
      page->SetTimeSource([this] { return now; });
      page->RefreshLists();
    }
    // The log file the page writes for this system, inside the harness folder.
    std::filesystem::path Log() const { return h.folder / "RSSI_LOG_3A.dat"; }
  };

 private Q_SLOTS:
  void listsAndPanelFollowTheSnapshots() {
    Rig r;
    QTreeWidget* left = r.page->ExpanderList();
    // The left list holds three expanders, starting with the coordinator.
    QCOMPARE(left->topLevelItemCount(), 3);
    QCOMPARE(left->topLevelItem(0)->text(0), QStringLiteral("КР(ЛОДМ 0)"));
    QCOMPARE(left->topLevelItem(1)->text(0), QStringLiteral("ГАРТ 1"));

    // Ticking before any poll has arrived leaves the panel at "?" and the bar at zero.
    r.page->Tick();
    QVERIFY(r.page->PanelText().startsWith(QStringLiteral("Текущий - ?")));
    QCOMPARE(r.page->LevelBarValue(), 0);

    // The snapshot reaches the page only through the event page's Polled signal. RefreshValues
    // then fills the right list: four rows for expander 0.
    Q_EMIT r.h.window->EventPage()->Polled(CoordinatorSnapshot());
    r.page->RefreshValues();
    QTreeWidget* right = r.page->UnitList();
    QCOMPARE(right->topLevelItemCount(), 4);
    QCOMPARE(RowTexts(right, 0).mid(0, 6),
             (QStringList{"ГАРТ 1", "1.0.0.0.0", "20/0", " 30 dB", "5", "Склад"}));
    QCOMPARE(RowTexts(right, 1).mid(1, 5), (QStringList{"3", "0/5", "  8 dB", "2", "Окно кухни"}));
    QCOMPARE(RowTexts(right, 1)[7], QStringLiteral("1'20''"));
    QCOMPARE(RowTexts(right, 2)[6], QStringLiteral("Дым-10, Тепло-100 ( 30.0 °C )"));

    // This second tick uses the stored snapshot. The bar is scaled to 63: 40 * 100 / 63 = 4000 /
    // 63, which is 63 in integer division.
    r.page->Tick();
    QCOMPARE(r.page->LevelBarValue(), 40 * 100 / 63);
    QCOMPARE(r.page->PanelText(),
             QStringLiteral("Текущий - 40\nСредний - 11\nТрафик - 10%\nСр. траф. - 10%\n\n"
                            "Упр. мощн: +\nОтпр. ур-ней: -"));

    // Another expander on the left: its rows, the selection kept by position.
    left->setCurrentItem(left->topLevelItem(1));
    // Changing the left selection refills the right list by itself, here with three rows for
    // expander 1.
    QCOMPARE(right->topLevelItemCount(), 3);
    QCOMPARE(right->topLevelItem(0)->text(0), QStringLiteral("ЛОДМ 2"));
    right->setCurrentItem(right->topLevelItem(1));
    // A full refresh keeps both selections by their index, not by their item.
    r.page->RefreshLists();
    QCOMPARE(left->indexOfTopLevelItem(left->currentItem()), 1);
    QCOMPARE(right->indexOfTopLevelItem(right->currentItem()), 1);
  }

  void timerWritesOneSampleASlotWhileTheLogIsOn() {
    Rig r;
    Q_EMIT r.h.window->EventPage()->Polled(CoordinatorSnapshot());
    r.now.tm_sec = 7;  // slot 1 at the default period of 5 s
    r.page->Tick();    // the log is off
    // With the log setting off, a tick creates no file.
    QVERIFY(!std::filesystem::exists(r.Log()));
    r.h.window->Settings().setRssiLog(true);
    r.page->Tick();  // creates the file; this sample is lost
    // The file is created at its full fixed size, kRssiLogSize, before any sample is stored.
    QCOMPARE(std::filesystem::file_size(r.Log()), kRssiLogSize);
    // tm_sec 11 at a period of 5 gives slot 2 (11 / 5), a new slot, so this tick writes a sample.
    r.now.tm_sec = 11;
    r.page->Tick();
    r.page->Tick();  // the same slot: nothing more
    // tm_sec 15 gives slot 3. The first tick in it sees kNoLevel and writes nothing, so the next
    // tick, with contact again, still writes.
    r.now.tm_sec = 15;
    Q_EMIT r.h.window->EventPage()->Polled(CoordinatorSnapshot(kNoLevel));
    r.page->Tick();  // no contact: nothing
    Q_EMIT r.h.window->EventPage()->Polled(CoordinatorSnapshot());
    r.page->Tick();
    RssiLog log;
    QCOMPARE(log.Open(r.Log(), false), RssiOpen::kOk);
    // Exactly two samples, one from slot 2 and one from slot 3; the tick that created the file and
    // the repeat in slot 2 added none.
    QCOMPARE(log.ReadChannel(kChannelCurrentLevel), (std::vector<std::uint8_t>{40, 40}));
    QCOMPARE(log.ReadChannel(DeviceChannel(0, 3)), (std::vector<std::uint8_t>{0x85, 0x85}));
    QCOMPARE(log.ReadChannel(ChildExpanderChannel(1)), (std::vector<std::uint8_t>{20, 20}));
  }

  void historyCommands() {
    Rig r;
    std::vector<HistoryUnit> opened;
    // Captures the requested units instead of opening history windows.
    r.page->SetHistoryOpener([&](const HistoryUnit& u) { opened.push_back(u); });
    QTreeWidget* right = r.page->UnitList();
    right->setCurrentItem(right->topLevelItem(0));  // expander 1, as the coordinator hears it

    // Log off: the question, "Нет" stops; "Да" switches it on, writes the settings and creates the file.
    r.h.messages.answers = {MessageAnswer::No};
    // "Нет" to the question about switching the log on: nothing opens, and the message shown
    // carries the caption "Ошибка".
    r.page->OnOk();
    QVERIFY(opened.empty());
    QCOMPARE(r.h.messages.shown.back().caption, std::string("Ошибка"));
    r.h.messages.answers = {MessageAnswer::Yes};
    r.page->OnOk();
    QVERIFY(r.h.window->Settings().rssiLog());
    // "Да" also writes the setting to the settings file, not only to the settings in memory.
    QVERIFY(testing::ReadSettings(r.h.settingsFile()).rssiLog());
    QVERIFY(std::filesystem::exists(r.Log()));
    QCOMPARE(opened.size(), std::size_t{1});
    // The first row is expander 1 as heard by the coordinator: noise from expander 0, unit
    // expander 1, address 0.
    QCOMPARE(opened[0].noiseExpander, 0);
    QCOMPARE(opened[0].unitExpander, 1);
    QCOMPARE(opened[0].unitAddress, 0);

    // Enter on the right list opens the device's history.
    right->setCurrentItem(right->topLevelItem(2));
    // Return on the right list opens the history of the current row, the same as the command.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(right, &enter);
    QCOMPARE(opened.size(), std::size_t{2});
    QCOMPARE(opened[1].unitAddress, 5);

    // Clearing this system's history asks first.
    r.h.messages.answers = {MessageAnswer::No};
    // "Нет" to the clearing question leaves the file in place.
    r.page->ClearSystemHistory();
    QVERIFY(std::filesystem::exists(r.Log()));
    r.h.messages.answers = {MessageAnswer::Yes};
    r.page->ClearSystemHistory();
    QVERIFY(!std::filesystem::exists(r.Log()));
    QCOMPARE(r.h.messages.shown.back().caption, std::string("Подтверждение очистки"));

    // All systems: one question a file; "Да" with "Не спрашивать больше" takes the rest.
    for (const char* name : {"RSSI_LOG.dat", "RSSI_LOG_01.dat", "RSSI_LOG_3A.dat"})
      testing::WriteText(r.h.folder / name, "x");
    // The hook stands in for the dialog. The first answer is No without "don't ask", the second is
    // Yes with it, so the third file is deleted without a question. Three files, two questions.
    int asked = 0;
    r.page->SetQueryHook([&](const std::string&, MultyQueryState& s) {
      ++asked;
      s = asked == 1 ? MultyQueryState{QueryAnswer::kNo, false} : MultyQueryState{QueryAnswer::kYes, true};
    });
    r.page->ClearAllHistory();
    QCOMPARE(asked, 2);
    // The file asked about first is the one answered No, so it survives.
    QVERIFY(std::filesystem::exists(r.h.folder / "RSSI_LOG.dat"));
    QVERIFY(!std::filesystem::exists(r.h.folder / "RSSI_LOG_01.dat"));
    QVERIFY(!std::filesystem::exists(r.h.folder / "RSSI_LOG_3A.dat"));
  }

  // The demo network polled for real: the levels change, the history fills.
  void demoNetworkLevelsChangeAndTheHistoryFills() {
    // The harness is not started yet: the settings file and the demo setup must be in place before
    // Start reads them.
    testing::Harness h;
    testing::WriteSettings(h.settingsFile(), [](ProgramSettings& s) {
      s.setRssiLog(true);
      // A sampling period of 1 s, so several samples arrive within the timeouts below.
      s.rssiPeriod.set(1);
    });
    DemoSession session(h.folder / kDemoSystemFileName, h.messages);
    h.setup.demo = session.State();
    h.setup.fileArgument = session.SamplePath().string();
    h.Start();
    CNetPage* page = h.window->NetPage();
    // Starts real polling of the demo network; the page gets its snapshots through the event page.
    h.window->EventPage()->SetExchange(true);
    auto anyLevel = [page] {
      const auto& row = page->Tables().deviceLevels[0];
      return std::any_of(row.begin(), row.end(), [](std::uint8_t v) { return v != 0; });
    };
    // Waits up to 20 s for contact and for any nonzero level in row 0 of the device table.
    QTRY_VERIFY_WITH_TIMEOUT(page->State().currentLevel != kNoLevel && anyLevel(), 20000);
    const auto first = page->Tables().deviceLevels[0];
    // Then waits for that row to change, which shows that the levels keep being updated.
    QTRY_VERIFY_WITH_TIMEOUT(page->Tables().deviceLevels[0] != first, 20000);
    const auto log = page->LogPath();
    // Counts the samples in the current-level channel, or gives 0 while the file cannot be opened.
    auto samples = [&log] {
      RssiLog file;
      return file.Open(log, false) == RssiOpen::kOk ? file.ReadChannel(kChannelCurrentLevel).size() : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(samples() >= 2, 20000);

    // The radio modes through the coordinator: the flags follow the mode word.
    h.messages.defaultQuestionAnswer = MessageAnswer::Yes;
    // After kOpModeChange with false, power control is off and level exchange is off.
    // kOpModeChange2 with true then turns level exchange on and keeps power control off.
    page->RunModeCommand(kOpModeChange, false);
    QVERIFY(page->Tables().powerControlOff);
    QVERIFY(!page->Tables().levelExchangeOn);
    page->RunModeCommand(kOpModeChange2, true);
    QVERIFY(page->Tables().powerControlOff);
    QVERIFY(page->Tables().levelExchangeOn);
    {
      // The network's state is read under its own mutex.
      std::lock_guard lock(session.Network()->Mutex());
      QVERIFY(session.Network()->LevelExchange());
      // The coordinator's RAM byte 0x0008 must have bit 0x20 set after the second command.
      QVERIFY((session.Network()->Coordinator()->RamByte(0x0008) & 0x20) != 0);
    }
    // Polling is stopped before the window is closed and destroyed.
    h.window->EventPage()->SetExchange(false);
    h.window->close();
    h.window.reset();
  }

  void failedModeCommandKeepsTheFlags() {
    Rig r;
    r.h.messages.defaultQuestionAnswer = MessageAnswer::No;
    // When the operation fails, the two flags keep their previous values.
    r.page->RunModeCommand(5, false);  // no unit on the line: the operation fails
    QVERIFY(!r.page->Tables().powerControlOff);
    QVERIFY(!r.page->Tables().levelExchangeOn);
  }

  void modeCommandThatNeverStartedKeepsTheFlags() {
    Rig r;
    // Requested while another operation runs: the window refuses to start it.
    r.h.window->RunOperation("другая операция", [&](ProgressHost&) {
      r.page->RunModeCommand(kOpModeChange, false);
      r.page->RunModeCommand(kOpModeChange2, true);
      return 0;
    });
    QVERIFY(!r.page->Tables().powerControlOff);
    QVERIFY(!r.page->Tables().levelExchangeOn);
  }

  void multyQueryAnswers() {
    {
      CMultyQuery q(QStringLiteral("?"));
      q.findChild<QCheckBox*>("dontAsk")->setChecked(true);
      QTest::mouseClick(q.findChild<QPushButton*>("yes"), Qt::LeftButton);
      // The answers are compared as raw integers. Yes gives 6 and No gives 7, and the "dontAsk"
      // box follows the check box.
      QCOMPARE(int(q.State().answer), 6);
      QVERIFY(q.State().dontAsk);
    }
    {
      CMultyQuery q(QStringLiteral("?"));
      QTest::mouseClick(q.findChild<QPushButton*>("no"), Qt::LeftButton);
      QCOMPARE(int(q.State().answer), 7);
      QVERIFY(!q.State().dontAsk);
    }
    {
      CMultyQuery q(QStringLiteral("?"));
      q.show();
      QTest::keyClick(&q, Qt::Key_Escape);
      // Escape gives 2 and sets dontAsk, while Return acts as Yes.
      QCOMPARE(int(q.State().answer), 2);
      QVERIFY(q.State().dontAsk);
    }
    {
      CMultyQuery q(QStringLiteral("?"));
      q.show();
      QTest::keyClick(&q, Qt::Key_Return);
      QCOMPARE(int(q.State().answer), 6);
    }
  }

  void historyChartData() {
    testing::TempFolder folder("history");
    const auto file = folder / "RSSI_LOG_3A.dat";
    // A hand-written log with four samples in each of three channels: the device at address 3, the
    // noise, and the average traffic.
    std::vector<testing::HandChannel> channels = {
        {DeviceChannel(0, 3), 4, 4, {{3, 0x85}, {2, 0x15}, {1, 0x14}, {0, 0x02}}},
        {NoiseChannel(0), 4, 4, {{3, 60}, {2, 20}, {1, 20}, {0, 20}}},
        {kChannelAverageTraffic, 4, 4, {{3, 10}, {2, 0}, {1, 5}, {0, 7}}}};
    testing::WriteHandLog(file, kRssiLogSize, channels);
    auto sys = testing::SmallQualitySystem();
    ScriptedMessagePort messages;
    // The unit is {0, 0, 3} and the period is 5; the period scales the time column of the CSV
    // export.
    CRSSIHistory w(sys.get(), {0, 0, 3}, file, 5, messages);
    w.show();
    QVERIFY(w.Open());
    QVERIFY(w.ShowDb());
    QCOMPARE(w.windowTitle(), QStringLiteral("История качества связи"));
    QVERIFY(w.Chart()->title().startsWith(QStringLiteral("РР 0, адрес 3 - ")));
    // The noise has all four points, but the level line has three and starts at x -1. The sample
    // at x 0 appears only as a mark, at (0, 7.5).
    QCOMPARE(w.Line(0)->count(), 4);
    QCOMPARE(w.Line(0)->at(0), QPointF(0, -50));
    QCOMPARE(w.Line(1)->count(), 3);
    QCOMPARE(w.Line(1)->at(0), QPointF(-1, 31.5));
    QCOMPARE(w.Marks()->count(), 1);
    QCOMPARE(w.Marks()->at(0), QPointF(0, 7.5));
    QCOMPARE(w.Line(2)->at(0), QPointF(0, 2));
    QCOMPARE(w.Line(0)->name(), QStringLiteral("Шум"));
    QCOMPARE(w.Marks()->name(), QStringLiteral("С/Ш 2"));
    QCOMPARE(w.LeftAxis()->min(), -130.0);
    QCOMPARE(w.LeftAxis()->max(), 80.0);
    QCOMPARE(w.RightAxis()->min(), 0.0);
    QCOMPARE(w.RightAxis()->max(), 20.0);
    QCOMPARE(w.LeftAxis()->titleText(), QStringLiteral("Шум,dBm,    С/Ш,dB"));
    QCOMPARE(w.Bands()[0]->upperSeries()->at(0).y(), 10.0);
    QCOMPARE(w.Bands()[3]->lowerSeries()->at(0).y(), 30.0);
    QCOMPARE(w.LimitLine()->at(0).y(), 5.0);
    QCOMPARE(w.LimitLine()->pen().style(), Qt::DotLine);
    // Four samples span x -3 to 0, with the newest sample at 0.
    QCOMPARE(w.TimeAxis()->min(), -3.0);
    QCOMPARE(w.TimeAxis()->max(), 0.0);
    QCOMPARE(w.AnnotationText(), QStringLiteral("dB"));

    // Units: only a click inside the annotation's 40 x 25 rectangle switches.
    const QRectF a = w.AnnotationRect();
    // The annotation is 40 x 25. An offset of 41 falls outside it, while the corner (40, 25) still
    // counts as inside.
    QVERIFY(!w.ClickAt(a.topLeft() + QPointF(41, 5)));
    QVERIFY(w.ShowDb());
    QVERIFY(w.ClickAt(a.topLeft() + QPointF(40, 25)));
    QVERIFY(!w.ShowDb());
    QCOMPARE(w.AnnotationText(), QStringLiteral("RSSI"));
    QCOMPARE(w.LeftAxis()->min(), 0.0);
    QCOMPARE(w.LeftAxis()->titleText(), QStringLiteral("Шум,Сигнал  (ед. RSSI)"));
    // In RSSI units, the 10 dB band edge becomes 6.667 and the mark moves to 65.
    QVERIFY(qAbs(w.Bands()[0]->upperSeries()->at(0).y() - 6.667) < 0.001);
    QCOMPARE(w.Marks()->at(0), QPointF(0, 65));
    QCOMPARE(w.Line(0)->at(0), QPointF(0, 60));
    QVERIFY(w.ClickAt(a.center()));
    QVERIFY(w.ShowDb());

    // Zoom on the time axis only; a double click shows everything again.
    w.ZoomTime(-2, -1);  // at least two samples wide, around the middle
    QCOMPARE(w.TimeAxis()->min(), -2.5);
    QCOMPARE(w.TimeAxis()->max(), -0.5);
    QCOMPARE(w.LeftAxis()->min(), -130.0);
    w.ZoomAround(0, 0.5);
    QVERIFY(w.TimeAxis()->max() - w.TimeAxis()->min() <= 2.0);
    // A double click anywhere in the view restores the full -3..0 range.
    QTest::mouseDClick(w.View()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(w.TimeAxis()->min(), -3.0);
    QCOMPARE(w.TimeAxis()->max(), 0.0);

    // The legend lists the four series; a click hides one and a second shows it.
    int listed = 0;
    // Only visible markers are counted: the three lines plus the marks.
    for (QLegendMarker* m : w.Chart()->legend()->markers()) listed += m->isVisible() ? 1 : 0;
    QCOMPARE(listed, 4);
    QLegendMarker* noise = w.Chart()->legend()->markers(w.Line(0)).front();
    // Each click on a marker toggles the visibility of its series.
    Q_EMIT noise->clicked();
    QVERIFY(!w.Line(0)->isVisible());
    Q_EMIT noise->clicked();
    QVERIFY(w.Line(0)->isVisible());

    // Export: the shown samples as CSV, the chart as PNG.
    w.ZoomTime(-1, 0);
    const QString csv = QString::fromStdString((folder / "shown.csv").string());
    // After ZoomTime(-1, 0), only x -1 and 0 are exported, with the time in seconds: -1 * 5 = -5.
    QVERIFY(w.SaveCsv(csv));
    QCOMPARE(testing::ReadText(folder / "shown.csv"),
             std::string("time,level,noise,traffic,mark\n-5,31.5,-110.0,0.0,0\n0,7.5,-50.0,2.0,1\n"));
    const QString png = QString::fromStdString((folder / "chart.png").string());
    QVERIFY(w.SavePng(png));
    QVERIFY(QImage(png).width() > 100);

    // The file goes: the next refresh says so and the window closes.
    std::filesystem::remove(file);
    // Once its file is gone, Refresh fails, shows a message and hides the window.
    QVERIFY(!w.Refresh());
    QCOMPARE(messages.shown.back().text, std::string("Log-файл RSSI не был создан!"));
    QVERIFY(!w.isVisible());

    // A window opened on a file that does not exist fails at Open and shows a different message.
    CRSSIHistory missing(sys.get(), {0, 0, 3}, file, 5, messages);
    QVERIFY(!missing.Open());
    QCOMPARE(messages.shown.back().text,
             std::string("Log-файл RSSI для этой системы не был создан или был удалён !"));
  }
};

}  // namespace norvane

// Creates the application that the widget tests need and runs every slot.
QTEST_MAIN(norvane::NetPageTest)
#include "net_page_test.moc"
