/*
 * Converts between UTF-16 wide strings and either UTF-8 or the ANSI code page with the Windows
 * conversion calls. Each conversion takes two passes: one to measure, one to fill.
 */
#include "ui/win32/wide_text.h"

#include <windows.h>

namespace vobisk {

namespace {

std::wstring ToWide(UINT code_page, std::string_view text) {
  if (text.empty()) return {};
  // The first call, given no buffer, returns the length needed, so the string is sized exactly and
  // gets no extra terminator.
  const int size = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string FromWide(UINT code_page, std::wstring_view wide) {
  // Empty input returns at once, because the conversion calls do not accept a length of zero.
  if (wide.empty()) return {};
  const int size =
      ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace

std::wstring Wide(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }
std::string Utf8(std::wstring_view wide) { return FromWide(CP_UTF8, wide); }
// CP_ACP is the system's ANSI code page, the encoding of narrow texts such as exception messages.
std::wstring WideFromCodePage(std::string_view narrow) { return ToWide(CP_ACP, narrow); }
std::string CodePageFromWide(std::wstring_view wide) { return FromWide(CP_ACP, wide); }

}  // namespace vobisk
