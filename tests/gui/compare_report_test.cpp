// The compare window and the configuration report on the demo's sample: the
// whole-network compare of the sample's own network, a changed partition that
// programming clears, the result window's groups and buttons, and the report
// with every expander and device, no code, saved as PDF and HTML from the preview.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <set>

#include "common/build_paths.h"
#include "common/ops_test_support.h"
#include "editor/config_page.h"
#include "gui_test_support.h"
#include "model/system_report.h"
#include "model/topology.h"
#include "ops/compare.h"
#include "shell/compare_window.h"
#include "shell/demo_session.h"
#include "shell/demo_system.h"
#include "shell/report_dialog.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

// The look of the windows for review: PNG files under <build>/screenshots.
void Shoot(QWidget* widget, const std::string& name) {
  // The images go under the build directory, in a screenshots folder that is created if missing.
  const fs::path dir = norvane::testing::BinaryDir() / "screenshots";
  fs::create_directories(dir);
  const fs::path file = dir / (name + ".png");
  QVERIFY(widget->grab().save(QString::fromStdString(file.string()), "PNG"));
  // Requiring more than 1000 bytes makes sure the file is not an empty or blank image.
  QVERIFY(fs::file_size(file) > 1000);
}

}  // namespace

class CompareReportTest : public QObject {
  Q_OBJECT

 private:
  // Compares sys with the simulated network through the rig's link and host; an expander of -1
  // compares the whole network.
  static CompareReport Compare(test::SimRig& rig, const SystemConfig& sys, int expander) {
    CompareRequest req;
    req.expander = expander;
    OperationContext ctx{rig.link, rig.host};
    return CompareWithNetwork(sys, req, ctx);
  }

 private Q_SLOTS:
  void demoNetworkComparesEqualAndAChangedPartitionIsProgrammed() {
    auto sys = std::make_unique<SystemConfig>();
    BuildDemoSample(*sys);
    test::SimRig rig;
    // Each present expander gets a programmed simulated unit built from sys, so the first compare
    // has nothing to report.
    for (int n = 0; n < kExpanderCount; ++n)
      if (sys->expander(n).present()) rig.AddUnit(*sys, n, test::UnitStart::Programmed);
    rig.PlugIn(0);
    const CompareReport all = Compare(rig, *sys, -1);
    QVERIFY(all.Equal());
    QVERIFY(all.expanders.size() > 2);

    // A colleague's partition on the coordinator, then one on a remote expander.
    int n = 0;
    int d = 1;
    while (!sys->slot(n, d).present()) ++d;
    // Adding one modulo 16 keeps the partition in 0..15; for example, 15 becomes 0.
    sys->slot(n, d).setPartition((sys->slot(n, d).partition() + 1) % 16);
    CompareReport one = Compare(rig, *sys, -1);
    QCOMPARE(int(one.AllDifferences().size()), 1);
    QCOMPARE(one.AllDifferences()[0].address, d);
    QCOMPARE(QString::fromStdString(one.AllDifferences()[0].field), QStringLiteral("Раздел"));
    OperationRequest program;
    program.kind = kOpProgram;
    program.expander = 0;
    // Programming only the changes of the coordinator writes the edited partition, so the compare
    // that follows is equal again.
    program.changesOnly = true;
    QCOMPARE(rig.Run(program, *sys).result, kOpOk);
    QVERIFY(Compare(rig, *sys, -1).Equal());
  }

  // As a new user would on the demo network: a partition changed in the file
  // is the one difference, "Запрограммировать" clears it, and the compare
  // that follows says the network matches.
  void demoWindowProgramsTheDifferenceAway() {
    Harness h;
    DemoSession session(h.folder / kDemoSystemFileName, h.messages);
    QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
    h.setup.demo = session.State();
    h.setup.fileArgument = session.SamplePath().string();
    CMainDialog& window = h.Start();
    SystemConfig& sys = window.System();
    const int n = session.LineExpander();
    int d = 1;
    while (!sys.slot(n, d).present() || sys.slot(n, d).radioPending()) ++d;
    sys.slot(n, d).setPartition((sys.slot(n, d).partition() + 1) % 16);

    std::vector<QString> summaries;
    std::vector<int> rows;
    // RunMenuCommand blocks in the compare window's modal loop, so this timer polls every 20 ms
    // for the active modal window and answers it.
    QTimer script;
    script.setInterval(20);
    QObject::connect(&script, &QTimer::timeout, [&] {
      auto* result = qobject_cast<CCompareWindow*>(QApplication::activeModalWidget());
      // Each round's window is a new one (perhaps at the same address): mark it once seen.
      if (!result || result->property("seen").toBool()) return;
      result->setProperty("seen", true);
      summaries.push_back(result->Summary()->text());
      rows.push_back(result->Tree()->topLevelItem(0)->childCount());
      // The first window presses Program; the second comes from the compare that runs after
      // programming and is closed with reject.
      if (summaries.size() == 1) {
        result->ProgramButton()->click();
      } else {
        result->reject();
      }
    });
    script.start();
    // From the configuration page's expander menu.
    std::unique_ptr<QMenu> menu(window.ConfigPage()->CreateTreeMenu(window.ConfigPage()->ExpanderItem(n)));
    QVERIFY(menu);
    QAction* compare = menu->findChild<QAction*>("compareNetworkAction");
    QVERIFY(compare);
    window.ConfigPage()->RunMenuCommand(compare);
    script.stop();
    // Exactly two windows: the first compare and the one that follows programming.
    QCOMPARE(int(summaries.size()), 2);
    QVERIFY2(summaries[0].contains(QStringLiteral("1 различий")), qPrintable(summaries[0]));
    QCOMPARE(rows[0], 1);
    QVERIFY2(summaries[1].contains(QStringLiteral("совпадает")), qPrintable(summaries[1]));
    // Programming cleared the not-programmed mark of the edited slot.
    QVERIFY(!sys.slot(n, d).notProgrammed());
  }

  void resultWindowGroupsByExpanderAndOffersTheActions() {
    CompareReport report;
    report.started = true;
    ExpanderComparison c0;
    c0.expander = 0;
    c0.state = CompareState::Differs;
    c0.differences.push_back({0, 5, "ИК", "Раздел", "2", "3"});
    c0.differences.push_back({3, -1, "", "Адрес в сети", "1.1.0.0.0", "нет"});
    ExpanderComparison c1;
    c1.expander = 1;
    c1.state = CompareState::Equal;
    report.expanders = {c0, c1};
    CCompareWindow window(nullptr, report);
    QCOMPARE(window.Tree()->topLevelItemCount(), 3);  // 0, 3 (from the coordinator's table), 1
    QCOMPARE(window.Tree()->topLevelItem(0)->childCount(), 1);
    QCOMPARE(window.Tree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("5: ИК"));
    // A report that differs enables both Program and Take.
    QVERIFY(window.ProgramButton()->isEnabled());
    QVERIFY(window.TakeButton()->isEnabled());
    QVERIFY(window.Summary()->text().contains(QStringLiteral("отличается")));
    QVERIFY(window.findChild<QLabel*>("compareNotCompared")
                ->text()
                .contains(QStringLiteral("частотный диапазон")));
    window.show();
    Shoot(&window, "compare_window");

    CompareReport failed;
    failed.started = true;
    ExpanderComparison f;
    // A failed comparison disables both actions, and its summary says the compare did not finish.
    f.state = CompareState::Failed;
    failed.expanders = {f};
    CCompareWindow broken(nullptr, failed);
    QVERIFY(!broken.ProgramButton()->isEnabled());
    QVERIFY(!broken.TakeButton()->isEnabled());
    QVERIFY(broken.Summary()->text().contains(QStringLiteral("не завершено")));
  }

  void reportOfTheDemoListsEverythingAndSavesPdfAndHtml() {
    Harness h;
    CMainDialog& window = h.Start();
    BuildDemoSample(window.System());
    for (int n = 0; n < kExpanderCount; ++n) {
      ExpanderConfig& e = window.System().expander(n);
      if (!e.present()) continue;
      // Known values are placed in the access and user codes so the report can be searched for
      // their hex digits "9753" and "8642"; neither may appear in it.
      e.accessCode[0] = 0x97;
      e.accessCode[1] = 0x53;
      for (User& u : e.users)
        if (u.code.get() != 0xFFFF) u.code.set(0x8642);
    }
    const std::string html = ReportHtmlOf(window);
    for (int n = 0; n < kExpanderCount; ++n) {
      const ExpanderConfig& e = window.System().expander(n);
      if (!e.present()) continue;
      QVERIFY2(html.find("<td>" + FormatAddress(e.treeAddress()) + "</td>") != std::string::npos, "expander");
      // The coordinator is checked over slots 1 to 63, every other expander over slots 1 to 47.
      for (int a = 1; a < (n == 0 ? 64 : 48); ++a) {
        if (!e.slots[a].present()) continue;
        QVERIFY2(
            html.find("<tr><td>" + FormatDeviceAddress(e.treeAddress(), a) + "</td>") != std::string::npos,
            FormatDeviceAddress(e.treeAddress(), a).c_str());
      }
    }
    QVERIFY(html.find("9753") == std::string::npos);
    QVERIFY(html.find("8642") == std::string::npos);

    const std::string pdf = (h.folder / "отчёт.pdf").string();
    const std::string saved = (h.folder / "отчёт.html").string();
    // The scripted save dialogs answer in order: the PDF path first, then the HTML path.
    h.dialogs.paths = {pdf, saved};
    QAction* action = window.findChild<QAction*>("systemReportAction");
    QVERIFY(action);
    const bool shown = WithModal([&] { action->trigger(); },
                                 [&](QWidget* preview) {
                                   Shoot(preview, "report_preview");
                                   preview->findChild<QAction*>("saveReportPdfAction")->trigger();
                                   preview->findChild<QAction*>("saveReportHtmlAction")->trigger();
                                   preview->close();
                                 });
    QVERIFY(shown);
    // A PDF file has to begin with "%PDF-" at offset 0.
    QVERIFY(ReadText(pdf).rfind("%PDF-", 0) == 0);
    QVERIFY(ReadText(saved).find("Отчёт о конфигурации радиосистемы") != std::string::npos);
  }
};

// Creates the application and runs every private slot of the class in turn.
QTEST_MAIN(CompareReportTest)
#include "compare_report_test.moc"
