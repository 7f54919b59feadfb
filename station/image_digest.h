#pragma once

#include <string>
#include <string_view>

namespace vobisk {

// The SHA-256 of the bytes, as 64 lower-case hex digits: OpenSSL's on Linux, Windows' own
// cryptography (CNG) on Windows.
std::string Sha256Hex(std::string_view bytes);

}  // namespace vobisk
