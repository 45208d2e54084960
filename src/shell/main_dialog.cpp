#include "shell/main_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "editor/config_page.h"
#include "events/event_page.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "model/topology.h"
#include "quality/net_page.h"
#include "shell/about_dialog.h"
#include "shell/compare_window.h"
#include "shell/help_window.h"
#include "shell/keyboard_help.h"
#include "shell/placement.h"
#include "shell/report_dialog.h"
#include "shell/settings_sheet.h"
#include "state/control_page.h"
#include "storage/atomic_file.h"
#include "storage/program_dir.h"
#include "storage/recent_files.h"
#include "storage/system_file.h"
#include "tools/memory_tool.h"

namespace norvane {

namespace fs = std::filesystem;

namespace {

constexpr int kMinPlacementSize = 100;  // a smaller stored rectangle opens centred
constexpr int kToolPortPauseMs = 100;   // lets the port settle before a tool opens it
constexpr const char* kProtocolFileName = "protocol.txt";
// The unsaved system written on a termination signal ("norvane-recovery.sts"
// beside "norvane.ini") and the path of the file it belongs to.
constexpr const char* kRecoverySuffix = "-recovery.sts";
constexpr const char* kRecoveryPathSuffix = ".path";
constexpr const char* kRecoveryQuestion = "Восстановить несохранённую систему?";
constexpr const char* kRecoveryCaption = "Восстановление системы";

std::int32_t AsInt(const LeU32& v) { return static_cast<std::int32_t>(v.get()); }
void SetInt(LeU32& v, std::int32_t x) { v.set(static_cast<std::uint32_t>(x)); }

}  // namespace

ExchangeState ExchangeStateOf(bool on, const PollSnapshot& snapshot) {
  if (!on) return ExchangeState::kOff;
  const std::string& text = snapshot.statusText;
  if (text == kTextConnecting || text == kTextNotReady || text == kTextBusy)
    return ExchangeState::kConnecting;
  if (!snapshot.state.linkOk) return ExchangeState::kNoAnswer;
  return snapshot.state.systemCodeRead != 0 ? ExchangeState::kConnected : ExchangeState::kConnecting;
}

CMainDialog::CMainDialog(const MainDialogSetup& setup, QWidget* parent)
    : QMainWindow(parent),
      messages_(setup.messages),
      dialogs_(setup.dialogs),
      random_(setup.random),
      settingsFile_(setup.settingsFile.empty() ? SettingsFilePath() : setup.settingsFile),
      fileArgument_(setup.fileArgument),
      toolFolders_(setup.toolFolders),
      desktop_(setup.desktop),
      demo_(setup.demo),
      record_(std::make_unique<SystemConfig>()) {
  setObjectName("CMainDialog");
  setWindowIcon(ApplicationIcon());
  setMinimumSize(kMainWindowMinimum);

  // Settings: defaults, then the file (or a new file from the defaults).
  SetDefaults(settings_);
  LoadOrCreate(settings_, *messages_, settingsFile_);

  // The serial link on the port the settings name; it opens only when an
  // operation needs it.
  port_ = std::make_unique<SerialPort>(CurrentLinkSettings());
  link_ = std::make_unique<CSerialLink>(*port_, *messages_, clock_);

  // A new, untouched system named "New...".
  files_ =
      std::make_unique<FileCommands>(*record_, settings_, *messages_, *dialogs_, *random_, settingsFile_);
  files_->StartNewSystem();
  // Reading and writing a system file (open, reopen, save, save as) shows the
  // wait cursor; the prompts and file dialogs keep the normal one.
  files_->SetBusyHook([](bool busy) {
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  });

  recent_ = LoadRecentFiles(RecentFilesPath());
  SetUpEditorContext();
  BuildMenus();
  CreatePages();
  // The status bar: where the program talks to, the exchange, the demo mark.
  statusBar()->setObjectName("statusBar");
  statusPanel_ = new CStatusPanel(this);
  statusBar()->addWidget(statusPanel_, 1);
  UpdatePortStatus();
  if (demo_.active) {
    demoLabel_ = new QLabel(this);
    demoLabel_->setObjectName("demoStatus");
    UpdateDemoLabel();
    demoLabel_->setContentsMargins(4, 0, 8, 0);
    statusBar()->insertWidget(0, demoLabel_);
    // The demo's mark names the device every COM name leads to.
    statusPanel_->SetPortShown(!demo_.problem.empty());
  }
  // The exchange as the event page's monitoring thread sees it.
  if (eventPage_) {
    connect(eventPage_, &CEventPage::Polled, this, [this](const PollSnapshot& snapshot) {
      SetExchangeState(ExchangeStateOf(eventPage_->ExchangeOn(), snapshot), snapshot.state.connectedExpander);
    });
    if (auto* exchange = eventPage_->findChild<QAbstractButton*>("exchangeButton")) {
      connect(exchange, &QAbstractButton::toggled, this,
              [this](bool on) { SetExchangeState(on ? ExchangeState::kConnecting : ExchangeState::kOff); });
    }
  }
  // Shift+F10 and the tooltips of cut-off items, in every window of the program.
  InstallContextMenuKey(this);
  qApp->installEventFilter(new ElidedItemToolTips(this));
  UpdateTitle();
  RelocatePages();
}

CMainDialog::~CMainDialog() = default;

// --- Start-up and closing ------------------------------------------------------

void CMainDialog::CreatePages() {
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabs");
  eventPage_ = new CEventPage(record_.get(), this);
  configPage_ = new CConfig(editor_, this);
  controlPage_ = new CControlPage(record_.get(), this);
  netPage_ = new CNetPage(record_.get(), this);
  tabs_->addTab(eventPage_, QStringLiteral("События"));
  tabs_->addTab(configPage_, QStringLiteral("Конфигурирование"));
  tabs_->addTab(controlPage_, QStringLiteral("Состояние"));
  tabs_->addTab(netPage_, QStringLiteral("Качество связи"));
  setCentralWidget(tabs_);
  connect(tabs_, &QTabWidget::currentChanged, this, &CMainDialog::OnTabChanged);
}

void CMainDialog::Start() {
  // The file named on the command line, else the last system when the
  // settings ask for it; the demo opens its sample when its settings know
  // no last system.
  // A system left unsaved by a termination signal comes first, if the user wants it back.
  if (OfferRecovery()) {
    AfterSystemReplaced();
  } else {
    ReopenResult opened = files_->OpenAtStartUp(fileArgument_);
    if ((opened == ReopenResult::kNothingToOpen || opened == ReopenResult::kNoFile) && demo_.active &&
        !demo_.samplePath.empty())
      opened = files_->OpenAtStartUp(demo_.samplePath.string());
    if (opened != ReopenResult::kNothingToOpen) AfterSystemReplaced();
  }
  UpdateTitle();
  RestorePlacement();

  const std::uint32_t stored = settings_.selectedTab.get();
  const int tab = stored < kTabCount ? static_cast<int>(stored) : kEventTab;
  tabs_->setCurrentIndex(tab);
  RecomputePartitionUse(*record_);
  tabs_->tabBar()->setFocus();
}

void CMainDialog::RestorePlacement() {
  const QRect stored(QPoint(AsInt(settings_.windowLeft), AsInt(settings_.windowTop)),
                     QPoint(AsInt(settings_.windowRight) - 1, AsInt(settings_.windowBottom) - 1));
  const QList<QRect> screens = AvailableScreenAreas();
  if (stored.width() >= kMinPlacementSize && stored.height() >= kMinPlacementSize) {
    // Stored under another monitor layout or scale factor, the rectangle may
    // lie off every screen or across two: it comes onto the nearest one whole.
    setGeometry(FitOntoScreens(stored, screens, minimumSize()));
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    resize(std::min(std::max(width(), 900), area.width()), std::min(std::max(height(), 600), area.height()));
    QRect frame = geometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
  }
  // A maximised window still keeps its normal rectangle for when it is restored.
  if (settings_.windowMaximised()) {
    showMaximized();
  } else {
    show();
    // The frame (title bar, borders) is known only now: it comes onto the screen too.
    const QRect frame = frameGeometry();
    const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                           frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
    const QRect fitted = FitOntoScreens(frame, screens, minimumSize().grownBy(margins));
    if (fitted != frame) setGeometry(fitted.marginsRemoved(margins));
  }
}

void CMainDialog::StorePlacement() {
  const bool maximised = isMaximized();
  settings_.setWindowMaximised(maximised);
  // The normal rectangle, so that the window comes back there when it is
  // restored from the maximised state.
  const QRect r = maximised ? normalGeometry() : geometry();
  SetInt(settings_.windowLeft, r.left());
  SetInt(settings_.windowTop, r.top());
  SetInt(settings_.windowRight, r.left() + r.width());
  SetInt(settings_.windowBottom, r.top() + r.height());
  settings_.selectedTab.set(static_cast<std::uint32_t>(std::max(0, tabs_->currentIndex())));
}

fs::path CMainDialog::RecoveryFile() const {
  return settingsFile_.parent_path() / (settingsFile_.stem().string() + kRecoverySuffix);
}

void CMainDialog::SaveForTermination() {
  if (closed_) return;
  // Nobody is there to answer a message box now: failures go to standard error.
  ScriptedMessagePort quiet;
  if (!record_->saved() && !files_->untouched()) {
    const fs::path recovery = RecoveryFile();
    // It holds the access and user codes: readable by this user alone.
    if (WriteSystemFile(recovery.string(), *record_, quiet, FileAccess::kPrivate) == kWriteSaved) {
      // The file the system belongs to, so that the restored system saves there.
      const std::string original = files_->bound() ? files_->boundPath() : std::string();
      const fs::path pathFile = fs::path(recovery).concat(kRecoveryPathSuffix);
      if (!WriteFileAtomically(pathFile, reinterpret_cast<const std::uint8_t*>(original.data()),
                               original.size(), FileAccess::kPrivate)
               .ok())
        std::fprintf(stderr, "norvane: the path of the unsaved system was not written\n");
    }
  }
  StorePlacement();
  Save(settings_, quiet, settingsFile_);
  for (const auto& m : quiet.shown)
    std::fprintf(stderr, "norvane: %s: %s\n", m.caption.c_str(), m.text.c_str());
  closed_ = true;
}

bool CMainDialog::OfferRecovery() {
  const fs::path recovery = RecoveryFile();
  std::error_code ec;
  if (!fs::exists(recovery, ec)) return false;
  if (messages_->Show(kRecoveryQuestion, kRecoveryCaption, MessageIcon::Question, MessageButtons::YesNo) !=
      MessageAnswer::Yes) {
    RemoveRecoveryFile();
    return false;
  }
  std::string original;
  {
    std::ifstream in(fs::path(recovery).concat(kRecoveryPathSuffix), std::ios::binary);
    std::getline(in, original, '\0');
  }
  // The file stays until the program closes normally: a second signal before
  // then still finds the system there.
  return files_->RestoreRecovered(recovery.string(), original);
}

void CMainDialog::RemoveRecoveryFile() {
  const fs::path recovery = RecoveryFile();
  std::error_code ec;
  fs::remove(recovery, ec);
  fs::remove(fs::path(recovery).concat(kRecoveryPathSuffix), ec);
}

void CMainDialog::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  // Nothing closes the program under a running operation.
  if (CProgramDialog::OperationRunning() || !files_->ConfirmClose()) {
    UpdateTitle();
    event->ignore();
    return;
  }
  closed_ = true;
  StorePlacement();
  // The pages go in tab order (the event page's monitoring thread first).
  tabs_->blockSignals(true);
  for (QWidget* page : std::initializer_list<QWidget*>{eventPage_, configPage_, controlPage_, netPage_}) {
    tabs_->removeTab(tabs_->indexOf(page));
    delete page;
  }
  eventPage_ = nullptr;
  configPage_ = nullptr;
  controlPage_ = nullptr;
  netPage_ = nullptr;
  Save(settings_, *messages_, settingsFile_);
  RemoveRecoveryFile();
  event->accept();
}

// --- Title, layout, pages -----------------------------------------------------

void CMainDialog::UpdateTitle() {
  NoteRecentFile();
  QString title = QString::fromStdString(files_->Title());
  if (demo_.active) title += QStringLiteral("  [демонстрация: радиосеть симулирована]");
  setWindowTitle(title);
}

void CMainDialog::RecordChanged() {
  files_->RecordChanged();
  UpdateTitle();
}

void CMainDialog::RelocatePages() {
  // The tab control takes the whole client area (it is the central widget);
  // each page fills the tab control's page area through the tab widget's own
  // stack. The pages lay out their own views.
  if (tabs_ == nullptr) return;
  for (int i = 0; i < tabs_->count(); ++i) {
    if (QWidget* page = tabs_->widget(i); page && page->layout()) page->layout()->activate();
  }
}

void CMainDialog::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RelocatePages();
}

QWidget* CMainDialog::Page(int tab) const {
  switch (tab) {
    case kEventTab:
      return eventPage_;
    case kConfigTab:
      return configPage_;
    case kControlTab:
      return controlPage_;
    case kNetTab:
      return netPage_;
    default:
      return nullptr;
  }
}

void CMainDialog::OnTabChanged(int) { RecomputePartitionUse(*record_); }

void CMainDialog::AfterSystemReplaced() {
  notifier_->Notify(RecordChange::kReplaced);
  if (netPage_) netPage_->RefreshLists();
  UpdateTitle();
}

void CMainDialog::SetUpEditorContext() {
  undo_ = std::make_unique<UndoHistory>();
  notifier_ = new RecordNotifier(this);
  notifier_->setObjectName("recordNotifier");
  connect(notifier_, &RecordNotifier::recordChanged, this, &CMainDialog::OnRecordNotified);
  editor_.system = record_.get();
  editor_.settings = &settings_;
  editor_.messages = messages_;
  editor_.random = random_;
  editor_.files = files_.get();
  editor_.link = link_.get();
  editor_.notifier = notifier_;
  editor_.undo = undo_.get();
  editor_.window = this;
  editor_.makeRequest = [this](int kind, int expander, int device, const std::string& title) {
    return MakeRequest(kind, expander, device, title);
  };
  editor_.runRequest = [this](OperationRequest& request) { return RunRequest(request); };
  editor_.runOperation = [this](const std::string& title, std::function<int(ProgressHost&)> work) {
    return RunOperation(title, std::move(work));
  };
  editor_.newSystem = [this] { OnNewSystem(); };
  // "Удалённое управление" of a detector: the state page runs it.
  editor_.controlDetector = [this](int n, int a, int command) {
    if (controlPage_) controlPage_->ControlDetector(n, a, command);
  };
  editor_.memoryTool = [this] { RunMemoryTool(editor_); };
  editor_.memoryDump = [this] { RunMemoryDumpCommand(editor_); };
  editor_.compareWithNetwork = [this](int n) { CompareWithNetworkCommand(*this, n); };
}

void CMainDialog::OnRecordNotified(int change) {
  // After an operation on the hardware, a file command or a new system the
  // record reflects something undo cannot change back.
  if (change == static_cast<int>(RecordChange::kOperation) ||
      change == static_cast<int>(RecordChange::kReplaced))
    undo_->Clear();
  UpdateTitle();
  UpdateEditMenu();
}

void CMainDialog::OnUndo() {
  if (CProgramDialog::OperationRunning() || !undo_->Undo(*record_)) return;
  files_->RecordChanged();
  notifier_->Notify(RecordChange::kUndo);
}

void CMainDialog::OnRedo() {
  if (CProgramDialog::OperationRunning() || !undo_->Redo(*record_)) return;
  files_->RecordChanged();
  notifier_->Notify(RecordChange::kUndo);
}

void CMainDialog::UpdateEditMenu() {
  if (!undoAction_) return;
  const QString undoName = QString::fromStdString(undo_->UndoName());
  const QString redoName = QString::fromStdString(undo_->RedoName());
  undoAction_->setText(undoName.isEmpty() ? QStringLiteral("Отменить")
                                          : QStringLiteral("Отменить: %1").arg(undoName));
  redoAction_->setText(redoName.isEmpty() ? QStringLiteral("Повторить")
                                          : QStringLiteral("Повторить: %1").arg(redoName));
  undoAction_->setEnabled(undo_->CanUndo());
  redoAction_->setEnabled(undo_->CanRedo());
}

// --- Menus --------------------------------------------------------------------

QAction* CMainDialog::AddAction(QMenu* menu, const QString& text, const char* name,
                                void (CMainDialog::*slot)()) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  if (slot) connect(action, &QAction::triggered, this, slot);
  return action;
}

void CMainDialog::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("menuBar");

  fileMenu_ = bar->addMenu(QStringLiteral("&Файл"));
  fileMenu_->setObjectName("fileMenu");
  AddAction(fileMenu_, QStringLiteral("&Новая система"), "newSystemAction", &CMainDialog::OnNewSystem)
      ->setShortcut(QKeySequence::New);
  AddAction(fileMenu_, QStringLiteral("&Открыть систему"), "openSystemAction", &CMainDialog::OnOpenSystem)
      ->setShortcut(QKeySequence::Open);
  QMenu* reopen = fileMenu_->addMenu(QStringLiteral("Открыть &последнюю систему"));
  reopen->setObjectName("reopenMenu");
  reopen->setToolTipsVisible(true);
  reopenMenu_ = reopen;
  reopenAction_ = AddAction(reopen, QStringLiteral("Нет"), "reopenAction", &CMainDialog::OnReopenLastSystem);
  // The shortcut is shown in the item's text only: Ctrl+S belongs to the
  // window, so a greyed item never swallows it.
  saveAction_ = AddAction(fileMenu_, QStringLiteral("Сохранить систему\tCtrl+S"), "saveSystemAction",
                          &CMainDialog::OnSaveSystem);
  AddAction(fileMenu_, QStringLiteral("Сохранить систему &как ..."), "saveSystemAsAction",
            &CMainDialog::OnSaveSystemAs)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  fileMenu_->addSeparator();
  QMenu* import = fileMenu_->addMenu(QStringLiteral("&Импорт системы"));
  import->setObjectName("importMenu");
  commandActions_[static_cast<int>(Command::kImport)] =
      AddAction(import, QStringLiteral("из пульта НОРК"), "importAction", nullptr);
  QMenu* exportMenu = fileMenu_->addMenu(QStringLiteral("&Экспорт системы"));
  exportMenu->setObjectName("exportMenu");
  commandActions_[static_cast<int>(Command::kExport)] =
      AddAction(exportMenu, QStringLiteral("в пульт НОРК"), "exportAction", nullptr);
  fileMenu_->addSeparator();
  QAction* report = AddAction(fileMenu_, QStringLiteral("Отчё&т о системе…"), "systemReportAction", nullptr);
  connect(report, &QAction::triggered, this, [this] { ShowSystemReport(*this); });
  fileMenu_->addSeparator();
  QAction* exit = AddAction(fileMenu_, QStringLiteral("В&ыход"), "exitAction", nullptr);
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(exit, &QAction::triggered, this, &QWidget::close);
  connect(fileMenu_, &QMenu::aboutToShow, this, &CMainDialog::UpdateFileMenu);

  QMenu* editMenu = bar->addMenu(QStringLiteral("Пр&авка"));
  editMenu->setObjectName("editMenu");
  undoAction_ = AddAction(editMenu, QStringLiteral("Отменить"), "undoAction", &CMainDialog::OnUndo);
  undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  redoAction_ = AddAction(editMenu, QStringLiteral("Повторить"), "redoAction", &CMainDialog::OnRedo);
  redoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
  UpdateEditMenu();

  QMenu* setupMenu = bar->addMenu(QStringLiteral("&Установки"));
  setupMenu->setObjectName("setupMenu");
  AddAction(setupMenu, QStringLiteral("&Настройки"), "settingsAction", &CMainDialog::OnSettings);

  toolsMenu_ = bar->addMenu(QStringLiteral("&Инструменты"));
  toolsMenu_->setToolTipsVisible(true);
  toolsMenu_->setObjectName("toolsMenu");
  commandActions_[static_cast<int>(Command::kClearingUtility)] = AddAction(
      toolsMenu_, QStringLiteral("Утилита &очистки расширителей"), "clearingUtilityAction", nullptr);
  QAction* protocol = AddAction(toolsMenu_, QStringLiteral("Открыть файл &протокола для просмотра"),
                                "protocolAction", nullptr);
  connect(protocol, &QAction::triggered, this, [this] { OnOpenDocument(Document::kProtocol); });
  toolsMenu_->addSeparator();
  const std::array<std::pair<SiblingTool, const char*>, 3> tools{{
      {SiblingTool::kAirScope, "airScopeAction"},
      {SiblingTool::kReplikor, "replikorAction"},
      {SiblingTool::kDorinR, "dorinRAction"},
  }};
  for (const auto& [tool, name] : tools) {
    QAction* action =
        AddAction(toolsMenu_,
                  QStringLiteral("Утилита &%1")
                      .arg(QString::fromUtf8(InfoOf(tool).name.data(), InfoOf(tool).name.size())),
                  name, nullptr);
    connect(action, &QAction::triggered, this, [this, tool = tool] { OnStartTool(tool); });
    toolActions_.emplace_back(tool, action);
  }
  toolsMenu_->addSeparator();
  QMenu* service = toolsMenu_->addMenu(QStringLiteral("&Сервис"));
  service->setObjectName("serviceMenu");
  commandActions_[static_cast<int>(Command::kMemoryTool)] =
      AddAction(service, QStringLiteral("Чтение/запись памяти расширителя"), "memoryToolAction", nullptr);
  commandActions_[static_cast<int>(Command::kMemoryDump)] =
      AddAction(service, QStringLiteral("Дамп памяти расширителя в файл"), "memoryDumpAction", nullptr);
  QAction* compare = AddAction(service, QStringLiteral("Сравнить с сетью…"), "compareNetworkAction", nullptr);
  connect(compare, &QAction::triggered, this, [this] {
    if (!CProgramDialog::OperationRunning()) CompareWithNetworkMenuCommand(*this);
  });

  if (demo_.active) BuildDemoMenu();

  QMenu* help = bar->addMenu(QStringLiteral("&Помощь"));
  help->setObjectName("helpMenu");
  AddAction(help, QStringLiteral("&Руководство пользователя"), "guideAction", &CMainDialog::OnShowGuide)
      ->setShortcut(QKeySequence(Qt::Key_F1));
  help->addSeparator();
  QAction* pdf = AddAction(help, QStringLiteral("Помощь (&Acrobat)"), "helpPdfAction", nullptr);
  connect(pdf, &QAction::triggered, this, [this] { OnOpenDocument(Document::kGuidebookPdf); });
  QAction* doc = AddAction(help, QStringLiteral("Помощь (&Word)"), "helpDocAction", nullptr);
  connect(doc, &QAction::triggered, this, [this] { OnOpenDocument(Document::kGuidebookDoc); });
  help->addSeparator();
  AddAction(help, QStringLiteral("&О программе"), "aboutAction", &CMainDialog::OnAbout);

  for (int i = 0; i < kCommandCount; ++i) {
    QAction* action = commandActions_[i];
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, i] {
      if (commandHandlers_[i] && !CProgramDialog::OperationRunning()) commandHandlers_[i]();
    });
  }

  // Ctrl+S: a shortcut of this window. It only fires while the window itself
  // is active, so it is inactive while a modal dialog or a progress window is open.
  saveShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  saveShortcut_->setObjectName("saveShortcut");
  saveShortcut_->setContext(Qt::WindowShortcut);
  connect(saveShortcut_, &QShortcut::activated, this, &CMainDialog::OnSaveShortcut);

  connect(toolsMenu_, &QMenu::aboutToShow, this, &CMainDialog::UpdateToolsMenu);
  UpdateToolsMenu();
  UpdateFileMenu();
}

void CMainDialog::BuildDemoMenu() {
  demoMenu_ = menuBar()->addMenu(QStringLiteral("&Демонстрация"));
  demoMenu_->setObjectName("demoMenu");
  // Any expander of the network may be the one on the PC's serial line, so
  // that each of them can be programmed and read locally.
  QMenu* line = demoMenu_->addMenu(QStringLiteral("Расширитель, подключённый к компьютеру"));
  line->setObjectName("demoLineMenu");
  auto* group = new QActionGroup(line);
  for (const DemoExpander& expander : demo_.expanders) {
    const int n = expander.number;
    const std::string address = FormatAddress(expander.treeAddress);
    QAction* action =
        line->addAction(QStringLiteral("Расширитель %1 (%2)").arg(n).arg(QString::fromStdString(address)));
    action->setObjectName(QStringLiteral("demoLineAction%1").arg(n));
    action->setCheckable(true);
    action->setChecked(n == demo_.lineExpander);
    action->setActionGroup(group);
    connect(action, &QAction::triggered, this, [this, n] { OnPlugInDemoExpander(n); });
  }
  line->setEnabled(demo_.plugIn != nullptr && !demo_.expanders.empty());
  demoMenu_->addSeparator();
  QAction* restore = demoMenu_->addAction(QStringLiteral("Восстановить исходную демонстрационную систему"));
  restore->setObjectName("restoreDemoAction");
  restore->setEnabled(demo_.restoreSample != nullptr && !demo_.samplePath.empty());
  connect(restore, &QAction::triggered, this, &CMainDialog::OnRestoreDemoSample);
}

void CMainDialog::UpdateDemoLabel() {
  if (demoLabel_ == nullptr) return;
  // Every COM name leads to the simulator, whichever port the settings choose.
  if (!demo_.problem.empty()) {
    demoLabel_->setText(QStringLiteral("Демонстрационный режим: симулятор радиосети не запущен (%1)")
                            .arg(QString::fromStdString(demo_.problem)));
    return;
  }
  // Short enough for the status bar beside the port and the exchange; the
  // whole sentence is the tooltip.
  const QString device = QString::fromStdString(demo_.devicePath);
  QString text = QStringLiteral("Демонстрация: COM1..COM16 → %1").arg(device);
  QString tip =
      QStringLiteral("Демонстрационный режим: радиосеть симулирована (COM1..COM16 → %1)").arg(device);
  if (demo_.plugIn) {
    text += QStringLiteral(", подключён расширитель %1").arg(demo_.lineExpander);
    tip += QStringLiteral(", к компьютеру подключён расширитель %1").arg(demo_.lineExpander);
  }
  demoLabel_->setText(text);
  demoLabel_->setToolTip(tip);
}

void CMainDialog::OnPlugInDemoExpander(int n) {
  // The serial line is moved only between operations, with the port closed.
  if (!demo_.plugIn || CProgramDialog::OperationRunning()) return;
  ClosePort();
  if (demo_.plugIn(n)) demo_.lineExpander = n;
  if (demoMenu_) {
    for (QAction* action : demoMenu_->findChildren<QAction*>()) {
      if (action->objectName().startsWith(QStringLiteral("demoLineAction")))
        action->setChecked(action->objectName() ==
                           QStringLiteral("demoLineAction%1").arg(demo_.lineExpander));
    }
  }
  UpdateDemoLabel();
}

void CMainDialog::OnRestoreDemoSample() {
  if (!demo_.restoreSample || demo_.samplePath.empty() || CProgramDialog::OperationRunning()) return;
  // The prompt first: a "Yes" may write the current system over the sample file,
  // which the original then replaces.
  if (files_->AskToSave(FileCommands::SaveChoice::kSave) != FileCommands::Prompt::kContinue) {
    UpdateTitle();
    return;
  }
  if (demo_.restoreSample(*messages_)) files_->LoadSystemFile(demo_.samplePath.string());
  AfterSystemReplaced();
}

void CMainDialog::UpdateFileMenu() {
  const MenuItemText reopen = files_->ReopenItem();
  reopenAction_->setText(QString::fromStdString(reopen.text));
  reopenAction_->setEnabled(reopen.enabled);
  UpdateRecentMenu();
  const MenuItemText save = files_->SaveItem();
  saveAction_->setText(QString::fromStdString(save.text));
  saveAction_->setEnabled(save.enabled);
  const MenuItemText exportItem = files_->ExportItem();
  QAction* exportAction = commandActions_[static_cast<int>(Command::kExport)];
  exportAction->setText(QString::fromStdString(exportItem.text));
  exportAction->setEnabled(exportItem.enabled &&
                           commandHandlers_[static_cast<int>(Command::kExport)] != nullptr);
  QAction* importAction = commandActions_[static_cast<int>(Command::kImport)];
  importAction->setEnabled(commandHandlers_[static_cast<int>(Command::kImport)] != nullptr);
}

void CMainDialog::SetCommandHandler(Command command, std::function<void()> handler) {
  const int i = static_cast<int>(command);
  commandHandlers_[i] = std::move(handler);
  commandActions_[i]->setEnabled(commandHandlers_[i] != nullptr);
  UpdateFileMenu();
}

QAction* CMainDialog::CommandAction(Command command) const {
  return commandActions_[static_cast<int>(command)];
}

// --- File commands ------------------------------------------------------------

void CMainDialog::OnNewSystem() {
  if (files_->NewSystem() == NewSystemResult::kDone) {
    notifier_->Notify(RecordChange::kReplaced);
    if (configPage_) configPage_->ShowSystemProperties();
  }
  UpdateTitle();
}

void CMainDialog::OnOpenSystem() {
  files_->OpenSystem();
  // Also after a failure: a load that failed after the reset left a new system.
  AfterSystemReplaced();
}

void CMainDialog::OnReopenLastSystem() {
  const ReopenResult rc = files_->ReopenLastSystem();
  if (rc != ReopenResult::kNoFile && rc != ReopenResult::kCancelled) AfterSystemReplaced();
  UpdateTitle();
}

void CMainDialog::OnSaveSystem() {
  // The item is greyed while there is nothing to write to; a stale click
  // (the menu opened before a change of state) still never writes elsewhere.
  if (files_->HasFile()) {
    files_->SaveSystem();
  } else {
    files_->SaveSystemAs();
  }
  UpdateTitle();
}

void CMainDialog::OnSaveSystemAs() {
  files_->SaveSystemAs();
  UpdateTitle();
}

void CMainDialog::OnSaveShortcut() {
  if (CProgramDialog::OperationRunning() || QApplication::activeModalWidget() != nullptr) return;
  files_->SaveShortcut();
  UpdateTitle();
}

// --- Settings -------------------------------------------------------------------

fs::path CMainDialog::PortMapDirectory() const {
  if (demo_.active && !demo_.portMapDirectory.empty()) return demo_.portMapDirectory;
  return settingsFile_.parent_path();
}

LinkSettings CMainDialog::CurrentLinkSettings() const {
  return LinkSettingsFor(settings_.port(), settings_.rtsCts(), PortMapDirectory());
}

void CMainDialog::OnSettings() {
  // The user's own mapping file is edited, also in the demo, whose mapping
  // is a separate file that lives only for the run.
  const fs::path mapDir = settingsFile_.parent_path();
  const PortDeviceMap ports = LoadPortMap(mapDir);
  QString note;
  if (demo_.active && !demo_.devicePath.empty()) {
    note = QStringLiteral(
               "Демонстрационный режим: пока программа запущена с --demo, любой COM-порт "
               "открывает симулятор радиосети (%1).")
               .arg(QString::fromStdString(demo_.devicePath));
  }
  CSettingsSheet sheet(this, *messages_, settings_, ports, PortChoices::System(note));
  if (sheet.exec() != QDialog::Accepted) return;
  PortDeviceMap newPorts = ports;
  sheet.Apply(settings_, newPorts);
  Save(settings_, *messages_, settingsFile_);
  if (newPorts != ports) SavePortMap(newPorts, mapDir, *messages_);
  // The port is taken anew only now that the mapping file names the new
  // device, so that the very next exchange opens it.
  ClosePort();
}

// --- Operations -----------------------------------------------------------------

void CMainDialog::ClosePort() {
  {
    // Under the link's ownership, so that no exchange is half-way when the
    // port goes; the settings may have named another port since it opened.
    // A poll cycle under way ends first; meanwhile the window keeps painting
    // (input waits, so nothing new starts in between).
    CSerialLink::Ownership owner =
        link_->AcquirePumping([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    link_->Close();
    port_->SetSettings(CurrentLinkSettings());
  }
  UpdatePortStatus();
  if (portCloser_) portCloser_();
}

OperationRequest CMainDialog::MakeRequest(int kind, int expander, int device, const std::string& title) {
  OperationRequest request;
  request.system = record_.get();
  request.kind = kind;
  request.expander = expander;
  request.device = device;
  request.title = title;
  request.random = random_;
  request.newSystemOptions = NewSystemOptionsOf(settings_);
  return request;
}

WindowResult CMainDialog::RunRequest(OperationRequest& request) {
  if (request.system == nullptr) request.system = record_.get();
  OperationOutcome outcome;
  RunOperation(request.title, [&](ProgressHost& host) {
    // The framework holds the link from the first Open to the final Close,
    // applies the record updates and shows the success text.
    OperationContext context{*link_, host};
    outcome = norvane::RunOperation(request, context);
    return ResultCode(outcome.result);
  });
  UpdateTitle();
  return outcome.started ? outcome.window : WindowResult::Cancel;
}

void CMainDialog::OnImportSystem() {
  const ImportResult rc = files_->ImportSystem([this] {
    // The reset record shows while the panel is read.
    AfterSystemReplaced();
    OperationRequest request = MakeRequest(kOpImportPanel, 0, 0, "Импорт системы из НОРК");
    return RunRequest(request) == WindowResult::Ok;
  });
  if (rc == ImportResult::kCancelled || rc == ImportResult::kSaveFailed) {
    UpdateTitle();
    return;
  }
  AfterSystemReplaced();
}

void CMainDialog::OnExportSystem() {
  // The item is greyed without a coordinator; a stale click does nothing.
  if (!files_->ExportItem().enabled) return;
  OperationRequest request = MakeRequest(kOpExportPanel, 0, 0, "Экспорт системы в НОРК");
  request.parameter = settings_.syncClock() ? 1 : 0;  // "Синхронизировать время с ПК"
  RunRequest(request);
}

int CMainDialog::RunOperation(const std::string& title, CProgramDialog::Operation operation) {
  if (CProgramDialog::OperationRunning()) return CProgramDialog::kNotStarted;
  // An operation started from a dialog (a property sheet reading or writing
  // a control unit's keys) runs window-modal over that dialog, so its
  // messages and the progress stay in front of it.
  QWidget* over = QApplication::activeModalWidget();
  if (over == this) over = nullptr;
  CProgramDialog dialog(over ? over : this, title, std::move(operation), [this] { ClosePort(); });
  if (over) dialog.setWindowModality(Qt::WindowModal);
  saveShortcut_->setEnabled(false);
  const int rc = dialog.Run();
  saveShortcut_->setEnabled(true);
  // The record may reflect the hardware now; the views refresh from it.
  notifier_->Notify(RecordChange::kOperation);
  return rc;
}

// --- Tools and documents -----------------------------------------------------

std::vector<fs::path> CMainDialog::ToolFolders() const {
  if (!toolFolders_.empty()) return toolFolders_;
  std::vector<fs::path> folders;
  folders.emplace_back(QCoreApplication::applicationDirPath().toStdString());
  const fs::path programDir = ProgramDirectory();
  if (programDir != folders.front()) folders.push_back(programDir);
  return folders;
}

void CMainDialog::OnStartTool(SiblingTool tool) {
  const SiblingToolInfo& info = InfoOf(tool);
  const std::optional<fs::path> program = FindSiblingTool(ToolFolders(), info.name);
  if (!program) {
    messages_->Show(ToolNotFoundText(tool), "Ошибка", MessageIcon::Information);
    return;
  }
  if (info.usesPort) {
    // The tool opens the serial port itself: the exchange stops and the port
    // is freed first.
    if (eventPage_ && eventPage_->ExchangeOn()) {
      eventPage_->StopExchange();
      ClosePort();
      QThread::msleep(kToolPortPauseMs);
    }
  }
  const QStringList arguments = SiblingToolArguments(tool, CurrentLinkSettings().devicePath);
  const bool started =
      desktop_.startDetached && desktop_.startDetached(QString::fromStdString(program->string()), arguments);
  if (!started) messages_->Show(std::string(info.startFailure), "Ошибка", MessageIcon::Error);
}

void CMainDialog::OnOpenDocument(Document document) {
  fs::path path;
  switch (document) {
    case Document::kGuidebookPdf:
      path = LocateInFolders(ToolFolders(), "Guidebook.pdf");
      break;
    case Document::kGuidebookDoc:
      path = LocateInFolders(ToolFolders(), "Guidebook.doc");
      break;
    case Document::kProtocol:
      path = settingsFile_.parent_path() / kProtocolFileName;
      break;
  }
  OpenDocument(document, path, desktop_, *messages_);
}

void CMainDialog::OnAbout() {
  CAboutDlg about(this, settings_.versionMajor(), settings_.versionMinor());
  about.exec();
}

// --- Status bar, help, recent systems, tools ------------------------------------

void CMainDialog::UpdatePortStatus() {
  if (statusPanel_ == nullptr) return;
  const LinkSettings link = CurrentLinkSettings();
  statusPanel_->SetPort(link.portName, link.devicePath);
}

void CMainDialog::SetExchangeState(ExchangeState state, int expander) {
  if (statusPanel_) statusPanel_->SetExchange(state, expander);
}

CHelpWindow* CMainDialog::HelpWindow() const { return helpWindow_.data(); }

void CMainDialog::OnShowGuide() {
  if (helpWindow_ == nullptr) {
    // A window of its own (not modal), so the guide stays open beside the program.
    helpWindow_ = new CHelpWindow(FindGuideFolder(), this);
    helpWindow_->setAttribute(Qt::WA_DeleteOnClose);
  }
  helpWindow_->show();
  helpWindow_->raise();
  helpWindow_->activateWindow();
}

fs::path CMainDialog::RecentFilesPath() const {
  return settingsFile_.parent_path() / (demo_.active ? kDemoRecentFileName : kRecentFileName);
}

void CMainDialog::NoteRecentFile() {
  // A system file just opened or saved is the bound one; it goes to the front.
  if (files_ == nullptr || !files_->bound() || files_->boundPath().empty()) return;
  if (!recent_.empty() && recent_.front() == files_->boundPath()) return;
  recent_ = AddRecentFile(recent_, files_->boundPath());
  // The list is a convenience: a folder that cannot be written keeps it for this run only.
  SaveRecentFiles(RecentFilesPath(), recent_);
}

void CMainDialog::UpdateRecentMenu() {
  if (reopenMenu_ == nullptr) return;
  for (QAction* action : recentActions_) {
    reopenMenu_->removeAction(action);
    delete action;
  }
  recentActions_.clear();
  if (recent_.empty()) return;
  QAction* separator = reopenMenu_->addSeparator();
  recentActions_.push_back(separator);
  int n = 0;
  for (const std::string& path : recent_) {
    ++n;
    // The site's folder shows with the file: the same file name is common
    // to many sites.
    const QString native = QFile::decodeName(path.c_str());
    const QFileInfo info(native);
    QString shown = info.dir().dirName() + QLatin1Char('/') + info.fileName();
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = reopenMenu_->addAction(QStringLiteral("&%1 %2").arg(n).arg(shown));
    action->setObjectName(QStringLiteral("recentAction%1").arg(n));
    action->setToolTip(native);
    action->setStatusTip(native);
    connect(action, &QAction::triggered, this, [this, path] { OnOpenRecent(path); });
    recentActions_.push_back(action);
  }
}

void CMainDialog::OnOpenRecent(const std::string& path) {
  if (CProgramDialog::OperationRunning()) return;
  if (files_->AskToSave(FileCommands::SaveChoice::kSave) != FileCommands::Prompt::kContinue) {
    UpdateTitle();
    return;
  }
  files_->LoadSystemFile(path);
  // Also after a failure: a load that failed after the reset left a new system.
  AfterSystemReplaced();
}

void CMainDialog::UpdateToolsMenu() {
  const std::vector<fs::path> folders = ToolFolders();
  QStringList where;
  for (const fs::path& folder : folders) where << QString::fromStdString(folder.string());
  for (const auto& [tool, action] : toolActions_) {
    const SiblingToolInfo& info = InfoOf(tool);
    const bool present = FindSiblingTool(folders, info.name).has_value();
    action->setEnabled(present);
    const QString name = QString::fromUtf8(info.name.data(), static_cast<int>(info.name.size()));
    action->setToolTip(present
                           ? QString()
                           : QStringLiteral("Программа %1 не найдена. Она ищется как «%1» или «%1.exe» в: %2")
                                 .arg(name, where.join(QStringLiteral(", "))));
  }
}

}  // namespace norvane
