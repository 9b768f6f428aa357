// What the SQL editor benchmarks share: the script, 40,000 lines (2 MB) of
// SQL with literals and comments, CR LF between lines; and a SQL editor
// window of its own (no parent).
#pragma once

#include <cstdio>
#include <string>

#include "platform/win/win.h"
#include "worksheet/editor/sqleditor.h"

inline const std::string& EditorBenchScript() {
  static const std::string script = [] {
    const char* shapes[] = {
        "SELECT l_orderkey, SUM(l_extendedprice * (1 - l_discount)) AS revenue -- line %d\r\n",
        "  FROM lineitem, orders WHERE l_shipmode IN ('MAIL', 'SHIP') AND o_comment LIKE '%%it''s%%'\r\n",
        "  /* block comments are plain text in SQL */ GROUP BY l_orderkey ORDER BY revenue DESC;\r\n",
        "INSERT INTO t (a, b, c) VALUES (12345, 'a literal with \"quotes\"', 3.25e10);\r\n",
    };
    std::string out;
    char buffer[256];
    for (int i = 0; i < 40000; ++i) {
      snprintf(buffer, sizeof buffer, shapes[i % 4], i);
      out += buffer;
    }
    return out;
  }();
  return script;
}

inline HWND EditorBenchWindow(int width, int height) {
  static bool registered = [] {
    AfxWinInit();
    WNDCLASSEXA wc;
    SqlEditorFillClass(&wc);
    return RegisterClassExA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, kSqlEditorClass, "", WS_POPUP | 1, 0, 0, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}
