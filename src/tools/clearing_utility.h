#pragma once
// "Утилита очистки расширителей": clears an expander that does not belong to
// the open system (or whose system file is lost). The installer plugs it in,
// types its access code or takes the factory default, and the clearing
// operation runs against a temporary, empty configuration; the open system is
// not touched.
#include <QDialog>
#include <functional>
#include <string>

#include "model/ports.h"
#include "ops/operation.h"

class QCheckBox;
class QLineEdit;

namespace norvane {

struct EditorContext;

// Exactly four hexadecimal digits: the only code text the utility sends.
bool IsAccessCodeText(const std::string& text);

class CToolClearer : public QDialog {
  Q_OBJECT
 public:
  // The code field is masked unless the settings show codes in clear.
  CToolClearer(QWidget* parent, MessagePort& messages, bool showCodesInClear);

  bool useDefaultCode() const;
  // The code to clear with: empty for the factory default, else the four
  // digits typed (valid once the dialog ended with "Выполнить").
  std::string CodeText() const;

  QLineEdit* codeEdit() const { return codeEdit_; }
  QCheckBox* defaultBox() const { return defaultBox_; }

 public Q_SLOTS:
  // "Выполнить": a typed code that is not four hex digits gets an error and
  // the dialog stays open.
  void accept() override;

 private:
  MessagePort& messages_;
  QLineEdit* codeEdit_;
  QCheckBox* defaultBox_;
};

// Runs the clearing operation for one attempt and gives its window result.
using ClearingRunner = std::function<WindowResult(OperationRequest&)>;

// Shows the utility until the user cancels it or a clearing ends with OK; each
// "Выполнить" clears the expander plugged in through `run` (kind 3, expander
// 0, device 0) with a fresh all-zero configuration carrying the code. Returns
// Ok after a successful clearing, Cancel when the user gave up.
WindowResult RunClearingUtility(QWidget* parent, MessagePort& messages, bool showCodesInClear,
                                const ClearingRunner& run);
// The menu command: the utility on the program's link and settings.
WindowResult RunClearingUtility(EditorContext& context);

}  // namespace norvane
