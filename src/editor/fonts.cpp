#include "fonts.h"

#include <imgui.h>
#include <imgui_internal.h>  // ImFileOpen

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr float FONT_PIXELS = 16;  // at 100%

// Latin with its extensions, Greek, Cyrillic, punctuation, currency, arrows
// and the replacement character: what names from banks and lists hold.
const ImWchar TEXT_RANGES[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F,
                               0x1E00, 0x1EFF, 0x2000, 0x206F, 0x20A0, 0x20CF,
                               0x2100, 0x21FF, 0xFFFD, 0xFFFD, 0};

bool file_exists(const std::string &path) {
  // ImGui opens font files by their UTF-8 names on every system.
  FILE *file = ImFileOpen(path.c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// System fonts with CJK glyphs, the first found is used.
std::vector<std::string> cjk_fonts() {
#ifdef _WIN32
  char folder[MAX_PATH] = "C:\\Windows";
  GetWindowsDirectoryA(folder, sizeof folder);
  std::vector<std::string> fonts;
  for (const char *name : {"msyh.ttc", "msgothic.ttc", "YuGothR.ttc",
                           "simsun.ttc", "meiryo.ttc", "malgun.ttf"})
    fonts.push_back(std::string(folder) + "\\Fonts\\" + name);
  return fonts;
#else
  return {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
          "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
          "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
          "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
          "/usr/share/fonts/truetype/arphic/uming.ttc"};
#endif
}

// DejaVu Sans: a resource of the exe on Windows, Debian's fonts-dejavu-core
// elsewhere.
ImFont *add_text_font(ImGuiIO &io, float pixels) {
  ImFontConfig config;
  config.OversampleH = 2;
#ifdef _WIN32
  const HRSRC found = FindResourceW(nullptr, L"DEJAVU_SANS",
                                    MAKEINTRESOURCEW(10));  // RT_RCDATA;
  const HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  void *bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return nullptr;
  config.FontDataOwnedByAtlas = false;  // the exe's own memory
  return io.Fonts->AddFontFromMemoryTTF(
      bytes, static_cast<int>(SizeofResource(nullptr, found)), pixels, &config,
      TEXT_RANGES);
#else
  const char *path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!file_exists(path)) return nullptr;
  return io.Fonts->AddFontFromFileTTF(path, pixels, &config, TEXT_RANGES);
#endif
}

}  // namespace

void load_fonts(float scale) {
  ImGuiIO &io = ImGui::GetIO();
  const float pixels = std::round(FONT_PIXELS * scale);
  if (!add_text_font(io, pixels)) {
    ImFontConfig fallback;
    fallback.SizePixels = std::round(13 * scale);
    io.Fonts->AddFontDefault(&fallback);
    return;
  }
  // Chinese and Japanese as commonly written; the whole of CJK would make
  // an atlas too large to build at every start.
  static ImVector<ImWchar> cjk_ranges;
  if (cjk_ranges.empty()) {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesJapanese());
    builder.AddRanges(io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
    builder.BuildRanges(&cjk_ranges);
  }
  for (const std::string &path : cjk_fonts()) {
    if (!file_exists(path)) continue;
    ImFontConfig merge;
    merge.MergeMode = true;
    if (io.Fonts->AddFontFromFileTTF(path.c_str(), pixels, &merge,
                                     cjk_ranges.Data))
      break;
  }
}
