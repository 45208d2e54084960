#pragma once
// The about box: the program's name, its version from the settings block and
// what it is for.
#include <QDialog>

namespace norvane {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  CAboutDlg(QWidget* parent, int versionMajor, int versionMinor);
};

// The application icon, drawn at start-up (large and small sizes).
QIcon ApplicationIcon();

}  // namespace norvane
