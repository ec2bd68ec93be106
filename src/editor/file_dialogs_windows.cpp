// File dialogs on Windows: the system's own Open and Save dialogs
// (IFileOpenDialog, IFileSaveDialog), owned by the editor's window and run
// on a thread of their own, so that the window goes on drawing behind them.
// Names come back in UTF-16 and are given on as UTF-8, as every path in the
// editor is.
#include <SDL.h>
#include <SDL_syswm.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>
#include <vector>

#include "file_dialogs.h"
#include "file_names.h"
#include "jobs.h"
#include "text_encoding.h"

namespace {

// The length -1 makes both calls count the closing zero: "ab" gives size 3 and a string of 2
// characters. An empty text gives size 1 and skips the second call; a failed conversion gives 0
// and also ends as an empty string.
std::wstring wide(const std::string &utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring text(size > 0 ? size - 1 : 0, L'\0');
  if (size > 1)
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &text[0], size);
  return text;
}

// On Windows wchar_t holds one UTF-16 unit, so copying unit by unit into a u16string loses
// nothing, surrogate pairs included.
std::string utf8(const wchar_t *text) {
  const std::wstring characters = text;
  return utf8_from_utf16(std::u16string(characters.begin(), characters.end()));
}

// The path of a shell item, or "" for one that is no file.
std::string item_path(IShellItem *item) {
  PWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) return "";
  const std::string path = utf8(name);
  // The shell allocates the name and the caller has to free it, which is done only after utf8 has
  // copied it.
  CoTaskMemFree(name);
  return path;
}

// What the thread needs, allocated by start_file_dialog and deleted by run_dialog. The dialog is
// only pointed to, so it must outlive the thread.
struct RUN {
  FILE_DIALOG *dialog;
  HWND owner;
  Uint32 wake_event;
};

// dialog.start may be a folder or a file. "C:\banks\a.snd" is split into the folder "C:\banks" and
// the name "a.snd"; an existing folder is taken whole and leaves name empty.
void set_start(IFileDialog *picker, const FILE_DIALOG &dialog) {
  if (dialog.start.empty()) return;
  std::string folder = dialog.start, name;
  // A path that does not exist yet has invalid attributes and is split like a file, so a bank
  // never saved before can still suggest its folder and name.
  const DWORD attributes = GetFileAttributesW(wide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const size_t separator = folder.find_last_of("\\/");
    if (separator == std::string::npos) return;
    name = folder.substr(separator + 1);
    folder.erase(separator);
  }
  IShellItem *item = nullptr;
  if (SUCCEEDED(SHCreateItemFromParsingName(wide(folder).c_str(), nullptr,
                                            IID_PPV_ARGS(&item)))) {
    picker->SetFolder(item);
    item->Release();
  }
  if (is_save_dialog(dialog.kind) && !name.empty())
    picker->SetFileName(wide(name).c_str());
}

void set_types(IFileDialog *picker, DIALOG_KIND kind) {
  static const COMDLG_FILTERSPEC banks[] = {{L"Sound banks", L"*.snd"},
                                            {L"All files", L"*.*"}};
  // Joins the extensions into one filter: ".a" and ".b" would give "*.a;*.b". It must be static
  // and stand before sounds, which keeps a pointer into its characters.
  static const std::wstring sound_patterns = [] {
    std::wstring patterns;
    for (const char *extension : SOUND_FILE_EXTENSIONS)
      patterns += (patterns.empty() ? L"*" : L";*") + wide(extension);
    return patterns;
  }();
  static const COMDLG_FILTERSPEC sounds[] = {
      {L"Sound files", sound_patterns.c_str()}, {L"All files", L"*.*"}};
  static const COMDLG_FILTERSPEC lists[] = {{L"Name lists", L"*.txt"},
                                            {L"All files", L"*.*"}};
  static const COMDLG_FILTERSPEC mods[] = {{L"Mod packs", L"*.sndmod"},
                                           {L"All files", L"*.*"}};
  switch (kind) {
    case DIALOG_OPEN_BANK:
    case DIALOG_SAVE_BANK:
      picker->SetFileTypes(2, banks);
      break;
    case DIALOG_OPEN_SOUND:
    case DIALOG_OPEN_SOUNDS:
      picker->SetFileTypes(2, sounds);
      break;
    case DIALOG_OPEN_LIST:
      picker->SetFileTypes(2, lists);
      break;
    case DIALOG_OPEN_MOD:
    case DIALOG_SAVE_MOD:
      picker->SetFileTypes(2, mods);
      break;
    case DIALOG_FOLDER:
      break;
  }
}

// Shows the dialog and keeps what was chosen; nothing when cancelled.
void ask(FILE_DIALOG &dialog, HWND owner) {
  const bool save = is_save_dialog(dialog.kind);
  IFileDialog *picker = nullptr;
  // On failure chosen stays empty, which the caller sees just as it sees a cancelled dialog.
  if (FAILED(CoCreateInstance(
          save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
          CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&picker))))
    return;
  FILEOPENDIALOGOPTIONS options = 0;
  // The flags are added to the dialog's defaults rather than replacing them. FOS_FORCEFILESYSTEM
  // limits the choice to items with a file system path, which item_path needs, and FOS_NOCHANGEDIR
  // keeps browsing from moving the process's working directory.
  picker->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  if (dialog.kind == DIALOG_FOLDER) options |= FOS_PICKFOLDERS;
  if (dialog.kind == DIALOG_OPEN_SOUNDS) options |= FOS_ALLOWMULTISELECT;
  if (save)
    options |= FOS_OVERWRITEPROMPT;
  else
    options |= FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
  picker->SetOptions(options);
  picker->SetTitle(wide(dialog.title).c_str());
  set_types(picker, dialog.kind);
  if (save)
    picker->SetDefaultExtension(dialog.kind == DIALOG_SAVE_MOD ? L"sndmod"
                                                               : L"snd");
  set_start(picker, dialog);
  // Show blocks this thread until the user answers, and returns a failure code on Cancel, so
  // nothing is then read from the picker.
  if (SUCCEEDED(picker->Show(owner))) {
    IFileOpenDialog *opener = nullptr;
    IShellItemArray *items = nullptr;
    // Only the open dialog has GetResults, which covers one file as well as several. A save
    // dialog, or an open dialog that yields no array, takes the single result below.
    if (!save && SUCCEEDED(picker->QueryInterface(IID_PPV_ARGS(&opener))) &&
        SUCCEEDED(opener->GetResults(&items))) {
      DWORD count = 0;
      items->GetCount(&count);
      for (DWORD i = 0; i < count; i++) {
        IShellItem *item = nullptr;
        if (FAILED(items->GetItemAt(i, &item))) continue;
        const std::string path = item_path(item);
        if (!path.empty()) dialog.chosen.push_back(path);
        item->Release();
      }
      items->Release();
    } else {
      IShellItem *item = nullptr;
      if (SUCCEEDED(picker->GetResult(&item))) {
        const std::string path = item_path(item);
        if (!path.empty()) dialog.chosen.push_back(path);
        item->Release();
      }
    }
    // Released after both branches, as opener may be set even when GetResults failed and the
    // second branch ran.
    if (opener) opener->Release();
  }
  picker->Release();
}

// Runs on the dialog's thread. Shell dialogs need COM in a single-threaded apartment, and ask
// releases its interfaces before CoUninitialize ends it.
int run_dialog(void *data) {
  RUN *run = static_cast<RUN *>(data);
  FILE_DIALOG &dialog = *run->dialog;
  dialog.chosen.clear();
  if (SUCCEEDED(CoInitializeEx(
          nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    ask(dialog, run->owner);
    CoUninitialize();
  }
  // Copied out because run is deleted first. end_task comes last: once done is set, the window's
  // thread takes the answer as complete.
  const Uint32 wake_event = run->wake_event;
  delete run;
  end_task(dialog.done, wake_event);
  return 0;
}

}  // namespace

// Resets the answer and done before the thread exists, so that an earlier dialog's done is not
// taken for this one's. The dialog must stay in place until file_dialog_answered returns true,
// since the thread writes into it.
void start_file_dialog(FILE_DIALOG &dialog, SDL_Window *owner,
                       Uint32 wake_event) {
  dialog.open = true;
  dialog.in_window = false;
  dialog.chosen.clear();
  SDL_AtomicSet(&dialog.done, 0);
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo fails unless the version is filled in beforehand. On failure the dialog is
  // shown without an owner.
  SDL_VERSION(&info.version);
  HWND window =
      SDL_GetWindowWMInfo(owner, &info) ? info.info.win.window : nullptr;
  RUN *run = new RUN{&dialog, window, wake_event};
  dialog.thread = SDL_CreateThread(run_dialog, "file dialog", run);
  // With no thread to delete run, it is deleted here, and open goes back to false so that no
  // answer is waited for.
  if (!dialog.thread) {
    delete run;
    dialog.open = false;
  }
}

// Polled by the window, it returns true once for each dialog. The join is short, as done is set at
// the thread's very end, and after it chosen can be read without a lock; an empty chosen means
// that nothing was picked.
bool file_dialog_answered(FILE_DIALOG &dialog) {
  if (!dialog.open || SDL_AtomicGet(&dialog.done) == 0) return false;
  SDL_WaitThread(dialog.thread, nullptr);
  dialog.thread = nullptr;
  dialog.open = false;
  return true;
}

bool cancel_file_dialog(FILE_DIALOG &) { return false; }

// The system's dialogs are drawn by the system.
bool draw_file_browser(FILE_DIALOG &) { return false; }
void browser_key(FILE_DIALOG &, bool) {}
