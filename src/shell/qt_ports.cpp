/*
 * Turns the core's message and file-dialog requests into Qt dialogs. Show() builds its box through
 * CreateMessageBox, which maps the core's icon and button set to Qt, sets Russian button texts and
 * picks the default and escape buttons. Show() then runs the box modally, deletes it and turns the
 * clicked standard button back into a MessageAnswer. Both file dialogs follow one pattern: they
 * open in folder_ and convert the core's filter with DialogFilter. On acceptance they remember the
 * chosen file's folder for the next dialog and return the path in the local file-name encoding; on
 * cancel they return an empty string.
 */
#include "shell/qt_ports.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace norvane {

// Each "\r\n" must become one "\n" before any lone "\r" is turned into "\n"; in the other order
// "a\r\nb" would become "a\n\nb", with an empty line between.
QString MessageText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QChar('\r'), QChar('\n'));
  return s;
}

// Only the exact text "(*.*)" is replaced, so "Все файлы (*.*)" becomes "Все файлы (*)", while
// "(*.sts *.*)" stays as it is.
QString DialogFilter(const std::string& filter) {
  QString s = QString::fromStdString(filter);
  s.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
  return s;
}

namespace {

// None, and any value the switch does not list, fall through to NoIcon.
QMessageBox::Icon QtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// Questions whose "Нет" is the answer that loses something: the offer to
// bring back an unsaved system (its "Нет" deletes the recovery file).
bool KeepsYesAsDefault(const std::string& caption) { return caption == "Восстановление системы"; }

// Adds a standard button, so its role and the value standardButton() reports stay Qt's, but the
// shown text is replaced by the given one.
void AddButton(QMessageBox* box, QMessageBox::StandardButton which, const QString& text) {
  box->addButton(which)->setText(text);
}

}  // namespace

// Returns a new box that `owner` owns through Qt's parent. With a null owner the caller must
// delete it, as Show() does.
QMessageBox* CreateMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                              MessageIcon icon, MessageButtons buttons) {
  auto* box = new QMessageBox(owner);
  box->setObjectName("messageBox");
  box->setIcon(QtIcon(icon));
  box->setWindowTitle(QString::fromStdString(caption));
  box->setText(MessageText(text));
  // Plain text format, so characters such as '<' in the core's text are shown as they are and are
  // not read as markup.
  box->setTextFormat(Qt::PlainText);
  switch (buttons) {
    case MessageButtons::Ok:
      AddButton(box, QMessageBox::Ok, QStringLiteral("OK"));
      box->setDefaultButton(QMessageBox::Ok);
      box->setEscapeButton(QMessageBox::Ok);
      break;
    case MessageButtons::OkCancel:
      AddButton(box, QMessageBox::Ok, QStringLiteral("OK"));
      AddButton(box, QMessageBox::Cancel, QStringLiteral("Отмена"));
      box->setDefaultButton(QMessageBox::Ok);
      box->setEscapeButton(QMessageBox::Cancel);
      break;
    case MessageButtons::YesNo:
      // A Yes/No question confirms an action that clears, deletes or
      // overwrites something (the expander's memory, a device, a file):
      // Enter must not do it, "Нет" is the default.
      AddButton(box, QMessageBox::Yes, QStringLiteral("Да"));
      AddButton(box, QMessageBox::No, QStringLiteral("Нет"));
      // The one caption KeepsYesAsDefault names is the exception: in that box Enter answers Yes.
      box->setDefaultButton(KeepsYesAsDefault(caption) ? QMessageBox::Yes : QMessageBox::No);
      box->setEscapeButton(QMessageBox::No);
      break;
    case MessageButtons::YesNoCancel:
      AddButton(box, QMessageBox::Yes, QStringLiteral("Да"));
      AddButton(box, QMessageBox::No, QStringLiteral("Нет"));
      AddButton(box, QMessageBox::Cancel, QStringLiteral("Отмена"));
      // When Cancel is offered, Yes is the default and Escape cancels.
      box->setDefaultButton(QMessageBox::Yes);
      box->setEscapeButton(QMessageBox::Cancel);
      break;
  }
  return box;
}

MessageAnswer QtMessagePort::Show(const std::string& text, const std::string& caption, MessageIcon icon,
                                  MessageButtons buttons) {
  // The active modal window (the progress window while an operation runs)
  // owns the box, so that it opens in front of it instead of behind it.
  QWidget* modal = QApplication::activeModalWidget();
  QMessageBox* box = CreateMessageBox(modal ? modal : owner_.data(), text, caption, icon, buttons);
  box->exec();
  // standardButton() maps the clicked button back to its standard value. When no button is
  // recorded, the value matches none of the cases and falls to the fallback below.
  const QMessageBox::StandardButton chosen = box->standardButton(box->clickedButton());
  // The box is deleted here in every case, even when a modal window owns it, so it does not stay
  // behind among that window's children.
  delete box;
  switch (chosen) {
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Cancel:
      return MessageAnswer::Cancel;
    case QMessageBox::Ok:
      return MessageAnswer::Ok;
    default:
      break;
  }
  // Closed some other way: the answer that changes nothing.
  switch (buttons) {
    case MessageButtons::Ok:
      return MessageAnswer::Ok;
    case MessageButtons::YesNo:
      return MessageAnswer::No;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
      return MessageAnswer::Cancel;
  }
  // Reached only for a button-set value outside the enum.
  return MessageAnswer::Cancel;
}

std::string QtFileDialogPort::AskOpenPath(const std::string& filter, const std::string& defaultExtension) {
  // Opens in folder_, which is the last folder used or the one given to SetStartFolder.
  QFileDialog dialog(owner_, QStringLiteral("Открыть"), folder_, DialogFilter(filter));
  dialog.setObjectName("openDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile: only a file that is already there can be accepted.
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QString::fromStdString(defaultExtension));
  // Cancel, or an acceptance without a selection, returns an empty string, which callers take to
  // mean no choice.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString path = dialog.selectedFiles().front();
  // Remembered so that the next open or save dialog starts where this one ended.
  folder_ = QFileInfo(path).absolutePath();
  // encodeName gives the path's bytes in the local file-name encoding, which is the form
  // std::string paths are opened with.
  return QFile::encodeName(path).toStdString();
}

std::string QtFileDialogPort::AskSavePath(const std::string& filter, const std::string& defaultExtension,
                                          const std::string& suggestedName) {
  QFileDialog dialog(owner_, QStringLiteral("Сохранить как"), folder_, DialogFilter(filter));
  dialog.setObjectName("saveDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QString::fromStdString(defaultExtension));
  // An empty suggested name leaves the name field as the dialog sets it.
  if (!suggestedName.empty()) dialog.selectFile(QString::fromStdString(suggestedName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString path = dialog.selectedFiles().front();
  folder_ = QFileInfo(path).absolutePath();
  return QFile::encodeName(path).toStdString();
}

}  // namespace norvane
