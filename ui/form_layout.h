#pragma once

#include <cstdint>

// The window as the user sees it, whatever toolkit draws it: its texts (UTF-8), and its geometry
// in pixels at 96 dpi, a control's position relative to the panel that holds it.
namespace vobisk::layout {

struct Rect {
  int x, y, width, height;
};
struct Color {
  std::uint8_t red, green, blue;
};

// Texts of the window layout.
inline constexpr const char* kInitialCaption = "Обновление ПО";
inline constexpr const char* kFileLabel = "Файл";
inline constexpr const char* kPortLabel = "Порт";
inline constexpr const char* kDirectUploadText = "Ручной запуск загрузчика";
inline constexpr const char* kDirectUploadHint =
    "Установить, если Bootloader будет активирован вручную при включении питания, в случае "
    "повреждения основной программы";
inline constexpr const char* kBanner = "   Vobisk   ";
inline constexpr const char* kStartText = "Пуск";
inline constexpr const char* kExitText = "Выход";
// The file dialog's three choices: their names and patterns, the first preselected.
struct FileChoice {
  const char* name;
  const char* pattern;
};
inline constexpr FileChoice kFileChoices[] = {{"fmw", "*.fmw"}, {"dat", "*.dat"}, {"All files", "*.*"}};
// What a screen reader says for the controls that show no name of their own.
inline constexpr const char* kProgressName = "Ход обновления";
inline constexpr const char* kStatusName = "Состояние обновления";

// The window: its top-left corner on the screen, its client area.
inline constexpr int kWindowLeft = 713, kWindowTop = 315;
inline constexpr int kClientWidth = 317, kClientHeight = 131;

// Panels (each with a 1 px raised bevel).
inline constexpr Rect kPanel1{0, 0, 185, 106};
inline constexpr Rect kPanel2{185, 0, 132, 106};
inline constexpr Rect kPanelInfo{0, 106, 317, 25};

// Controls: on Panel1...
inline constexpr Rect kFileLabelRect{7, 20, 29, 13};  // sizes itself to its text
inline constexpr Rect kFileField{40, 17, 129, 21};
inline constexpr Rect kPortLabelRect{9, 52, 25, 13};  // sizes itself to its text
inline constexpr Rect kPortBox{41, 49, 128, 21};
inline constexpr Rect kDirectUpload{8, 80, 161, 17};
// ...on Panel2...
inline constexpr Rect kBannerRect{8, 10, 113, 29};  // sizes itself to its text
inline constexpr Rect kStartButton{24, 45, 81, 25};
inline constexpr Rect kExitButton{24, 74, 81, 25};
// ...on Panel_Info.
inline constexpr Rect kProgressBar{8, 4, 303, 16};

// Fonts: the window's "MS Sans Serif" 11 px, the status line's bold 13 px, the banner's "Tahoma"
// bold 24 px; where they are missing, the nearest sans-serif of the same pixel height stands in.
inline constexpr int kWindowFontPixels = 11;
inline constexpr int kStatusFontPixels = 13;
inline constexpr int kBannerFontPixels = 24;
inline constexpr Color kBannerText{255, 128, 0};
inline constexpr Color kBannerBackground{128, 0, 0};

}  // namespace vobisk::layout
