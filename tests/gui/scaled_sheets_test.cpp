// At a scale factor of 2 the screen has half the room: the property sheets
// still fit it whole, with OK and "Отмена" on the screen.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QtTest>

#include "editor/config_page.h"
#include "gui_test_support.h"

using namespace norvane;
using namespace norvane::testing;

// Each row opens one property sheet through the configuration page and measures its frame and its
// OK and "Отмена" buttons against the screen's available area.
class ScaledSheetsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sheetsFitTheScreen_data();
  void sheetsFitTheScreen();
};

void ScaledSheetsTest::sheetsFitTheScreen_data() {
  // Row values 0 and 1 are expander numbers; the data function also checks that such an expander
  // is present in the sample system.
  QTest::addColumn<int>("expander");  // -1: the system sheet
  QTest::newRow("system") << -1;
  QTest::newRow("coordinator") << 0;
  QTest::newRow("expander 1") << 1;
}

void ScaledSheetsTest::sheetsFitTheScreen() {
  QFETCH(int, expander);
  // Fails at once if the QT_SCALE_FACTOR set in main did not take effect.
  QCOMPARE(qApp->devicePixelRatio(), 2.0);
  Harness h;
  h.autoAcceptSheets = false;
  WriteSampleSystem(h.folder / "site.sts");
  h.setup.fileArgument = (h.folder / "site.sts").string();
  CMainDialog& w = h.Start();
  if (expander >= 0) QVERIFY(w.System().expander(expander).present());
  const QRect screen = w.screen()->availableGeometry();
  QRect frame;
  QRect ok;
  QRect cancel;
  int scrolls = 0;
  // The first callback opens the sheet, the second receives it while it is modal; WithModal
  // reports whether a modal widget came up.
  const bool shown = WithModal(
      [&] {
        if (expander < 0) {
          w.ConfigPage()->ShowSystemProperties();
        } else {
          w.ConfigPage()->ShowExpanderProperties(expander);
        }
      },
      [&](QWidget* sheet) {
        QTest::qWaitForWindowExposed(sheet);
        QTest::qWait(50);
        frame = sheet->frameGeometry();
        auto* okButton = sheet->findChild<QPushButton*>("okButton");
        auto* cancelButton = sheet->findChild<QPushButton*>("cancelButton");
        // mapToGlobal of the top-left corner plus the size gives the button's rectangle in the
        // screen coordinates used by availableGeometry().
        ok = QRect(okButton->mapToGlobal(QPoint(0, 0)), okButton->size());
        cancel = QRect(cancelButton->mapToGlobal(QPoint(0, 0)), cancelButton->size());
        scrolls = static_cast<int>(sheet->findChildren<QScrollArea*>("sheetPageScroll").size());
        // Rejecting ends the modal loop so that WithModal can return.
        qobject_cast<QDialog*>(sheet)->reject();
      });
  QVERIFY(shown);
  const QString where = QStringLiteral("sheet %1,%2 %3x%4 on %5x%6")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(screen.width())
                            .arg(screen.height());
  // frameGeometry includes the window frame, so the whole window, frame included, must lie in the
  // available area.
  QVERIFY2(screen.contains(frame), qPrintable(where));
  QVERIFY2(screen.contains(ok) && screen.contains(cancel), qPrintable(where));
  QVERIFY(scrolls > 0);  // every page can scroll when the screen is small
}

int main(int argc, char** argv) {
  // Before the application exists: the scale of a high-density screen.
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  ScaledSheetsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "scaled_sheets_test.moc"
