// The device-path rule: any port text, with and without a COM folder, gives no device or a path
// of the expected form (the "\\.\" of a Windows device path is the Windows transport's alone).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "serial/device_path.h"

namespace {

bool IsComName(const std::string& text) {
  if (text.size() < 4 || text.compare(0, 3, "COM") != 0 || (text.size() > 4 && text[3] == '0')) return false;
  for (std::size_t i = 3; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

void Check(const std::string& text, std::optional<std::string_view> com_dir) {
  const std::optional<std::string> file = vobisk::ResolveDevicePath(text, com_dir);
  if (text.empty()) {
    if (file) std::abort();
    return;
  }
  if (IsComName(text)) {
    if (com_dir && file != std::string(*com_dir) + "/" + text) std::abort();
    if (!com_dir && file && file->rfind("/dev/tty", 0) != 0) std::abort();
    return;
  }
  if (!file) std::abort();
  if (text[0] == '/' ? *file != text : *file != "/dev/" + text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text, std::nullopt);
  Check(text, std::string_view("/ports"));
  if (vobisk::DevicePathFor(text) != std::string(vobisk::kDevicePathPrefix) + text) std::abort();
  return 0;
}
