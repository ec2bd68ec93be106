#include "fonts.h"

#include <imgui.h>
#include <imgui_internal.h>  // ImFileOpen

#include <cmath>
#include <cstdio>
#include <set>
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

// The characters that TEXT_RANGES leaves to a CJK font: the ideographs,
// kana, hangul, their punctuation and full-width forms.
constexpr unsigned FIRST_CJK = 0x2E80, LAST_CJK = 0xFFEF;

// The CJK characters noted so far, and whether some are not in the atlas.
std::set<ImWchar> noted_cjk;
bool glyphs_missing = false;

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

// The first CJK font installed, or "" where there is none; looked for once.
const std::string &cjk_font() {
  static const std::string found = [] {
    for (const std::string &path : cjk_fonts())
      if (file_exists(path)) return path;
    return std::string();
  }();
  return found;
}

void load_fonts(float scale) {
  ImGuiIO &io = ImGui::GetIO();
  const float pixels = std::round(FONT_PIXELS * scale);
  if (!add_text_font(io, pixels)) {
    ImFontConfig fallback;
    fallback.SizePixels = std::round(13 * scale);
    io.Fonts->AddFontDefault(&fallback);
    return;
  }
  glyphs_missing = false;
  if (noted_cjk.empty() || cjk_font().empty()) return;
  // Kept until the atlas is built again: ImGui reads the ranges then.
  static ImVector<ImWchar> cjk_ranges;
  cjk_ranges.clear();
  ImFontGlyphRangesBuilder builder;
  for (const ImWchar c : noted_cjk) builder.AddChar(c);
  builder.BuildRanges(&cjk_ranges);
  ImFontConfig merge;
  merge.MergeMode = true;
  io.Fonts->AddFontFromFileTTF(cjk_font().c_str(), pixels, &merge,
                               cjk_ranges.Data);
}

void note_text(const std::string &text) {
  const char *at = text.c_str();
  const char *end = at + text.size();
  while (at < end) {
    unsigned c = 0;
    const int used = ImTextCharFromUtf8(&c, at, end);
    at += used > 0 ? used : 1;
    if (c >= FIRST_CJK && c <= LAST_CJK &&
        noted_cjk.insert(static_cast<ImWchar>(c)).second)
      glyphs_missing = true;
  }
}

bool add_noted_glyphs(float scale) {
  if (!glyphs_missing || cjk_font().empty()) return false;
  ImGui::GetIO().Fonts->Clear();
  load_fonts(scale);
  return true;
}
