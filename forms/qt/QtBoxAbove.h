// Keeps a modal box above the window it blocks on Wayland, where the
// compositor may raise and focus the window instead.
#pragma once

class QWidget;

namespace forms::qt {

// A Wayland client cannot raise its own window, but a window mapped anew
// comes up on top with the keyboard: the box's surface is made again,
// without hiding the box to Qt, which would end its modal loop.
void MapBoxAnew(QWidget& box);

} // namespace forms::qt
