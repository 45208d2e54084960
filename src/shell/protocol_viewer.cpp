/*
 * Shows a protocol file as read-only, unwrapped text with search. The file's bytes are converted
 * with Cp1251ToUtf8 and their line endings unified to "\n". The text is loaded on construction and
 * again on "Обновить", then scrolled to the end. The search field's Return, "Найти далее" and the
 * FindNext shortcut share one handler. It searches forward from the cursor, wraps to the start
 * once, and shows "Не найдено" on a miss.
 */
#include "shell/protocol_viewer.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>

#include "model/text_codec.h"

namespace norvane {

QString DecodeProtocol(const std::string& bytes) {
  QString text = QString::fromStdString(Cp1251ToUtf8(bytes));
  // CRLF must be replaced first. Replacing lone "\r" first would turn each "\r\n" into two line
  // breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  return text;
}

CProtocolViewer::CProtocolViewer(const std::filesystem::path& file, QWidget* parent)
    : QDialog(parent), file_(file) {
  setObjectName("CProtocolViewer");
  setWindowTitle(QStringLiteral("Протокол событий - %1").arg(QString::fromStdString(file.filename().string())));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName("protocolText");
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Read-only text still takes the keyboard: arrows, Page keys, Ctrl+A, Ctrl+C.
  text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  search_ = new QLineEdit(this);
  search_->setObjectName("protocolSearch");
  search_->setPlaceholderText(QStringLiteral("Поиск в протоколе"));
  search_->setClearButtonEnabled(true);
  auto* label = new QLabel(QStringLiteral("&Поиск:"), this);
  label->setBuddy(search_);
  auto* find = new QPushButton(QStringLiteral("&Найти далее"), this);
  find->setObjectName("protocolFindButton");
  // With auto-default off, Return in the search field runs the search instead of pressing a dialog
  // button.
  find->setAutoDefault(false);
  state_ = new QLabel(this);
  state_->setObjectName("protocolSearchState");
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(search_, 1);
  row->addWidget(find);
  row->addWidget(state_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* reload = buttons->addButton(QStringLiteral("&Обновить"), QDialogButtonBox::ActionRole);
  reload->setObjectName("protocolReloadButton");
  reload->setAutoDefault(false);
  QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
  close->setObjectName("protocolCloseButton");
  close->setAutoDefault(false);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(text_, 1);
  layout->addWidget(buttons);

  auto findNext = [this] {
    const bool found = FindNext(search_->text());
    // An empty query clears the state label instead of reporting a miss.
    state_->setText(found || search_->text().isEmpty() ? QString() : QStringLiteral("Не найдено"));
  };
  connect(search_, &QLineEdit::returnPressed, this, findNext);
  connect(find, &QPushButton::clicked, this, findNext);
  connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, findNext);
  connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
    search_->setFocus();
    search_->selectAll();
  });
  connect(reload, &QPushButton::clicked, this, [this] { Reload(); });
  // "Закрыть" goes through reject, the same path as Esc.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(760, 520);
  Reload();
  search_->setFocus();
}

bool CProtocolViewer::Reload() {
  // A file that can't be opened leaves the shown text unchanged and returns false. The constructor
  // ignores this result.
  std::ifstream in(file_, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text_->setPlainText(DecodeProtocol(bytes));
  // The newest events are at the end.
  text_->moveCursor(QTextCursor::End);
  text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
  return true;
}

bool CProtocolViewer::FindNext(const QString& text) {
  if (text.isEmpty()) return false;
  // find searches forward from the current cursor and selects the match, so repeated calls step
  // through successive hits.
  if (text_->find(text)) return true;
  // From the start again.
  QTextCursor start = text_->textCursor();
  start.movePosition(QTextCursor::Start);
  text_->setTextCursor(start);
  // The second search covers the whole text from the start. If it fails too, the cursor is left at
  // the start.
  return text_->find(text);
}

}  // namespace norvane
