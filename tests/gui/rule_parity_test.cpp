// One rule book: an input a page refuses is refused by "norvane-cli set" with
// the same text, and neither front changes anything. Each row drives the page
// offscreen on a record loaded from a file and the command line on that file.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QtTest>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "cli/cli.h"
#include "common/ops_test_support.h"
#include "editor/device_sheet.h"
#include "editor/editor_context.h"
#include "editor/expander_sheet.h"
#include "editor/system_sheet.h"
#include "gui_test_support.h"
#include "model/commit_rules.h"
#include "model/sheet_rules.h"
#include "model/system_model.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

struct Row {
  const char* what;
  std::function<void(SystemConfig&)> prepare;  // the file's state before both tries
  std::vector<std::string> cli;                // set's FIELD=VALUE words and options
  std::string input;                           // set's standard input
  // Drives the page on the context's record; returns whether the front refused.
  std::function<bool(EditorContext&)> page;
};

// The expander sheet of n after `edit` on its shown pages; OK refused?
bool ExpanderSheetRefuses(EditorContext& c, int n, const std::function<void(CExpanderSheet&)>& edit) {
  // Builds the sheet on the context's record, makes each tab current once so OK runs with every
  // page shown, then applies the edit from the first page. On a refusal accept() leaves the dialog
  // unaccepted, so result() tells the outcome; reject() closes it in both cases after the result
  // has been read.
  CExpanderSheet sheet(c, n, nullptr);
  sheet.show();
  for (int i = 0; i < sheet.tabs()->count(); ++i) sheet.tabs()->setCurrentIndex(i);
  sheet.tabs()->setCurrentIndex(0);
  edit(sheet);
  sheet.accept();
  const bool refused = sheet.result() != QDialog::Accepted;
  sheet.reject();
  return refused;
}

}  // namespace

class RuleParityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs every row twice, on the page and through cli::Run, and requires both to refuse with one
  // text and to leave record and file unchanged.
  void pagesAndCommandLineRefuseAlike() {
    TempFolder folder("parity");
    const std::string path = (folder / "s.sts").string();
    // Expander 1 (ЛОДМ) has the ГАРТ 3 below it; expander 2 holds copies of the global devices.
    const auto lower = [](SystemConfig& s) {
      s.expander(1).setChildSupervision(3);
      s.expander(3).setReportInterval(3);
    };
    // Both are captured by reference in the rows and refilled by the loop before each row's page
    // runs.
    int globalCopy = 0;
    int lomin = 0;
    const std::vector<Row> rows = {
        {"parent's supervision below a child's interval",
         lower,
         {"expander.childSupervision=1.5 мин", "--expander", "1"},
         "",
         [](EditorContext& c) {
           return ExpanderSheetRefuses(
               c, 1, [](CExpanderSheet& s) { Choose(Find<QComboBox>(&s, "expander.childSupervision"), 0); });
         }},
        {"access code of two digits",
         nullptr,
         {"expander.accessCode", "--expander", "1"},
         "12\n",
         [](EditorContext& c) {
           return ExpanderSheetRefuses(c, 1, [](CExpanderSheet& s) {
             // The command line reads the same two digits from its standard input, "12\n".
             Find<QLineEdit>(&s, "currentCode")->setText(QStringLiteral("12"));
           });
         }},
        {"fire attention without two fire detectors",
         [](SystemConfig& s) {
           // Moves every present device of expander 1 out of partition 15 into partition 0, so
           // that partition holds no fire detectors, then writes 0 to its fire-attention flag.
           for (int a = 1; a < kSlotsPerExpander; ++a)
             if (s.slot(1, a).present() && s.slot(1, a).partition() == 15) s.slot(1, a).setPartition(0);
           WriteShown(s, fields::kFireAttentionOnOne, 1, 15, 0);
         },
         {"partition.fireAttentionOnOne[16]=1", "--expander", "1"},
         "",
         [](EditorContext& c) {
           // The page refuses at the click: the box stays clear and OK stores nothing new.
           ExpanderSheetRefuses(c, 1, [](CExpanderSheet& s) {
             s.tabs()->setCurrentIndex(1);
             Find<QListWidget>(&s, "partitionList")->setCurrentRow(15);
             auto* box = Find<QCheckBox>(&s, "partition.fireAttentionOnOne");
             // The click is refused at once, so the result of OK says nothing about the rule; the
             // row reports a refusal itself.
             box->click();
             QVERIFY(!box->isChecked());
           });
           return true;
         }},
        {"reserved system code",
         [](SystemConfig& s) { s.systemCode.set(0x4B00); },
         {"system.codeHigh=0xff"},
         "",
         [](EditorContext& c) {
           // The prepared system code is 0x4B00; only the high byte is typed on the page, as on
           // the command line.
           CSystemSheet sheet(c, nullptr);
           sheet.show();
           Find<QLineEdit>(&sheet, "system.codeHigh")->setText(QStringLiteral("ff"));
           sheet.accept();
           const bool refused = sheet.result() != QDialog::Accepted;
           sheet.reject();
           return refused;
         }},
        {"interference duration 0",
         nullptr,
         {"system.interferenceDuration=0"},
         "",
         [](EditorContext& c) {
           CSystemSheet sheet(c, nullptr);
           sheet.show();
           auto* detection = Find<QCheckBox>(&sheet, "system.interferenceDetection");
           // A click toggles the box, so it is clicked only when clear; the duration is then
           // checked with detection on.
           if (!detection->isChecked()) detection->click();
           Find<QComboBox>(&sheet, "system.interferenceDuration")->setCurrentText(QStringLiteral("0"));
           sheet.accept();
           const bool refused = sheet.result() != QDialog::Accepted;
           sheet.reject();
           return refused;
         }},
        {"supervision not longer than two intervals",
         nullptr,
         {"slot.controlInterval=3", "slot.supervision=0"},
         "",
         [&lomin](EditorContext& c) {
           // The sheet of the first infrared device on expander 1, the same slot the command line
           // gets through --slot.
           CDeviceSheet sheet(c, 1, lomin, nullptr);
           sheet.show();
           Choose(Find<QComboBox>(&sheet, "slot.controlInterval"), 3);
           Choose(Find<QComboBox>(&sheet, "slot.supervision"), 0);
           sheet.accept();
           const bool refused = sheet.result() != QDialog::Accepted;
           sheet.reject();
           return refused;
         }},
        {"copy of a global device",
         nullptr,
         {"slot.partition=3"},
         "",
         [&globalCopy](EditorContext& c) { return !OpenDeviceSheet(c, 2, globalCopy).changed; }},
    };
    for (const Row& row : rows) {
      const QByteArray what(row.what);
      // Each row starts from a freshly built system, so no row sees another row's changes.
      auto sys = std::make_unique<SystemConfig>();
      test::BuildPopulatedSystem(*sys);
      lomin = test::FirstSlotOfType(*sys, 1, kTypeInfrared);
      globalCopy = 0;
      // Stops at the first present global copy on expander 2; a result of 0 means none was found,
      // as lomin 0 means no infrared device.
      for (int a = kFirstGlobalSlot; a < kSlotsPerExpander && !globalCopy; ++a)
        if (sys->slot(2, a).present() && IsGlobalCopy(*sys, 2, a)) globalCopy = a;
      QVERIFY2(lomin > 0 && globalCopy > 0, what.constData());
      if (row.prepare) row.prepare(*sys);
      ScriptedMessagePort quiet;
      // The file is written once per row and its bytes kept to check that the command line leaves
      // it byte for byte as it was.
      QVERIFY2(WriteSystemFile(path, *sys, quiet) == kWriteSaved, what.constData());
      const std::vector<std::uint8_t> file = ReadBytes(path);

      // The page.
      const auto record = std::make_unique<SystemConfig>(*sys);
      ScriptedMessagePort messages;
      // Any question the page asks is answered Yes, so the refusal has to come from a rule and not
      // from a No.
      messages.answers.assign(4, MessageAnswer::Yes);
      EditorContext ctx;
      ctx.system = sys.get();
      ctx.messages = &messages;
      QVERIFY2(row.page(ctx), what.constData());
      QVERIFY2(!messages.shown.empty(), what.constData());
      const ScriptedMessagePort::Shown shown = messages.shown.back();
      // Compares the whole SystemConfig byte for byte with the copy made before the page ran.
      QVERIFY2(std::memcmp(record.get(), sys.get(), sizeof(SystemConfig)) == 0, what.constData());

      // The command line, on the file.
      std::vector<std::string> args{"set", path};
      args.insert(args.end(), row.cli.begin(), row.cli.end());
      // rfind with position 0 matches only at the start, so this is a prefix test on the first
      // word.
      const bool deviceRow = row.cli[0].rfind("slot.", 0) == 0;
      if (deviceRow) {
        // The copy row is found by "global" in its description and goes to expander 2 and the
        // copy's slot; other device rows go to expander 1 and lomin.
        const bool copyRow = std::string(row.what).find("global") != std::string::npos;
        args.insert(args.end(), {"--expander", copyRow ? "2" : "1", "--slot",
                                 std::to_string(copyRow ? globalCopy : lomin)});
      }
      std::ostringstream out, err;
      std::istringstream in(row.input);
      const int code = cli::Run(args, out, err, &in);
      QVERIFY2(code != 0, what.constData());
      // The command line's error must be the page's last message as caption, ": ", text and a
      // newline, e.g. caption "A" and text "B" give "A: B\n".
      QCOMPARE(QString::fromStdString(err.str()),
               QString::fromStdString(shown.caption + ": " + shown.text + "\n"));
      QVERIFY2(ReadBytes(path) == file, what.constData());
    }
  }
};

QTEST_MAIN(RuleParityTest)
#include "rule_parity_test.moc"
