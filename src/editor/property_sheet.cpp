/*
 * Runs a tabbed modal dialog whose pages get a one-time firstShow() hook and a veto on being left.
 * The tab-change handler remembers the current index and, when the page being left refuses,
 * selects the previous tab again, using switching_ to ignore the currentChanged signal that this
 * re-selection raises. accept() asks the front page, then every other page shown at least once,
 * then the optional validator, and only then closes the dialog as accepted; pages never shown are
 * not asked.
 */
#include "editor/property_sheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace norvane {

void SheetPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // shown_ is set before firstShow() runs, so a show event raised from inside the hook does not
  // run it a second time.
  if (!shown_) {
    shown_ = true;
    firstShow();
  }
}

CPropertySheet::CPropertySheet(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  setObjectName(QStringLiteral("propertySheet"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("sheetTabs"));
  layout->addWidget(tabs_);
  buttons_ = new QDialogButtonBox(this);
  buttons_->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)
      ->setObjectName(QStringLiteral("okButton"));
  buttons_->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("cancelButton"));
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &CPropertySheet::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &CPropertySheet::reject);
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (switching_) return;
    SheetPage* left = page(current_);
    // A null left (no pages yet, or current_ out of range) lets the switch through unchecked, and
    // reselecting the same page asks nothing.
    if (left && left != page(index) && !left->leave()) {
      switching_ = true;
      tabs_->setCurrentIndex(current_);
      switching_ = false;
      return;
    }
    current_ = index;
  });
}

void CPropertySheet::addPage(SheetPage* page, const QString& title) {
  pages_.push_back(page);
  tabs_->addTab(page, title);
}

SheetPage* CPropertySheet::page(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[static_cast<std::size_t>(index)]
                                                               : nullptr;
}

void CPropertySheet::accept() {
  // The page in front first, then every other page that was shown.
  if (SheetPage* p = page(tabs_->currentIndex()); p && !p->leave()) return;
  for (SheetPage* p : pages_) {
    // Pages never shown keep their loaded values, so they have nothing to check; the front page
    // was already asked above.
    if (p == page(tabs_->currentIndex()) || !p->shownOnce()) continue;
    if (!p->leave()) {
      // Changing the tab runs the currentChanged handler, which asks the front page's leave() once
      // more before p comes to the front.
      tabs_->setCurrentWidget(p);
      return;
    }
  }
  if (validate_ && !validate_()) return;
  QDialog::accept();
}

}  // namespace norvane
