/*
 * Renders the wide file name as narrow bytes through CodePageFromWide.
 */
#include "ui/firmware_file_search.h"
#include "ui/win32/wide_text.h"

namespace vobisk {

std::string NarrowFileName(const std::filesystem::path& name) { return CodePageFromWide(name.wstring()); }

}  // namespace vobisk
