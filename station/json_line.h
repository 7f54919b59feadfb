#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vobisk {

using Json = nlohmann::ordered_json;

// The one way vobisk-flash writes JSON: a value on one line, keys in the order given, bytes that
// are no UTF-8 replaced (names of files and ports can hold any bytes).
std::string JsonLine(const Json& value);

}  // namespace vobisk
