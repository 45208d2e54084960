/*
 * Builds the user-guide window. GuideFolders lists the candidate folders, and FindGuideFolder
 * picks the first one holding guide.md. The constructor loads that file as Markdown into a
 * QTextBrowser. FitImages then shrinks oversized pictures, and BuildContents turns the heading
 * blocks into list entries, each storing its block number. Picking a list row calls ShowSection,
 * which scrolls to that block; Enter and the button call FindNext, which wraps around once.
 * Without a guide, the browser shows a notice listing the folders searched, and loaded_ stays
 * false.
 */
#include "shell/help_window.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/about_dialog.h"

namespace norvane {

namespace {
// Block numbers stay right only while the document is unchanged after BuildContents. The list is
// built once, in the constructor, after FitImages, which changes formats only and not the block
// count.
constexpr int kBlockRole = Qt::UserRole + 1;  // the heading's block number in the document
constexpr int kMaxImageWidth = 560;
}  // namespace

QStringList GuideFolders() {
  const QDir exe(QCoreApplication::applicationDirPath());
  QStringList folders;
  // cleanPath folds away the "..": an executable in /usr/bin gives /usr/share/doc/norvane/guide.
  folders << QDir::cleanPath(exe.filePath(QStringLiteral("../share/doc/norvane/guide")));
  folders << exe.filePath(QStringLiteral("guide"));
  return folders;
}

QString FindGuideFolder() {
  for (const QString& folder : GuideFolders()) {
    if (QFile::exists(QDir(folder).filePath(QString::fromLatin1(kGuideFileName)))) return folder;
  }
  return {};
}

CHelpWindow::CHelpWindow(const QString& folder, QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("CHelpWindow");
  setWindowTitle(QStringLiteral("Руководство пользователя - Norvane"));
  setWindowIcon(ApplicationIcon());

  contents_ = new QListWidget(this);
  contents_->setObjectName("helpContents");
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("helpBrowser");
  browser_->setOpenExternalLinks(true);
  search_ = new QLineEdit(this);
  search_->setObjectName("helpSearch");
  search_->setPlaceholderText(QStringLiteral("Поиск в руководстве"));
  search_->setClearButtonEnabled(true);
  auto* findButton = new QPushButton(QStringLiteral("&Найти далее"), this);
  findButton->setObjectName("helpFindButton");
  findButton->setToolTip(QStringLiteral("Следующее место с этим текстом (Enter в поле поиска)"));
  searchState_ = new QLabel(this);
  searchState_->setObjectName("helpSearchState");

  auto* searchRow = new QHBoxLayout;
  auto* searchLabel = new QLabel(QStringLiteral("&Поиск:"), this);
  searchLabel->setBuddy(search_);
  searchRow->addWidget(searchLabel);
  searchRow->addWidget(search_, 1);
  searchRow->addWidget(findButton);
  searchRow->addWidget(searchState_);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(contents_);
  splitter->addWidget(browser_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({220, 640});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(searchRow);
  layout->addWidget(splitter, 1);
  resize(900, 640);

  const QString path = QDir(folder).filePath(QString::fromLatin1(kGuideFileName));
  QFile file(path);
  // An empty folder would make filePath a bare relative name, read from the working directory. The
  // isEmpty check keeps that file from being loaded as the guide.
  if (!folder.isEmpty() && file.open(QIODevice::ReadOnly)) {
    // Pictures are named relative to the guide's folder.
    browser_->setSearchPaths({folder});
    // The trailing slash makes the base URL name the folder itself. Relative image names then
    // resolve inside it, not beside it.
    browser_->document()->setBaseUrl(QUrl::fromLocalFile(QDir(folder).absolutePath() + QLatin1Char('/')));
    browser_->document()->setMarkdown(QString::fromUtf8(file.readAll()));
    // Runs after setMarkdown, because it walks the image fragments that the Markdown produced.
    FitImages(folder);
    loaded_ = true;
  } else {
    QString folders;
    // Each folder becomes a Markdown list item, so the notice shows them one per line.
    for (const QString& f : GuideFolders()) folders += QStringLiteral("- %1\n").arg(f);
    browser_->setMarkdown(QStringLiteral("# Руководство не найдено\n\nФайл %1 ищется в папках:\n\n%2")
                              .arg(QString::fromLatin1(kGuideFileName), folders));
  }
  // Runs in both branches. With the notice, its single level-1 heading becomes the only contents
  // entry.
  BuildContents();

  connect(contents_, &QListWidget::currentRowChanged, this, &CHelpWindow::ShowSection);
  connect(search_, &QLineEdit::returnPressed, this, [this] { FindNext(search_->text()); });
  connect(findButton, &QPushButton::clicked, this, [this] { FindNext(search_->text()); });
}

void CHelpWindow::FitImages(const QString& folder) {
  // The pictures are screenshots of whole windows: shown at most this wide,
  // so that the text beside them needs no sideways scrolling.
  QTextDocument* doc = browser_->document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Each Markdown image becomes a fragment whose character format is an image format. Text
      // fragments are skipped.
      if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat format = fragment.charFormat().toImageFormat();
      // format.name() is the image path as written in the Markdown, read relative to the guide
      // folder. A missing or unreadable picture gives a null image and keeps its format.
      const QImage image(QDir(folder).filePath(format.name()));
      if (image.isNull() || image.width() <= kMaxImageWidth) continue;
      format.setWidth(kMaxImageWidth);
      // The height shrinks by the same factor: a 1120×800 screenshot becomes 560×400. The product
      // is taken in qreal before dividing, so nothing is truncated early.
      format.setHeight(static_cast<qreal>(image.height()) * kMaxImageWidth / image.width());
      QTextCursor cursor(doc);
      cursor.setPosition(fragment.position());
      // The cursor selects exactly this fragment, so only this picture's format is replaced.
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(format);
    }
  }
}

void CHelpWindow::BuildContents() {
  contents_->clear();
  const QTextDocument* doc = browser_->document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const int level = block.blockFormat().headingLevel();
    // Level 0 is an ordinary paragraph. Headings deeper than 3 are left out of the list.
    if (level <= 0 || level > 3) continue;
    // Two spaces of indent per level below 1: a level-3 heading gets four.
    auto* item = new QListWidgetItem(QString(2 * (level - 1), QLatin1Char(' ')) + block.text(), contents_);
    item->setData(kBlockRole, block.blockNumber());
    // The tooltip holds the unindented text, for headings too long for the list's width.
    item->setToolTip(block.text());
  }
}

void CHelpWindow::ShowSection(int row) {
  QListWidgetItem* item = contents_->item(row);
  // Row -1, as when the list is cleared or has no current row, gives a null item.
  if (item == nullptr) return;
  QTextDocument* doc = browser_->document();
  const QTextBlock block = doc->findBlockByNumber(item->data(kBlockRole).toInt());
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  browser_->setTextCursor(cursor);
  // The block's rectangle is in document coordinates, which the scroll bar's value also uses.
  // Setting the value puts the heading's top at the top of the view, not just somewhere visible.
  const QRectF rect = doc->documentLayout()->blockBoundingRect(block);
  browser_->verticalScrollBar()->setValue(static_cast<int>(rect.top()));
}

bool CHelpWindow::FindNext(const QString& text) {
  // An empty search also clears an earlier "не найдено".
  if (text.isEmpty()) {
    searchState_->clear();
    return false;
  }
  // find searches forward from the current cursor and selects the match, so each call moves the
  // cursor past it and steps to the next occurrence.
  bool found = browser_->find(text);
  if (!found) {
    // From the start again.
    QTextCursor start(browser_->document());
    browser_->setTextCursor(start);
    found = browser_->find(text);
  }
  searchState_->setText(found ? QString() : QStringLiteral("не найдено"));
  return found;
}

}  // namespace norvane
