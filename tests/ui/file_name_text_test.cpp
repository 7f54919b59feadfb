/*
 * Checks FileNameForDisplay against a table: valid UTF-8 stays as it is, while bytes that are not
 * valid UTF-8, including an overlong form, a lone continuation byte and a sequence cut at the end,
 * are read one by one as Windows-1251.
 */
#include "ui/file_name_text.h"

#include <gtest/gtest.h>

namespace vobisk {
namespace {

TEST(FileNameText, Utf8StaysAndOtherBytesReadAsWindows1251) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"ASCII", "firmware.fmw", "firmware.fmw"},
      {"UTF-8 Cyrillic", "прошивка.fmw", "прошивка.fmw"},
      {"Windows-1251", "\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.fmw", "прошивка.fmw"},
      {"Windows-1251 capitals and Ё", "\xCF\xD0\xCE\xC1\xC0 \xA8\xB8.fmw", "ПРОБА Ёё.fmw"},
      {"Windows-1251 punctuation", "\x96\xB9\x85.fmw", "–№….fmw"},
      {"CP866 shows as Windows-1251 reads it", "\xAF\xE0\xAE\xE8\xA8\xA2\xAA\xA0.fmw", "Їа®иЁўЄ\xC2\xA0.fmw"},
      {"an overlong slash is no UTF-8", "\xC0\xAF.fmw", "АЇ.fmw"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "aЂb"},
      {"a cut sequence at the end", "a\xD0", "aР"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FileNameForDisplay(c.bytes), c.shown);
    // Whatever the input, the shown text must itself be valid UTF-8.
    EXPECT_TRUE(IsValidUtf8(FileNameForDisplay(c.bytes)));
  }
}

}  // namespace
}  // namespace vobisk
