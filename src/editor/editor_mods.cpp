// Mod packs in the editor: made from the open bank and its original,
// applied to or taken off the open bank's folder. The work is sndbank-mod's
// own (src/mod/mod_files.h), so that all or none and the .bak hold as on
// the command line; this file asks the questions and opens the bank again.
#include <imgui.h>

#include "editor.h"
#include "file_names.h"
#include "platform.h"

#ifdef SNDBANK_EDITOR_MODS
#include "mod_files.h"
#endif

namespace {

// The folder of the open bank, named whole, for dialogs and for sndbank-mod.
std::string bank_folder(const EDITOR &editor) {
  // Where folder_of gives nothing or ".", there is no folder to name in a question or to start a
  // dialog in, so the current directory stands in for it.
  const std::string folder = folder_of(editor.model.path);
  return folder.empty() || folder == "." ? current_directory() : folder;
}

// mod_dialog_answered tells from mod.step which question an answer belongs to, so a caller sets
// the step before it calls this.
void ask_file(EDITOR &editor, DIALOG_KIND kind, const std::string &title,
              const std::string &start) {
  editor.dialog.kind = kind;
  editor.dialog.purpose = FOR_MOD;
  editor.dialog.title = title;
  editor.dialog.start = start;
  start_file_dialog(editor.dialog, editor.window, editor.wake_event);
}

// Changes reach the pack or the folder only from the bank's file: unsaved
// ones are saved first, or left out, as the user answers.
void after_saving(EDITOR &editor) {
  // With PENDING_MOD set, draw_pending asks about the unsaved changes; with nothing to save the
  // task goes on at once. Either way mod_after_save reads the command and the pack from
  // editor.mod, so these must be filled in before this is called.
  if (editor.has_bank && bank_modified(editor.model))
    editor.pending = PENDING_MOD;
  else
    mod_after_save(editor);
}

// Text told while the box is open joins the messages already there, under the newest title. The
// old list is cleared only when the box was closed.
void tell(EDITOR &editor, const std::string &title, const std::string &text) {
  if (!editor.messages_open) editor.messages.clear();
  editor.messages_title = title;
  editor.messages.push_back(text);
  editor.messages_open = true;
}

const char *command_verb(COMMAND command) {
  return command == COMMAND_APPLY_MOD    ? "Apply"
         : command == COMMAND_REMOVE_MOD ? "Take off"
                                         : "Make a mod pack of";
}

// The first call opens the popup, so a box needs no separate step to open it. When this returns
// true the caller must end with EndPopup; when it returns false it must not.
bool begin_mod_box(const char *id) {
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport *viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(
      ImVec2(viewport->Size.x * 0.5f, 0),
      ImVec2(viewport->Size.x * 0.9f, viewport->Size.y * 0.85f));
  return ImGui::BeginPopupModal(
      id, nullptr,
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

#ifdef SNDBANK_EDITOR_MODS

// The step is ended before the work, so the form does not come back whether the pack is made or
// not. The notice is set only on success, and messages of an earlier task are cleared so that they
// do not mix with those of this one.
void make_pack(EDITOR &editor, const std::string &pack) {
  editor.mod.step = MOD_NONE;
  MOD_DESCRIPTION description;
  description.title = editor.mod.title;
  description.author = editor.mod.author;
  description.description = editor.mod.description;
  editor.messages.clear();
  if (make_bank_mod_pack(editor.mod.original, editor.model.path, pack,
                         description))
    editor.notice = "Made " + file_name_of(pack);
}

void apply_or_remove(EDITOR &editor) {
  MOD_TASK &mod = editor.mod;
  mod.step = MOD_NONE;
  editor.messages.clear();
  const std::string folder = bank_folder(editor);
  const bool apply = mod.command == COMMAND_APPLY_MOD;
  const bool done = apply ? apply_mod_pack(mod.pack, folder)
                          : remove_mod_pack(mod.pack, folder);
  // The bank as the pack left it (or as it was, when nothing was written).
  const std::string path = editor.model.path;
  if (done) {
    // path is a copy, not a reference into editor.model, so it does not depend on what opening
    // does to the model. The notice comes after opening, so that nothing opening writes there can
    // replace it.
    open_bank_now(editor, path);
    editor.notice = (apply ? "Applied " : "Took off ") + file_name_of(mod.pack);
  }
}

#endif

}  // namespace

bool mods_built() {
#ifdef SNDBANK_EDITOR_MODS
  return true;
#else
  return false;
#endif
}

// Making a pack starts with the save question, and mod_after_save then looks for the original.
// Applying and taking off start with the choice of a pack, and reach the save question through
// mod_dialog_answered. The fresh MOD_TASK drops the title, paths and step of an earlier task.
void start_mod_command(EDITOR &editor, COMMAND command) {
  if (!mods_built() || !editor.has_bank || editor_busy(editor)) return;
  editor.mod = MOD_TASK{};
  editor.mod.command = command;
  if (command == COMMAND_MAKE_MOD) {
    after_saving(editor);
    return;
  }
  editor.mod.step = MOD_CHOOSE_PACK;
  ask_file(editor, DIALOG_OPEN_MOD,
           command == COMMAND_APPLY_MOD ? "Apply a mod pack"
                                        : "Take a mod pack off",
           bank_folder(editor));
}

void offer_mod_pack(EDITOR &editor, const std::string &path) {
  if (editor_busy(editor)) return;
  if (!mods_built()) {
    tell(editor, "Mod pack",
         file_name_of(path) +
             " is a mod pack, which this editor was built without: apply "
             "it with sndbank-mod apply");
    return;
  }
#ifdef SNDBANK_EDITOR_MODS
  // Handed over with no bank open (dropped on the program's icon): beside
  // a bank it touches, the pack is for that bank's folder.
  if (!editor.has_bank) {
    std::vector<std::string> banks;
    if (!mod_pack_banks(path, banks)) return;  // reported
    // The first bank of the pack that lies beside it is opened, and one is enough, since
    // apply_or_remove works on the whole folder. If the pack names a.snd and b.snd and only b.snd
    // is there, a.snd is passed over and b.snd opened.
    for (const std::string &name : banks) {
      const std::string bank = join_path(folder_of(path), name);
      FILE_IDENTITY identity;
      if (!identify_file(bank.c_str(), identity)) continue;
      open_bank_now(editor, bank);
      break;
    }
  }
#endif
  if (!editor.has_bank) {
    tell(editor, "Mod pack",
         file_name_of(path) +
             " is a mod pack: open a bank of the folder it is for, then "
             "drop it again to apply it there");
    return;
  }
  // From here the task is the same as if the pack had been chosen in the dialog for applying. A
  // pack handed over is applied, not taken off.
  editor.mod = MOD_TASK{};
  editor.mod.command = COMMAND_APPLY_MOD;
  editor.mod.pack = path;
  after_saving(editor);
}

void mod_dialog_answered(EDITOR &editor,
                         const std::vector<std::string> &chosen) {
  MOD_TASK &mod = editor.mod;
  // No file chosen means the dialog was cancelled, which drops the whole task and not just this
  // step.
  if (chosen.empty()) {
    mod.step = MOD_NONE;
    return;
  }
  if (mod.step == MOD_CHOOSE_ORIGINAL) {
    mod.original = chosen[0];
    mod.step = MOD_DESCRIBE;
    mod.focus = true;
    return;
  }
  if (mod.step != MOD_CHOOSE_PACK) return;
#ifdef SNDBANK_EDITOR_MODS
  // MOD_CHOOSE_PACK means two things. When making, it is the last step, and the path is where to
  // save the pack. When applying or taking off, it is the first, and the path is the pack to read.
  if (mod.command == COMMAND_MAKE_MOD) {
    make_pack(editor, chosen[0]);
    return;
  }
#endif
  mod.pack = chosen[0];
  after_saving(editor);
}

// The step is cleared first, so that each early return leaves the task ended with no box drawn.
// The later branches set the step again where the task goes on.
void mod_after_save(EDITOR &editor) {
  MOD_TASK &mod = editor.mod;
  mod.step = MOD_NONE;
  if (!editor.has_bank) return;
  if (mod.command == COMMAND_MAKE_MOD) {
    const std::string backup = backup_path(editor.model.path);
    FILE_IDENTITY identity;
    // A .bak beside the bank is taken as the original without asking. Only when there is none does
    // the user choose a file, and mod_dialog_answered then leads to the same form.
    if (identify_file(backup.c_str(), identity)) {
      mod.original = backup;
      mod.step = MOD_DESCRIBE;
      mod.focus = true;
    } else {
      // No .bak: the bank has not been saved over yet, or it was removed.
      mod.step = MOD_CHOOSE_ORIGINAL;
      ask_file(editor, DIALOG_OPEN_BANK,
               "The original of " + file_name_of(editor.model.path) +
                   " to compare with (it has no .bak)",
               bank_folder(editor));
    }
    return;
  }
#ifdef SNDBANK_EDITOR_MODS
  editor.messages.clear();
  if (!mod_pack_text(mod.pack, mod.text)) return;  // reported
  mod.step = MOD_CONFIRM;
  // An Enter asked for before this box was up must not answer it unseen.
  mod.enter = false;
#endif
}

std::string mod_pending_action(const EDITOR &editor) {
  const MOD_TASK &mod = editor.mod;
  const std::string bank = file_name_of(editor.model.path);
  if (mod.command == COMMAND_MAKE_MOD)
    return "Make a mod pack: it holds what the file " + bank +
           " holds, so save the changes to it first?";
  return std::string(command_verb(mod.command)) + " " + file_name_of(mod.pack) +
         ": the pack changes the file " + bank +
         ", which is then opened again. Save the changes to " + bank +
         " first?";
}

void draw_mod_box(EDITOR &editor) {
  MOD_TASK &mod = editor.mod;
  if (mod.step == MOD_DESCRIBE) {
    if (!begin_mod_box("Make Mod Pack###modform")) return;
    ImGui::TextWrapped("The changes from %s to %s",
                       file_name_of(mod.original).c_str(),
                       file_name_of(editor.model.path).c_str());
    ImGui::Spacing();
    // Focus is asked for once. Asked for in each frame, it would pull the keys back to the title
    // and the other fields could not be typed in.
    if (mod.focus) {
      ImGui::SetKeyboardFocusHere();
      mod.focus = false;
    }
    const float width = ImGui::GetFontSize() * 28;
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("Title", mod.title, sizeof mod.title);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("Author", mod.author, sizeof mod.author);
    ImGui::InputTextMultiline("Description", mod.description,
                              sizeof mod.description,
                              ImVec2(width, ImGui::GetFontSize() * 6));
    ImGui::Spacing();
    bool close = false;
    if (ImGui::Button("Make Pack...")) {
      close = true;
      mod.step = MOD_CHOOSE_PACK;
      std::string stem = file_name_of(editor.model.path);
      // The four characters of ".snd" are cut off, so music.snd suggests music.sndmod in the
      // bank's folder.
      if (has_extension(stem, ".snd")) stem.resize(stem.size() - 4);
      ask_file(editor, DIALOG_SAVE_MOD, "Save the mod pack as",
               join_path(bank_folder(editor), stem + ".sndmod"));
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
      close = true;
      mod.step = MOD_NONE;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Esc");
    // The step can also change outside this function, so the popup is closed by the step as well
    // as by its buttons. EndPopup is still due after closing.
    if (close || mod.step != MOD_DESCRIBE) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  if (mod.step != MOD_CONFIRM) return;
  const bool apply = mod.command == COMMAND_APPLY_MOD;
  if (!begin_mod_box(apply ? "Apply Mod Pack###modask"
                           : "Take Mod Pack Off###modask"))
    return;
  ImGui::TextWrapped("%s %s %s the banks in %s?", command_verb(mod.command),
                     file_name_of(mod.pack).c_str(), apply ? "to" : "off",
                     bank_folder(editor).c_str());
  ImGui::Spacing();
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // The text has one line more than it has line breaks, and one more is added for room: three
  // breaks make four lines and a height of five, up to half the window.
  int lines = 1;
  for (const char c : mod.text) lines += c == '\n';
  ImGui::BeginChild("##modtext",
                    ImVec2(ImGui::GetFontSize() * 40,
                           std::min(line * (lines + 1.0f),
                                    ImGui::GetMainViewport()->Size.y * 0.5f)),
                    true, ImGuiWindowFlags_HorizontalScrollbar);
  ImGui::TextUnformatted(mod.text.c_str());
  ImGui::EndChild();
  ImGui::Spacing();
  // mod.enter is a request set outside this function. It is taken once and cleared, and then
  // counts the same as a click on the button.
  bool go = mod.enter;
  mod.enter = false;
  if (ImGui::Button(apply ? "Apply" : "Take Off")) go = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enter");
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) mod.step = MOD_NONE;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Esc");
#ifdef SNDBANK_EDITOR_MODS
  if (go) {
    // The popup is closed and ended before the work starts, because apply_or_remove opens the bank
    // again and changes the messages. The return keeps EndPopup from being called twice.
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    apply_or_remove(editor);
    return;
  }
#else
  (void)go;
#endif
  if (mod.step != MOD_CONFIRM) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
