#include "shell/keyboard_help.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolTip>

namespace norvane {

bool OpenContextMenuOfFocus() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return false;
  QWidget* target = focus;
  QPoint pos = focus->rect().center();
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
  if (event->type() != QEvent::ToolTip) return false;
  auto* viewport = qobject_cast<QWidget*>(watched);
  auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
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
  if (needed <= shown) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(help->globalPos(), text, viewport, cell);
  return true;
}

bool ActivationKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Hide) return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (dialog == nullptr || !dialog->isWindow() || dialog->parentWidget() == nullptr) return false;
  QPointer<QWidget> owner = dialog->parentWidget()->window();
  // After the dialog's own handling of its end (its exec() returns first).
  QTimer::singleShot(0, owner, [owner] {
    if (owner == nullptr || !owner->isVisible() || QApplication::activeWindow() != nullptr ||
        QApplication::activePopupWidget() != nullptr)
      return;
    owner->activateWindow();
  });
  return false;
}

QChar CyrillicOnSameKey(QChar latin) {
  static constexpr char kLatin[] = "qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
  static const QString kCyrillic = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбюё");
  const int i = QString::fromLatin1(kLatin).indexOf(latin.toLower());
  return i < 0 ? QChar() : kCyrillic.at(i);
}

namespace {

// The underlined letter of a menu text ("&Файл" -> 'ф'), lower case; null when none.
QChar MnemonicOf(const QString& text) {
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

// The Cyrillic letter a Latin key event stands for; null when the key is not a Latin letter key.
QChar CyrillicOf(const QKeyEvent* key) {
  const int k = key->key();
  QChar latin;
  if (k >= Qt::Key_A && k <= Qt::Key_Z) {
    latin = QChar(static_cast<char16_t>('a' + (k - Qt::Key_A)));
  } else if (key->text().size() == 1 && key->text()[0].unicode() < 0x80) {
    latin = key->text()[0];
  } else {
    return {};
  }
  return CyrillicOnSameKey(latin);
}

}  // namespace

LayoutFreeMnemonics::LayoutFreeMnemonics(QMenuBar* bar, QObject* parent) : QObject(parent), bar_(bar) {}

bool LayoutFreeMnemonics::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const QChar cyrillic = CyrillicOf(key);
  if (cyrillic.isNull()) return false;
  // Inside an open menu: the item whose underlined letter is on this key.
  if (auto* menu = qobject_cast<QMenu*>(watched)) {
    if (event->type() != QEvent::KeyPress) return false;
    if (key->modifiers() & ~(Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier)) return false;
    for (QAction* action : menu->actions()) {
      if (!action->isVisible() || !action->isEnabled() || MnemonicOf(action->text()) != cyrillic) continue;
      // The menu's own handling, as if the Russian layout were on.
      QKeyEvent translated(QEvent::KeyPress, 0, key->modifiers(), QString(cyrillic));
      QCoreApplication::sendEvent(menu, &translated);
      return true;
    }
    return false;
  }
  // Alt and a letter in a window of the menu bar: the menu with that letter.
  if (bar_ == nullptr || key->modifiers() != Qt::AltModifier) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != bar_->window() || QApplication::activePopupWidget() != nullptr)
    return false;
  for (QAction* action : bar_->actions()) {
    if (!action->isVisible() || !action->isEnabled() || MnemonicOf(action->text()) != cyrillic) continue;
    if (event->type() == QEvent::ShortcutOverride) {
      // Claimed here, so that no shortcut takes it; the key press that follows opens the menu.
      event->accept();
      return true;
    }
    bar_->setActiveAction(action);
    return true;
  }
  return false;
}

}  // namespace norvane
