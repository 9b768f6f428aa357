// vornodbcsetup-run "<library>",<Entry>: runs a library's wide entry
// <Entry>W(window, instance, text, show) the way the setup library's
// connection test needs it, with the text read from standard input (a
// connection string holds a password, which a command line would show to
// every user). A window system is started when a display is there, so the
// entry's message boxes can be seen; the entry may end the process itself.
#include <dlfcn.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"
#include "platform/win/qtwin.h"

namespace {

std::u16string wide(const std::string& bytes) {
  Atomic::InitEnvironment(nullptr, Atomic::Environment_Private);
  std::u16string out;
  try {
    Atomic::String* s = Atomic::String::FromUTF8(bytes.c_str());
    if (s != nullptr) out = s->GetChars();
    delete s;
  } catch (Atomic::Exception* e) {
    delete e;
  }
  Atomic::TermEnvironment();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vornodbcsetup-run \"<library>\",<Entry> (the text on standard input)\n");
    return 2;
  }
  std::string target = argv[1];
  size_t comma = target.rfind(',');
  if (comma == std::string::npos) {
    std::fprintf(stderr, "vornodbcsetup-run: no entry named in %s\n", argv[1]);
    return 2;
  }
  std::string library = target.substr(0, comma), entry = target.substr(comma + 1) + "W";
  if (library.size() >= 2 && library.front() == '"' && library.back() == '"') library = library.substr(1, library.size() - 2);
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "vornodbcsetup-run: %s\n", dlerror());
    return 2;
  }
  auto run = reinterpret_cast<void (*)(void*, void*, const char16_t*, int32_t)>(dlsym(module, entry.c_str()));
  if (run == nullptr) {
    std::fprintf(stderr, "vornodbcsetup-run: %s has no entry %s\n", library.c_str(), entry.c_str());
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::u16string line = wide(text);
  int qtArgc = 1;
  bool shown = AfxQtStart(qtArgc, argv);
  run(nullptr, module, line.c_str(), 1);
  if (shown) AfxQtStop();
  return 0;
}
