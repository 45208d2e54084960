/*
 * Builds the accept-and-cancel row for small dialogs: both buttons get object names, and they call
 * the dialog's accept() and reject().
 */
#include "editor/dialog_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLayout>
#include <QPushButton>

namespace norvane {

QDialogButtonBox* AddAcceptCancel(QDialog* dialog, const QString& acceptText) {
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(acceptText, QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("acceptButton"));
  buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("cancelButton"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // A grid layout gets the row under its last row, spanning every column. Any other layout appends
  // it. With no layout, the box is only parented to the dialog.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
    grid->addWidget(buttons, grid->rowCount(), 0, 1, grid->columnCount());
  } else if (dialog->layout()) {
    dialog->layout()->addWidget(buttons);
  }
  return buttons;
}

}  // namespace norvane
