/*
 * Asks the X server for the root window's profile property in two round trips, first the atom and
 * then its bytes; a failure at any step gives an empty vector.
 */
#include "platform/DisplayProfile.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace vt {

std::vector<uint8_t> xDisplayProfile() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return {};
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  if (!screen) return {};
  static const char kName[] = "_ICC_PROFILE";
  // The 1 means only if it exists: a name the server has never seen yields XCB_ATOM_NONE and is
  // not created.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return {};
  const xcb_atom_t name = atom->atom;
  std::free(atom);
  if (name == XCB_ATOM_NONE) return {};
  // A profile is at most a few MB; the length is counted in 32-bit units.
  constexpr uint32_t kMaxWords = 16 * 1024 * 1024 / 4;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, screen->root, name, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxWords), nullptr);
  if (!reply) return {};
  std::vector<uint8_t> profile;
  // A missing property has format 0, so the profile stays empty; the value length is in bytes.
  if (reply->format == 8) {
    const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(reply));
    profile.assign(data, data + xcb_get_property_value_length(reply));
  }
  // xcb replies are malloc'ed and belong to the caller; data points into this one, so the copy
  // comes first.
  std::free(reply);
  return profile;
}

}  // namespace vt
