#pragma once
// The button row of the editor's small dialogs: an accepting button
// ("Принять", or the text a dialog names) and "Отмена", wired to the
// dialog's accept() and reject(), added at the end of the dialog's layout.
#include <QString>

class QDialog;
class QDialogButtonBox;

namespace norvane {

QDialogButtonBox* AddAcceptCancel(QDialog* dialog, const QString& acceptText = QStringLiteral("Принять"));

}  // namespace norvane
