// The frame's extents that the window manager has told for a window, read
// from the X server itself.
#pragma once
#include <optional>

#include <QMargins>

class QWidget;

// The window's _NET_FRAME_EXTENTS as the window manager set them; none off
// X11, before the window manager has framed the window, or when it tells no
// extents. (Qt reads a window's frame once and may keep what it read before
// the window was framed.)
std::optional<QMargins> gui_wm_frame_extents(const QWidget& window);
