// corvconsole: the snap-in console. Headless it runs a driver script.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "explorer/console/consoledriver.h"
#include "platform/win/wnd.h"

namespace {

const char kUsage[] =
    "usage: corvconsole [--headless] [--driver <script>] [<console file>]\n"
    "       corvconsole --list-snapins\n"
    "  --headless         no window; with --driver the script's output goes to standard output\n"
    "  --driver <script>  runs the commands of the script (\"-\" reads standard input)\n"
    "  --list-snapins     the snap-ins registered for the user and the machine\n";

}  // namespace

int main(int argc, char** argv) {
  bool headless = false, list = false;
  std::string script, document;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (strcmp(argv[i], "--headless") == 0) headless = true;
    else if (strcmp(argv[i], "--list-snapins") == 0) list = true;
    else if (strcmp(argv[i], "--driver") == 0 && i + 1 < argc) script = argv[++i];
    else if (argv[i][0] != '-') document = argv[i];
    else {
      fprintf(stderr, "corvconsole: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (list) {
    for (const SnapinEntry& e : ConsoleListSnapins()) {
      OLECHAR text[40];
      StringFromGUID2(e.clsid, text, 40);
      printf("%s %s%s\n", AfxUtf8FromUtf16(text).c_str(), e.name.c_str(), e.standAlone ? " (stand-alone)" : "");
    }
    return 0;
  }
  if (!headless) {
    fputs("corvconsole: the console window is not built yet; use --headless\n", stderr);
    return 2;
  }
  AfxWinInit();
  int rc = 0;
  {
    ConsoleHost host;
    ConsoleDriver driver(&host);
    std::vector<std::string> out;
    if (!document.empty() && !driver.RunScript("open " + document, &out)) rc = 1;
    if (rc == 0 && !script.empty()) {
      std::stringstream text;
      if (script == "-") {
        text << std::cin.rdbuf();
      } else {
        std::ifstream f(script);
        if (!f) {
          fprintf(stderr, "corvconsole: cannot read %s\n", script.c_str());
          return 1;
        }
        text << f.rdbuf();
      }
      if (!driver.RunScript(text.str(), &out)) rc = 1;
    }
    for (const std::string& l : out) printf("%s\n", l.c_str());
  }
  CoFreeUnusedLibraries();
  return rc;
}
