// DuckDB as a black-box anchor of the benchmarks and of the differential
// tests: its C library, loaded at run time, driven with SQL text only. The
// library comes from the npm package scripts/install-deps puts under
// var/anchors (CORVANE_DUCKDB names another file). Without it duckOpen()
// gives null and duckWhy() the reason, so a caller can skip cleanly.
//
// One DuckDb per connection; not for use from two threads at once.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef CORVANE_DUCKDB_DEFAULT
#define CORVANE_DUCKDB_DEFAULT ""
#endif

namespace duckanchor {

// The C interface's result record: six words, released by destroy_result.
struct Result {
  uint64_t words[6];
};

struct Api {
  void* lib = nullptr;
  std::string why;
  int (*open)(const char*, void**) = nullptr;
  void (*close)(void**) = nullptr;
  int (*connect)(void*, void**) = nullptr;
  void (*disconnect)(void**) = nullptr;
  int (*query)(void*, const char*, Result*) = nullptr;
  void (*destroy_result)(Result*) = nullptr;
  uint64_t (*row_count)(Result*) = nullptr;
  uint64_t (*column_count)(Result*) = nullptr;
  char* (*value_varchar)(Result*, uint64_t, uint64_t) = nullptr;
  bool (*value_is_null)(Result*, uint64_t, uint64_t) = nullptr;
  int64_t (*value_int64)(Result*, uint64_t, uint64_t) = nullptr;
  void (*free_)(void*) = nullptr;
  const char* (*result_error)(Result*) = nullptr;
};

inline const Api& api() {
  static const Api a = [] {
    Api r;
    const char* env = std::getenv("CORVANE_DUCKDB");
    std::string path = env != nullptr && *env != '\0' ? env : CORVANE_DUCKDB_DEFAULT;
    if (path.empty()) {
      r.why = "no DuckDB library configured (set CORVANE_DUCKDB)";
      return r;
    }
    r.lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (r.lib == nullptr) {
      r.why = "DuckDB not installed (" + path + "; scripts/install-deps installs it)";
      return r;
    }
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(r.lib, name));
      ok = ok && fn != nullptr;
    };
    bind(r.open, "duckdb_open");
    bind(r.close, "duckdb_close");
    bind(r.connect, "duckdb_connect");
    bind(r.disconnect, "duckdb_disconnect");
    bind(r.query, "duckdb_query");
    bind(r.destroy_result, "duckdb_destroy_result");
    bind(r.row_count, "duckdb_row_count");
    bind(r.column_count, "duckdb_column_count");
    bind(r.value_varchar, "duckdb_value_varchar");
    bind(r.value_is_null, "duckdb_value_is_null");
    bind(r.value_int64, "duckdb_value_int64");
    bind(r.free_, "duckdb_free");
    bind(r.result_error, "duckdb_result_error");
    if (!ok) {
      r.why = "DuckDB library at " + path + " lacks a function this anchor calls";
      r.lib = nullptr;
    }
    return r;
  }();
  return a;
}

// Rows as texts; a NULL is an empty optional.
using Rows = std::vector<std::vector<std::optional<std::string>>>;

class DuckDb {
 public:
  DuckDb() = default;
  ~DuckDb() {
    if (con_ != nullptr) api().disconnect(&con_);
    if (db_ != nullptr) api().close(&db_);
  }
  DuckDb(const DuckDb&) = delete;
  DuckDb& operator=(const DuckDb&) = delete;

  // Runs a statement and drops its result; false with the message on failure.
  bool exec(const std::string& sql, std::string* err = nullptr) {
    Result r{};
    bool ok = api().query(con_, sql.c_str(), &r) == 0;
    if (!ok && err != nullptr) {
      const char* m = api().result_error(&r);
      *err = m != nullptr ? m : "unknown DuckDB error";
    }
    api().destroy_result(&r);
    return ok;
  }

  // The first column of the first row as an integer; 0 without a row.
  int64_t scalar(const std::string& sql) {
    Result r{};
    int64_t v = 0;
    if (api().query(con_, sql.c_str(), &r) == 0 && api().row_count(&r) > 0) v = api().value_int64(&r, 0, 0);
    api().destroy_result(&r);
    return v;
  }

  // Runs a query and materialises every value as text (the anchor pays for
  // its whole result, as our client does).
  bool rows(const std::string& sql, Rows* out, std::string* err = nullptr) {
    Result r{};
    if (api().query(con_, sql.c_str(), &r) != 0) {
      if (err != nullptr) {
        const char* m = api().result_error(&r);
        *err = m != nullptr ? m : "unknown DuckDB error";
      }
      api().destroy_result(&r);
      return false;
    }
    uint64_t n = api().row_count(&r), c = api().column_count(&r);
    out->assign(n, {});
    for (uint64_t i = 0; i < n; i++) {
      auto& row = (*out)[i];
      row.reserve(c);
      for (uint64_t j = 0; j < c; j++) {
        if (api().value_is_null(&r, j, i)) {
          row.emplace_back(std::nullopt);
          continue;
        }
        char* s = api().value_varchar(&r, j, i);
        row.emplace_back(std::string(s != nullptr ? s : ""));
        api().free_(s);
      }
    }
    api().destroy_result(&r);
    return true;
  }

 private:
  friend std::unique_ptr<DuckDb> duckOpen(const char* path, int threads);
  void* db_ = nullptr;
  void* con_ = nullptr;
};

// An in-memory database (path null) or a file, with its worker threads
// limited to `threads` (0 leaves DuckDB's own choice); null when the library
// is absent or the open fails.
inline std::unique_ptr<DuckDb> duckOpen(const char* path = nullptr, int threads = 1) {
  if (api().lib == nullptr) return nullptr;
  auto d = std::make_unique<DuckDb>();
  if (api().open(path, &d->db_) != 0 || api().connect(d->db_, &d->con_) != 0) return nullptr;
  if (threads > 0 && !d->exec("SET threads = " + std::to_string(threads))) return nullptr;
  return d;
}

inline const std::string& duckWhy() { return api().why; }

}  // namespace duckanchor
