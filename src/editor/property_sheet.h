#pragma once
// The frame of every property sheet: a modal dialog with tab pages and the
// buttons "OK" and "Отмена" (no Apply, no Help). The sheet edits a working
// copy (EditSession); the frame only runs the pages:
//   - a SheetPage's firstShow() runs when the page is shown the first time
//     (pages whose setup changes the copy do it there, as lazily created
//     pages do);
//   - leaving a page (another tab, or OK) asks its leave(); false keeps the
//     user on the page;
//   - OK asks every page that was shown, then the sheet's validator; a refusal
//     keeps the sheet open with the user's values and stores nothing. Only
//     then does the caller commit.
// Cancel (or Esc) drops everything.
#include <QDialog>
#include <QWidget>
#include <functional>
#include <vector>

class QTabWidget;
class QDialogButtonBox;

namespace norvane {

class SheetPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Runs once, when the page is first shown.
  virtual void firstShow() {}
  // Leaving the page: false refuses (the page shows why).
  virtual bool leave() { return true; }
  bool shownOnce() const { return shown_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool shown_ = false;
};

class CPropertySheet : public QDialog {
  Q_OBJECT
 public:
  CPropertySheet(const QString& title, QWidget* parent);
  void addPage(SheetPage* page, const QString& title);
  // Runs on OK after the pages' leave(); false keeps the sheet open.
  void setValidator(std::function<bool()> validate) { validate_ = std::move(validate); }
  QTabWidget* tabs() const { return tabs_; }
  QDialogButtonBox* buttons() const { return buttons_; }
  SheetPage* page(int index) const;

  void accept() override;

 private:
  QTabWidget* tabs_;
  QDialogButtonBox* buttons_;
  std::vector<SheetPage*> pages_;
  std::function<bool()> validate_;
  int current_ = 0;
  bool switching_ = false;
};

}  // namespace norvane
