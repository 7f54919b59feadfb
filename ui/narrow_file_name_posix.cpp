/*
 * Returns the path's own narrow string unchanged.
 */
#include "ui/firmware_file_search.h"

namespace vobisk {

std::string NarrowFileName(const std::filesystem::path& name) { return name.string(); }

}  // namespace vobisk
