/*
 * Fills a page with a centred, enlarged bold title above a greyed, word-wrapped note, with stretch
 * above and below so the pair sits above the page's vertical middle.
 */
#include "shell/page_placeholder.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace norvane {

void FillPlaceholderPage(QWidget* page, const QString& title, const QString& note) {
  auto* layout = new QVBoxLayout(page);
  auto* heading = new QLabel(title, page);
  heading->setObjectName("placeholderTitle");
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.4);
  font.setBold(true);
  heading->setFont(font);
  heading->setAlignment(Qt::AlignCenter);
  auto* text = new QLabel(note, page);
  text->setObjectName("placeholderNote");
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setEnabled(false);  // greyed: nothing to do here yet
  // Stretch factors 1 above and 2 below put a third of the free height over the labels and two
  // thirds under them.
  layout->addStretch(1);
  layout->addWidget(heading);
  layout->addWidget(text);
  layout->addStretch(2);
}

}  // namespace norvane
