// The window frame the program draws on Wayland when the compositor leaves
// frames to its clients. Built only with the Qt its declarations match (see
// QtWaylandPrivate.h); MORVANE_WAYLAND_FRAME says it is there.
#pragma once

namespace forms::qt {

// Makes Qt's Wayland platform draw the program's frame rather than its own,
// unless the user chose a decoration with QT_WAYLAND_DECORATION. Called
// before the application object exists, which reads the variable.
void ChooseWaylandFrame();

} // namespace forms::qt
