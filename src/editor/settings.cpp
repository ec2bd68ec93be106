/*
 * Keeps the editor's settings in a text file of key=value lines. load_settings starts from the
 * defaults and overwrites what the file gives, save_settings writes the whole file anew, and
 * remember_bank changes only the list in memory, so a save has to follow for it to last. Where no
 * settings folder can be found, loading gives the defaults and saving does nothing.
 */
#include "settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "name_list.h"
#include "platform.h"
#include "text_encoding.h"

namespace {

// The folder of the settings, in UTF-8, or "" where there is none.
std::string settings_folder() {
#ifdef _WIN32
  const wchar_t *appdata = _wgetenv(L"APPDATA");
  if (!appdata || !*appdata) return "";
  const std::wstring wide = appdata;
  return utf8_from_utf16(std::u16string(wide.begin(), wide.end())) +
         "\\sndbank";
#else
  const char *config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, so the settings do not depend on
  // the working directory.
  if (config && *config == '/') return std::string(config) + "/sndbank";
  const char *home = std::getenv("HOME");
  if (!home || !*home) return "";
  return std::string(home) + "/.config/sndbank";
#endif
}

std::string settings_path() {
  const std::string folder = settings_folder();
  if (folder.empty()) return "";
  return folder + (HOST_FILE_NAMES == WINDOWS_FILE_NAMES ? "\\" : "/") +
         "editor.conf";
}

}  // namespace

SETTINGS load_settings() {
  SETTINGS settings;
  FILE_PTR file;
  const std::string path = settings_path();
  if (path.empty() || open_regular_input(path.c_str(), file) != INPUT_OPENED)
    return settings;
  LINE_READER reader;
  reader.file = file.get();
  std::string line;
  while (read_line(reader, line) == LINE_READ) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Split at the first equals sign only, so "recent=/a=b.snd" keeps the path "/a=b.snd". Unknown
    // keys are skipped.
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "width") settings.width = std::atoi(value.c_str());
    if (key == "height") settings.height = std::atoi(value.c_str());
    if (key == "recent" && !value.empty() &&
        settings.recent.size() < RECENT_BANKS)
      settings.recent.push_back(value);
  }
  // atoi gives 0 for text that is no number, which becomes 320 or 240 here, so a damaged file
  // still gives a usable window.
  settings.width = std::clamp(settings.width, 320, 16384);
  settings.height = std::clamp(settings.height, 240, 16384);
  return settings;
}

void save_settings(const SETTINGS &settings) {
  const std::string path = settings_path();
  if (path.empty()) return;
  std::error_code ignored;
  // The error is ignored because start_new_file fails in turn when the folder is not there.
  std::filesystem::create_directories(
      std::filesystem::u8path(settings_folder()), ignored);
  NEW_FILE_PTR file;
  if (!start_new_file(path.c_str(), file)) return;
  FILE *stream = new_file_stream(*file);
  std::fprintf(stream, "width=%d%sheight=%d%s", settings.width, LIST_LINE_END,
               settings.height, LIST_LINE_END);
  for (const std::string &bank : settings.recent)
    std::fprintf(stream, "recent=%s%s", bank.c_str(), LIST_LINE_END);
  finish_new_file(file, NOT_SYNCED);
}

void remember_bank(SETTINGS &settings, const std::string &path) {
  // One a line in the file: a path with a line end in it is not kept.
  if (path.find_first_of("\r\n") != std::string::npos) return;
  auto &recent = settings.recent;
  // Removed before it is put in front, so a path is listed once: b, a, c with a opened again
  // becomes a, b, c. A ninth path pushes the oldest out.
  recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
  recent.insert(recent.begin(), path);
  if (recent.size() > RECENT_BANKS) recent.resize(RECENT_BANKS);
}
