/*
 * Tells whether a text names a watched port.
 */
#include "ports/port_watch.h"

#include <algorithm>

namespace vobisk {

bool WatchedPort::Named(const std::string& text) const {
  return text == name || text == device || std::find(links.begin(), links.end(), text) != links.end();
}

}  // namespace vobisk
