/*
 * Keeps a stored window rectangle on the screens present now. AvailableScreenAreas collects the
 * system's screen areas, and FitOntoScreens picks one of them as the target, then sizes the
 * rectangle and clamps it into that area. The helpers compute area and squared centre distance in
 * long long, so products of int coordinates can't overflow.
 */
#include "shell/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <limits>

namespace norvane {

namespace {

long long Area(const QRect& r) { return r.isValid() ? static_cast<long long>(r.width()) * r.height() : 0; }

long long DistanceSquared(const QPoint& a, const QPoint& b) {
  const long long dx = a.x() - b.x();
  const long long dy = a.y() - b.y();
  return dx * dx + dy * dy;
}

}  // namespace

QRect FitOntoScreens(const QRect& stored, const QList<QRect>& screens, const QSize& minimum) {
  if (screens.isEmpty()) return stored;
  for (const QRect& screen : screens) {
    if (screen.contains(stored)) return stored;
  }
  // The screen it overlaps most, else the one whose centre is nearest.
  const QRect* best = nullptr;
  long long bestOverlap = 0;
  for (const QRect& screen : screens) {
    // A non-overlapping intersection is invalid and counts as 0, so best stays null only when the
    // rectangle touches no screen. On equal overlaps the first screen in the list wins.
    const long long overlap = Area(screen.intersected(stored));
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = &screen;
    }
  }
  if (best == nullptr) {
    long long nearest = std::numeric_limits<long long>::max();
    for (const QRect& screen : screens) {
      const long long d = DistanceSquared(screen.center(), stored.center());
      if (d < nearest) {
        nearest = d;
        best = &screen;
      }
    }
  }
  const QRect& screen = *best;
  // The minimum is applied first and the screen then caps it. A 300x200 window with minimum
  // 560x380 on a 1280x720 screen becomes 560x380.
  const int width = std::min(std::max(stored.width(), minimum.width()), screen.width());
  const int height = std::min(std::max(stored.height(), minimum.height()), screen.height());
  // The upper bound is the last left edge that keeps the whole width inside. Because width never
  // exceeds the screen width, lo stays at or below hi, as std::clamp requires.
  const int left = std::clamp(stored.left(), screen.left(), screen.left() + screen.width() - width);
  const int top = std::clamp(stored.top(), screen.top(), screen.top() + screen.height() - height);
  return QRect(left, top, width, height);
}

QList<QRect> AvailableScreenAreas() {
  QList<QRect> areas;
  for (QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
  return areas;
}

}  // namespace norvane
