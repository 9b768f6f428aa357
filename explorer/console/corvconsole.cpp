// corvconsole: the snap-in console. Headless it runs a driver script.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "explorer/console/consoledriver.h"
#include "explorer/console/consolewnd.h"
#include "platform/win/qtwin.h"
#include "platform/win/win32.h"

namespace {

const char kUsage[] =
    "usage: corvconsole [--headless] [--driver <script>] [--screenshot <png>] [<console file>]\n"
    "       corvconsole --list-snapins\n"
    "  --headless          no window; with --driver the script's output goes to standard output\n"
    "  --driver <script>   runs the commands of the script (\"-\" reads standard input) before\n"
    "                      the window opens; its output goes to standard output\n"
    "  --screenshot <png>  opens the window, writes a picture of it and ends\n"
    "  --list-snapins      the snap-ins registered for the user and the machine\n";

}  // namespace

// Returns 0 on success, 1 when a script, the window or the picture fails, and 2 for a bad option
// or a missing display. The console file is opened first, then the driver script runs, the
// gathered output is printed, and last the window opens.
int main(int argc, char** argv) {
  bool headless = false, list = false;
  std::string script, document, screenshot;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    // An option that takes a value matches just when another argument follows, so a trailing
    // --driver ends in the unknown-option branch. A lone "-" works as the value of such an option
    // but not as a console file, since it starts with a dash.
    if (strcmp(argv[i], "--headless") == 0) headless = true;
    else if (strcmp(argv[i], "--list-snapins") == 0) list = true;
    else if (strcmp(argv[i], "--driver") == 0 && i + 1 < argc) script = argv[++i];
    else if (strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) screenshot = argv[++i];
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
  if (!headless && !AfxQtStart(argc, argv)) {
    fputs("corvconsole: no display (use --headless)\n", stderr);
    return 2;
  }
  if (headless) AfxWinInit();
  int rc = 0;
  {
    // The enclosing braces end the window, the driver and the host before AfxQtStop and
    // CoFreeUnusedLibraries run, so libraries are asked to unload after these objects are gone.
    ConsoleHost host;
    ConsoleDriver driver(&host);
    std::vector<std::string> out;
    // The console file is opened as a driver command. If that fails, neither the script nor the
    // window follows, but the output gathered so far is still printed.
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
    fflush(stdout);
    if (!headless && rc == 0) {
      ConsoleWindow window(&host);
      if (!window.Create("corvconsole", 900, 600)) {
        rc = 1;
      } else if (!screenshot.empty()) {
        // Pending events are handled before the grab, because this path has no message loop to do
        // it.
        AfxQtProcessEvents();
        if (!AfxQtGrab(&window, screenshot.c_str())) {
          fprintf(stderr, "corvconsole: cannot write %s\n", screenshot.c_str());
          rc = 1;
        }
      } else {
        window.SetQuitOnClose(true);
        // GetMessageA gives 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the
        // loop on both.
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      }
    }
    host.Close();
  }
  if (!headless) AfxQtStop();
  CoFreeUnusedLibraries();
  return rc;
}
