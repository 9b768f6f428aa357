// A task library with the wizard's entry, loaded by name by the tests: it
// counts its calls and keeps the last text it was given.
#include <string>

namespace {
int g_calls = 0;
std::string g_last;
}  // namespace

extern "C" __attribute__((visibility("default"))) bool Executetaskcore(const char* text) {
  ++g_calls;
  g_last = text != nullptr ? text : "(null)";
  return false;
}
extern "C" __attribute__((visibility("default"))) int TaskEntryCalls() { return g_calls; }
extern "C" __attribute__((visibility("default"))) const char* TaskEntryLastText() { return g_last.c_str(); }
