/*
 * Draws the editor's role icons from SVG resources and caches them. EditorIcon looks up a
 * role-and-state key in a static cache. On a miss, PictureOf maps the role to a picture name and a
 * global flag, and Draw paints that picture at 16 and 32 pixels through Render, layering the
 * overlays the flag and state call for. Each role-and-state pair is drawn once per process, and
 * later calls return the stored icon.
 */
#include "editor/editor_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <map>
#include <utility>

#include "model/device_list.h"
#include "model/network_tree.h"

namespace norvane {

namespace {

// The picture of each role and whether it carries the global mark.
struct RolePicture {
  const char* name;
  bool global;
};

// Any role not listed, including unknown values, falls to the system picture. The global variants
// reuse the ordinary picture and only set the flag that adds the global overlay.
RolePicture PictureOf(int role) {
  switch (role) {
    case kIconCoordinator:
      return {"coordinator", false};
    case kIconLodm:
      return {"expander_lodm", false};
    case kIconGart:
      return {"expander_gart", false};
    case kIconInfrared:
      return {"infrared", false};
    case kIconFireDetector:
      return {"fire_detector", false};
    case kIconMagnetic:
      return {"magnetic", false};
    case kIconKeyFob:
      return {"key_fob", false};
    case kIconGlobalKeyFob:
      return {"key_fob", true};
    case kIconCallPoint:
      return {"call_point", false};
    case kIconActuator1:
      return {"actuator1", false};
    case kIconGlobalActuator1:
      return {"actuator1", true};
    case kIconGlassBreak:
      return {"glass_break", false};
    case kIconKeypad:
      return {"keypad", false};
    case kIconGlobalKeypad:
      return {"keypad", true};
    case kIconSystemDeviceFolder:
      return {"folder", false};
    case kIconControlPanel:
      return {"control_panel", false};
    case kIconAutoDialer:
      return {"auto_dialer", false};
    case kIconSounder:
      return {"sounder", false};
    case kIconGlobalSounder:
      return {"sounder", true};
    case kIconGsmModem:
      return {"gsm_modem", false};
    case kIconRemoteUnit:
      return {"remote_unit", false};
    case kIconRfTransmitter:
      return {"rf_transmitter", false};
    case kIconEthernet:
      return {"ethernet", false};
    case kIconActuator2:
      return {"actuator2", false};
    case kIconGlobalActuator2:
      return {"actuator2", true};
    case kIconVoice:
      return {"voice", false};
    case kIconGlobalVoice:
      return {"voice", true};
    case kIconControlUnit:
      return {"control_unit", false};
    default:
      return {"system", false};
  }
}

void Render(QPainter& painter, const char* name, int size) {
  // The name becomes the resource path :/editor/icons/<name>.svg, scaled into a size-by-size
  // square at the origin.
  QSvgRenderer renderer(QStringLiteral(":/editor/icons/%1.svg").arg(QLatin1String(name)));
  renderer.render(&painter, QRectF(0, 0, size, size));
}

QPixmap Draw(const RolePicture& picture, IconState state, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Only the base picture is faded to 35 percent. Opacity is reset before the overlays, so the
  // marks stay fully opaque.
  if (state == IconState::kPlaceholder) painter.setOpacity(0.35);
  Render(painter, picture.name, size);
  painter.setOpacity(1.0);
  // Overlays paint in this order: global, then not-programmed, then placeholder, each over the one
  // before.
  if (picture.global) Render(painter, "overlay_global", size);
  if (state == IconState::kNotProgrammed) Render(painter, "overlay_not_programmed", size);
  if (state == IconState::kPlaceholder) Render(painter, "overlay_placeholder", size);
  return pixmap;
}

}  // namespace

QIcon EditorIcon(int role, IconState state) {
  // Keyed by role and the state's integer value. Entries are built once and never evicted.
  static std::map<std::pair<int, int>, QIcon> cache;
  const auto key = std::make_pair(role, static_cast<int>(state));
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const RolePicture picture = PictureOf(role);
  QIcon icon;
  // Both sizes go into one icon, so Qt can pick the pixmap nearest the size a view asks for.
  icon.addPixmap(Draw(picture, state, 16));
  icon.addPixmap(Draw(picture, state, 32));
  // emplace returns the new entry, so the caller gets the cached copy.
  return cache.emplace(key, icon).first->second;
}

}  // namespace norvane
