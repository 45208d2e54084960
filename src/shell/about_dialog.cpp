/*
 * Draws the application icon in code and builds the fixed-size About dialog. DrawIcon paints one
 * pixmap whose shapes are all fractions of its size, and ApplicationIcon gathers six sizes of it
 * into one QIcon. The dialog shows the 48-pixel form beside the version, description and build
 * lines.
 */
#include "shell/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

#include "shell/build_info.h"

namespace norvane {

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  // The transparent fill keeps the corners outside the rounded square see-through.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  // A red rounded square with a white radio mast and its waves.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xB7, 0x1C, 0x1C));
  p.drawRoundedRect(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s), 0.18 * s, 0.18 * s);
  // The pen width scales with the size but never drops below one pixel at the smallest sizes.
  QPen pen(Qt::white, std::max(1.0, 0.07 * s), Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QPointF top(0.5 * s, 0.42 * s);
  p.drawLine(top, QPointF(0.5 * s, 0.82 * s));
  p.drawLine(QPointF(0.36 * s, 0.82 * s), QPointF(0.64 * s, 0.82 * s));
  for (int i = 1; i <= 2; ++i) {
    const qreal r = 0.14 * s * i;
    const QRectF arc(top.x() - r, top.y() - r, 2 * r, 2 * r);
    // Qt arc angles are in sixteenths of a degree, so each wave starts at 30° and spans 120°,
    // centred on the mast top, with radii 0.14 and 0.28 of the size.
    p.drawArc(arc, 30 * 16, 120 * 16);
  }
  p.setBrush(Qt::white);
  p.setPen(Qt::NoPen);
  p.drawEllipse(top, 0.05 * s, 0.05 * s);
  return pixmap;
}

}  // namespace

QIcon ApplicationIcon() {
  QIcon icon;
  // Exact sizes let Qt use a pixmap drawn for the requested size instead of scaling one.
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
  return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent, int versionMajor, int versionMinor) : QDialog(parent) {
  setObjectName("CAboutDlg");
  setWindowTitle(QStringLiteral("О программе"));
  // Removes the title-bar help button that Qt adds to dialogs on some platforms.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* icon = new QLabel(this);
  icon->setPixmap(ApplicationIcon().pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  auto* name = new QLabel(QStringLiteral("Norvane, вер. %1.%2").arg(versionMajor).arg(versionMinor), this);
  name->setObjectName("aboutVersion");
  QFont font = name->font();
  font.setBold(true);
  name->setFont(font);
  auto* text = new QLabel(QStringLiteral("Программа конфигурирования беспроводной\n"
                                         "охранно-пожарной радиосистемы"),
                          this);
  // What a support call needs: the build's commit and the Qt it runs on.
  auto* build = new QLabel(QStringLiteral("Сборка: %1\nQt %2 (собрано с Qt %3)")
                               .arg(QString::fromLatin1(build::kCommit), QString::fromLatin1(qVersion()),
                                    QStringLiteral(QT_VERSION_STR)),
                           this);
  build->setObjectName("aboutBuild");
  // Selectable so the build line can be copied.
  build->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  // The button box's accepted signal closes the dialog as accepted.
  connect(buttons, &QDialogButtonBox::accepted, this, &CAboutDlg::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(text);
  texts->addSpacing(6);
  texts->addWidget(build);
  texts->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addSpacing(12);
  row->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // Fixed to the layout's size hint once every widget is in place, so the dialog cannot be
  // resized.
  setFixedSize(sizeHint());
}

}  // namespace norvane
