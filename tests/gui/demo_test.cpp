// The demo: the sample system, the simulated network on a pseudo-terminal
// that matches it, and a real operation run in the progress window against
// that network through the real serial port code, with and without cancel.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QCheckBox>
#include <QDialog>
#include <QTabWidget>
#include <QTableWidget>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>
#include <set>

#include "gui_test_support.h"
#include "model/system_device_fields.h"
#include "model/editing.h"
#include "editor/system_device_sheet.h"
#include "editor/zharm_pages.h"
#include "editor/device_sheet.h"
#include "link/commands.h"
#include "link/memory_map.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/catalogue.h"
#include "model/network_tree.h"
#include "model/topology.h"
#include "common/ops_test_support.h"
#include "shell/demo_session.h"
#include "shell/demo_system.h"
#include "sim/network.h"
#include "sim/sim_transport.h"
#include "sim/virtual_clock.h"
#include "storage/recent_files.h"

using namespace norvane;
using namespace norvane::testing;

namespace {

constexpr int kBlocks = 16;  // the first kilobyte of the configuration memory

// Connects to the expander plugged into the PC and reads blocks of its
// configuration memory, with progress; stops at the user's cancel.
int ReadConfigurationMemory(CSerialLink& link, SystemConfig& system, ProgressHost& host, int cancelAfter,
                            QWidget** window, std::vector<std::uint8_t>* memory, std::uint8_t* modelByte) {
  LinkOperation op(link, system, host, 0);
  const StepResult rc = Connect(op, true, modelByte);
  if (rc != kResultOk) return ResultCode(rc);
  for (int block = 0; block < kBlocks; ++block) {
    if (block == cancelAfter) QTest::keyClick(*window, Qt::Key_Escape);
    host.Pump();
    if (op.Cancelled()) {
      link.Close();
      return 2;
    }
    std::uint8_t data[64];
    if (ReadMemory(link, Memory::Rom, static_cast<std::uint16_t>(mem::kRomBase + 64 * block), 64, data) !=
        LinkResult::Ok) {
      return 2;
    }
    memory->insert(memory->end(), data, data + 64);
    host.SetPos((block + 1) * 100 / kBlocks);
    host.SetText2(std::to_string((block + 1) * 100 / kBlocks) + " %");
  }
  return 0;
}

// The main window on the demo network with the demo's sample open.
CMainDialog& StartOnDemo(Harness& h, DemoSession& session) {
  h.setup.demo = session.State();
  h.setup.fileArgument = session.SamplePath().string();
  return h.Start();
}

// Clears what a read-back does not carry: the marks of what is still to be
// written and the saved flag (a read-back sets them), and the bits that never
// go into a unit, so that the rest must compare equal.
void ClearUncarried(SystemConfig& sys) {
  sys.setSaved(false);
  for (int n = 0; n < kExpanderCount; ++n) {
    ExpanderConfig& e = sys.expander(n);
    if (!e.present()) {
      // An absent expander's settings are whatever the reset left.
      std::memset(&e, 0, sizeof e);
      sys.bypassForced.setBit(static_cast<unsigned>(n), false);
      sys.bypassManual.setBit(static_cast<unsigned>(n), false);
      continue;
    }
    e.setProgrammed(false);
    e.setNotProgrammed(false);
    for (DeviceSlot& slot : e.slots) {
      slot.setStored(false);
      slot.setRadioPending(false);
      slot.setNotProgrammed(false);
    }
    // Only the first half of each link key goes into the unit.
    for (auto& key : e.linkKeys) std::memset(key + 4, 0, 4);
    // Power supervision exists on ЛОДМ units only.
    if (e.model() != kModelLodm) e.descriptor.set(SetBits(e.descriptor.get(), 15, 2, 0));
    // A copy of a global device carries no variant.
    for (int a = kFirstGlobalSlot; n != 0 && a < kSlotsPerExpander; ++a) sys.variant(n, a) = 0;
  }
}

// Offsets where two records differ (the first few), for the failure text.
QString Differences(const SystemConfig& a, const SystemConfig& b) {
  QStringList offsets;
  for (std::size_t i = 0; i < kSystemConfigSize && offsets.size() < 12; ++i)
    if (a.bytes()[i] != b.bytes()[i])
      offsets << QStringLiteral("%1: %2/%3").arg(i).arg(a.bytes()[i]).arg(b.bytes()[i]);
  return offsets.join(", ");
}

// The demo network in process, on a virtual clock.
struct DemoRig {
  VirtualClock clock;
  sim::Network net;
  SimTransport line{net, clock};
  ScriptedMessagePort messages;
  CSerialLink link{line, messages, clock};
  test::ScriptedProgressHost host{line};
};

}  // namespace

class DemoTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sampleSystemHasEverythingTheDemoShows();
  void sampleIsTheSameInEverySession();
  void readBackOfEveryUnitGivesTheSample_data();
  void readBackOfEveryUnitGivesTheSample();
  void sessionServesTheNetworkWithItsOwnMapping();
  void demoMappingIsPrivateAndFollowsNoPlantedLink();
  void anyExpanderCanBePluggedIntoThePc();
  void demoKeepsToItsOwnSettingsAndKeepsEdits();
  void operationRunsAgainstTheDemoNetwork();
  void operationOnTheDemoNetworkCanBeCancelled();
  void operationFromADialogRunsOverThatDialog();
  void controlUnitKeysOnTheDemoNetwork();
  void systemDeviceEditedProgrammedAndReadBack();
};

void DemoTest::sampleSystemHasEverythingTheDemoShows() {
  auto sys = std::make_unique<SystemConfig>();
  SystemRandom random(3);
  BuildDemoSystem(*sys, random, NewSystemOptions{});

  int expanders = 0;
  int maxDepth = 0;
  bool programmedExpander = false;
  bool unprogrammedExpander = false;
  bool programmedDevice = false;
  bool pendingDevice = false;
  std::set<int> types;
  bool sounder = false;
  for (int n = 0; n < kExpanderCount; ++n) {
    const ExpanderConfig& e = sys->expander(n);
    if (!e.present()) continue;
    ++expanders;
    maxDepth = std::max(maxDepth, Depth(e.treeAddress()));
    (e.programmed() ? programmedExpander : unprogrammedExpander) = true;
    for (int a = 1; a < kSlotsPerExpander; ++a) {
      const DeviceSlot& slot = sys->slot(n, a);
      if (!slot.present()) continue;
      types.insert(slot.type());
      if (slot.type() == kTypeActuator2 && sys->variant(n, a) == 1) sounder = true;
      (slot.notProgrammed() ? pendingDevice : programmedDevice) = true;
      // Every device can be served by its expander's firmware.
      QVERIFY2(CheckFirmware(sys->modelBytes[n], slot.type(), sys->variant(n, a), slot.typeFlags).accepted,
               qPrintable(QStringLiteral("expander %1 slot %2").arg(n).arg(a)));
    }
    // Within the capacity limits of each expander.
    const ChildDeviceCapacity c = CountChildDevices(*sys, n);
    QVERIFY(c.detectors <= kMaxDetectorsPerExpander);
    QVERIFY(c.control <= kMaxControlDevicesPerExpander);
  }
  QVERIFY(sys->expander(0).present());
  QVERIFY(expanders >= 4);
  QCOMPARE(maxDepth, 2);  // three layers
  QVERIFY(programmedExpander && unprogrammedExpander);
  QVERIFY(programmedDevice && pendingDevice);
  for (int t : {kTypeInfrared, kTypeFireDetector, kTypeMagnetic, kTypeKeyFob, kTypeCallPoint, kTypeActuator1,
                kTypeGlassBreak, kTypeKeypad, kTypeActuator2, kTypeVoice, kTypeControlUnit}) {
    QVERIFY2(types.count(t) == 1, qPrintable(QString::number(t)));
  }
  QVERIFY(sounder);
  // Global devices of the coordinator are copied into the other expanders.
  QVERIFY(sys->slot(0, kFirstGlobalSlot).present());
  QVERIFY(IsGlobalCopy(*sys, 1, kFirstGlobalSlot));
  // System devices: the control panel and a GSM modem.
  QCOMPARE(int(sys->systemDevices[0].kind), kKindControlPanel);
  QCOMPARE(int(sys->systemDevices[1].kind), kKindGsmModem);
  QVERIFY(FindSystemDeviceBlockUse(*sys).badSlots.empty());
  // The tree places every expander by its address.
  QVERIFY(BuildNetworkTree(*sys).strays.empty());
}

void DemoTest::sampleIsTheSameInEverySession() {
  auto first = std::make_unique<SystemConfig>();
  auto second = std::make_unique<SystemConfig>();
  BuildDemoSample(*first);
  BuildDemoSample(*second);
  QCOMPARE(int(first->systemCode.get()), int(kDemoSystemCode));
  QVERIFY(std::memcmp(first->bytes(), second->bytes(), kSystemConfigSize) == 0);
}

void DemoTest::readBackOfEveryUnitGivesTheSample_data() {
  QTest::addColumn<int>("expander");
  QTest::addColumn<bool>("local");
  auto sample = std::make_unique<SystemConfig>();
  BuildDemoSample(*sample);
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sample->expander(n).present()) continue;
    QTest::addRow("expander %d plugged in", n) << n << true;
    if (n != 0) QTest::addRow("expander %d through the coordinator", n) << n << false;
  }
}

void DemoTest::readBackOfEveryUnitGivesTheSample() {
  QFETCH(int, expander);
  QFETCH(bool, local);
  auto sample = std::make_unique<SystemConfig>();
  BuildDemoSample(*sample);
  DemoRig rig;
  BuildDemoNetwork(*sample, rig.net, local ? expander : 0);
  QVERIFY(rig.net.LineUnit() != nullptr);

  // Read back into the sample itself, as the configuration page does.
  auto got = std::make_unique<SystemConfig>();
  std::memcpy(got->bytes(), sample->bytes(), kSystemConfigSize);
  SystemRandom random(1);
  OperationRequest req;
  req.kind = kOpReadBack;
  req.expander = expander;
  req.quiet = true;
  req.random = &random;
  req.newSystemOptions.allPartitionsInFirstGlobal = true;  // as the sample was made
  req.system = got.get();
  OperationContext context{rig.link, rig.host};
  const OperationOutcome out = RunOperation(req, context);
  QVERIFY2(out.result == kOpOk, rig.messages.shown.empty() ? "" : rig.messages.shown.back().text.c_str());
  for (const auto& m : rig.messages.shown) QVERIFY2(m.icon != MessageIcon::Error, m.text.c_str());

  ClearUncarried(*got);
  ClearUncarried(*sample);
  QVERIFY2(std::memcmp(got->bytes(), sample->bytes(), kSystemConfigSize) == 0,
           qPrintable(Differences(*sample, *got)));
}

void DemoTest::sessionServesTheNetworkWithItsOwnMapping() {
  TempFolder folder("demo");
  WriteText(folder / kPortMapFileName, "COM1=/dev/ttyUSB0\n");
  const std::string userMap = ReadText(folder / kPortMapFileName);
  ScriptedMessagePort messages;
  SystemRandom random(5);
  fs::path mapDir;
  {
    DemoSession session(folder / kDemoSystemFileName, messages);
    QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
    QVERIFY(session.SampleWritten());
    QVERIFY(session.State().active);
    struct stat st {};
    QCOMPARE(::stat(session.State().devicePath.c_str(), &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
    mapDir = session.State().portMapDirectory;
    for (int n = 1; n <= 16; ++n) {
      QCOMPARE(QString::fromStdString(ResolveComPort(n, mapDir)),
               QString::fromStdString(session.State().devicePath));
    }
    // The sample loads as a system file.
    auto sys = std::make_unique<SystemConfig>();
    QVERIFY(
        ReadSystemFile(session.SamplePath().string(), *sys, messages, random, NewSystemOptions{}).loaded());
    QVERIFY(sys->expander(0).present());
  }
  // The user's mapping is untouched and the demo's is gone.
  QCOMPARE(ReadText(folder / kPortMapFileName), userMap);
  QVERIFY(!fs::exists(mapDir));
}

void DemoTest::demoMappingIsPrivateAndFollowsNoPlantedLink() {
  // Another user planted the folder the mapping once went to (a name made of
  // the process number), its table name leading to a file of theirs.
  TempFolder folder("demo-planted");
  const fs::path victim = folder / "victim.txt";
  WriteText(victim, "not the demo's\n");
  fs::create_directories(folder / "planted");
  fs::create_symlink(victim, folder / "planted" / kPortMapFileName);
  const fs::path predictable = fs::temp_directory_path() / ("norvane-demo-" + std::to_string(::getpid()));
  fs::remove_all(predictable);
  fs::create_directory_symlink(folder / "planted", predictable);
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
  fs::create_directories(folder / "run");
  // Without a runtime folder the system's temporary folder is used; with one, that.
  for (const fs::path& run : {fs::path(), folder / "run"}) {
    if (run.empty()) {
      qunsetenv("XDG_RUNTIME_DIR");
    } else {
      qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(run.string()));
    }
    ScriptedMessagePort messages;
    fs::path dir;
    {
      DemoSession session(folder / kDemoSystemFileName, messages);
      QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
      dir = session.State().portMapDirectory;
      QVERIFY(dir != predictable);
      QCOMPARE(dir.parent_path(), run.empty() ? fs::temp_directory_path() : run);
      struct stat st {};
      QCOMPARE(::lstat(dir.c_str(), &st), 0);
      QVERIFY(S_ISDIR(st.st_mode));
      QCOMPARE(int(st.st_mode & 07777), 0700);
      QCOMPARE(::lstat((dir / kPortMapFileName).c_str(), &st), 0);
      QVERIFY(S_ISREG(st.st_mode));
      QCOMPARE(int(st.st_mode & 0777), 0600);
      QCOMPARE(QString::fromStdString(ResolveComPort(1, dir)),
               QString::fromStdString(session.State().devicePath));
    }
    QVERIFY(!fs::exists(dir));
  }
  if (hadRuntime) {
    qputenv("XDG_RUNTIME_DIR", runtime);
  } else {
    qunsetenv("XDG_RUNTIME_DIR");
  }
  QCOMPARE(ReadText(victim), std::string("not the demo's\n"));
  fs::remove(predictable);
}

void DemoTest::anyExpanderCanBePluggedIntoThePc() {
  Harness h;
  DemoSession session(h.folder / kDemoSystemFileName, h.messages);
  QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
  ApplyDemoSetup(h.setup, session);
  CMainDialog& w = h.Start();
  QCOMPARE(session.Network()->LineUnit(), session.Network()->Coordinator());

  // The demo menu offers every expander of the network; the one picked is on
  // the serial line from then on.
  const int third = 3;
  QVERIFY(session.Sample().expander(third).present());
  auto* action = w.findChild<QAction*>(QStringLiteral("demoLineAction%1").arg(third));
  QVERIFY(action != nullptr);
  QVERIFY(!action->isChecked());
  action->trigger();
  QCOMPARE(session.LineExpander(), third);
  QCOMPARE(session.Network()->LineUnit(), session.Network()->FindByNumber(third));
  QVERIFY(action->isChecked());
  QVERIFY(!w.findChild<QAction*>("demoLineAction0")->isChecked());
  QVERIFY(w.findChild<QLabel*>("demoStatus")->text().contains(QStringLiteral("расширитель 3")));

  // ... so it can be programmed locally, as the coordinator can.
  OperationRequest request = w.MakeRequest(kOpProgram, third, 0, "Программирование");
  w.RunRequest(request);
  QVERIFY2(!h.messages.shown.empty() && h.messages.shown.back().text == "Программирование прошло успешно!",
           h.messages.shown.empty() ? "" : h.messages.shown.back().text.c_str());
  QVERIFY(w.System().expander(third).programmed());
}

void DemoTest::demoKeepsToItsOwnSettingsAndKeepsEdits() {
  Harness h;
  // The user's own last system, remembered in the user's settings.
  const fs::path mine = h.folder / "mine.sts";
  WriteSampleSystem(mine);
  WriteSettings(h.settingsFile(), [&](ProgramSettings& s) {
    s.SetLastPath(mine.string());
    s.setLastFileKnown(true);
  });
  const std::vector<std::uint8_t> userSettings = ReadBytes(h.settingsFile());
  // And the user's list of recent files beside them.
  const std::vector<std::string> userRecent = {mine.string()};
  QVERIFY(SaveRecentFiles(h.folder / kRecentFileName, userRecent));
  const fs::path sample = h.folder / kDemoSystemFileName;
  const fs::path userSettingsFile = h.settingsFile();
  int editedChannel = 0;
  {
    DemoSession session(sample, h.messages);
    QVERIFY(session.SampleWritten());
    ApplyDemoSetup(h.setup, session);
    QCOMPARE(h.setup.settingsFile, h.folder / kDemoSettingsFileName);
    CMainDialog& w = h.Start();
    // The demo opens its sample, not the user's last system.
    QVERIFY2(h.Title().contains(QStringLiteral("demo.sts")), qPrintable(h.Title()));
    editedChannel = w.System().radioChannel() == 3 ? 4 : 3;
    w.System().setRadioChannel(editedChannel);
    w.RecordChanged();
    w.OnSaveSystem();
    h.window->close();
    h.window.reset();
  }
  // The user's settings and recent files are as they were; the demo's sit beside them.
  QVERIFY(ReadBytes(userSettingsFile) == userSettings);
  QCOMPARE(LoadRecentFiles(h.folder / kRecentFileName), userRecent);
  const std::vector<std::string> demoRecent = LoadRecentFiles(h.folder / kDemoRecentFileName);
  QVERIFY(!demoRecent.empty());
  QCOMPARE(QString::fromStdString(fs::path(demoRecent.front()).filename().string()),
           QString::fromLatin1(kDemoSystemFileName));
  QCOMPARE(QString::fromStdString(ReadSettings(h.folder / kDemoSettingsFileName).LastPath()),
           QString::fromStdString(fs::absolute(sample).lexically_normal().string()));

  // The next demo keeps the edited sample and opens it again.
  DemoSession session(sample, h.messages);
  QVERIFY(!session.SampleWritten());
  ApplyDemoSetup(h.setup, session);
  CMainDialog& w = h.Start();
  QCOMPARE(w.System().radioChannel(), editedChannel);

  // The menu item brings the original sample back, file and window.
  auto* restore = w.findChild<QAction*>("restoreDemoAction");
  QVERIFY(restore != nullptr && restore->isEnabled());
  restore->trigger();
  QCOMPARE(w.System().radioChannel(), session.Sample().radioChannel());
  auto fromFile = std::make_unique<SystemConfig>();
  QVERIFY(ReadSystemFile(sample.string(), *fromFile, h.messages, h.random, NewSystemOptions{}).loaded());
  QVERIFY(std::memcmp(fromFile->bytes(), session.Sample().bytes(), kSystemConfigSize) == 0);
  QVERIFY(ReadBytes(userSettingsFile) == userSettings);
}

void DemoTest::operationRunsAgainstTheDemoNetwork() {
  Harness h;
  DemoSession session(h.folder / kDemoSystemFileName, h.messages);
  QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
  CMainDialog& w = StartOnDemo(h, session);
  QVERIFY(h.Title().contains(QStringLiteral("demo.sts")));
  QVERIFY(h.Title().contains(QStringLiteral("симулирована")));

  SerialPort port(w.CurrentLinkSettings());
  SteadyClock clock;
  CSerialLink link(port, h.messages, clock);
  w.SetPortCloser([&] { link.Close(); });

  std::vector<std::uint8_t> memory;
  std::uint8_t modelByte = 0;
  QWidget* window = nullptr;
  const int rc = w.RunOperation("Чтение памяти", [&](ProgressHost& host) {
    window = QApplication::activeModalWidget();
    return ReadConfigurationMemory(link, w.System(), host, -1, &window, &memory, &modelByte);
  });
  QCOMPARE(rc, 0);
  QVERIFY2(h.messages.shown.empty(), h.messages.shown.empty() ? "" : h.messages.shown[0].text.c_str());
  QCOMPARE(int(modelByte), int(kDemoLodmModelByte));
  QCOMPARE(memory.size(), size_t(64 * kBlocks));
  // The identity block of the coordinator carries the sample's system code (high byte first).
  QCOMPARE(int((memory[0] << 8) | memory[1]), int(w.System().systemCode.get()));
  QVERIFY(!link.PortOpen());  // closed when the window ended
}

void DemoTest::operationOnTheDemoNetworkCanBeCancelled() {
  Harness h;
  DemoSession session(h.folder / kDemoSystemFileName, h.messages);
  QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
  CMainDialog& w = StartOnDemo(h, session);

  SerialPort port(w.CurrentLinkSettings());
  SteadyClock clock;
  CSerialLink link(port, h.messages, clock);
  w.SetPortCloser([&] { link.Close(); });

  std::vector<std::uint8_t> memory;
  std::uint8_t modelByte = 0;
  QWidget* window = nullptr;
  bool visibleAtCancel = false;
  const int rc = w.RunOperation("Чтение памяти", [&](ProgressHost& host) {
    window = QApplication::activeModalWidget();
    const int r = ReadConfigurationMemory(link, w.System(), host, 3, &window, &memory, &modelByte);
    visibleAtCancel = window->isVisible();
    return r;
  });
  QCOMPARE(rc, 2);
  QVERIFY(visibleAtCancel);  // Esc stopped the operation, not the window
  QCOMPARE(memory.size(), size_t(64 * 3));
  QVERIFY(!link.PortOpen());

  // The link is free for the next operation.
  memory.clear();
  QCOMPARE(w.RunOperation("Чтение памяти",
                          [&](ProgressHost& host) {
                            window = QApplication::activeModalWidget();
                            return ReadConfigurationMemory(link, w.System(), host, -1, &window, &memory,
                                                           &modelByte);
                          }),
           0);
}

// A key operation started from a property sheet: its progress window belongs
// to the sheet and is window-modal over it; without a dialog it belongs to the
// main window.
void DemoTest::operationFromADialogRunsOverThatDialog() {
  Harness h;
  DemoSession session(h.folder / kDemoSystemFileName, h.messages);
  QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
  CMainDialog& w = StartOnDemo(h, session);

  QWidget* parent = nullptr;
  Qt::WindowModality modality = Qt::NonModal;
  const auto probe = [&](ProgressHost&) {
    QWidget* window = QApplication::activeModalWidget();
    parent = window->parentWidget();
    modality = window->windowModality();
    return 0;
  };
  QDialog sheet(&w);
  QTimer::singleShot(0, &sheet, [&] {
    w.RunOperation("Считать ключи", probe);
    sheet.reject();
  });
  sheet.exec();
  QCOMPARE(parent, &sheet);
  QCOMPARE(modality, Qt::WindowModal);

  w.RunOperation("Считать ключи", probe);
  QCOMPARE(parent, static_cast<QWidget*>(&w));
}

// As an installer would on the demo network: on the control unit's key page
// a key is added, registered in the unit, the unit's keys read, and the key
// deleted again, each through the program's progress window over the sheet.
void DemoTest::controlUnitKeysOnTheDemoNetwork() {
  Harness h;
  h.autoAcceptSheets = false;
  DemoSession session(h.folder / kDemoSystemFileName, h.messages);
  QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
  CMainDialog& w = StartOnDemo(h, session);
  SystemConfig& sys = w.System();
  int d = 1;
  while (d < kSlotsPerExpander && !(sys.slot(0, d).present() && sys.slot(0, d).type() == kTypeControlUnit))
    ++d;
  QVERIFY(d < kSlotsPerExpander);
  sim::ExpanderUnit* unit = session.Network()->FindByNumber(0);
  QVERIFY(unit != nullptr);
  const int block = sys.slot(0, d).paramIndex();
  const auto unitGroup = [&](int key) {
    const int k = key - 1;
    return (unit->RomByte(static_cast<std::uint16_t>(0x621A + 32 * block + k / 4)) >> (2 * (k % 4))) & 3;
  };

  CDeviceSheet sheet(w.Editor(), 0, d, &w);
  sheet.setModal(true);
  sheet.show();
  sheet.tabs()->setCurrentIndex(2);
  QWidget* page = sheet.tabs()->widget(2);
  auto* keys = page->findChild<QTableWidget*>("keys");
  const int rows = keys->rowCount();
  QVERIFY(WithModal([&] { ZharmKeyCommand(page, 0, -1); },
                    [](QWidget* m) {
                      m->findChild<QComboBox*>("group")->setCurrentIndex(2);
                      qobject_cast<QDialog*>(m)->accept();
                    }));
  QCOMPARE(keys->rowCount(), rows + 1);
  const int key = keys->item(rows, 0)->text().toInt();
  ZharmKeyCommand(page, 3, rows);  // register in the unit
  QCOMPARE(QString::fromStdString(h.messages.shown.back().text),
           QStringLiteral("Конфигурирование прошло успешно!"));
  QCOMPARE(unitGroup(key), 2);
  QCOMPARE(keys->item(rows, 3)->text(), QStringLiteral("+"));

  ZharmKeyCommand(page, 4, -1);  // read the unit's keys
  QCOMPARE(keys->rowCount(), rows + 1);
  h.messages.answers.push_back(MessageAnswer::Yes);
  ZharmKeyCommand(page, 1, rows);  // delete: from the unit first
  QCOMPARE(unitGroup(key), 0);
  QCOMPARE(keys->rowCount(), rows);
  sheet.reject();
  // Cancelled, yet the record says what the unit holds.
  QCOMPARE((sys.tmKeyMask[d].get() >> (key - 1)) & 1, 0u);
  for (const auto& m : h.messages.shown) QVERIFY2(m.icon != MessageIcon::Error, m.text.c_str());
}

// On the demo network: a GSM modem added, edited on its sheet (a number, an
// event class, a user phone), programmed into the coordinator and, after the
// record lost its blocks, read back with every byte as it was edited.
void DemoTest::systemDeviceEditedProgrammedAndReadBack() {
  Harness h;
  h.autoAcceptSheets = false;
  DemoSession session(h.folder / kDemoSystemFileName, h.messages);
  QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
  CMainDialog& w = StartOnDemo(h, session);
  SystemConfig& sys = w.System();
  EditorContext& ctx = w.Editor();
  int s = FirstFreeSystemDeviceSlot(sys);
  QVERIFY(s >= 0);
  QVERIFY(AddSystemDevice(sys, kKindGsmModem).done());
  QCOMPARE(int(sys.systemDevices[s].kind), kKindGsmModem);
  {
    CSystemDeviceSheet sheet(ctx, s, &w);
    sheet.show();
    sheet.findChild<QLineEdit*>("gsm.phone1")->setText(QStringLiteral("+78121234567"));
    auto* tampers = sheet.findChild<QCheckBox*>("gsm.events/7");
    if (tampers->isChecked()) tampers->click();  // off, then on again
    tampers->click();
    std::uint8_t* phone = GsmPhoneBytes(sheet.session().copy(), s, 0).data();
    WriteRun({phone, 16}, fields::kPhoneNumber, "+79215550011");
    phone[5] = 2;  // arm partitions on a call
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QVERIFY(sheet.Commit().changed);
  }
  const std::vector<std::uint8_t> edited(SystemDeviceBytes(sys, s).begin(), SystemDeviceBytes(sys, s).end());
  QCOMPARE(QString::fromStdString(ReadRun(edited, fields::kGsmPhone1)), QStringLiteral("+78121234567"));
  QCOMPARE(edited[32] & 0xA0, 0xA0);

  OperationRequest program = ctx.makeRequest(kOpProgramSystemDevice, 0, s, "Программирование");
  QCOMPARE(ctx.runRequest(program), WindowResult::Ok);
  std::fill(SystemDeviceBytes(sys, s).begin(), SystemDeviceBytes(sys, s).end(), std::uint8_t{0});
  OperationRequest read = ctx.makeRequest(kOpReadBack, 0, 0, "Считывание");
  QCOMPARE(ctx.runRequest(read), WindowResult::Ok);
  const std::span<const std::uint8_t> back = SystemDeviceBytes(sys, s);
  QVERIFY(std::equal(back.begin(), back.end(), edited.begin(), edited.end()));
  for (const auto& m : h.messages.shown) QVERIFY2(m.icon != MessageIcon::Error, m.text.c_str());
}

QTEST_MAIN(DemoTest)
#include "demo_test.moc"
