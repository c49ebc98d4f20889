/*
 * Reads the frame extents that the window manager has published for a widget's native X window,
 * straight from the X server over Qt's xcb connection. It interns the _NET_FRAME_EXTENTS atom,
 * fetches that property as four 32-bit cardinals and turns them into margins. A missing
 * connection, window, atom or malformed property gives no value.
 */
#include "g_frame.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

// xcb replies are allocated with malloc and belong to the caller, so this owner frees them on
// every return path.
template <class T>
using xcb_reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
xcb_reply<T> owned(T* reply) {
    return xcb_reply<T>(reply, &std::free);
}

}  // namespace

std::optional<QMargins> gui_wm_frame_extents(const QWidget& window) {
    // Only the xcb platform's windows are X windows of its connection (the
    // offscreen platform answers for X11 too).
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    const WId id = window.internalWinId();
    if (!c || !id) return std::nullopt;
    static constexpr char name[] = "_NET_FRAME_EXTENTS";
    // With only_if_exists set, the atom is not created; it comes back as none when no client has
    // interned it.
    const auto atom = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(name), name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    const auto property = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(id), atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!property || property->type != XCB_ATOM_CARDINAL || property->format != 32 ||
        xcb_get_property_value_length(property.get()) != 16)
        return std::nullopt;
    // The property is ordered left, right, top, bottom, but QMargins takes left, top, right,
    // bottom, so v[2] goes second.
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
    // Left, right, top, bottom.
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
}
