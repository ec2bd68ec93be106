// The editor's own settings, kept between runs in the user's config folder
// ($XDG_CONFIG_HOME or ~/.config on Linux, %APPDATA% on Windows), in
// sndbank/editor.conf: the window's size and the banks opened last.
#pragma once

#include <string>
#include <vector>

constexpr size_t RECENT_BANKS = 8;

struct SETTINGS {
  int width = 1000;  // the window's, in pixels at 100% scale
  int height = 680;
  std::vector<std::string> recent;  // paths, the latest first
};

// The settings as saved, or the defaults.
SETTINGS load_settings();
// Saves them, whole or not at all; a failure is not worth a message.
void save_settings(const SETTINGS &settings);

// Puts path first among the recent banks.
void remember_bank(SETTINGS &settings, const std::string &path);
