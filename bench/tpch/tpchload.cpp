/*
 * Loads the generated files into both database systems and judges whether their answers to a query
 * agree. On the server's side the tables are made through a session, the rows come in through an
 * external program driven by a script per table, and a second session checks the counts against
 * the files. DuckDB does the same work inside this process. Answers from both sides are rows of
 * texts, so the comparison has to find out for itself which fields are numbers and how precisely
 * they were printed. Functions that can fail return a message, and an empty one means success.
 */
#include "bench/tpch/tpchload.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace tpch {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The first request after a load ends the server's load mode: a refused
// attach (-388, -169) is retried as a user would.
e2e::Result settled(e2e::Session& s, const std::string& sql) {
  // With 200 ms between attempts this gives up after about five minutes and hands the last refusal
  // to the caller; any other result code returns at once.
  for (int tries = 0;; tries++) {
    e2e::Result r = s.run(sql);
    if ((r.rc != -388 && r.rc != -169) || tries > 1500) return r;
    usleep(200000);
  }
}

// Succeeds only when the whole text is a number, so a padded "12 " counts as text. The scale is
// the count of digits after the point: "12.50" gives 2 and "12" gives 0.
bool numeric(const std::string& v, long double* x, int* scale) {
  if (v.empty()) return false;
  char* end = nullptr;
  *x = std::strtold(v.c_str(), &end);
  if (end != v.c_str() + v.size()) return false;
  const size_t dot = v.find('.');
  *scale = dot == std::string::npos ? 0 : static_cast<int>(v.size() - dot - 1);
  if (v.find_first_of("eE") != std::string::npos) *scale = -1;  // exponent form: relative
  return true;
}

std::string trimmed(const std::string& v) {
  size_t n = v.size();
  while (n > 0 && v[n - 1] == ' ') n--;
  return v.substr(0, n);
}

bool sameValue(const std::string& a, const std::string& b) {
  long double x, y;
  int sa, sb;
  if (numeric(a, &x, &sa) && numeric(b, &y, &sb)) {
    // An approximate value (an average, a quotient) differs in its last
    // digits: 1e-12 of its size.
    const long double near = 1e-12L * std::max(std::fabs(x), std::fabs(y));
    // An exponent form tells nothing about decimals printed, so only the relative tolerance is
    // left.
    if (sa < 0 || sb < 0) return std::fabs(x - y) <= near;
    if (sa == 0 && sb == 0) return x == y;
    const int least = std::min(sa, sb);
    // An integer against a decimal may differ by a half, as rounding to a whole number can: 25
    // matches 25.5 but not 25.6.
    const long double unit = least == 0 ? 0.5L : std::pow(10.0L, -least);
    // The slightly widened unit keeps a difference of exactly one unit from failing on binary
    // rounding. For large values the relative tolerance becomes the wider one and takes over.
    return std::fabs(x - y) <= std::max(unit * (1 + 1e-12L), near);
  }
  return trimmed(a) == trimmed(b);
}

std::string show(const std::vector<std::string>& row) {
  std::string s;
  for (const std::string& v : row) s += (s.empty() ? "" : "|") + v;
  return s;
}

bool rowsEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!sameValue(a[i], b[i])) return false;
  return true;
}

// A row's key for matching unordered answers: texts trimmed, numbers
// rounded to two places.
std::string sortKey(const std::vector<std::string>& row) {
  std::string k;
  for (const std::string& v : row) {
    long double x;
    int sc;
    std::string t = trimmed(v);
    if (numeric(v, &x, &sc)) {
      // Two places let 2.5 and 2.5000 share a key; the key only sets the order, and sameValue
      // still judges the fields themselves.
      char b[64];
      std::snprintf(b, sizeof b, "%.2Lf", x);
      t = b;
    }
    // The separator keeps field borders apart, so that "ab", "c" and "a", "bc" get different keys.
    k += t + '\x1f';
  }
  return k;
}

}  // namespace

// Fields end at '|' except the last, which ends at the line feed, matching files that have no
// separator after the last field. The script gets a backslash and an n there, followed by a real
// line break. The second part maps every field to the column of the same name in capitals.
std::string tpchScript(const Table& t, const std::string& dir) {
  std::string s = "IMPORT @" + dir + "/" + t.name + ".tbl { RECORD {\n";
  for (size_t i = 0; i < t.columns.size(); i++)
    s += std::string(" ") + t.columns[i].name + (i + 1 < t.columns.size() ? " * |\n" : " * \\n\n");
  s += "}\n TABLE " + upper(t.name) + " {";
  for (const Column& c : t.columns) s += std::string(" ") + c.name + " " + upper(c.name);
  return s + " } }\n";
}

std::string tpchLoadOurs(const std::string& corvload, const std::string& corvane, const std::string& dir,
                         const std::vector<std::string>& options, double* seconds, const std::vector<std::string>& only) {
  // An empty list means all tables. Tables left out are still created, but neither loaded nor
  // counted.
  const auto wanted = [&](const Table& t) { return only.empty() || std::find(only.begin(), only.end(), t.name) != only.end(); };
  std::string why;
  {
    // The inner scope ends this session, after its commit, before the load program starts.
    e2e::Session s;
    if (s.login("DBA", "", &why) != 0) return "login: " + why;
    for (const Table& t : tpchTables()) {
      const e2e::Result r = s.run(tpchCreate(t));
      if (r.rc < 0) return tpchCreate(t) + ": " + r.state + " " + r.error;
    }
    if (s.commit(&why) < 0) return "commit: " + why;
  }
  double took = 0;
  for (const Table& t : tpchTables()) {
    if (!wanted(t)) continue;
    const std::string script = dir + "/" + t.name + ".ctl";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before the program reads it.
    std::ofstream(script) << tpchScript(t, dir);
    // The shell changes into the folder because the script is passed by its bare name; exec puts
    // the program in the shell's place, so the status is its own.
    std::string line = "cd '" + dir + "' && exec '" + corvload + "'";
    for (const std::string& o : options) line += " '" + o + "'";
    line += std::string(" CORVANE corvane dba/ ") + t.name + ".ctl";
    std::string out;
    // The clock runs around the program alone, leaving out script writing, table creation and the
    // counts below.
    const auto t0 = std::chrono::steady_clock::now();
    const int status = e2e::RunProgram("/bin/sh", {"-c", line}, "", {"CORVANE=" + corvane}, &out, 7200);
    took += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (status != 0) return std::string("corvload ") + t.name + " exit " + std::to_string(status) + ":\n" + out.substr(0, 4000);
  }
  if (seconds != nullptr) *seconds = took;
  e2e::Session s;
  if (s.login("DBA", "", &why) != 0) return "login: " + why;
  for (const Table& t : tpchTables()) {
    if (!wanted(t)) continue;
    const e2e::Result r = settled(s, std::string("SELECT COUNT(*) FROM ") + t.name);
    // The row count is checked before r.data[0][0] is read below.
    if (r.rc < 0 || r.data.size() != 1) return std::string("count of ") + t.name + ": " + r.state + " " + r.error;
    std::ifstream in(dir + "/" + t.name + ".tbl");
    // Each row ends in a line feed, so counting them gives the rows. This catches a load that
    // reported success but dropped some.
    const int64_t lines = std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    if (r.data[0][0] != std::to_string(lines))
      return std::string(t.name) + " holds " + r.data[0][0] + " rows, its file " + std::to_string(lines);
  }
  return "";
}

std::string tpchLoadDuck(duckanchor::DuckDb& d, const std::string& dir) {
  std::string err;
  for (const Table& t : tpchTables()) {
    // The || stops at the first failing step, so err belongs to that step. Tables loaded before it
    // stay in the database.
    if (!d.exec(tpchCreate(t), &err) ||
        !d.exec(std::string("COPY ") + t.name + " FROM '" + dir + "/" + t.name + ".tbl' (DELIMITER '|', HEADER false)",
                &err))
      return std::string("DuckDB ") + t.name + ": " + err;
  }
  return "";
}

std::string tpchCompare(const Answer& ours, const Answer& theirs, bool ordered) {
  if (ours.size() != theirs.size())
    return "ours " + std::to_string(ours.size()) + " rows, DuckDB's " + std::to_string(theirs.size()) +
           (ours.empty() ? "" : "; our first " + show(ours[0])) + (theirs.empty() ? "" : "; theirs " + show(theirs[0]));
  // Sorting positions instead of rows leaves both answers untouched. The sizes are equal from here
  // on, so one index serves both sides.
  std::vector<size_t> a(ours.size()), b(theirs.size());
  for (size_t i = 0; i < a.size(); i++) a[i] = b[i] = i;
  if (!ordered) {
    std::sort(a.begin(), a.end(), [&](size_t x, size_t y) { return sortKey(ours[x]) < sortKey(ours[y]); });
    std::sort(b.begin(), b.end(), [&](size_t x, size_t y) { return sortKey(theirs[x]) < sortKey(theirs[y]); });
  }
  // For an unordered comparison the row number in the message is the place after sorting, counted
  // from 0.
  for (size_t i = 0; i < a.size(); i++)
    if (!rowsEqual(ours[a[i]], theirs[b[i]]))
      return "row " + std::to_string(i) + ": ours " + show(ours[a[i]]) + ", DuckDB's " + show(theirs[b[i]]);
  return "";
}

double tpchDuckRows(duckanchor::DuckDb& d, const std::string& sql, Answer* out, std::string* err) {
  duckanchor::Rows r;
  const auto t0 = std::chrono::steady_clock::now();
  if (!d.rows(sql, &r, err)) return -1;
  // Taken before the copy into texts, so the time covers the query and the fetching of its rows
  // only.
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out->clear();
  for (const auto& row : r) {
    out->emplace_back();
    for (const auto& v : row) out->back().push_back(v.value_or("NULL"));
  }
  return t;
}

}  // namespace tpch
