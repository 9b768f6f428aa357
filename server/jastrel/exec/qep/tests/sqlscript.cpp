/*
 * Runs SQL on a test session and judges the outcome against records read from script text. The
 * parse function turns script text into records; a caller passes a record's SQL and parameters to
 * run and gives both record and outcome to check. Rows from the server and from the script go
 * through the same normalization, which lets check compare them as plain strings. Failures of a
 * request are stored in the outcome, not thrown.
 */
#include "server/jastrel/exec/qep/tests/sqlscript.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qep_script {

using api_test::Area;
using api_test::Session;

namespace {

void failed(Session& s, int64_t rc, Outcome& o) {
  const std::string d = s.diag();
  o.state = d.substr(0, 5);
  if (o.state.empty()) o.state = "?????";
  o.error = std::to_string(rc) + " " + d;
}

// The open query qd's rows to the end; closes it.
void fetchAll(Session& s, int64_t qd, Outcome& o) {
  Area cols(16);
  if (const int64_t rc = s.onQuery(27, qd, cols.d()); rc < 0) {
    failed(s, rc, o);
    s.onQuery(1, qd);
    return;
  }
  const int n = cols.d()->sqld;
  // A result without columns still gets an area of one entry.
  Area row(n > 0 ? n : 1);
  row.asRead(cols);
  for (;;) {
    const int64_t rc = s.onQuery(4, qd, row.d());
    if (rc == 100) break;
    if (rc < 0) {
      failed(s, rc, o);
      // Rows fetched before the failure stay in the outcome, and the query is still closed below.
      o.atFetch = true;
      break;
    }
    std::string line;
    for (int i = 0; i < n; i++) line += (i ? "|" : "") + row.text(i);
    o.rows.push_back(normalRow(line));
    o.sent.push_back(line);
  }
  s.onQuery(1, qd);
}

std::string normalValue(const std::string& v) {
  size_t end = v.size();
  while (end > 0 && v[end - 1] == ' ') end--;
  const std::string t = v.substr(0, end);
  // The character filter keeps words such as "nan", "inf" or "0x10" as text, though strtold would
  // accept them.
  if (t.empty() || t.find_first_not_of("0123456789.-+eE") != std::string::npos) return t;
  char* stop = nullptr;
  const long double x = strtold(t.c_str(), &stop);
  // The whole text must be one number: "2024-01-02" passes the filter, but strtold stops after
  // 2024, so it stays text.
  if (stop != t.c_str() + t.size()) return t;
  char b[64];
  // Negative zero is written as "0", so "-0.0" and "0" compare equal.
  snprintf(b, sizeof b, "%.9Lg", x == 0 ? 0.0L : x);
  return b;
}

}  // namespace

// Each value is normalized alone, so "1.50|ab |NULL" becomes "1.5|ab|NULL".
std::string normalRow(const std::string& row) {
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t bar = row.find('|', at);
    out += normalValue(row.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) return out;
    out += '|';
    at = bar + 1;
  }
}

Outcome run(Session& s, const std::string& sql, const std::vector<int64_t>& params, bool prepared) {
  Outcome o;
  if (params.empty() && !prepared) {
    const int64_t rc = s.command(sql);
    if (rc < 0) {
      failed(s, rc, o);
      return o;
    }
    // With an open query the command's return value is its descriptor, which the fetch then uses
    // and closes.
    if (s.last().engine_notices & NOTICE_OPEN_QUERY) {
      o.query = true;
      fetchAll(s, rc, o);
    } else {
      o.count = s.last().stApiCA.lRowCount;
    }
    return o;
  }
  const int64_t qd = s.prepare(sql);
  if (qd < 0) {
    failed(s, qd, o);
    o.atPrepare = true;
    return o;
  }
  // The described columns tell a query from a data change after the execution: no columns means a
  // row count.
  Area cols(16);
  s.onQuery(27, qd, cols.d());
  std::vector<api_test::Param> values;
  for (int64_t v : params) values.push_back({2, api_test::raw(v)});
  const int64_t rc = s.execute(qd, values);
  if (rc < 0) {
    failed(s, rc, o);
    s.onQuery(1, qd);
    return o;
  }
  if (cols.d()->sqld > 0) {
    o.query = true;
    fetchAll(s, qd, o);
  } else {
    o.count = s.last().stApiCA.lRowCount;
    s.onQuery(1, qd);
  }
  return o;
}

std::vector<Record> parse(const std::string& file, const std::string& text) {
  std::vector<Record> out;
  std::istringstream in(text);
  std::string line, known;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    if (line.empty() || line[0] == '#') continue;
    // The mark is held over blank and comment lines until the next header takes it.
    if (line.rfind("known:", 0) == 0) {
      known = line.substr(6);
      known.erase(0, known.find_first_not_of(' '));
      continue;
    }
    Record r;
    r.file = file;
    r.line = n;
    r.known = known;
    known.clear();
    std::istringstream head(line);
    std::vector<std::string> words;
    for (std::string w; head >> w;) words.push_back(w);
    r.kind = words[0];
    bool good = r.kind == "statement" || r.kind == "query";
    size_t next = 2;  // the first word after the expectation
    if (r.kind == "statement") {
      r.expect = words.size() > 1 ? words[1] : "";
      if (r.expect == "count" && words.size() > 2) r.count = std::strtoll(words[next++].c_str(), nullptr, 10);
      else if (r.expect == "error" && words.size() > 2) r.state = words[next++];
      else good = good && r.expect == "ok";
      if (next < words.size() && words[next] == "params")
        for (next++; next < words.size(); next++) r.params.push_back(std::strtoll(words[next].c_str(), nullptr, 10));
      // Any word left over makes the header bad. "statement count 3 params 7 8" has six words, and
      // next goes from 2 to 3 past the count, then to 6 past the parameters.
      good = good && next == words.size();
    } else if (r.kind == "query") {
      r.expect = "rows";
      for (size_t i = 1; i < words.size(); i++) {
        if (words[i] == "ordered") {
          r.ordered = true;
        } else if (words[i] == "error" && i + 1 < words.size()) {
          r.expect = "error";
          r.state = words[++i];
        } else if (words[i] == "params") {
          // All remaining words become parameters, so "ordered" or "error" must stand before
          // "params".
          for (i++; i < words.size(); i++) r.params.push_back(std::strtoll(words[i].c_str(), nullptr, 10));
        } else {
          good = false;
        }
      }
    }
    bool rows = false;
    // The body is read even after a bad header, so parsing resumes at the next record. Within it a
    // line starting with "#" is part of the statement or a row.
    while (std::getline(in, line)) {
      n++;
      if (line.empty()) break;
      if (!rows && line == "----") {
        rows = true;
        continue;
      }
      // A blank line ends the record, so a row that is an empty string is written "(empty)".
      if (rows) r.rows.push_back(line == "(empty)" ? std::string() : normalRow(line));
      else r.sql += (r.sql.empty() ? "" : "\n") + line;
    }
    // Rows are allowed only where rows are expected; a query without "----" is valid and expects
    // none.
    if (!good || r.sql.empty() || (rows && r.expect != "rows")) r.kind = "bad";
    out.push_back(std::move(r));
  }
  return out;
}

std::string check(const Record& r, const Outcome& o) {
  if (r.expect == "error") {
    if (o.state == r.state) return "";
    return "expected error " + r.state + ", got " + (o.error.empty() ? "success" : o.error);
  }
  if (!o.error.empty()) return "failed: " + o.error;
  // The count stays -1 for a statement that returned rows, so it cannot match an expected count of
  // 0 or more.
  if (r.expect == "count" && o.count != r.count)
    return "expected count " + std::to_string(r.count) + ", got " + std::to_string(o.count);
  if (r.expect != "rows") return "";
  // Copies are sorted, leaving record and outcome untouched. Duplicates still count: 1, 1, 2
  // differs from 1, 2, 2.
  std::vector<std::string> got = o.rows, want = r.rows;
  if (!r.ordered) {
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
  }
  if (got == want) return "";
  std::string d = "expected\n";
  for (const std::string& w : want) d += "  " + w + "\n";
  d += "got\n";
  for (const std::string& g : got) d += "  " + g + "\n";
  return d;
}

}  // namespace qep_script
