// sndbank-editor: a window to see, hear and edit one sound bank.
//
//   sndbank-editor [BANK]
//
// Start-up, the window, and the loop that turns SDL's events into commands.
// Shortcuts are read from SDL's key events as they come, never from ImGui's
// key state of a frame, so that a press shorter than a frame is not lost.
// When nothing moves, the loop sleeps until the next event.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor.h"
#include "fonts.h"
#include "file_names.h"
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Frames drawn after the last event, so that ImGui settles (a box that
// opens takes two to find its size) before the loop sleeps.
constexpr int SETTLING_FRAMES = 3;
// While something moves (a sound plays, a task runs): about 60 frames a
// second.
constexpr Uint32 MOVING_FRAME_MS = 16;

// Whether the C library's character set is UTF-8.
bool utf8_locale() {
  const char *name = std::setlocale(LC_CTYPE, nullptr);
  std::string lower = name ? name : "";
  for (char &c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("utf-8") != std::string::npos ||
         lower.find("utf8") != std::string::npos;
}

// 1 at 96 dpi. SNDBANK_EDITOR_SCALE sets it where the system says wrong;
// on Linux, GDK_SCALE, which desktops set for a scaled X display, does too.
float display_scale() {
  for (const char *variable : {"SNDBANK_EDITOR_SCALE", "GDK_SCALE"}) {
    const char *forced = std::getenv(variable);
    const float scale = forced ? static_cast<float>(std::atof(forced)) : 0;
    if (scale >= 0.5f && scale <= 4) return scale;
  }
  float dpi = 0;
  if (SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || dpi <= 0) return 1;
  return std::clamp(std::round(dpi / 96 * 4) / 4, 1.0f, 4.0f);
}

// Up, Down, Home, End, Page Up, Page Down among the rows shown: alone
// they select one row, with Shift the rows from the anchor, with Ctrl they
// move the cursor only.
void move_selection(EDITOR &editor, SDL_Keycode key, Uint16 modifiers) {
  if (!editor.has_bank) return;
  follow_filter(editor);
  const std::vector<int> &rows = editor.rows;
  const int count = static_cast<int>(rows.size());
  if (count == 0) return;
  const int page = editor.table.rows_per_page;
  const auto found = std::find(rows.begin(), rows.end(), editor.selected);
  const int row =
      found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
  int to;
  switch (key) {
    case SDLK_UP:
      to = row < 0 ? 0 : row - 1;
      break;
    case SDLK_DOWN:
      to = row + 1;
      break;
    case SDLK_HOME:
      to = 0;
      break;
    case SDLK_END:
      to = count - 1;
      break;
    case SDLK_PAGEUP:
      to = row - page;
      break;
    case SDLK_PAGEDOWN:
      to = row + page;
      break;
    default:
      return;
  }
  const int entry = rows[static_cast<size_t>(std::clamp(to, 0, count - 1))];
  if (modifiers & KMOD_SHIFT)
    extend_selection(editor, entry);
  else if (modifiers & KMOD_CTRL)
    move_cursor(editor, entry);
  else
    select_entry(editor, entry);
}

bool is_enter(SDL_Keycode key) {
  return key == SDLK_RETURN || key == SDLK_KP_ENTER;
}

// A key press: to the box that is open, else a command or a move.
void press_key(EDITOR &editor, const SDL_Keysym &keysym) {
  const SDL_Keycode key = keysym.sym;
  if (editor.dialog.open) {
    if (editor.dialog.in_window && (is_enter(key) || key == SDLK_ESCAPE))
      browser_key(editor.dialog, is_enter(key));
    return;
  }
  if (job_running(editor.job)) {
    if (key == SDLK_ESCAPE) editor.job.control.cancel = true;
    return;
  }
  if (editor.messages_open) {
    if (is_enter(key) || key == SDLK_ESCAPE || key == SDLK_SPACE)
      editor.messages_open = false;
    return;
  }
  if (editor.question != QUESTION_NONE) {
    const int answers = static_cast<int>(question_answers(editor).size());
    if (is_enter(key)) answer_question(editor, 0);
    if (key == SDLK_ESCAPE) answer_question(editor, answers - 1);
    if (key == SDLK_e && answers > 2) answer_question(editor, 1);
    return;
  }
  if (editor.pending != PENDING_NONE) {
    if (is_enter(key)) answer_pending(editor, 0);
    if (key == SDLK_n || key == SDLK_d) answer_pending(editor, 1);
    if (key == SDLK_ESCAPE) answer_pending(editor, 2);
    return;
  }
  if (editor.mod.step == MOD_DESCRIBE || editor.mod.step == MOD_CONFIRM) {
    // Other keys fill in the form, in ImGui's fields.
    if (key == SDLK_ESCAPE) editor.mod.step = MOD_NONE;
    if (is_enter(key) && editor.mod.step == MOD_CONFIRM) editor.mod.enter = true;
    return;
  }
  if (editor.renaming) {
    // Other keys edit the name, in ImGui's field.
    if (is_enter(key)) editor.rename_commit = true;
    if (key == SDLK_ESCAPE) cancel_rename(editor);
    return;
  }
  if (editor.menu_open) {
    // Other keys move in the menu, through ImGui.
    if (key == SDLK_ESCAPE) editor.close_menus = true;
    return;
  }
  if (editor.filter_active) {
    // Other keys edit the text, in ImGui's field.
    if (is_enter(key) || key == SDLK_DOWN) editor.filter_commit = true;
    if (key == SDLK_ESCAPE) editor.filter_clear = true;
    return;
  }
  const Uint16 held = keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_SHIFT);
  // Alt and a menu's first letter opens it.
  if (held & KMOD_ALT) {
    const SDL_Keycode menus[] = {SDLK_f, SDLK_e, SDLK_s, SDLK_h};
    for (int i = 0; i < 4; i++)
      if (key == menus[i] && (held & ~KMOD_ALT) == 0) {
        editor.open_menu = i;
        return;
      }
  }
  const COMMAND command = command_for_key(key, keysym.mod);
  if (command != COMMAND_COUNT) {
    run_command(editor, command);
  } else if (key == SDLK_ESCAPE && editor.filter[0] != 0) {
    editor.filter_clear = true;
  } else if (key == SDLK_SPACE && (held & KMOD_CTRL) && !(held & KMOD_ALT)) {
    toggle_selection(editor, editor.selected);
  } else if ((held & KMOD_ALT) == 0) {
    move_selection(editor, key, held);
  }
}

// Where the pointer is, in the window's coordinates: where a drop landed.
float pointer_y(SDL_Window *window) {
  int x, y, window_x, window_y;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_GetWindowPosition(window, &window_x, &window_y);
  return static_cast<float>(y - window_y);
}

// The window's close button: a file dialog that is open is closed first,
// as cancelled, and then the editor quits as Ctrl+Q quits.
void close_window(EDITOR &editor) {
  if (editor.dialog.open && editor.dialog.in_window) {
    editor.dialog.open = false;
    editor.dialog.chosen.clear();
  } else if (editor.dialog.open) {
    if (cancel_file_dialog(editor.dialog)) editor.quit_after_dialog = true;
    return;
  }
  run_command(editor, COMMAND_QUIT);
}

struct EVENTS {
  std::vector<SDL_Event> kept;  // for the next frame
  std::vector<std::string> dropped;
};

void handle_event(EDITOR &editor, EVENTS &events, const SDL_Event &event) {
  if (editor.menu_open &&
      (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
      is_enter(event.key.keysym.sym)) {
    // In a menu Enter chooses, as Space does in ImGui's.
    SDL_Event space = event;
    space.key.keysym.scancode = SDL_SCANCODE_SPACE;
    space.key.keysym.sym = SDLK_SPACE;
    ImGui_ImplSDL2_ProcessEvent(&space);
  } else {
    ImGui_ImplSDL2_ProcessEvent(&event);
  }
  if (event.type == SDL_TEXTINPUT) note_text(event.text.text);
  switch (event.type) {
    case SDL_QUIT:
      close_window(editor);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) close_window(editor);
      // The selected row stays in view of a table that changed its height.
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        editor.scroll_to_selected = true;
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
        window_focused(editor);
      break;
    case SDL_KEYDOWN:
      press_key(editor, event.key.keysym);
      break;
    case SDL_DROPBEGIN:
      events.dropped.clear();
      break;
    case SDL_DROPFILE:
      events.dropped.push_back(event.drop.file);
      SDL_free(event.drop.file);
      break;
    case SDL_DROPCOMPLETE:
      drop_files(editor, events.dropped, pointer_y(editor.window));
      events.dropped.clear();
      break;
    default:
      break;
  }
}

// The events since the last frame, or after a wait for one when nothing
// moves. A key's release in the frame of its press is kept for the next
// frame, with every event after it: ImGui reads keys once a frame, and
// would miss the press.
std::vector<SDL_Event> next_events(EVENTS &events, bool idle, bool moving) {
  std::vector<SDL_Event> batch;
  batch.swap(events.kept);
  SDL_Event event;
  if (batch.empty() && idle) {
    if (moving ? SDL_WaitEventTimeout(&event, MOVING_FRAME_MS) != 0
               : SDL_WaitEvent(&event) != 0)
      batch.push_back(event);
  }
  while (SDL_PollEvent(&event)) batch.push_back(event);
  std::vector<SDL_Scancode> pressed;
  for (size_t i = 0; i < batch.size(); i++) {
    const SDL_Event &one = batch[i];
    if (one.type == SDL_KEYUP &&
        std::find(pressed.begin(), pressed.end(), one.key.keysym.scancode) !=
            pressed.end()) {
      events.kept.assign(batch.begin() + static_cast<long>(i), batch.end());
      batch.resize(i);
      break;
    }
    if (one.type == SDL_KEYDOWN) pressed.push_back(one.key.keysym.scancode);
  }
  return batch;
}

void draw_frame(EDITOR &editor) {
  take_messages(editor);
  if (file_dialog_answered(editor.dialog)) {
    if (editor.quit_after_dialog)
      run_command(editor, COMMAND_QUIT);
    else
      dialog_answered(editor);
    editor.quit_after_dialog = false;
  }
  if (job_finished(editor.job)) {
    job_ended(editor);
    take_messages(editor);
  }
  still_playing(editor.playback);

  // The backend makes its copy of the atlas again at NewFrame.
  if (add_noted_glyphs(editor.scale)) ImGui_ImplSDLRenderer_DestroyFontsTexture();
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  draw_editor(editor);
  ImGui::Render();
  SDL_SetRenderDrawColor(editor.renderer, 30, 30, 36, 255);
  SDL_RenderClear(editor.renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(editor.renderer);

  // The least size keeps the tool bar and the status line whole, but never
  // asks for more than the display has.
  int least_width = editor.least_width, least_height = editor.least_height;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    least_width = std::min(least_width, usable.w);
    least_height = std::min(least_height, usable.h);
  }
  int now_width, now_height;
  SDL_GetWindowMinimumSize(editor.window, &now_width, &now_height);
  if (least_width > 0 && least_height > 0 &&
      (least_width != now_width || least_height != now_height)) {
    // Which grows a smaller window to it.
    SDL_GetWindowSize(editor.window, &now_width, &now_height);
    SDL_SetWindowMinimumSize(editor.window, least_width, least_height);
    if (now_width < least_width || now_height < least_height) {
      // Grown, the selected row stays in view.
      editor.recentre = true;
      editor.scroll_to_selected = true;
    }
  } else if (editor.recentre) {
    // Grown, it stays on the display: once X has the new size.
    editor.recentre = false;
    SDL_Rect display;
    SDL_GetWindowSize(editor.window, &now_width, &now_height);
    if (SDL_GetDisplayUsableBounds(0, &display) == 0)
      SDL_SetWindowPosition(
          editor.window, display.x + std::max(0, display.w - now_width) / 2,
          display.y + std::max(0, display.h - now_height) / 2);
  }

  const std::string title = window_title(editor);
  if (title != editor.title) {
    editor.title = title;
    SDL_SetWindowTitle(editor.window, title.c_str());
  }
}

void set_up_imgui(EDITOR &editor) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;               // the editor keeps its own settings
  io.ConfigInputTextCursorBlink = false;  // nothing to redraw when idle
  ImGui::StyleColorsDark();
  ImGuiStyle &style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.FrameRounding = 3;
  style.ScaleAllSizes(editor.scale);
  load_fonts(editor.scale);
  ImGui_ImplSDL2_InitForSDLRenderer(editor.window);
  ImGui_ImplSDLRenderer_Init(editor.renderer);
}

// For make bench, SNDBANK_EDITOR_BENCH: "first-paint:T" ends the run as
// soon as the bank is on screen, and prints the milliseconds since T, the
// monotonic clock's nanoseconds when the run was started; "frames:N" then
// draws N frames, each with the next entry selected (so the table scrolls),
// prints the mean time of one and ends.
bool run_bench(EDITOR &editor, const char *bench) {
  if (!editor.has_bank) return false;
  const std::string what = bench;
  if (what.compare(0, 12, "first-paint:") == 0) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    std::printf("first paint: %.1f ms\n",
                (now.count() - std::atoll(what.c_str() + 12)) / 1e6);
  } else if (what.compare(0, 7, "frames:") == 0) {
    const int frames = std::max(1, std::atoi(what.c_str() + 7));
    const int count = static_cast<int>(editor.model.state.entries.size());
    const Uint64 start = SDL_GetPerformanceCounter();
    for (int i = 0; i < frames; i++) {
      select_entry(editor, (editor.selected + 1) % std::max(count, 1));
      draw_frame(editor);
    }
    const double seconds =
        static_cast<double>(SDL_GetPerformanceCounter() - start) /
        static_cast<double>(SDL_GetPerformanceFrequency());
    std::printf("frame: %.1f us\n", seconds / frames * 1e6);
  }
  return true;
}

void fail(const char *what) {
  const std::string text = std::string(what) + ": " + SDL_GetError();
  std::fprintf(stderr, "sndbank-editor: %s\n", text.c_str());
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "sndbank editor", text.c_str(),
                           nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  // The user's characters, for Xlib's input of text; nothing else here
  // depends on the locale.
  std::setlocale(LC_CTYPE, "");
  // Drawn by the CPU: no GPU, GL or Direct3D is needed, under Wine or over
  // a remote X display either.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  // Its pixels go to the window as they are, not through an OpenGL or
  // Direct3D texture: Mesa's software GL alone takes most of a second to
  // start and a third of each frame.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    fail("Could not open a window");
    return EXIT_FAILURE;
  }
  // Xlib gives the window a title in characters only under a locale that
  // has them: where the user's has none, C.UTF-8, set once SDL has opened
  // Xlib's input method in the user's (one for C.UTF-8 would take a long
  // time to read its tables, for nothing).
  if (!utf8_locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  EDITOR editor;
  editor.wake_event = SDL_RegisterEvents(1);
#ifdef _WIN32
  // A program of the window has no console: messages are the window's,
  // even where standard output is a file or pipe that the shared units
  // would write them to.
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
#endif
  start_taking_messages(editor.wake_event);
  if (!start_model_library(show_message_text, nullptr)) {
    fail("Could not start the library");
    return EXIT_FAILURE;
  }
  editor.settings = load_settings();
  editor.scale = display_scale();
  // The size it had, at this display's scale, but never past the display.
  int width = static_cast<int>(editor.settings.width * editor.scale);
  int height = static_cast<int>(editor.settings.height * editor.scale);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    width = std::min(width, usable.w * 19 / 20);
    height = std::min(height, usable.h * 19 / 20);
  }
  editor.window = SDL_CreateWindow("sndbank editor", SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, width, height,
                                   SDL_WINDOW_RESIZABLE);
  editor.renderer = editor.window ? SDL_CreateRenderer(editor.window, -1,
                                                       SDL_RENDERER_SOFTWARE)
                                  : nullptr;
  if (!editor.renderer) {
    fail("Could not open a window");
    return EXIT_FAILURE;
  }
  set_up_imgui(editor);
  open_playback(editor.playback);
  if (!editor.playback.unavailable.empty())
    std::fprintf(stderr, "sndbank-editor: %s\n",
                 playback_status(editor.playback).c_str());

  const std::vector<std::string> args = command_line_arguments(argc, argv);
  if (args.size() > 1) {
    // A pack handed to the editor (dropped on its icon) is offered, as
    // one dropped on the window; it is never opened as a bank.
    if (has_extension(file_name_of(args[1]), ".sndmod"))
      offer_mod_pack(editor, args[1]);
    else
      ask_to_open(editor, args[1]);
  }

  const char *bench = std::getenv("SNDBANK_EDITOR_BENCH");
  EVENTS events;
  int settling = SETTLING_FRAMES;
  while (!editor.quit) {
    const bool moving = (editor.playback.playing && !editor.playback.paused) ||
                        job_running(editor.job);
    const std::vector<SDL_Event> batch =
        next_events(events, settling <= 0, moving);
    for (const SDL_Event &event : batch) handle_event(editor, events, event);
    if (!batch.empty() || !events.kept.empty()) settling = SETTLING_FRAMES;
    draw_frame(editor);
    settling--;
    if (bench && run_bench(editor, bench)) break;
  }

  SDL_GetWindowSize(editor.window, &width, &height);
  editor.settings.width = static_cast<int>(width / editor.scale);
  editor.settings.height = static_cast<int>(height / editor.scale);
  save_settings(editor.settings);
  stop_playing(editor.playback);
  close_playback(editor.playback);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyRenderer(editor.renderer);
  SDL_DestroyWindow(editor.window);
  SDL_Quit();
  return EXIT_SUCCESS;
}
