#include "shell/code_field.h"

#include <QLineEdit>

namespace norvane {

void SetCodeMasking(QLineEdit* edit, bool showInClear) {
  if (showInClear) {
    edit->setEchoMode(QLineEdit::Normal);
    return;
  }
  edit->setEchoMode(QLineEdit::Password);
  // The style's own mask character differs between desktops; the program's is "*".
  edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

}  // namespace norvane
