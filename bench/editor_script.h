// The SQL editor benchmarks' script: 40,000 lines (2 MB) of SQL with
// literals and comments, CR LF between lines.
#pragma once

#include <cstdio>
#include <string>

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
