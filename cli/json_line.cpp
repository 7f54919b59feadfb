/*
 * Serializes a JSON value compactly and ends it with a newline.
 */
#include "cli/json_line.h"

namespace vobisk::cli {

std::string JsonLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace vobisk::cli
