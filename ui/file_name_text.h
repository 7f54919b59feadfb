#pragma once

#include <string>
#include <string_view>

#include "transfer/utf8.h"

namespace vobisk {

// File names are bytes; the window shows text. A name that is valid UTF-8 (what Linux names
// are) is shown as it is. Any other is read as Windows-1251, the code page the tool's files come
// from on Windows (an archive made there unpacks to such names), so that it shows readably;
// names in other code pages (CP866) show as Windows-1251 would read them. Returns UTF-8.
std::string FileNameForDisplay(std::string_view name);

}  // namespace vobisk
