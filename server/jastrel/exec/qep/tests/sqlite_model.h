// SQLite in memory as the independent model of the SQL suites: a
// statement's rows as texts "v|v" (NULL for a null, a float with the given
// significant digits), its failure as the one row "error: ...".
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

class Model {
 public:
  explicit Model(int digits = 6) : digits_(digits) { sqlite3_open(":memory:", &db_); }
  ~Model() { sqlite3_close(db_); }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {"error: " + std::string(sqlite3_errmsg(db_))};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(st); i++) {
        if (i) line += "|";
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL:
            line += "NULL";
            break;
          case SQLITE_FLOAT: {
            char b[64];
            snprintf(b, sizeof b, "%.*g", digits_, sqlite3_column_double(st, i));
            line += b;
            break;
          }
          default:
            line += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        }
      }
      out.push_back(line);
    }
    if (rc != SQLITE_DONE) out = {"error: " + std::string(sqlite3_errmsg(db_))};
    sqlite3_finalize(st);
    return out;
  }
  // The rows the last data change touched.
  int64_t changes() const { return sqlite3_changes64(db_); }

 private:
  sqlite3* db_ = nullptr;
  int digits_;
};
