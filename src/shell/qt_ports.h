#pragma once
// The core's user ports as Qt dialogs: message boxes owned by the main window
// and the standard file dialogs.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "model/ports.h"

class QMessageBox;

namespace norvane {

// Message boxes: the core's text, caption, icon and buttons, with Russian
// button texts. A box belongs to the active modal window when there is one
// (the progress window, a dialog), else to the owner. The owner is set once
// the main window exists; until then (start-up messages) the box has no parent.
class QtMessagePort : public MessagePort {
 public:
  explicit QtMessagePort(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  QWidget* owner() const { return owner_; }

  MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                     MessageButtons buttons = MessageButtons::Ok) override;

 private:
  QPointer<QWidget> owner_;
};

// Builds the box Show() would show (not yet shown), for the screenshots and
// for Show() itself. The box belongs to `owner` (or to nobody when null).
QMessageBox* CreateMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                              MessageIcon icon, MessageButtons buttons);

// Standard open and save dialogs. The core's filters name "*.*" for all files,
// which on Linux would only match names with a dot; the dialogs show "*".
class QtFileDialogPort : public FileDialogPort {
 public:
  explicit QtFileDialogPort(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  // The folder the next dialog opens in (the last one used, else this).
  void SetStartFolder(const QString& folder) { folder_ = folder; }

  std::string AskOpenPath(const std::string& filter, const std::string& defaultExtension) override;
  std::string AskSavePath(const std::string& filter, const std::string& defaultExtension,
                          const std::string& suggestedName) override;

 private:
  QPointer<QWidget> owner_;
  QString folder_;
};

// "\r\n" of the core's texts as Qt shows line breaks.
QString MessageText(const std::string& text);
// The Qt form of a dialog filter.
QString DialogFilter(const std::string& filter);

}  // namespace norvane
