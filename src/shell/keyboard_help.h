#pragma once
// Keyboard and pointer helps that every window of the program shares:
// Shift+F10 opens the context menu of the focused view (as the Menu key
// does), and an item view's item whose text is cut off shows the whole text
// as its tooltip.
#include <QObject>

class QWidget;

namespace norvane {

// Sends the focused widget a keyboard context-menu request: for an item
// view at its current item, else at the widget's middle. Returns whether a
// widget was there to ask.
bool OpenContextMenuOfFocus();

// Shift+F10 in any window of the program (modal dialogs included) calls
// OpenContextMenuOfFocus. The shortcut belongs to `window`.
void InstallContextMenuKey(QWidget* window);

// An application-wide event filter: a tooltip asked for over an item of a
// QAbstractItemView whose text does not fit its cell shows the full text,
// unless the item has a tooltip of its own.
class ElidedItemToolTips : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace norvane
