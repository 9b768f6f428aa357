// The test driver of corvconsole: one command a line (also the C++ API the
// tests use). Commands:
//   add-snapin {clsid}|progid   expand <path>      select <path>
//   list                        menu <path>        command <path> <id>
//   verb <path> delete|refresh  rename <path> <text>
//   delete <path>               refresh <path>     paste <src path> <dst path>
//   button <id>                 toolbar            answer yes|no|cancel|ok
//   status                      save <file>        open <file>
//   view                        the selection's result view: "list",
//                               "message <icon>: <title>" and the body,
//                               "control {clsid}", "web <url>", "taskpad <url>"
//   page <path>                 the web page of the item: "page: <title>", its
//                               lines, then "action <label>: <script>" each;
//                               a taskpad: "taskpad: <title>", its frames,
//                               rows and actions
//   click <path> <label>        runs the page's (or taskpad's) action of that label
//   help <path>                 the snap-in's help file, through the help service
//   wait-idle                   # comment
//   properties <path> ok|cancel|apply   the Properties verb; the sheet's
//                               caption and tabs are printed, then the button
//                               (apply, then OK) is pressed
// Paths are display texts joined by "/". Output lines are the command's
// (and the message boxes it raised); a failure prints "error: ...".
#pragma once

#include <string>
#include <vector>

#include "explorer/console/consolehost.h"

class ConsoleDriver {
 public:
  explicit ConsoleDriver(ConsoleHost* host) : m_host(host) {}
  // One command; its output lines. *ok tells whether it succeeded.
  std::vector<std::string> Run(const std::string& line, bool* ok = nullptr);
  // A script, line by line; false at the first failing command.
  bool RunScript(const std::string& text, std::vector<std::string>* out);

 private:
  ConsoleHost* m_host;
};
