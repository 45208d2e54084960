#include "editor/property_sheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace norvane {

void SheetPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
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
    if (left && left != page(index) && !left->leave()) {
      switching_ = true;
      tabs_->setCurrentIndex(current_);
      switching_ = false;
      return;
    }
    current_ = index;
  });
}

namespace {

// A page's scroll area: as large as the page wants, but able to shrink to a
// small screen (a large scale factor) with scroll bars instead of pushing
// OK and "Отмена" off the screen.
class PageScroll : public QScrollArea {
 public:
  explicit PageScroll(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("sheetPageScroll"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
  }
  QSize sizeHint() const override {
    if (widget() == nullptr) return QScrollArea::sizeHint();
    const QSize page = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
    const int f = 2 * frameWidth();
    return page + QSize(f, f);
  }
  QSize minimumSizeHint() const override {
    const int h = fontMetrics().height();
    return QSize(12 * h, 6 * h);
  }
};

}  // namespace

void CPropertySheet::addPage(SheetPage* page, const QString& title) {
  pages_.push_back(page);
  auto* scroll = new PageScroll(tabs_);
  scroll->setWidget(page);
  tabs_->addTab(scroll, title);
}

void CPropertySheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (fitted_) return;
  fitted_ = true;
  FitOntoScreen(this);
}

void FitOntoScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window->frameGeometry();
  const QSize extra = frame.size() - window->geometry().size();
  const QSize most = area.size() - extra;
  const QSize wanted = window->size().boundedTo(most).expandedTo(window->minimumSize().boundedTo(most));
  if (wanted != window->size()) window->resize(wanted);
  QRect placed(frame.topLeft(), wanted + extra);
  placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
  placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
  if (placed.topLeft() != frame.topLeft()) window->move(placed.topLeft());
}

SheetPage* CPropertySheet::page(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[static_cast<std::size_t>(index)]
                                                               : nullptr;
}

void CPropertySheet::accept() {
  // The page in front first, then every other page that was shown.
  if (SheetPage* p = page(tabs_->currentIndex()); p && !p->leave()) return;
  for (SheetPage* p : pages_) {
    if (p == page(tabs_->currentIndex()) || !p->shownOnce()) continue;
    if (!p->leave()) {
      const auto at = std::find(pages_.begin(), pages_.end(), p) - pages_.begin();
      tabs_->setCurrentIndex(static_cast<int>(at));
      return;
    }
  }
  if (validate_ && !validate_()) return;
  QDialog::accept();
}

}  // namespace norvane
