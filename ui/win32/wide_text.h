#pragma once

#include <string>
#include <string_view>

namespace vobisk {

// The window's texts are UTF-8; Windows' controls take UTF-16, its narrow file names are in the
// system's code page (CP_ACP).
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
std::wstring WideFromCodePage(std::string_view narrow);
std::string CodePageFromWide(std::wstring_view wide);

}  // namespace vobisk
