/*
 * Offers the dialog for clearing an expander's memory. CToolClearer asks for either the default
 * code or a four-hex-digit access code of the user's own. RunClearingUtility repeats the dialog,
 * builds a temporary configuration from the chosen code and passes a clear request to the runner;
 * only a successful run or a cancel ends the loop. The EditorContext overload takes the window,
 * messages, code masking and runner from the context.
 */
#include "tools/clearing_utility.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "editor/editor_context.h"
#include "ops/clear_restart.h"
#include "shell/code_field.h"

namespace norvane {

namespace {

constexpr int kCodeDigits = 4;
constexpr const char* kBadCodeText =
    "Код доступа должен состоять из четырёх шестнадцатеричных цифр (0-9, A-F)!";

}  // namespace

// Exactly four characters, each 0-9, a-f or A-F: "1a2F" passes, while "12G4" and "123" fail. The
// text is not changed to one case.
bool IsAccessCodeText(const std::string& text) {
  if (text.size() != kCodeDigits) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

CToolClearer::CToolClearer(QWidget* parent, MessagePort& messages, bool showCodesInClear)
    : QDialog(parent), messages_(messages) {
  setObjectName("CToolClearer");
  setWindowTitle(QStringLiteral("Утилита очистки расширителей"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* note = new QLabel(QStringLiteral("Для выполнения очистки расширителя необходимо подключить его к "
                                         "компьютеру и ввести код доступа к расширителю"),
                          this);
  note->setWordWrap(true);

  auto* group = new QGroupBox(QStringLiteral("Код доступа"), this);
  codeEdit_ = new QLineEdit(group);
  codeEdit_->setObjectName("codeEdit");
  // Limits what can be typed; the contents are still checked in accept.
  codeEdit_->setMaxLength(kCodeDigits);
  SetCodeMasking(codeEdit_, showCodesInClear);
  defaultBox_ = new QCheckBox(QStringLiteral("Код по умолчанию"), group);
  defaultBox_->setObjectName("defaultCodeBox");
  auto* groupLayout = new QHBoxLayout(group);
  groupLayout->addWidget(codeEdit_);
  groupLayout->addWidget(defaultBox_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* run = buttons->addButton(QStringLiteral("Выполнить"), QDialogButtonBox::AcceptRole);
  run->setObjectName("runButton");
  run->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &CToolClearer::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CToolClearer::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addWidget(group);
  layout->addWidget(buttons);
  setMinimumWidth(360);

  // The factory code is the start; the edit is for a code of the user's own.
  connect(defaultBox_, &QCheckBox::toggled, this, [this](bool on) {
    codeEdit_->setEnabled(!on);
    if (!on) codeEdit_->setFocus();
  });
  // Starts on the default code. The box starts unchecked, so checking it emits toggled and the
  // handler above disables the edit.
  defaultBox_->setChecked(true);
  codeEdit_->setEnabled(false);
}

bool CToolClearer::useDefaultCode() const { return defaultBox_->isChecked(); }

// Returns an empty string while the default box is checked. Otherwise it returns the text as
// typed, which accept has already checked.
std::string CToolClearer::CodeText() const {
  if (useDefaultCode()) return {};
  return codeEdit_->text().toStdString();
}

// An invalid code of the user's own keeps the dialog open, with the text selected for retyping. No
// check is made while the default code is chosen.
void CToolClearer::accept() {
  if (!useDefaultCode() && !IsAccessCodeText(codeEdit_->text().toStdString())) {
    messages_.Show(kBadCodeText, "Ошибка", MessageIcon::Error);
    codeEdit_->setFocus();
    codeEdit_->selectAll();
    return;
  }
  QDialog::accept();
}

WindowResult RunClearingUtility(QWidget* parent, MessagePort& messages, bool showCodesInClear,
                                const ClearingRunner& run) {
  // One heap record is reused for every attempt. request.system points into it, so it must outlive
  // each call to the runner.
  auto temp = std::make_unique<SystemConfig>();
  CToolClearer dialog(parent, messages, showCodesInClear);
  while (dialog.exec() == QDialog::Accepted) {
    // A fresh, all-zero configuration for every attempt: system code 0, so a
    // programmed expander always brings the foreign-system question.
    PrepareClearingConfig(*temp, dialog.CodeText());
    OperationRequest request;
    request.system = temp.get();
    request.kind = kOpClear;
    request.expander = 0;
    request.device = 0;
    request.title = "Прогресс очистки памяти расширителя";
    // A missing runner counts as a failure, so the dialog simply opens again.
    if (run && run(request) == WindowResult::Ok) return WindowResult::Ok;
    // Otherwise the dialog comes back, so that the code can be corrected.
  }
  return WindowResult::Cancel;
}

WindowResult RunClearingUtility(EditorContext& context) {
  // The lambda captures the context by reference and is called only while this call runs.
  return RunClearingUtility(context.window, *context.messages, context.settings->showCodesInClear(),
                            [&context](OperationRequest& request) { return context.runRequest(request); });
}

}  // namespace norvane
