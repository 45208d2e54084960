#pragma once
// Keyboard and pointer helps that every window of the program shares:
// Shift+F10 opens the context menu of the focused view (as the Menu key
// does), and an item view's item whose text is cut off shows the whole text
// as its tooltip.
#include <QChar>
#include <QObject>

class QMenuBar;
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

// An application-wide event filter that keeps a window active: when a
// modal dialog (a property sheet, a message box, the progress window) goes
// and no window is active afterwards, the window it belonged to gets the
// keyboard back, so that the keyboard never goes dead until a click.
class ActivationKeeper : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The Cyrillic letter on the same key as the Latin letter `latin` (ЙЦУКЕН
// over QWERTY: 'a' -> 'ф', 'f' -> 'а'); a null QChar for other keys.
QChar CyrillicOnSameKey(QChar latin);

// An application-wide event filter for the menus' Russian mnemonics with the
// Latin layout active: Alt and the key of "&Файл" opens the menu bar's
// "Файл" whichever layout is on, and inside an open menu the key of an
// item's underlined letter chooses that item.
class LayoutFreeMnemonics : public QObject {
  Q_OBJECT
 public:
  LayoutFreeMnemonics(QMenuBar* bar, QObject* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMenuBar* bar_;
};

}  // namespace norvane
