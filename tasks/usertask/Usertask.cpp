// The plug-in's load-time objects: its module mark and its own strings
// (under its module, so no other library's numbers collide with them).
// They are built when the module is loaded and go when it is unloaded.
#include "tasks/usertask/usertask.h"

#include <iterator>

#include "platform/win/win32.h"

namespace {
const char g_moduleMark = 0;

struct UsertaskString {
  UINT id;
  const char* text;
};
const UsertaskString kStrings[] = {
    {1, "Custom Task"},
    {3, "Run an executable file"},
    {43, "Variable"},
    {45, "Value"},
    {51, "System variables cannot be modified or deleted"},
    {52, "The input pipe file specified does not exist, continue anyway?"},
    {53, "Warning"},
    {54, "Executable Files (*.com;*.exe;*.bat)|*.com;*.exe;*.bat||"},
    {55, "All Files (*.*)|*.*||"},
    {56, "Text Files (*.txt)|*.txt||"},
    {57, "Information"},
    {58, "Custom Task Wizard - [%s]"},
};

// One resource per string, entered at load.
struct StringTable {
  StringTable() {
    for (const UsertaskString& s : kStrings)
      entries.push_back(std::make_unique<AfxResource>(GetUsertaskInstance(), RT_STRING, s.id, s.text));
  }
  std::vector<std::unique_ptr<AfxResource>> entries;
};
const StringTable g_strings;
}  // namespace

bool InitUsertask() { return true; }

HINSTANCE GetUsertaskInstance() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_moduleMark)); }

CString UsertaskString(UINT id) {
  char buffer[512];
  const int n = LoadStringA(GetUsertaskInstance(), id, buffer, static_cast<int>(sizeof buffer));
  return n > 0 ? CString(buffer) : CString();
}
