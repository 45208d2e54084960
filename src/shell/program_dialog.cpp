#include "shell/program_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace norvane {
namespace {

constexpr int kMinimumWidth = 380;
constexpr int kTextColumns = 56;  // average characters a text line holds
constexpr int kTitleMargin = 6;   // room for the title bar's icon and buttons, in line heights

// One operation at a time in the whole program.
bool g_operationRunning = false;

}  // namespace

CProgramDialog::CProgramDialog(QWidget* parent, const std::string& title, Operation operation,
                               std::function<void()> onClosed)
    : QDialog(parent), operation_(std::move(operation)), onClosed_(std::move(onClosed)) {
  setObjectName("CProgramDialog");
  setWindowTitle(title.empty() ? QStringLiteral("Прогресс программирования") : QString::fromStdString(title));
  setModal(true);
  // No context help button, no way to resize: a small fixed progress window.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  text1_ = new QLabel(this);
  text1_->setObjectName("progressText1");
  text1_->setWordWrap(true);
  text1_->setMinimumHeight(fontMetrics().lineSpacing() * 3);
  text1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text2_ = new QLabel(this);
  text2_->setObjectName("progressText2");
  text2_->setAlignment(Qt::AlignCenter);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progressBar");
  bar_->setTextVisible(false);
  cancelButton_ = new QPushButton(QStringLiteral("Отмена"), this);
  cancelButton_->setObjectName("cancelButton");
  connect(cancelButton_, &QPushButton::clicked, this, &CProgramDialog::RequestCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text1_);
  layout->addWidget(text2_);
  layout->addWidget(bar_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancelButton_);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  // Wide enough for the longest titles and texts ("Программирование
  // расширителя 15 через координатор...") on one or two lines, at any font size.
  const QFontMetrics metrics = fontMetrics();
  setMinimumWidth(std::max({kMinimumWidth, metrics.averageCharWidth() * kTextColumns,
                            metrics.horizontalAdvance(windowTitle()) + kTitleMargin * metrics.height()}));

  // Window start: the texts and the bar before the operation runs.
  SetText1("Установление связи с расширителем");
  SetText2("0 %");
  SetRange(0, 100);
  SetPos(0);
}

CProgramDialog::~CProgramDialog() {
  // A window destroyed without Run() reaching its end still frees the port.
  if (!closedReported_ && onClosed_) onClosed_();
}

bool CProgramDialog::OperationRunning() { return g_operationRunning; }

int CProgramDialog::Run() {
  if (g_operationRunning) return kNotStarted;
  // From here until the window ends no other operation may start, also not
  // one requested while this window waits for its timer.
  g_operationRunning = true;
  exec();
  g_operationRunning = false;
  if (!closedReported_) {
    closedReported_ = true;
    if (onClosed_) onClosed_();
  }
  return result_;
}

void CProgramDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!timerArmed_) {
    timerArmed_ = true;
    QTimer::singleShot(kStartDelayMs, this, &CProgramDialog::Start);
  }
}

void CProgramDialog::Start() {
  if (started_ || finished_) return;
  started_ = true;
  if (operation_) result_ = operation_(*this);
  Finish();
}

void CProgramDialog::Finish() {
  finished_ = true;
  QDialog::done(result_ == 0 ? QDialog::Accepted : QDialog::Rejected);
}

void CProgramDialog::RequestCancel() {
  cancel_ = true;
  Q_EMIT cancelRequested();
}

void CProgramDialog::reject() { RequestCancel(); }

void CProgramDialog::closeEvent(QCloseEvent* event) {
  if (finished_) {
    event->accept();
    return;
  }
  // The window can't be closed while its operation runs: it asks the
  // operation to stop instead.
  RequestCancel();
  event->ignore();
}

void CProgramDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
      RequestCancel();
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CProgramDialog::SetText1(const std::string& text) { text1_->setText(QString::fromStdString(text)); }

void CProgramDialog::SetText2(const std::string& text) { text2_->setText(QString::fromStdString(text)); }

void CProgramDialog::SetRange(int lo, int hi) { bar_->setRange(lo, hi); }

void CProgramDialog::SetPos(int pos) { bar_->setValue(pos); }

void CProgramDialog::Pump() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CProgramDialog::Cancelled() { return cancel_; }

void CProgramDialog::Sleep(int ms) {
  if (ms <= 0) {
    Pump();
    return;
  }
  // Waits in a local event loop so that the window and the main window's
  // timers keep running. "Отмена" never shortens a wait: the unit may need it.
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait early
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QMetaObject::Connection c =
      QObject::connect(this, &CProgramDialog::cancelRequested, &loop, &QEventLoop::quit);
  timer.start(ms);
  while (timer.isActive()) {
    loop.exec();
  }
  QObject::disconnect(c);
}

}  // namespace norvane
