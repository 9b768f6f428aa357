// The load simulator's settings that outlive a run: the recent-files list
// with its command numbers, the default view mode, the working folder and
// the help file's path, kept under HKEY_CURRENT_USER
// "Software\Vorn Technology\Vorn Analytic Server\<version>\LoadSim".
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct RecentFile {
  uint32_t command;
  std::string path;
};

class CLoadSimSettings {
 public:
  // The recent files' command numbers, in table order.
  static constexpr uint32_t kRecentCommands[9] = {65535, 32811, 32812, 32813, 32814, 32815, 32816, 32817, 32818};
  static constexpr int kMaxRecent = 9;

  // In the order "CurrentVersion", "Path" (the current folder is set to it),
  // "file1".."file9", "ViewMode", the help folder. Keys that cannot be
  // opened leave the defaults.
  void Read();
  // "Path" (the current folder), one "file%d" per entry, "ViewMode".
  void Write() const;
  // After a successful open: the path moves to the top (keeping its number),
  // or comes in with the next number, or pushes out the last entry and takes
  // its number.
  void AddRecent(const std::string& path);
  bool IsRecentEnabled(int index) const { return static_cast<int>(recent.size()) > index; }
  // The entry a command number stands for, or null.
  const RecentFile* FindCommand(uint32_t command) const;
  // The popup's item texts: "&%d %s".
  std::vector<std::string> MenuTexts() const;
  // The key below HKEY_CURRENT_USER the values live in.
  std::string KeyPath() const;

  std::vector<RecentFile> recent;  // most recent first
  int32_t defaultViewMode = 0;     // 1 table, 0 record
  std::string version = "8.1";
  std::string helpPath = "corvloadsim.chm";
};
