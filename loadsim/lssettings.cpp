// The settings kept in the registry and the recent-files list.
#include "loadsim/lssettings.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "platform/registry/registry.h"

namespace {

// Loads the settings object from the registry, keeps its recent-files list in order and writes it
// back. Read first takes the version from the product key, because KeyPath builds the path of the
// settings key from it and Write uses the same path later. AddRecent changes the list in memory
// only, so a change lasts beyond the run only after Write. FindCommand and MenuTexts read that
// list, whose index gives the menu position while the command number stays with the entry.
const char kProductKey[] = "Software\\Vorn Technology\\Vorn Analytic Server";

// A string value into a buffer of `size` bytes; false when missing or longer.
bool ReadString(HKEY key, const char* name, size_t size, std::string* out) {
  // The extra zero byte lies beyond the length passed to the query, so the text ends inside the
  // buffer even when the stored value has no terminator. A value longer than size makes the query
  // fail.
  std::vector<char> buffer(size + 1, 0);
  DWORD type = 0, length = static_cast<DWORD>(size);
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &length) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  out->assign(buffer.data(), strnlen(buffer.data(), length));
  return true;
}

void WriteString(HKEY key, const char* name, const std::string& value) {
  RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>(value.size() + 1));
}

}  // namespace

std::string CLoadSimSettings::KeyPath() const { return std::string(kProductKey) + "\\" + version + "\\LoadSim"; }

void CLoadSimSettings::Read() {
  HKEY product = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &product, nullptr) ==
      ERROR_SUCCESS) {
    std::string v;
    // A missing value, or one over 12 bytes with its terminator, keeps the version already set.
    if (ReadString(product, "CurrentVersion", 12, &v)) version = v;
    RegCloseKey(product);
  }
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, KeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    std::string path;
    if (ReadString(key, "Path", PATH_MAX, &path) && !path.empty() && chdir(path.c_str()) != 0) {
      // a folder that went away leaves the current one
    }
    recent.clear();
    for (int i = 0; i < kMaxRecent; ++i) {
      char name[16];
      snprintf(name, sizeof name, "file%d", i + 1);
      std::string file;
      // The first gap ends the list: with file1 and file3 stored but no file2, only file1 is
      // loaded.
      if (!ReadString(key, name, PATH_MAX, &file)) break;
      // Numbers are dealt out again by position, so a number kept by a moved entry does not
      // survive a restart.
      recent.push_back({kRecentCommands[i], file});
    }
    std::string mode;
    defaultViewMode = ReadString(key, "ViewMode", 64, &mode) && strcasecmp(mode.c_str(), "TAB") == 0 ? 1 : 0;
    RegCloseKey(key);
  }
  HKEY help = nullptr;
  std::string folder;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\HTML Help", 0, nullptr, 0, KEY_READ, nullptr,
                     &help, nullptr) == ERROR_SUCCESS ||
      RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\HTML Help", 0, KEY_READ, &help) ==
          ERROR_SUCCESS) {
    if (ReadString(help, "CORVLOADSIM.CHM", 260, &folder)) helpPath = folder + "\\corvloadsim.chm";
    RegCloseKey(help);
  }
}

void CLoadSimSettings::Write() const {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, KeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) WriteString(key, "Path", std::string(cwd).substr(0, 259));
  for (size_t i = 0; i < recent.size(); ++i) {
    const std::string name = "file" + std::to_string(i + 1);
    WriteString(key, name.c_str(), recent[i].path);
  }
  WriteString(key, "ViewMode", defaultViewMode == 1 ? "TAB" : "DATA");
  RegCloseKey(key);
}

void CLoadSimSettings::AddRecent(const std::string& path) {
  for (size_t i = 0; i < recent.size(); ++i)
    if (recent[i].path == path) {
      // The copy is needed because erase shifts the later entries over this one.
      const RecentFile moved = recent[i];
      recent.erase(recent.begin() + static_cast<std::ptrdiff_t>(i));
      recent.insert(recent.begin(), moved);
      return;
    }
  // No two entries may share a number, or FindCommand would return the first of them. With two
  // entries the new one gets kRecentCommands[2], 32812; a full list hands on the number of the
  // entry it drops.
  uint32_t number;
  if (recent.size() == static_cast<size_t>(kMaxRecent)) {
    number = recent.back().command;
    recent.pop_back();
  } else {
    number = kRecentCommands[recent.size()];
  }
  recent.insert(recent.begin(), {number, path});
}

// The pointer refers into recent, so it holds only until the list changes.
const RecentFile* CLoadSimSettings::FindCommand(uint32_t command) const {
  for (const RecentFile& r : recent)
    if (r.command == command) return &r;
  return nullptr;
}

std::vector<std::string> CLoadSimSettings::MenuTexts() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < recent.size(); ++i) out.push_back("&" + std::to_string(i + 1) + " " + recent[i].path);
  return out;
}
