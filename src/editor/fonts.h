// The window's fonts: DejaVu Sans, shipped with the editor, at a size
// scaled with the display, with CJK glyphs from a system font where one is
// installed. ImGui's own pixel font is too small and has no Cyrillic.
#pragma once

// Loads the fonts into ImGui's atlas for a display scale (1 at 96 dpi).
void load_fonts(float scale);
