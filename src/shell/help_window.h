#pragma once
// The user guide's window: the guide (Markdown in docs/guide, installed with
// the program) rendered by Qt's own Markdown support in a QTextBrowser, with
// a contents list of its headings and a search field.
#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTextBrowser;
class QLabel;

namespace norvane {

inline constexpr const char* kGuideFileName = "guide.md";

// Where the guide is looked for, in order: an installed package's
// <prefix>/share/doc/norvane/guide, then a "guide" folder beside the executable
// (a program unpacked into a folder of its own; in the build tree a link to
// the sources' guide).
QStringList GuideFolders();
// The first of them that holds the guide; empty when none does.
QString FindGuideFolder();

class CHelpWindow : public QWidget {
  Q_OBJECT
 public:
  // `folder` holds guide.md and its pictures.
  explicit CHelpWindow(const QString& folder, QWidget* parent = nullptr);

  bool Loaded() const { return loaded_; }
  QTextBrowser* Browser() const { return browser_; }
  QListWidget* Contents() const { return contents_; }
  QLineEdit* SearchField() const { return search_; }

  // Shows the heading of the contents entry `row` at the top of the text.
  void ShowSection(int row);
  // Finds the next place of `text` after the cursor, from the start again at
  // the end; false when the guide does not hold it.
  bool FindNext(const QString& text);

 private:
  void BuildContents();
  void FitImages(const QString& folder);

  QTextBrowser* browser_;
  QListWidget* contents_;
  QLineEdit* search_;
  QLabel* searchState_;
  bool loaded_ = false;
};

}  // namespace norvane
