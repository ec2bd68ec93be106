// What the window shows: the menus, a tool bar, the table of entries, the
// selected sound's waveform with a time axis, the status line, and the
// boxes that ask or tell. Nothing here grows with the number of entries:
// the table draws only the rows in view, from texts made once per edit.
#include <imgui.h>
#include <imgui_internal.h>  // ClearActiveID, ClosePopupToLevel

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor.h"
#include "fonts.h"
#include "platform.h"
#include "text_encoding.h"

namespace {

const ImU32 WAVE_COLOUR = IM_COL32(90, 170, 255, 255);
const ImU32 AXIS_COLOUR = IM_COL32(150, 150, 160, 255);
// The position mark: a red that nothing else drawn has.
const ImU32 MARK_COLOUR = IM_COL32(255, 40, 40, 255);
const ImVec4 DIM_TEXT(0.6f, 0.6f, 0.65f, 1.0f);
const ImVec4 WARNING_TEXT(1.0f, 0.65f, 0.3f, 1.0f);

// Commas go in from the right, so an insertion does not shift the places still to come. 1234567
// has seven digits: a comma at 4 gives 1234,567, then one at 1 gives 1,234,567. Characters are
// counted, not digits, so the value should be zero or more.
std::string with_thousands(int64_t value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

// A tooltip with the command's shortcut, for the item just drawn.
void command_tip(COMMAND command) {
  // COMMANDS is indexed by the command's value, so the table must keep the order of the enum. A
  // disabled item shows its tip too.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s (%s)", COMMANDS[command].tip, COMMANDS[command].keys);
}

// A label passed in replaces the command's own, for entries whose words follow the state, such as
// Undo with the name of the edit. The shortcut, the tip and whether it is enabled still come from
// the command.
void menu_item(EDITOR &editor, COMMAND command, const char *label = nullptr) {
  if (ImGui::MenuItem(label ? label : COMMANDS[command].label,
                      COMMANDS[command].keys, false,
                      command_enabled(editor, command)))
    run_command(editor, command);
  command_tip(command);
}

// The texts of the entries, made again only when the bank changed.
void follow_state(EDITOR &editor) {
  const BANK_MODEL &model = editor.model;
  // The state's id stands for all of its entries, so an unchanged id means that the texts still
  // fit. Without a bank the function runs on in each frame, which costs little as the count is
  // then zero.
  if (editor.drawn_state == model.state.id && editor.has_bank) return;
  editor.drawn_state = model.state.id;
  // The cached waveform goes with the old state, since another sound's bytes might later lie at
  // the same address.
  editor.waveform.bytes = nullptr;
  const size_t count = editor.has_bank ? model.state.entries.size() : 0;
  // The three lists get one place for each entry, so the table can index them by entry without
  // checking. An empty exported name means that there is nothing to warn of.
  editor.shown_names.assign(count, "");
  editor.exported_names.assign(count, "");
  editor.repeated_names.assign(count, false);
  note_text(model.path);
  for (size_t i = 0; i < count; i++) {
    const std::string &name = model.state.entries[i].name;
    editor.shown_names[i] = name_as_text(name);
    note_text(editor.shown_names[i]);
    std::string exported;
    if (exported_file_name(name, exported))
      editor.exported_names[i] = name_as_text(exported) + ".wav";
  }
  if (editor.has_bank) editor.repeated_names = repeated_entries(model.state);
}

// Opens the menu when Alt and its letter asked for it; the keys then move
// in it through ImGui's keyboard navigation.
bool begin_menu(EDITOR &editor, int place, const char *label) {
  // open_menu holds the place of the menu asked for, or -1 for none. It is reset as soon as it is
  // taken, so that the menu is opened once and can then be closed.
  const bool by_keys = editor.open_menu == place;
  if (by_keys) {
    editor.open_menu = -1;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::OpenPopup(label);
  }
  if (!ImGui::BeginMenu(label)) return false;
  if (by_keys) {
    // The keys go to the menu, its first entry marked, as with a mouse
    // hovering it.
    ImGuiWindow *menu = ImGui::GetCurrentWindow();
    // BeginMenu has just made the menu the current window, so these calls must come after it. They
    // run only in the frame that opened the menu by keys; later the user's own moves decide which
    // entry is marked.
    ImGui::FocusWindow(menu);
    ImGui::NavInitWindow(menu, true);
    GImGui->NavDisableHighlight = false;  // which a mouse move had set
    GImGui->NavDisableMouseHover = true;
  }
  return true;
}

void draw_menus(EDITOR &editor) {
  // Done before the menu bar is drawn, so that a menu told to close is not drawn once more. Level
  // 0 closes the whole stack of popups, submenus included, and true gives the focus back to the
  // window beneath.
  if (editor.close_menus) {
    editor.close_menus = false;
    ImGui::ClosePopupToLevel(0, true);
  }
  if (!ImGui::BeginMainMenuBar()) return;
  if (begin_menu(editor, 0, "File")) {
    menu_item(editor, COMMAND_OPEN);
    const bool can_open = command_enabled(editor, COMMAND_OPEN);
    if (ImGui::BeginMenu("Open Recent",
                         can_open && !editor.settings.recent.empty())) {
      // The path is copied and opened only after the loop and EndMenu, because opening a bank may
      // change the list of recent files that the loop walks.
      std::string chosen;
      for (const std::string &path : editor.settings.recent) {
        note_text(path);
        if (ImGui::MenuItem(path.c_str())) chosen = path;
      }
      ImGui::EndMenu();
      if (!chosen.empty()) ask_to_open(editor, chosen);
    }
    ImGui::Separator();
    menu_item(editor, COMMAND_SAVE);
    menu_item(editor, COMMAND_SAVE_AS);
    ImGui::Separator();
    menu_item(editor, COMMAND_EXPORT_SELECTED);
    menu_item(editor, COMMAND_EXPORT_ALL);
    menu_item(editor, COMMAND_IMPORT_LIST);
    if (mods_built()) {
      ImGui::Separator();
      menu_item(editor, COMMAND_MAKE_MOD);
      menu_item(editor, COMMAND_APPLY_MOD);
      menu_item(editor, COMMAND_REMOVE_MOD);
    }
    ImGui::Separator();
    menu_item(editor, COMMAND_CLOSE);
    menu_item(editor, COMMAND_QUIT);
    ImGui::EndMenu();
  }
  if (begin_menu(editor, 1, "Edit")) {
    const BANK_MODEL &model = editor.model;
    // Undo takes back the edit that made the current state, so its name comes from model.state.
    // Redo brings back the last of redo_states, so its name comes from there.
    const std::string undo =
        model.undo_states.empty() ? "Undo" : "Undo " + model.state.edit;
    const std::string redo = model.redo_states.empty()
                                 ? "Redo"
                                 : "Redo " + model.redo_states.back().edit;
    menu_item(editor, COMMAND_UNDO, undo.c_str());
    menu_item(editor, COMMAND_REDO, redo.c_str());
    ImGui::Separator();
    menu_item(editor, COMMAND_REPLACE);
    menu_item(editor, COMMAND_REPLACE_FROM_FOLDER);
    menu_item(editor, COMMAND_INSERT);
    menu_item(editor, COMMAND_RENAME);
    menu_item(editor, COMMAND_DELETE);
    menu_item(editor, COMMAND_MOVE_UP);
    menu_item(editor, COMMAND_MOVE_DOWN);
    ImGui::Separator();
    menu_item(editor, COMMAND_FIND);
    ImGui::EndMenu();
  }
  if (begin_menu(editor, 2, "Sound")) {
    menu_item(editor, COMMAND_PLAY, editor.playback.playing ? "Stop" : "Play");
    menu_item(editor, COMMAND_PLAY_FROM_START);
    menu_item(editor, COMMAND_PAUSE,
              editor.playback.paused ? "Go On" : nullptr);
    ImGui::EndMenu();
  }
  if (begin_menu(editor, 3, "Help")) {
    menu_item(editor, COMMAND_SHORTCUTS);
    ImGui::EndMenu();
  }
  ImGui::EndMainMenuBar();
  // Keyboard navigation lasts as long as the menu: in the table the keys
  // are the editor's own.
  editor.menu_open =
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
      !ImGui::GetTopMostPopupModal();
  // Boxes are popups too, so menu_open leaves modal ones out. Without that, a box would keep
  // keyboard navigation switched on.
  if (!editor.menu_open)
    ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
}

// The tool bar lays its items out in a row, and goes on in the next where
// the window is narrower than the display lets it be (a large scale on a
// small display): each item stays whole.
struct TOOL_ROW {
  float right = 0;   // where the window's room ends
  float needed = 0;  // the width of the bar in one row
  bool first = true;
};

// Places the next item, of that width, gap after the one before.
void place(TOOL_ROW &row, float width, float gap) {
  // The first item takes no gap and does not call SameLine, which would put it beside whatever was
  // drawn before the bar.
  if (!row.first) {
    row.needed += gap;
    ImGui::SameLine(0, gap);
    // SameLine has moved the cursor to where the item would start. With right at 800, the cursor
    // at 760 and an item 60 wide, 820 is too far and the item starts a new row. needed still grows
    // by the gap and the width, as it measures the bar unwrapped.
    if (ImGui::GetCursorScreenPos().x + width > row.right) ImGui::NewLine();
  }
  row.first = false;
  row.needed += width;
}

void tool_button(EDITOR &editor, TOOL_ROW &row, COMMAND command,
                 const char *label, float gap = -1) {
  const ImGuiStyle &style = ImGui::GetStyle();
  // place must know the width before the button is drawn, so it is worked out as ImGui does it:
  // the label and the frame's padding on both sides. A gap below zero stands for the style's usual
  // spacing.
  place(row, ImGui::CalcTextSize(label).x + style.FramePadding.x * 2,
        gap < 0 ? style.ItemSpacing.x : gap);
  ImGui::BeginDisabled(!command_enabled(editor, command));
  if (ImGui::Button(label)) run_command(editor, command);
  ImGui::EndDisabled();
  command_tip(command);
}

void draw_tool_bar(EDITOR &editor) {
  const ImGuiStyle &style = ImGui::GetStyle();
  const float group = style.ItemSpacing.x * 3;
  TOOL_ROW row;
  // Measured before the first item, while the cursor is still at the left edge and the whole width
  // is free.
  row.right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const float top = ImGui::GetCursorPosY();
  tool_button(editor, row, COMMAND_PLAY,
              editor.playback.playing ? "Stop" : "Play");
  tool_button(editor, row, COMMAND_PAUSE,
              editor.playback.paused ? "Go On" : "Pause");
  tool_button(editor, row, COMMAND_REPLACE, "Replace...", group);
  tool_button(editor, row, COMMAND_INSERT, "Insert...");
  tool_button(editor, row, COMMAND_RENAME, "Rename");
  tool_button(editor, row, COMMAND_DELETE, "Delete");
  tool_button(editor, row, COMMAND_MOVE_UP, "Up");
  tool_button(editor, row, COMMAND_MOVE_DOWN, "Down");
  tool_button(editor, row, COMMAND_UNDO, "Undo", group);
  tool_button(editor, row, COMMAND_REDO, "Redo");
  tool_button(editor, row, COMMAND_SAVE, "Save", group);
  // The width is fixed by the longest text the slider can show, so the bar does not change its
  // layout as the volume changes.
  const float slider = ImGui::CalcTextSize("Volume 100%").x +
                       style.FramePadding.x * 2 + ImGui::GetFontSize() * 1.5f;
  place(row, slider, group);
  // The slider works on a copy, so that a change reaches the playback only through set_volume.
  int volume = editor.playback.volume;
  ImGui::SetNextItemWidth(slider);
  if (ImGui::SliderInt("##volume", &volume, 0, 100, "Volume %d%%"))
    set_volume(editor.playback, volume);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("The volume of playing");
  // For the window's least size: the bar in one row, and the rows it took.
  editor.least_width = static_cast<int>(row.needed + style.WindowPadding.x * 2);
  // draw_editor reads this for the least height before the bar is drawn, so it uses the height of
  // the frame before.
  editor.tool_bar_height = ImGui::GetCursorPosY() - top;
}

void draw_filter(EDITOR &editor) {
  // Clearing, focusing and committing are requests set elsewhere and carried out here, where the
  // field is drawn. Each flag is reset as it is served.
  if (editor.filter_clear) {
    // The field lets go first, or it would keep the text it holds.
    if (editor.filter_active) ImGui::ClearActiveID();
    editor.filter[0] = 0;
    editor.filter_clear = false;
    editor.filter_active = false;
    // With the filter gone all the entries are back in the table, and the selected one may have
    // moved out of view.
    editor.scroll_to_selected = true;
  }
  if (editor.filter_focus) {
    // This acts on the next item drawn, so it must stay before the field.
    ImGui::SetKeyboardFocusHere();
    editor.filter_focus = false;
  }
  ImGui::SetNextItemWidth(-1);
  ImGui::InputTextWithHint("##filter",
                           "Find a sound by name (Ctrl+F)",
                           editor.filter, sizeof editor.filter);
  editor.filter_active = ImGui::IsItemActive();
  if (editor.filter_commit) {
    // The field has taken what was typed before Enter by now.
    editor.filter_commit = false;
    // The rows may still be those of the text before the last key, so they are brought up to date
    // before the first is picked. If nothing matches, the selection stays as it was.
    follow_filter(editor);
    if (!editor.rows.empty()) select_entry(editor, editor.rows[0]);
    ImGui::ClearActiveID();
    editor.filter_active = false;
  }
  // Called in each frame, after the field, so that draw_table gets rows that fit the text just
  // typed.
  follow_filter(editor);
}

// i is the entry's index in the bank, not its row in the filtered table. The rename field only
// collects text here; commit_rename is called at the end of draw_editor.
void draw_name_cell(EDITOR &editor, int i) {
  if (editor.renaming && i == editor.selected) {
    if (editor.rename_focus) {
      ImGui::SetKeyboardFocusHere();
      editor.rename_focus = false;
    }
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##rename", editor.rename_text, sizeof editor.rename_text,
                     ImGuiInputTextFlags_AutoSelectAll);
    return;
  }
  ImGui::TextUnformatted(editor.shown_names[i].c_str());
  const std::string &exported = editor.exported_names[i];
  if (!exported.empty()) {
    ImGui::SameLine();
    ImGui::TextColored(WARNING_TEXT, "\xE2\x86\x92 %s", exported.c_str());
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip(
          "Export writes this sound as %s: the name is not a "
          "plain file name here",
          exported.c_str());
  }
  if (editor.repeated_names[i]) {
    ImGui::SameLine();
    ImGui::TextColored(WARNING_TEXT, "(repeated)");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip(
          "An earlier entry has this name: export would write "
          "both to one WAV file");
  }
}

void draw_table(EDITOR &editor, float height) {
  const auto &entries = editor.model.state.entries;
  const std::vector<int> &rows = editor.rows;
  const int count = static_cast<int>(rows.size());
  const ImGuiStyle &style = ImGui::GetStyle();
  // This one height goes to the clipper, to the rows and into the table's place. All must agree,
  // or scrolling and the noted positions would drift away from what is drawn.
  const float row_height = ImGui::GetTextLineHeight() + 2 * style.CellPadding.y;
  // Taken before BeginTable, after which the cursor belongs to the inside of the table and moves
  // with scrolling.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY |
                                ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_BordersOuter;
  if (!ImGui::BeginTable("entries", 4, flags, ImVec2(0, height))) return;
  const float digit = ImGui::CalcTextSize("0").x;
  // The header row stays in place while the rows scroll under it, which is why the sums below
  // treat it apart from them.
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, digit * 6);
  ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Samples", ImGuiTableColumnFlags_WidthFixed,
                          digit * 14);
  ImGui::TableSetupColumn("Duration", ImGuiTableColumnFlags_WidthFixed,
                          digit * 12);
  ImGui::TableHeadersRow();

  TABLE_PLACE &table = editor.table;
  const float header = row_height;
  table.row_height = row_height;
  table.top = origin.y + header;
  table.bottom = origin.y + height;
  // Where row 0 would be on the screen, above the header's lower edge once scrolled. With origin.y
  // 100, rows of 20 and a scroll of 50 it is 70, so row 3 starts at 130.
  table.first_row_top = origin.y + header - ImGui::GetScrollY();
  // One row less than fits, so that a page move keeps a row in common. A height of 220 with rows
  // of 20 leaves room for ten under the header and gives nine. It is at least 1, so that a small
  // table still moves.
  table.rows_per_page =
      std::max(1, static_cast<int>((height - header) / row_height) - 1);
  table.known = true;
  // selected is an entry's index, while scrolling needs its place among the filtered rows. An
  // entry the filter hides has none, and the table then stays where it is.
  const auto cursor_row = std::find(rows.begin(), rows.end(), editor.selected);
  if (editor.scroll_to_selected && cursor_row != rows.end()) {
    const float top =
        static_cast<float>(cursor_row - rows.begin()) * row_height;
    // The table scrolls only as far as needed. With rows of 20, a height of 220 and no scroll, row
    // 15 has its top at 300 and ends at 340 with the header, so the scroll becomes 120 and the row
    // touches the lower edge. A row already in view moves nothing.
    const float scroll = ImGui::GetScrollY();
    if (top < scroll)
      ImGui::SetScrollY(top);
    else if (header + top + row_height > scroll + height)
      ImGui::SetScrollY(header + top + row_height - height);
  }
  // The request is dropped even when the entry was not among the rows, so that a later change of
  // the filter does not make the table jump.
  editor.scroll_to_selected = false;

  ImGuiListClipper clipper;
  clipper.Begin(count, row_height);
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) {
      const int i = rows[static_cast<size_t>(row)];
      ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
      ImGui::TableNextColumn();
      char label[32];
      // The number shown counts from 1 and is also part of the ImGui ID. Being the entry's and not
      // the row's, it keeps the ID with the entry when the filter moves it to another row.
      std::snprintf(label, sizeof label, "%d##row", i + 1);
      // marked can be shorter than the list of entries; an entry beyond its end counts as not
      // marked.
      const bool marked =
          static_cast<size_t>(i) < editor.marked.size() && editor.marked[i];
      // Only the row being renamed lets its field take clicks: an
      // overlapped row takes a click only when it was hovered the frame
      // before, which a quick click after a move is not.
      const bool overlapped = editor.renaming && i == editor.selected;
      if (ImGui::Selectable(label, marked || i == editor.selected,
                            ImGuiSelectableFlags_SpanAllColumns |
                                (overlapped
                                     ? ImGuiSelectableFlags_AllowItemOverlap
                                     : 0) |
                                ImGuiSelectableFlags_AllowDoubleClick)) {
        const ImGuiIO &io = ImGui::GetIO();
        // Shift is looked at first, so with both keys held the selection is extended. The second
        // press of a double click passes through here as well, and then also plays the sound.
        if (io.KeyShift)
          extend_selection(editor, i);
        else if (io.KeyCtrl)
          toggle_selection(editor, i);
        else
          select_entry(editor, i);
        if (ImGui::IsMouseDoubleClicked(0))
          run_command(editor, COMMAND_PLAY_FROM_START);
      }
      ImGui::TableNextColumn();
      draw_name_cell(editor, i);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(
          with_thousands(static_cast<int64_t>(entries[i].sound.length))
              .c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(duration_text(entries[i].sound.length).c_str());
    }
  }
  ImGui::EndTable();
}

// Seconds between the time axis's ticks: the least of 1, 2 or 5 times a
// power of ten that leaves room for a label between ticks.
double tick_step(double seconds, float width, float label_width) {
  // The seconds covered by 1.8 label widths. For 10 s over 800 pixels with labels of 80 this is
  // 1.8, so the loop passes 1 and returns 2. The width is taken as at least 1, so a window without
  // room does not divide by zero.
  const double wanted = seconds * label_width * 1.8 / std::max(width, 1.0f);
  double step = 0.001;
  for (;;) {
    for (const double factor : {1.0, 2.0, 5.0})
      if (step * factor >= wanted) return step * factor;
    step *= 10;
  }
}

std::string tick_label(double seconds, double step) {
  char text[32];
  if (seconds >= 60) {
    // From a minute on, labels show whole seconds with two digits, so 90 becomes 1:30.
    const int minutes = static_cast<int>(seconds / 60);
    std::snprintf(text, sizeof text, "%d:%02.0f", minutes,
                  seconds - minutes * 60.0);
  } else {
    // As many decimals as the step needs to keep neighbouring labels apart: a step of 0.05 takes
    // two, so its third tick after zero reads 0.15 s.
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    std::snprintf(text, sizeof text, "%.*f s", decimals, seconds);
  }
  return text;
}

void draw_waveform(EDITOR &editor, float height) {
  ImDrawList *draw = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float axis = ImGui::GetTextLineHeightWithSpacing();
  const float wave_height = std::max(height - axis, 8.0f);
  const ImVec2 end(origin.x + width, origin.y + wave_height);
  draw->AddRectFilled(origin, end, IM_COL32(24, 24, 30, 255));
  // A click or drag on the waveform plays from there.
  ImGui::InvisibleButton("##waveform", ImVec2(width, wave_height));
  // These three ask about the item drawn last, so they must come before the Dummy below, which
  // would otherwise answer for the waveform.
  const bool seeking = ImGui::IsItemActive();
  const bool pressed = ImGui::IsItemClicked();
  const bool hovered = ImGui::IsItemHovered();
  // Takes up the room of the time axis, so that the play bar lands in the same place even when the
  // function returns early with nothing selected.
  ImGui::Dummy(ImVec2(width, height - wave_height));
  const int selected = editor.selected;
  if (!editor.has_bank || selected < 0 ||
      selected >= static_cast<int>(editor.model.state.entries.size()))
    return;
  const SOUND_BYTES &sound = editor.model.state.entries[selected].sound;
  // Seeks when the button goes down, then only while the mouse moves sideways. Holding it still
  // does not seek again, so the sound can go on playing from there.
  if (seeking && sound.length > 0 &&
      (pressed || ImGui::GetIO().MouseDelta.x != 0)) {
    // A drag goes on outside the waveform, so the position is held between 0 and 1. With a width
    // of 802 and the mouse 200 from the left, it is 0.25, which in a sound of 4001 samples is
    // sample 1000.
    const float at =
        std::clamp((ImGui::GetIO().MousePos.x - origin.x) / (width - 2), 0.0f,
                   1.0f);
    seek_selected(editor, static_cast<size_t>(
                              at * static_cast<float>(sound.length - 1)));
  }
  // One column for each pixel of the width, so the loop below can draw wave[x] one pixel wide.
  const int columns = static_cast<int>(width);
  const std::vector<WAVEFORM_COLUMN> &wave =
      cached_waveform(editor.waveform, sound.data(), sound.length, columns);
  const float middle = origin.y + wave_height / 2;
  const float half = wave_height / 2 - 1;
  draw->AddLine(ImVec2(origin.x, middle), ImVec2(end.x, middle),
                IM_COL32(60, 60, 70, 255));
  if (sound.length > 0) {
    for (int x = 0; x < columns; x++) {
      // Levels are scaled by 128 to half the height: with half at 100, a high of 64 is drawn 50
      // pixels above the middle. The extra pixel below keeps a column with equal high and low
      // visible.
      const float top = middle - wave[x].high / 128.0f * half;
      const float bottom = middle - wave[x].low / 128.0f * half;
      draw->AddRectFilled(ImVec2(origin.x + x, top),
                          ImVec2(origin.x + x + 1, bottom + 1), WAVE_COLOUR);
    }
  }

  // The time axis.
  const double seconds = static_cast<double>(sound.length) / BANK_SAMPLE_RATE;
  if (seconds > 0) {
    const double step =
        tick_step(seconds, width, ImGui::CalcTextSize("0:00.000 s").x);
    // The step is added up again and again, and rounding may carry the last tick just past the
    // end. The small allowance keeps that tick.
    for (double t = 0; t <= seconds + 1e-9; t += step) {
      const float x = origin.x + static_cast<float>(t / seconds) * (width - 1);
      draw->AddLine(ImVec2(x, end.y), ImVec2(x, end.y + axis * 0.3f),
                    AXIS_COLOUR);
      const std::string label = tick_label(t, step);
      // The label sits just right of its tick, but is moved left where it would run over the
      // waveform's right edge.
      const float label_x =
          std::min(x + 2, end.x - ImGui::CalcTextSize(label.c_str()).x);
      draw->AddText(ImVec2(label_x, end.y + axis * 0.1f), AXIS_COLOUR,
                    label.c_str());
    }
  }

  if (hovered || seeking) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // The mark is drawn only when the selected sound is the one playing, as another entry can be
  // selected meanwhile.
  if (plays(editor.playback, sound) && sound.length > 0) {
    const size_t played =
        std::min(played_samples(editor.playback), sound.length);
    // Rounded down to a whole pixel so that the mark has sharp edges. It is two pixels wide, and
    // the scale of width - 2 keeps it inside the waveform at the sound's end.
    const float x = std::floor(origin.x + static_cast<float>(played) /
                                              static_cast<float>(sound.length) *
                                              (width - 2));
    draw->AddRectFilled(ImVec2(x, origin.y), ImVec2(x + 2, end.y), MARK_COLOUR);
  }
}

// The play bar: how far the sound has played, its time and its length.
void draw_play_bar(EDITOR &editor) {
  // The bar follows the sound being played, not the selected one. The text is empty rather than
  // null when nothing plays, because ImGui writes a percentage of its own for null.
  PLAYBACK &playback = editor.playback;
  const size_t length = playback.sound.length;
  const size_t played =
      playback.playing ? std::min(played_samples(playback), length) : 0;
  const float fraction =
      length > 0 ? static_cast<float>(played) / static_cast<float>(length) : 0;
  const std::string text =
      playback.playing ? duration_text(played) + " of " + duration_text(length)
                       : "";
  ImGui::ProgressBar(fraction, ImVec2(-1, 0), text.c_str());
}

// The status line's two lines: the bank, and what the window is doing or
// why it cannot play (warning then says to show it so).
struct STATUS_TEXT {
  std::string bank, doing;
  bool warning = false;
};

STATUS_TEXT status_text(EDITOR &editor, float width) {
  const BANK_MODEL &model = editor.model;
  STATUS_TEXT text;
  std::string &line = text.bank;
  if (editor.has_bank) {
    const size_t count = model.state.entries.size();
    // The path must stay at the front of the line: where the line is too wide, the first
    // path.size() characters are replaced by the file's name alone.
    line = model.path + "  |  " + with_thousands(static_cast<int64_t>(count)) +
           (count == 1 ? " entry" : " entries") + "  |  " +
           with_thousands(saved_bank_size(model)) + " of " +
           with_thousands(BANK_SIZE_LIMIT) + " bytes  |  " +
           (bank_modified(model) ? "unsaved changes" : "no unsaved changes");
  } else {
    line = "No bank open";
  }
  if (!editor.notice.empty()) line += "  |  " + editor.notice;
  // Where the line is wider than the window, the bank's folder goes first.
  if (editor.has_bank && ImGui::CalcTextSize(line.c_str()).x > width)
    line.replace(0, model.path.size(), file_name_of(model.path));
  char doing[512] = "";
  // The first case that holds gives the second line, so renaming hides an open dialog, and that
  // hides playing. Why sound is unavailable is told only when none of these apply. The buffer cuts
  // off a text that is too long.
  if (editor.renaming) {
    // Counted in bytes, as the limit is, so a character that takes several bytes lowers the number
    // by more than one.
    const int left =
        BANK_NAME_SIZE - static_cast<int>(std::strlen(editor.rename_text));
    std::snprintf(doing, sizeof doing,
                  "Renaming: %d of %d bytes left. Enter keeps the name, Esc "
                  "cancels",
                  left, BANK_NAME_SIZE);
    text.warning = true;
  } else if (editor.dialog.open && !editor.dialog.in_window) {
    std::snprintf(doing, sizeof doing,
                  "A file dialog is open: %s. The window waits for its answer",
                  editor.dialog.title.c_str());
    text.warning = true;
  } else if (editor.playback.playing) {
    const size_t played =
        std::min(played_samples(editor.playback), editor.playback.sound.length);
    std::snprintf(doing, sizeof doing, "%s %s: %s of %s",
                  editor.playback.paused ? "Paused" : "Playing",
                  editor.playback.label.c_str(), duration_text(played).c_str(),
                  duration_text(editor.playback.sound.length).c_str());
  } else if (!editor.playback.unavailable.empty()) {
    std::snprintf(doing, sizeof doing, "%s",
                  playback_status(editor.playback).c_str());
    text.warning = true;
  }
  text.doing = doing;
  return text;
}

// Its height: both lines whole, wrapped where the window is narrow.
float status_height(const STATUS_TEXT &text, float width) {
  const ImGuiStyle &style = ImGui::GetStyle();
  const float line = ImGui::GetTextLineHeight();
  // Each text is measured wrapped at width and counts as at least one line. A bank line that wraps
  // once and an empty second text make three, so the main window does not change its height when
  // playing starts or stops.
  const float lines =
      std::max(1.0f, std::ceil(ImGui::CalcTextSize(text.bank.c_str(), nullptr,
                                                   false, width)
                                   .y /
                               line)) +
      std::max(1.0f, std::ceil(ImGui::CalcTextSize(text.doing.c_str(), nullptr,
                                                   false, width)
                                   .y /
                               line));
  return lines * line + style.ItemSpacing.y * 2 + style.WindowPadding.y * 2;
}

void draw_status_line(const STATUS_TEXT &text, float height) {
  const ImGuiViewport *viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(
      ImVec2(viewport->Pos.x, viewport->Pos.y + viewport->Size.y - height));
  ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, height));
  ImGui::Begin("##status", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::TextWrapped("%s", text.bank.c_str());
  // The push and the pop hang on the same flag, so ImGui's stack of colours stays balanced.
  if (text.warning) ImGui::PushStyleColor(ImGuiCol_Text, WARNING_TEXT);
  ImGui::TextWrapped("%s", text.doing.c_str());
  if (text.warning) ImGui::PopStyleColor();
  ImGui::End();
}

// A box over the window, centred, that takes the keys until it is closed.
// Its title, then "###" and its ID, as ImGui names a window.
bool begin_box(const std::string &name) {
  // As the box is opened by its first drawing, draw_editor only has to choose which one to draw. A
  // caller ends with EndPopup when this returns true, and not when it returns false.
  const char *id = name.c_str();
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport *viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(
      ImVec2(viewport->Size.x * 0.4f, 0),
      ImVec2(viewport->Size.x * 0.9f, viewport->Size.y * 0.8f));
  return ImGui::BeginPopupModal(
      id, nullptr,
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

void draw_messages(EDITOR &editor) {
  // The title can change while the box is open. The part after ### stays the same, so ImGui goes
  // on treating it as the same popup.
  if (!begin_box(editor.messages_title + "###messages")) return;
  const float line = ImGui::GetTextLineHeightWithSpacing();
  float width = 0;
  for (const std::string &message : editor.messages)
    width = std::max(width, ImGui::CalcTextSize(message.c_str()).x);
  const float widest = ImGui::GetMainViewport()->Size.x * 0.85f;
  // As wide as the longest message, with room for the scroll bar, up to 85 percent of the window.
  // Longer messages are wrapped.
  width = std::min(width + ImGui::GetStyle().ScrollbarSize * 2, widest);
  // Room for the wrapped lines, near enough: each message's width over
  // the box's.
  float wrapped = 0;
  // With a box 500 wide and a scroll bar of 15, a message of 900 counts as 900 / 470, rounded up
  // to two lines. The least width of 1 makes an empty message count as one line.
  for (const std::string &message : editor.messages)
    wrapped += std::ceil(std::max(ImGui::CalcTextSize(message.c_str()).x, 1.0f) /
                         (width - ImGui::GetStyle().ScrollbarSize * 2));
  const float height = std::min(line * (wrapped + 0.5f),
                                ImGui::GetMainViewport()->Size.y * 0.6f);
  ImGui::BeginChild("##lines", ImVec2(width, height));
  // Each message wrapped to the box, in lines of one height, so that the
  // clipper draws only those in view however many there are.
  const float wrap = ImGui::GetContentRegionAvail().x;
  ImFont *font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  std::vector<std::pair<const char *, const char *>> lines;
  for (const std::string &message : editor.messages) {
    // The test comes at the end of the loop, so an empty message still gives one empty line.
    const char *text = message.c_str(), *end = text + message.size();
    do {
      const char *cut = font->CalcWordWrapPositionA(size / font->FontSize,
                                                    text, end, wrap);
      // Without this step the loop would stay at the same place for ever in a very narrow box.
      if (cut == text) cut = text + 1;  // one character wider than the box
      // The pairs point into the texts of editor.messages, so that list must not change before the
      // clipper has drawn them.
      lines.emplace_back(text, cut);
      // The spaces at a break are passed over, so that the next line does not start indented.
      text = cut;
      while (text < end && *text == ' ') text++;
    } while (text < end);
  }
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(lines.size()));
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++)
      ImGui::TextUnformatted(lines[i].first, lines[i].second);
  ImGui::EndChild();
  if (ImGui::Button("OK")) editor.messages_open = false;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enter or Esc");
  // The flag can also be cleared outside this function, so the popup is closed by the flag and not
  // by the button.
  if (!editor.messages_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_pending(EDITOR &editor) {
  if (!begin_box("Unsaved changes###unsaved")) return;
  if (editor.pending == PENDING_MOD)
    ImGui::TextWrapped("%s", mod_pending_action(editor).c_str());
  else
    ImGui::TextWrapped("%s", pending_question(editor).c_str());
  ImGui::Spacing();
  // The numbers are what answer_pending takes: 0 saves, 1 goes on without saving, 2 cancels. -1
  // means that no button was pressed in this frame.
  int answer = -1;
  if (ImGui::Button("Save")) answer = 0;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enter");
  ImGui::SameLine();
  if (ImGui::Button("Don't Save")) answer = 1;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("N");
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) answer = 2;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Esc");
  if (answer >= 0) {
    // Closing acts on the popup being drawn, so it comes before the answer is carried out, which
    // may itself change what is to be shown next.
    ImGui::CloseCurrentPopup();
    answer_pending(editor, answer);
  }
  ImGui::EndPopup();
}

void draw_question(EDITOR &editor) {
  if (!begin_box("The bank's file###question")) return;
  // The box sizes itself to its contents and so gives the text no width to wrap at. This sets one,
  // in proportion to the font.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
  ImGui::TextUnformatted(question_text(editor).c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const std::vector<std::string> answers = question_answers(editor);
  int answer = -1;
  // The button's place in the list is the answer passed on, so answer_question must count the
  // answers in the order question_answers gives them. ImGui takes a button's ID from its label, so
  // the labels must differ.
  for (size_t i = 0; i < answers.size(); i++) {
    if (i > 0) ImGui::SameLine();
    if (ImGui::Button(answers[i].c_str())) answer = static_cast<int>(i);
  }
  if (answer >= 0) {
    ImGui::CloseCurrentPopup();
    answer_question(editor, answer);
  }
  ImGui::EndPopup();
}

// A task shows itself once it has taken long enough to be noticed.
constexpr Uint32 PROGRESS_DELAY_MS = 150;

// How far a job is, as a bar that says its percentage, and its Cancel.
void draw_fraction_and_cancel(JOB &job) {
  const float fraction = static_cast<float>(decode_fraction(job.control));
  char percent[16];
  std::snprintf(percent, sizeof percent, "%.0f%%", fraction * 100);
  ImGui::ProgressBar(fraction, ImVec2(ImGui::GetFontSize() * 20, 0), percent);
  // This only asks the job to stop. The box stays until job_running says that the job has ended.
  if (ImGui::Button("Cancel")) job.control.cancel = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Esc");
}

void draw_progress(EDITOR &editor) {
  JOB &job = editor.job;
  // The difference is unsigned and stays right when the tick counter wraps: a start at 4294967200
  // and a present of 100 give 196 ms, which is past the delay.
  if (SDL_GetTicks() - job.started_at < PROGRESS_DELAY_MS) return;
  if (!begin_box("Working###progress")) return;
  const bool decoding =
      !job.paths.empty() && job.kind != JOB_SAVE && job.kind != JOB_EXPORT;
  if (decoding) {
    // Held to the last path, so that a count that has reached the number of paths still names a
    // file.
    const int current = std::min<int>(SDL_AtomicGet(&job.current),
                                      static_cast<int>(job.paths.size()) - 1);
    // For a list or a folder, paths[0] is the list or the folder itself and not a sound, so no
    // number out of a total is shown.
    if (job.kind == JOB_IMPORT_LIST)
      ImGui::Text("Reading the sounds of %s",
                  file_name_of(job.paths[0]).c_str());
    else if (job.kind == JOB_REPLACE_FOLDER)
      ImGui::Text("Reading the sounds in %s", job.paths[0].c_str());
    else
      ImGui::Text("Reading %s (%d of %d)",
                  file_name_of(job.paths[current]).c_str(), current + 1,
                  static_cast<int>(job.paths.size()));
    // The bytes made are passed on as samples, one byte for each.
    const size_t made = static_cast<size_t>(job.control.bytes_made.load());
    ImGui::Text("%s of sound so far", duration_text(made).c_str());
    draw_fraction_and_cancel(job);
  } else if (job.kind == JOB_SAVE) {
    ImGui::Text("Saving %s", job.target.c_str());
    draw_fraction_and_cancel(job);
  } else {
    // Exporting says nothing of how far it is: the time it has taken,
    // rather than a bar that would only pretend.
    ImGui::Text("Exporting to %s",
                job.target.c_str());
    ImGui::TextColored(DIM_TEXT, "%.1f s",
                       (SDL_GetTicks() - job.started_at) / 1000.0);
  }
  ImGui::EndPopup();
}

void draw_no_bank(EDITOR &editor) {
  const char *hint = "Open a bank (Ctrl+O), or drop one on this window";
  const ImVec2 size = ImGui::CalcTextSize(hint);
  const ImVec2 room = ImGui::GetContentRegionAvail();
  // The hint is centred across the room left. The second line takes the same left edge rather than
  // being centred by its own width.
  ImGui::SetCursorPos(ImVec2((room.x - size.x) / 2, room.y / 2));
  ImGui::TextColored(DIM_TEXT, "%s", hint);
  if (!editor.settings.recent.empty()) {
    ImGui::SetCursorPosX((room.x - size.x) / 2);
    ImGui::TextColored(DIM_TEXT, "or one of File > Open Recent");
  }
}

}  // namespace

std::string name_as_text(const std::string &name) {
  const std::string text = utf8_from_utf16(windows_file_name(name));
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control characters would break the row or not show at all, so they are written out: a line
    // feed becomes \x0A. The bytes of longer UTF-8 characters are all 0x80 or above and pass
    // unchanged.
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

bool name_matches(const std::string &name, const std::string &filter) {
  // The cast matters: tolower is undefined for negative values, which a plain char can hold for
  // bytes above 0x7F. Bytes are compared one by one, so "oo" is found in "BOOM".
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  return std::search(name.begin(), name.end(), filter.begin(), filter.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) !=
         name.end();
}

std::string duration_text(size_t samples) {
  const double seconds = static_cast<double>(samples) / BANK_SAMPLE_RATE;
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  } else {
    // From a minute on, the seconds are padded to two digits before the point, so 65.25 seconds
    // read 1:05.250, while 59.5 read 59.500 s.
    const auto minutes = static_cast<long long>(seconds / 60);
    std::snprintf(text, sizeof text, "%lld:%06.3f", minutes,
                  seconds - static_cast<double>(minutes) * 60);
  }
  return text;
}

std::string window_title(const EDITOR &editor) {
  if (!editor.has_bank) return "sndbank editor";
  return (bank_modified(editor.model) ? "*" : "") +
         file_name_of(editor.model.path) + " \xE2\x80\x94 sndbank editor";
}

void draw_editor(EDITOR &editor) {
  // Comes before all drawing, as the table indexes the lists made here by the entries of the
  // current state.
  follow_state(editor);
  draw_menus(editor);
  const ImGuiViewport *viewport = ImGui::GetMainViewport();
  const float text_width =
      viewport->WorkSize.x - ImGui::GetStyle().WindowPadding.x * 2;
  // The status line is worked out before the main window, because its wrapped height decides how
  // much room the main window gets. It is drawn later from the same texts, so that the two agree.
  const STATUS_TEXT status_texts = status_text(editor, text_width);
  const float status = status_height(status_texts, text_width);
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(
      ImVec2(viewport->WorkSize.x, viewport->WorkSize.y - status));
  ImGui::Begin("##main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  const ImGuiStyle &style = ImGui::GetStyle();
  // The waveform's least height goes into the window's least height as well as into the layout
  // below. The tool bar's height there is the one last drawn, but at least one row, which covers
  // the time before any bar was drawn.
  const float least_wave = ImGui::GetFontSize() * 5;
  // Menus, tool bar, filter, the table's header and four rows, the
  // waveform, the play bar and the status line.
  editor.least_height = static_cast<int>(
      ImGui::GetFrameHeight() * 3 +
      std::max(editor.tool_bar_height, ImGui::GetFrameHeightWithSpacing()) +
      style.WindowPadding.y * 2 +
      style.ItemSpacing.y * 5 +
      (ImGui::GetTextLineHeight() + 2 * style.CellPadding.y) * 5 + least_wave +
      status);
  if (editor.has_bank) {
    draw_tool_bar(editor);
    draw_filter(editor);
    const float room = ImGui::GetContentRegionAvail().y -
                       ImGui::GetFrameHeightWithSpacing();
    // The waveform takes 35 percent of the room within 5 to 14 font sizes. With a font of 16 and a
    // room of 400 it gets 140, between 80 and 224, and the table has the rest less the spacing.
    const float wave = std::clamp(room * 0.35f, least_wave,
                                  ImGui::GetFontSize() * 14);
    draw_table(editor, room - wave - style.ItemSpacing.y);
    draw_waveform(editor, wave);
    draw_play_bar(editor);
  } else {
    // No table is drawn without a bank, so the place noted for the last one no longer holds.
    editor.table.known = false;
    draw_no_bank(editor);
  }
  ImGui::End();
  draw_status_line(status_texts, status);
  // One box at a time, the most pressing: each takes the keys meanwhile.
  if (editor.dialog.open && editor.dialog.in_window) {
    if (draw_file_browser(editor.dialog)) dialog_answered(editor);
  } else if (job_running(editor.job)) {
    draw_progress(editor);
  } else if (editor.messages_open) {
    draw_messages(editor);
  } else if (editor.question != QUESTION_NONE) {
    draw_question(editor);
  } else if (editor.pending != PENDING_NONE) {
    draw_pending(editor);
  } else {
    draw_mod_box(editor);
  }
  // The rename field has taken what was typed before Enter by now.
  if (editor.rename_commit) commit_rename(editor);
}
