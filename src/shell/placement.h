#pragma once
// Where the main window opens: a stored rectangle that does not lie wholly on
// one screen (another monitor layout, another scale factor since it was
// stored) is moved and shrunk onto the screen nearest to it.
#include <QList>
#include <QRect>
#include <QSize>

namespace norvane {

// The smallest size of the main window: the tab pages and the menu bar still fit.
inline constexpr QSize kMainWindowMinimum{560, 380};

// `stored` as it is when it lies wholly within one of `screens` (their
// available areas); otherwise moved onto the screen it overlaps most (the
// nearest one when it overlaps none) and shrunk to that screen, but never
// below `minimum` unless the screen itself is smaller. An empty screen list
// returns `stored`.
QRect FitOntoScreens(const QRect& stored, const QList<QRect>& screens, const QSize& minimum);

// The available areas of the screens the system has now.
QList<QRect> AvailableScreenAreas();

}  // namespace norvane
