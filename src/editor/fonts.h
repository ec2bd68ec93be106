// The window's fonts: DejaVu Sans, shipped with the editor, at a size
// scaled with the display, with CJK glyphs from a system font where one is
// installed. ImGui's own pixel font is too small and has no Cyrillic.
//
// The CJK glyphs are those of the texts shown so far, not all of them: an
// atlas of thousands would take longer to build than the bank to open.
#pragma once

#include <string>

// Loads the fonts into ImGui's atlas for a display scale (1 at 96 dpi).
void load_fonts(float scale);

// Notes the characters of a text that is to be shown (a name, a path, a
// message, typed text), for the glyphs that the atlas still lacks.
void note_text(const std::string &text);

// Where noted characters lack glyphs that a system font has, builds the
// atlas anew with them, between frames, and returns true: the renderer's
// copy of it is then to be made again.
bool add_noted_glyphs(float scale);
