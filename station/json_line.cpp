/*
 * Dumps without indentation, replaces invalid UTF-8, and adds a newline.
 */
#include "station/json_line.h"

namespace vobisk {

std::string JsonLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace vobisk
