// The commissioning window on the offscreen platform, fed by the real poll
// cycle over the simulated demo network walking through its devices: rows,
// counter, filter, sounds, the act, the walk file across a restart, the
// reset's question and a foreign walk file refused. Pictures of the window
// and the act go to <build>/screenshots (named @2x under QT_SCALE_FACTOR=2).
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

#include "cli/pdf/report_pdf.h"
#include "commissioning/walk_file.h"
#include "common/build_paths.h"
#include "commissioning/walk_page.h"
#include "events/event_page.h"
#include "gui_test_support.h"
#include "model/topology.h"
#include "shell/demo_session.h"
#include "shell/demo_system.h"
#include "sim/sim_rig.h"
#include "sim/walk_scenario.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kEpoch = 1'765'800'000;  // the PC time at the virtual clock's zero

// Each call makes sure the screenshot folder exists before a picture is saved, so the pictures can
// be written in any order; create_directories leaves an existing folder alone.
fs::path ShotFolder() {
  const fs::path dir = norvane::testing::BinaryDir() / "screenshots";
  fs::create_directories(dir);
  return dir;
}

// The suffix depends only on the device pixel ratio. A ratio of 2 turns "walk_act" into
// "walk_act@2x", while a ratio of 1 keeps the plain name.
std::string ShotName(const std::string& name) { return name + (qApp->devicePixelRatio() > 1.5 ? "@2x" : ""); }

// The rows of the list below its group items.
std::vector<QTreeWidgetItem*> Rows(QTreeWidget* list) {
  // Collects only the direct children of each top-level group, group by group in list order;
  // anything nested deeper is not returned.
  std::vector<QTreeWidgetItem*> rows;
  for (int g = 0; g < list->topLevelItemCount(); ++g)
    for (int k = 0; k < list->topLevelItem(g)->childCount(); ++k)
      rows.push_back(list->topLevelItem(g)->child(k));
  return rows;
}

// Matches the address column's text exactly and returns nullptr when no row has it, so callers
// must check the result before using it.
QTreeWidgetItem* RowAt(QTreeWidget* list, const std::string& place) {
  for (QTreeWidgetItem* row : Rows(list))
    if (row->text(kWalkColAddress) == QString::fromStdString(place)) return row;
  return nullptr;
}

// The demo network on a virtual clock, walking; the real poll cycle reads
// the coordinator and each snapshot goes to the window as the poll thread's would.
struct DemoWalk {
  // The member initialisers depend on declaration order: rig and messages are declared before
  // link, and link before poller, so each is built before anything that is handed a reference to
  // it.
  explicit DemoWalk(const SystemConfig& sys) : link(rig.transport, messages, rig.clock), poller(link) {
    BuildDemoNetwork(sys, rig.net, 0);
    // The plan is taken from the freshly built network before the scenario starts. Run reads the
    // time of the plan's last event to decide when polling may stop.
    plan = sim::PlanWalk(rig.net, kPeriodUs);
    sim::StartWalkScenario(rig.net, kPeriodUs, kPeriodUs);
    PollInputs in;
    in.exchangeEnabled = true;
    // The poller uses expander 0's access code and the system code from the same config the
    // network was built from, so the simulated coordinator accepts its exchange.
    std::memcpy(in.accessCode.data(), sys.expander(0).accessCode, in.accessCode.size());
    in.systemCode = sys.systemCode.get();
    in.qualityPlan = LinkQualityReads;
    poller.SetInputs(in);
  }
  // Converts the virtual clock into whole PC seconds after kEpoch, dropping fractions. For
  // example, 2'500'000 µs gives kEpoch + 2.
  std::int64_t Now() const { return kEpoch + rig.clock.NowUs() / 1'000'000; }
  // Polls until the walk is over, handing every snapshot to `take`.
  void Run(const std::function<void(const PollSnapshot&)>& take) {
    // Polling stops three periods after the last planned event. With kPeriodUs of 1'000'000 and a
    // last event at 10'000'000 µs, end is 13'000'000. An empty plan gives an end of 0, and then
    // the loop never runs.
    const sim::Micros end = plan.events.empty() ? 0 : plan.events.back().atUs + 3 * kPeriodUs;
    // The 200'000-step cap ends the loop even if the virtual clock stops advancing.
    for (int i = 0; i < 200'000 && rig.clock.NowUs() < end; ++i) {
      const PollSnapshot s = poller.PollStep();
      take(s);
      // On an idle step the test moves the virtual clock on by 60 ms itself and runs the simulated
      // network up to the new time.
      if (s.idle) {
        rig.clock.SleepMs(60);
        rig.net.RunUntil(rig.clock.NowUs());
      }
    }
  }

  static constexpr sim::Micros kPeriodUs = 1'000'000;
  sim::SimRig rig;
  ScriptedMessagePort messages;
  CSerialLink link;
  EventPoller poller;
  sim::WalkPlan plan;
};

}  // namespace

class WalkTestPageTest : public QObject {
  Q_OBJECT

  struct Rig {
    // now is the time the page reads through its time source; the walk callback sets it to the
    // virtual clock.
    testing::Harness h;
    fs::path file;
    std::int64_t now = kEpoch;
    CWalkTestPage* page = nullptr;
    int sounds = 0;
    // Rig(false) writes the system file but does not open the window, so a test can place other
    // files first and then call Start.
    explicit Rig(bool start = true) {
      file = h.folder / "demo.sts";
      auto sample = std::make_unique<SystemConfig>();
      BuildDemoSample(*sample);
      ScriptedMessagePort quiet;
      // The window opens this file through fileArgument. The walk file's path is derived from it
      // with WalkFilePath.
      WriteSystemFile(file.string(), *sample, quiet);
      h.setup.fileArgument = file.string();
      if (start) Start();
    }
    void Start() {
      h.Start();
      page = h.window->WalkTestPage();
      page->SetTimeSource([this] { return now; });
      page->SetSoundHook([this] { ++sounds; });
    }
    // The old window and its page are destroyed, so Start fetches the new page and attaches the
    // time and sound hooks to it again. The new window loads its walk from the file on disk.
    void Restart() {
      h.window->close();
      h.window.reset();
      Start();
    }
  };

 private Q_SLOTS:
  void demoWalkFromStartToActAndAcrossARestart() {
    Rig r;
    QVERIFY(r.page != nullptr);
    QTreeWidget* list = r.page->List();
    const std::vector<WalkDevice> devices = WalkDevices(r.h.window->System());
    const WalkCount none = CountWalk(WalkTest{}, devices);
    QVERIFY(none.total > 3);
    QCOMPARE(r.page->CountText(), QString::fromStdString(WalkCountText(none)));
    // The walk file appears only once a walk is started.
    QVERIFY(!fs::exists(WalkFilePath(r.file)));

    testing::Find<QPushButton>(r.page, "walkStartButton")->click();
    QVERIFY(r.page->Walk().Started());
    QVERIFY(fs::exists(WalkFilePath(r.file)));
    QVERIFY(!testing::Find<QPushButton>(r.page, "walkStartButton")->isEnabled());

    DemoWalk walk(r.h.window->System());
    // r.now is updated before each snapshot is emitted, so the page stamps its results with the
    // virtual time of that poll.
    walk.Run([&](const PollSnapshot& s) {
      r.now = walk.Now();
      Q_EMIT r.h.window->EventPage()->Polled(s);
    });

    // Every device but the silent one; the weak link and the battery marked.
    const WalkCount count = CountWalk(r.page->Walk(), devices);
    // Only the silent device never triggers, so exactly one device stays untested.
    QCOMPARE(count.tested, count.total - 1);
    QCOMPARE(count.remarks, 2);
    // The page plays one sound per device that is marked tested.
    QCOMPARE(r.sounds, count.tested);
    QCOMPARE(r.page->CountText(), QString::fromStdString(WalkCountText(count)));
    const SystemConfig& sys = r.h.window->System();
    const auto placeOf = [&](const sim::WalkStand& s) {
      return FormatDeviceAddress(sys.expander(s.expander).treeAddress(), s.address);
    };
    QTreeWidgetItem* weak = RowAt(list, placeOf(walk.plan.weak));
    QTreeWidgetItem* battery = RowAt(list, placeOf(walk.plan.battery));
    QTreeWidgetItem* silent = RowAt(list, placeOf(walk.plan.silent));
    QVERIFY(weak && battery && silent);
    QCOMPARE(weak->text(kWalkColState), QStringLiteral("проверено: слабая связь"));
    QCOMPARE(weak->text(kWalkColLink), QStringLiteral("9 dB, мин. 9 dB"));
    QCOMPARE(battery->text(kWalkColPower), QStringLiteral("разряд основной батареи"));
    QCOMPARE(silent->text(kWalkColState), QStringLiteral("не проверено"));
    QCOMPARE(silent->text(kWalkColTrigger), QStringLiteral("—"));
    QCOMPARE(weak->background(kWalkColLink).color(), QColor(255, 160, 160));

    // "только непроверенные": the silent one alone (system devices are not walked).
    testing::Find<QCheckBox>(r.page, "walkUntestedOnly")->setChecked(true);
    // Counts the rows the filter leaves visible.
    int shown = 0;
    for (QTreeWidgetItem* row : Rows(list)) shown += row->isHidden() ? 0 : 1;
    QCOMPARE(shown, 1);
    QVERIFY(!silent->isHidden());
    testing::Find<QCheckBox>(r.page, "walkUntestedOnly")->setChecked(false);

    r.page->resize(1280, 640);
    r.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(r.page));
    const QPixmap picture = r.page->grab();
    QVERIFY(picture.save(
        QString::fromStdString((ShotFolder() / (ShotName("walk_test_page") + ".png")).string())));

    // The act: names from its dialog, then the document.
    std::string html;
    // The act's HTML is captured through this hook, and the checks below search it.
    r.page->SetActHook([&html](const std::string& h) { html = h; });
    // WithModal clicks the act button, fills in the names in the dialog that opens and accepts it.
    // It returns whether a modal dialog appeared.
    const bool dialog =
        testing::WithModal([&] { testing::Find<QPushButton>(r.page, "walkActButton")->click(); },
                           [](QWidget* modal) {
                             modal->findChild<QLineEdit*>("walkInstaller")->setText("Иванов И. И.");
                             modal->findChild<QLineEdit*>("walkCustomer")->setText("ООО «Ромашка»");
                             qobject_cast<QDialog*>(modal)->accept();
                           });
    QVERIFY(dialog);
    QVERIFY(html.find("Иванов И. И.") != std::string::npos);
    QVERIFY(html.find("ООО «Ромашка»") != std::string::npos);
    QVERIFY(html.find("<h2>Не проверены</h2>") != std::string::npos);
    QVERIFY(html.find(WalkCountText(count)) != std::string::npos);
    std::string error;
    QVERIFY2(WriteHtmlAsPdf(html, (ShotFolder() / (ShotName("walk_act") + ".pdf")).string(), &error),
             error.c_str());
    {
      QTextDocument doc;
      doc.setHtml(QString::fromStdString(html));
      // The fixed text width fixes the layout. The image is the document's size times the pixel
      // ratio, so a 900×1200 document at ratio 2 becomes an 1800×2400 pixel image drawn at logical
      // scale.
      doc.setTextWidth(900);
      const qreal dpr = qApp->devicePixelRatio();
      QImage image((doc.size() * dpr).toSize(), QImage::Format_ARGB32);
      image.setDevicePixelRatio(dpr);
      image.fill(Qt::white);
      QPainter painter(&image);
      doc.drawContents(&painter);
      painter.end();
      QVERIFY(image.save(QString::fromStdString((ShotFolder() / (ShotName("walk_act") + ".png")).string())));
    }

    // Closing and opening the program again: the same walk, from its file.
    const WalkTest before = r.page->Walk();
    r.Restart();
    QVERIFY(r.page->Walk() == before);
    QCOMPARE(r.page->CountText(), QString::fromStdString(WalkCountText(count)));
    QCOMPARE(RowAt(r.page->List(), placeOf(walk.plan.weak))->text(kWalkColState),
             QStringLiteral("проверено: слабая связь"));
  }

  void demoMenuWalkReachesTheWindowThroughThePollThread() {
    // The demo network on its pseudo-terminal and the program's own poll
    // thread: "Обход объекта" in the demo menu starts the walk and shows the window.
    testing::Harness h;
    DemoSession session(h.folder / kDemoSystemFileName, h.messages);
    QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
    ApplyDemoSetup(h.setup, session);
    h.setup.fileArgument = session.SamplePath().string();
    CMainDialog& w = h.Start();
    CWalkTestPage* page = w.WalkTestPage();
    // An empty sound hook keeps the real sound from playing during this test.
    page->SetSoundHook([] {});
    // The walk is started before the exchange is switched on, so every reported trigger is
    // counted.
    page->OnStart();
    testing::Find<QAbstractButton>(w.EventPage(), "exchangeButton")->setChecked(true);
    auto* walk = w.findChild<QAction*>("demoWalkAction");
    QVERIFY(walk != nullptr && walk->isEnabled());
    walk->trigger();
    QVERIFY(page->isVisible());
    const std::vector<WalkDevice> devices = WalkDevices(w.System());
    // The program's own poll thread delivers the snapshots asynchronously, so the check retries
    // for up to 30 s until two devices are tested.
    QTRY_VERIFY_WITH_TIMEOUT(CountWalk(page->Walk(), devices).tested >= 2, 30000);
    // Switching the exchange off stops the poll thread before the harness is torn down.
    testing::Find<QAbstractButton>(w.EventPage(), "exchangeButton")->setChecked(false);
  }

  void resetAsksFirst() {
    Rig r;
    r.page->OnStart();
    const fs::path walkFile = WalkFilePath(r.file);
    QVERIFY(fs::exists(walkFile));
    // Scripted answers are consumed in order. This No keeps both the walk and its file.
    r.h.messages.answers.push_back(MessageAnswer::No);
    testing::Find<QPushButton>(r.page, "walkResetButton")->click();
    QVERIFY(r.page->Walk().Started());
    QVERIFY(fs::exists(walkFile));
    r.h.messages.answers.push_back(MessageAnswer::Yes);
    testing::Find<QPushButton>(r.page, "walkResetButton")->click();
    QVERIFY(!r.page->Walk().Started());
    QVERIFY(!fs::exists(walkFile));
    // The last message shown is the reset's question, checked word for word.
    QCOMPARE(r.h.messages.shown.back().text,
             std::string("Сбросить проверку? Все её результаты будут удалены."));
  }

  void foreignWalkFileIsRefusedAndKept() {
    Rig r(false);
    WalkTest foreign;
    // The test expects this system code not to match the opened sample's, so the window refuses
    // the walk file.
    foreign.systemCode = 0x0BAD;
    foreign.startedAt = kEpoch;
    foreign.results[WalkKey(0, 1)].triggeredAt = kEpoch + 5;
    const std::vector<std::uint8_t> bytes = EncodeWalkFile(foreign);
    const fs::path walkFile = WalkFilePath(r.file);
    // The encoded bytes are written unchanged, as raw text.
    testing::WriteText(walkFile, std::string(bytes.begin(), bytes.end()));
    r.Start();
    QVERIFY(!r.page->Walk().Started());
    bool told = false;
    for (const auto& m : r.h.messages.shown)
      told = told || m.text.find("другой системе") != std::string::npos;
    QVERIFY(told);
    // A refused file is left on disk byte for byte.
    QCOMPARE(testing::ReadBytes(walkFile), bytes);
    // A new walk keeps the foreign file aside.
    r.page->OnStart();
    // The aside name is the walk file's full name with ".bad" appended.
    fs::path aside = walkFile;
    aside += ".bad";
    QCOMPARE(testing::ReadBytes(aside), bytes);
    WalkTest read;
    std::string error;
    // The new walk file reads back with the window's own system code and equals the walk shown on
    // the page.
    QCOMPARE(ReadWalkFile(walkFile, r.h.window->System().systemCode.get(), read, &error),
             WalkReadResult::kRead);
    QVERIFY(read == r.page->Walk());
  }
};

}  // namespace norvane

QTEST_MAIN(norvane::WalkTestPageTest)
#include "walk_test_page_test.moc"
