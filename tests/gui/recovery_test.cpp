// A termination signal: the unsaved system goes to the recovery file and the
// placement to the settings; the next start offers the system back; a normal
// close removes the file.
#include <QTabWidget>
#include <QtTest>
#include <csignal>

#include "gui_test_support.h"
#include "shell/configurator_app.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

int ChannelInFile(const fs::path& path) {
  auto sys = std::make_unique<SystemConfig>();
  ScriptedMessagePort quiet;
  SystemRandom random(1);
  if (!ReadSystemFile(path.string(), *sys, quiet, random, NewSystemOptions{}).loaded()) return -1;
  return sys->radioChannel();
}

// Sends the signal to this process and lets the window handle it as the program does.
bool Terminate(CMainDialog& w, int signal) {
  bool stopped = false;
  StopSignalWatch watch([&] {
    w.SaveForTermination();
    w.close();
    stopped = true;
  });
  std::raise(signal);
  return QTest::qWaitFor([&] { return stopped; }, 5000);
}

}  // namespace

class RecoveryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void signalKeepsTheUnsavedSystemAndOffersItBack_data();
  void signalKeepsTheUnsavedSystemAndOffersItBack();
  void savedSystemLeavesNoRecoveryFile();
  void refusedRecoveryIsDropped();
};

void RecoveryTest::signalKeepsTheUnsavedSystemAndOffersItBack_data() {
  QTest::addColumn<int>("signal");
  QTest::addColumn<bool>("fromFile");
  QTest::newRow("SIGTERM, system of a file") << int(SIGTERM) << true;
  QTest::newRow("SIGINT, new system") << int(SIGINT) << false;
}

void RecoveryTest::signalKeepsTheUnsavedSystemAndOffersItBack() {
  QFETCH(int, signal);
  QFETCH(bool, fromFile);
  Harness h;
  const fs::path file = h.folder / "site.sts";
  if (fromFile) {
    WriteSampleSystem(file);
    h.setup.fileArgument = file.string();
  }
  CMainDialog& w = h.Start();
  const std::vector<std::uint8_t> fileBefore = ReadBytes(file);
  const int edited = w.System().radioChannel() == 3 ? 4 : 3;
  w.System().setRadioChannel(edited);
  w.RecordChanged();
  w.setGeometry(QRect(60, 70, 720, 520));
  w.Tabs()->setCurrentIndex(3);
  const QRect placed = w.geometry();

  QVERIFY(Terminate(w, signal));
  QVERIFY(h.messages.shown.empty());  // nothing asked: nobody may be there to answer
  QVERIFY(!w.isVisible());
  const fs::path recovery = w.RecoveryFile();
  QCOMPARE(recovery.parent_path(), h.folder.path());
  QCOMPARE(ChannelInFile(recovery), edited);
  // It holds the access and user codes: the owner's alone, as is the note of
  // the file it belongs to.
  QCOMPARE(fs::status(recovery).permissions() & fs::perms::all,
           fs::perms::owner_read | fs::perms::owner_write);
  QCOMPARE(fs::status(fs::path(recovery).concat(".path")).permissions() & fs::perms::all,
           fs::perms::owner_read | fs::perms::owner_write);
  QVERIFY(ReadBytes(file) == fileBefore);  // the user's own file is not touched
  // The placement is stored as on a normal close.
  const ProgramSettings s = ReadSettings(h.settingsFile());
  QCOMPARE(int(s.selectedTab.get()), 3);
  QCOMPARE(int(static_cast<std::int32_t>(s.windowLeft.get())), placed.left());
  QCOMPARE(int(static_cast<std::int32_t>(s.windowBottom.get())), placed.top() + placed.height());

  // The next start offers the system back; it is unsaved and belongs to its file.
  h.window.reset();
  h.setup.fileArgument.reset();
  h.messages.answers = {MessageAnswer::Yes};
  CMainDialog& again = h.Start();
  QCOMPARE(h.messages.shown.size(), size_t(1));
  QCOMPARE(QString::fromStdString(h.messages.shown[0].text),
           QStringLiteral("Восстановить несохранённую систему?"));
  QVERIFY(h.messages.shown[0].icon == MessageIcon::Question);
  QVERIFY(h.messages.shown[0].buttons == MessageButtons::YesNo);
  QCOMPARE(again.System().radioChannel(), edited);
  QVERIFY(!again.System().saved());
  QVERIFY(h.Title().endsWith(fromFile ? QStringLiteral("site.sts*") : QStringLiteral("New...*")));
  QCOMPARE(again.geometry(), placed);
  if (fromFile) {
    again.OnSaveSystem();  // saves into its own file, no dialog
    QCOMPARE(h.dialogs.asked, 0);
    QCOMPARE(ChannelInFile(file), edited);
  }

  // A normal close removes the recovery file.
  h.messages.defaultQuestionAnswer = MessageAnswer::No;
  again.close();
  QVERIFY(!fs::exists(recovery));
}

void RecoveryTest::savedSystemLeavesNoRecoveryFile() {
  Harness h;
  CMainDialog& w = h.Start();  // an untouched new system
  QVERIFY(Terminate(w, SIGTERM));
  QVERIFY(!fs::exists(w.RecoveryFile()));
  h.window.reset();
  h.Start();
  QVERIFY(h.messages.shown.empty());
}

void RecoveryTest::refusedRecoveryIsDropped() {
  Harness h;
  CMainDialog& w = h.Start();
  w.System().setRadioChannel(5);
  w.RecordChanged();
  QVERIFY(Terminate(w, SIGTERM));
  const fs::path recovery = w.RecoveryFile();
  QVERIFY(fs::exists(recovery));
  h.window.reset();
  h.messages.answers = {MessageAnswer::No};
  h.Start();
  QCOMPARE(h.messages.shown.size(), size_t(1));
  QVERIFY(h.Title().endsWith(QStringLiteral("New...*")));
  QVERIFY(!fs::exists(recovery));
}

QTEST_MAIN(RecoveryTest)
#include "recovery_test.moc"
