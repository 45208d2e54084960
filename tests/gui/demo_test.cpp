// The demo: the sample system, the simulated network on a pseudo-terminal
// that matches it, and a real operation run in the progress window against
// that network through the real serial port code, with and without cancel.
#include <sys/stat.h>

#include <QtTest>
#include <set>

#include "gui_test_support.h"
#include "link/commands.h"
#include "link/memory_map.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/steady_clock.h"
#include "model/catalogue.h"
#include "model/network_tree.h"
#include "model/topology.h"
#include "shell/demo_session.h"
#include "shell/demo_system.h"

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

}  // namespace

class DemoTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sampleSystemHasEverythingTheDemoShows();
  void sessionServesTheNetworkWithItsOwnMapping();
  void operationRunsAgainstTheDemoNetwork();
  void operationOnTheDemoNetworkCanBeCancelled();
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

void DemoTest::sessionServesTheNetworkWithItsOwnMapping() {
  TempFolder folder("demo");
  WriteText(folder / kPortMapFileName, "COM1=/dev/ttyUSB0\n");
  const std::string userMap = ReadText(folder / kPortMapFileName);
  ScriptedMessagePort messages;
  SystemRandom random(5);
  fs::path mapDir;
  {
    DemoSession session(folder / kDemoSystemFileName, random, messages);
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

void DemoTest::operationRunsAgainstTheDemoNetwork() {
  Harness h;
  DemoSession session(h.folder / kDemoSystemFileName, h.random, h.messages);
  QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
  h.setup.demo = session.State();
  h.setup.fileArgument = session.SamplePath().string();
  CMainDialog& w = h.Start();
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
  DemoSession session(h.folder / kDemoSystemFileName, h.random, h.messages);
  QVERIFY2(session.State().problem.empty(), session.State().problem.c_str());
  h.setup.demo = session.State();
  h.setup.fileArgument = session.SamplePath().string();
  CMainDialog& w = h.Start();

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

QTEST_MAIN(DemoTest)
#include "demo_test.moc"
