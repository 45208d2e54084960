#pragma once
// The body of a tab page whose contents are not built yet: the page's title and
// a short note, centred. Replaced page by page as the pages get their views.
#include <QString>

class QWidget;

namespace norvane {

void FillPlaceholderPage(QWidget* page, const QString& title, const QString& note);

}  // namespace norvane
