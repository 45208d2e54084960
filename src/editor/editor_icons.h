#pragma once
// The 16 x 16 icons of the network tree, the device list and the add dialogs,
// drawn from the SVG pictures in the editor's resource file (icon roles of
// model/network_tree.h and model/device_list.h).
#include <QIcon>

namespace norvane {

enum class IconState { kNormal, kNotProgrammed, kPlaceholder };

// The icon of a role; a role without a picture of its own gets the system's.
// kNotProgrammed adds a small orange mark in the lower right corner;
// kPlaceholder draws the picture faded with a dashed frame.
QIcon EditorIcon(int role, IconState state = IconState::kNormal);

}  // namespace norvane
