/*
 * Sends keyboard context-menu events to the focused widget and picks tooltips for item views.
 * InstallContextMenuKey ties a Shift+F10 shortcut to OpenContextMenuOfFocus. ElidedItemToolTips,
 * installed as an event filter, decides for each tooltip request over a view's viewport whether to
 * show the full text, hide the tooltip, or leave the event alone.
 */
#include "shell/keyboard_help.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QShortcut>
#include <QToolTip>

namespace norvane {

bool OpenContextMenuOfFocus() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return false;
  QWidget* target = focus;
  QPoint pos = focus->rect().center();
  // An item view takes context menus on its viewport. The event goes there, at the current item,
  // which scrollTo brings into view first so the point lies inside the viewport.
  if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
    target = view->viewport();
    const QModelIndex current = view->currentIndex();
    if (current.isValid()) {
      view->scrollTo(current);
      pos = view->visualRect(current).center();
    } else {
      pos = target->rect().center();
    }
  }
  // The Keyboard reason lets receivers tell this from a mouse click. pos is in target's
  // coordinates; the global point places the menu.
  QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos));
  QCoreApplication::sendEvent(target, &event);
  return true;
}

void InstallContextMenuKey(QWidget* window) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), window);
  shortcut->setObjectName("contextMenuShortcut");
  // Also inside the property sheets and dialogs the window opens.
  shortcut->setContext(Qt::ApplicationShortcut);
  QObject::connect(shortcut, &QShortcut::activated, window, [] { OpenContextMenuOfFocus(); });
}

bool ElidedItemToolTips::eventFilter(QObject* watched, QEvent* event) {
  // Returning false leaves the event to normal handling; returning true consumes it.
  if (event->type() != QEvent::ToolTip) return false;
  auto* viewport = qobject_cast<QWidget*>(watched);
  auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
  // The filter sees events for many objects. Only a widget that is its parent view's own viewport
  // goes on.
  if (view == nullptr || view->viewport() != viewport) return false;
  auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = view->indexAt(help->pos());
  if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty()) return false;
  const QString text = index.data(Qt::DisplayRole).toString();
  if (text.isEmpty()) return false;
  // What the view would need for the whole text, against the cell it has
  // and the part of the cell the viewport shows.
  const QRect cell = view->visualRect(index);
  const int needed = view->sizeHintForIndex(index).width();
  const int shown = cell.intersected(viewport->rect()).width();
  // A text needing 180 px in a 120 px cell, or in a 200 px cell with only 150 px in view, gets the
  // full-text tooltip. A fitting text consumes the event with no tooltip shown.
  if (needed <= shown) {
    QToolTip::hideText();
    return true;
  }
  // Passing the cell as the rectangle hides the tooltip once the pointer leaves that cell.
  QToolTip::showText(help->globalPos(), text, viewport, cell);
  return true;
}

}  // namespace norvane
