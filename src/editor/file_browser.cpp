// The file browser drawn in the window, for a Linux desktop without zenity
// or kdialog: the folder's subfolders and files, and a field where a path
// can be typed, as a modal window.
#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "file_dialogs.h"
#include "fonts.h"

namespace fs = std::filesystem;

namespace {

// Turns typing, clicks and keys into one answer, kept in the dialog it belongs to. An empty folder
// in the browser state marks the first frame, which picks a starting folder and reads it; later
// frames draw from the stored lists, and the disk is read again only on moving to another folder.
// Enter and Escape arrive as flags, which the next drawn frame uses up. Typed names, double clicks
// and the main button go through choose_typed, which enters a folder, answers, asks about
// replacing a file or sets an error. An answer fills chosen, clears open and closes the popup.
void read_folder(FILE_BROWSER &browser, const std::string &folder) {
  browser.folder = folder;
  note_text(folder);
  browser.folders.clear();
  browser.files.clear();
  browser.error.clear();
  // A folder that cannot be opened sets error and skips the loop; a failure midway ends it, and
  // the names read so far stay listed.
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Names with a leading dot are left out of the list, but can still be typed.
    if (name.empty() || name[0] == '.') continue;
    note_text(name);
    // An entry whose type cannot be read counts as a file, and does not end the listing as error
    // would.
    std::error_code ignored;
    (it->is_directory(ignored) ? browser.folders : browser.files)
        .push_back(name);
  }
  if (error) browser.error = error.message();
  std::sort(browser.folders.begin(), browser.folders.end());
  std::sort(browser.files.begin(), browser.files.end());
}

std::string in_folder(const std::string &folder, const std::string &name) {
  return (fs::path(folder) / name).lexically_normal().string();
}

// Must run between BeginPopupModal and EndPopup, since it closes the current popup. An empty path
// leaves chosen empty, which is how a cancel is told apart.
void answer(FILE_DIALOG &dialog, const std::string &path) {
  dialog.chosen.clear();
  if (!path.empty()) dialog.chosen.push_back(path);
  dialog.open = false;
  ImGui::CloseCurrentPopup();
}

// What the path field names: a folder is entered, or chosen where a folder
// is asked for; a file is chosen.
void choose_typed(FILE_DIALOG &dialog) {
  FILE_BROWSER &browser = dialog.browser;
  if (browser.typed.empty()) {
    if (dialog.kind == DIALOG_FOLDER) answer(dialog, browser.folder);
    return;
  }
  // An absolute path typed here replaces the folder: in /home/a, "b.snd" gives /home/a/b.snd,
  // "../b.snd" gives /home/b.snd, and "/tmp/b.snd" stays as it is.
  const fs::path typed = fs::path(browser.folder) / browser.typed;
  const std::string path = typed.lexically_normal().string();
  std::error_code ignored;
  if (fs::is_directory(typed, ignored)) {
    if (dialog.kind == DIALOG_FOLDER) {
      answer(dialog, path);
    } else {
      read_folder(browser, path);
      browser.typed.clear();
    }
    return;
  }
  // A name to save under may be new, and an existing file is saved over
  // only once the user said so, as the system's dialogs ask; a file to open
  // must exist.
  if (is_save_dialog(dialog.kind) && fs::exists(typed, ignored))
    browser.confirm_path = path;
  else if (is_save_dialog(dialog.kind) || fs::exists(typed, ignored))
    answer(dialog, path);
  else
    browser.error = "No such file: " + path;
}

}  // namespace

// Only sets a flag, so it needs no ImGui popup to be current; draw_file_browser acts on it after
// the path field.
void browser_key(FILE_DIALOG &dialog, bool enter) {
  (enter ? dialog.browser.enter : dialog.browser.escape) = true;
}

bool draw_file_browser(FILE_DIALOG &dialog) {
  if (!dialog.open || !dialog.in_window) return false;
  FILE_BROWSER &browser = dialog.browser;
  if (browser.folder.empty()) {
    std::error_code ignored;
    fs::path start = dialog.start.empty() ? fs::current_path(ignored)
                                          : fs::path(dialog.start);
    // A start that is no folder is split: for /home/a/new.snd the list shows /home/a, and a Save
    // dialog also puts new.snd in the field. A bare name has no parent, hence the "." below.
    if (!fs::is_directory(start, ignored)) {
      if (is_save_dialog(dialog.kind)) browser.typed = start.filename();
      start = start.parent_path();
    }
    read_folder(browser, start.empty() ? "." : start.string());
  }
  const char *id = "##browser";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport *viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(
      ImVec2(viewport->Size.x * 0.8f, viewport->Size.y * 0.8f));
  bool answered = false;
  if (ImGui::BeginPopupModal(
          id, nullptr,
          ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize)) {
    ImGui::TextUnformatted(dialog.title.c_str());
    ImGui::TextDisabled("%s", browser.folder.c_str());
    // Focus goes to the next widget, the path field, and is asked for once: repeated each frame,
    // it would keep pulling the keyboard back there.
    if (browser.focus_path) {
      ImGui::SetKeyboardFocusHere();
      browser.focus_path = false;
    }
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##path", "a name, or a path to type",
                             &browser.typed);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Type a name or a whole path, then Enter");
    // While the question stands it takes both keys, so Escape withdraws the question without
    // cancelling the dialog.
    if (!browser.confirm_path.empty()) {
      // Enter replaces, Esc goes back to the name.
      if (browser.enter) answer(dialog, browser.confirm_path);
      if (browser.escape) browser.focus_path = true;
      if (browser.enter || browser.escape) browser.confirm_path.clear();
    } else {
      if (browser.enter) choose_typed(dialog);
      if (browser.escape) answer(dialog, "");
    }
    // Cleared once used, or one key press would act again on the next frame.
    browser.enter = false;
    browser.escape = false;

    // Height kept free below the list for the messages and buttons; the negative child height
    // means "all but this much".
    const float buttons = ImGui::GetFrameHeightWithSpacing() * 1.5f;
    // A key may have answered the dialog just above, and then the list is skipped. EndChild is
    // still due whatever BeginChild returns.
    if (ImGui::BeginChild("##entries", ImVec2(0, -buttons), true) &&
        dialog.open) {
      if (ImGui::Selectable("../")) {
        read_folder(browser, fs::path(browser.folder).parent_path().string());
        ImGui::SetScrollY(0);
      }
      // The click is only remembered inside the loop, because read_folder clears the very list
      // being walked.
      std::string entered;
      for (const std::string &name : browser.folders)
        if (ImGui::Selectable((name + "/").c_str())) entered = name;
      if (!entered.empty()) {
        read_folder(browser, in_folder(browser.folder, entered));
        ImGui::SetScrollY(0);
      }
      if (dialog.kind != DIALOG_FOLDER)
        for (const std::string &name : browser.files) {
          if (ImGui::Selectable(name.c_str(), browser.typed == name,
                                ImGuiSelectableFlags_AllowDoubleClick)) {
            browser.typed = name;
            // The flags were already cleared this frame, so this Enter is handled on the next one,
            // with the typed name in place.
            if (ImGui::IsMouseDoubleClicked(0)) browser.enter = true;
          }
        }
    }
    ImGui::EndChild();
    if (!browser.error.empty()) {
      ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "%s", browser.error.c_str());
      ImGui::SameLine();
    }
    // The question stands in for the usual buttons, so this branch ends the popup itself and
    // returns early.
    if (!browser.confirm_path.empty() && dialog.open) {
      ImGui::TextColored(ImVec4(1, 0.8f, 0.3f, 1), "%s exists. Replace it?",
                         fs::path(browser.confirm_path).filename().string().c_str());
      if (ImGui::Button("Replace")) {
        answer(dialog, browser.confirm_path);
        browser.confirm_path.clear();
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enter");
      ImGui::SameLine();
      if (ImGui::Button("Don't Replace")) {
        browser.confirm_path.clear();
        browser.focus_path = true;
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Esc");
      answered = !dialog.open;
      ImGui::EndPopup();
      return answered;
    }
    const char *ok = dialog.kind == DIALOG_FOLDER      ? "Choose this folder"
                     : is_save_dialog(dialog.kind)     ? "Save"
                                                       : "Open";
    if (ImGui::Button(ok)) choose_typed(dialog);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enter");
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) answer(dialog, "");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Esc");
    // Covers every way of answering in this frame, by key or by button. The next call returns
    // false at the top, as open is no longer set.
    answered = !dialog.open;
    ImGui::EndPopup();
  }
  return answered;
}
