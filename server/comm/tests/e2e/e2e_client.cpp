/*
 * Drives a database session through the client library's entries and turns the answers into text
 * that tests can compare. Login keeps a receipt, and later calls copy it into a freshly zeroed
 * area, so that receipt is the state they share. A statement passes through command, describe,
 * fetch and end, its row bytes landing in buffers sized from the described types. Loads go the
 * other way: texts are laid out in fixed-width fields and sent in blocks between a begin and an
 * end call. Negative codes mean failure, with state and message handed back in the Result or in
 * *why.
 */
#include "server/comm/tests/e2e/e2e_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/library/api/cliapi.h"
#include "client/library/clisupport.h"
#include "client/library/engapi.h"

namespace e2e {
namespace {

// A descriptor area of n entries, zeroed.
class Area {
 public:
  // Storage in 8-byte words gives the descriptor's pointers their alignment. The size is rounded
  // up, so 20 bytes would take (20 + 7) / 8 = 3 words.
  explicit Area(int32_t n) : storage_((SQLDASIZE(n) + 7) / 8, 0) { get()->sqln = n; }
  sqlda* get() { return reinterpret_cast<sqlda*>(storage_.data()); }
  sqlvar& operator[](int32_t i) { return get()->sqlvar[i]; }

 private:
  std::vector<uint64_t> storage_;
};

// Bytes one value takes in the fetch area.
int32_t stride(int32_t type, int32_t len) {
  switch (type) {
    case CORVANE_TYPE_DECIMAL: {
      // The length packs precision in its second byte and scale in its lowest: 0x0A02 is precision
      // 10, scale 2 and takes 12 bytes. Equal precision and scale take one more, so 4 and 4 give
      // 7.
      int32_t p = (len >> 8) & 0xFF, s = len & 0xFF;
      return p + 2 + (p == s ? 1 : 0);
    }
    // A 4-byte length precedes the bytes, and the sum is rounded up to a multiple of 4: length 5
    // needs 9 and takes 12.
    case CORVANE_TYPE_VARCHAR:
    case CORVANE_TYPE_VARBINARY: return ((len + 7) / 4) * 4;
    case CORVANE_TYPE_NULL: return 1;
    default: return std::max(len, 1);
  }
}

// Values are copied out with memcpy because p need not be aligned for their type. A type without a
// case gives "?type" and its number, so it shows up in a comparison instead of stopping the test.
std::string valueText(int32_t type, int32_t len, const char* p) {
  char text[128];
  switch (type) {
    case CORVANE_TYPE_SMALLINT: {
      int16_t x;
      std::memcpy(&x, p, 2);
      return std::to_string(x);
    }
    case CORVANE_TYPE_INTEGER: {
      int32_t x;
      std::memcpy(&x, p, 4);
      return std::to_string(x);
    }
    case CORVANE_TYPE_BIGINT: {
      int64_t x;
      std::memcpy(&x, p, 8);
      return std::to_string(x);
    }
    case CORVANE_TYPE_DOUBLE: {
      double x;
      std::memcpy(&x, p, 8);
      // Fifteen digits hide binary rounding, so 0.1 prints as "0.1"; REAL below gets seven for the
      // same reason.
      std::snprintf(text, sizeof text, "%.15g", x);
      return text;
    }
    case CORVANE_TYPE_REAL: {
      float x;
      std::memcpy(&x, p, 4);
      std::snprintf(text, sizeof text, "%.7g", static_cast<double>(x));
      return text;
    }
    case CORVANE_TYPE_DECIMAL: {
      // The value arrives as text that may fill its field without a NUL, hence the bounded length.
      // Leading blanks are cut, so "  12.50" becomes "12.50".
      std::string s(p, strnlen(p, static_cast<size_t>(stride(type, len))));
      size_t first = s.find_first_not_of(' ');
      return first == std::string::npos ? "" : s.substr(first);
    }
    case CORVANE_TYPE_DATE: {
      CliDate d;
      std::memcpy(&d, p, sizeof d);
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
      return text;
    }
    case CORVANE_TYPE_TIME: {
      int32_t t[3];
      std::memcpy(t, p, sizeof t);
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", t[0], t[1], t[2]);
      return text;
    }
    case CORVANE_TYPE_TIMESTAMP: {
      int32_t t[7];  // the seventh the fraction, shown only when there is one
      std::memcpy(t, p, sizeof t);
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t[0], t[1], t[2], t[3], t[4], t[5]);
      // Date and time with a four-digit year take 19 characters, so the fraction starts on their
      // NUL.
      if (t[6]) std::snprintf(text + 19, sizeof text - 19, ".%d", t[6]);
      return text;
    }
    case CORVANE_TYPE_CHAR: {
      // Trailing blanks and NULs are dropped, so "ab" padded to five bytes compares as "ab" and an
      // all-blank value as the empty text.
      std::string s(p, static_cast<size_t>(len));
      while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
      return s;
    }
    case CORVANE_TYPE_VARCHAR: {
      int32_t n;
      std::memcpy(&n, p, 4);
      // The clamp keeps the read inside the field: a length of -1 gives an empty text, one above
      // len is cut to len.
      return std::string(p + 4, static_cast<size_t>(std::clamp(n, 0, len)));
    }
    default: return "?type" + std::to_string(type);
  }
}

// The strings take copies, so the Result outlives the caller's local area.
void failure(Result* r, const engapica& ca, int32_t rc) {
  r->rc = rc;
  r->state = ca.szSQLState;
  r->error = ca.szError;
}

}  // namespace

// No rows and one row holding a single empty string both give the empty text; r.data.size() tells
// them apart.
std::string Rows(const Result& r) {
  std::string all;
  // Separated by position: a first row of one empty string leaves the text empty.
  for (size_t i = 0; i < r.data.size(); ++i) {
    const auto& row = r.data[i];
    if (i) all += ";";
    for (size_t c = 0; c < row.size(); ++c) all += (c ? "|" : "") + row[c];
  }
  return all;
}

// Ends the session when a test returns early; after an explicit logout it sends nothing.
Session::~Session() { logout(); }

// Success overwrites receipt_, so a session already logged in must be logged out first or its
// earlier receipt is lost. A failed login leaves receipt_ unchanged. Texts longer than their
// NETINFO field are cut.
int32_t Session::login(const std::string& user, const std::string& password, std::string* why) {
  NETINFO n{};
  std::snprintf(n.szConnection, sizeof n.szConnection, "CORVANE");
  std::snprintf(n.szCatalog, sizeof n.szCatalog, "corvane");
  std::snprintf(n.szUID, sizeof n.szUID, "%s", user.c_str());
  std::snprintf(n.szPWD, sizeof n.szPWD, "%s", password.c_str());
  n.bUTF8 = 1;
  engapica ca{};
  int32_t rc = EngApiLogin(&ca, &n, 30, nullptr);
  if (rc < 0) {
    if (why) *why = std::string(ca.szSQLState) + " " + ca.szError;
    return rc;
  }
  receipt_ = ca.Receipt;
  return 0;
}

void Session::logout() {
  if (!receipt_) return;
  engapica ca{};
  ca.Receipt = receipt_;
  EngApiLogout(&ca);
  // Cleared whatever the logout answered, because zero is the mark for not logged in.
  receipt_ = 0;
}

// Callers must check both rc and fetchRc: a failed command sets rc, while a failed describe or
// fetch leaves rc positive and fills the fetch fields.
Result Session::run(const std::string& text) {
  Result r;
  engapica ca{};
  ca.Receipt = receipt_;
  int32_t rc = EngApiCommand(&ca, text.c_str());
  r.rows = ca.nRows;
  if (rc < 0) {
    failure(&r, ca, rc);
    return r;
  }
  r.rc = rc;
  // Zero means there is nothing to fetch; a positive code is the query number that describe, fetch
  // and end take.
  if (rc == 0) return r;
  auto query = static_cast<uint32_t>(rc);
  int32_t count = ca.nColumns;
  Area area(std::max(count, 1));
  engapica dc{};
  dc.Receipt = receipt_;
  int32_t described = EngApiDescribeColumns(&dc, query, area.get());
  if (described < 0) {
    r.fetchRc = described;
    r.fetchState = dc.szSQLState;
    r.fetchError = dc.szError;
  } else {
    // The smaller count wins, so no entry beyond the area or beyond what was described is used: 3
    // described with 2 announced gives 2.
    count = std::min(area.get()->sqld, count);
    std::vector<std::vector<char>> data(static_cast<size_t>(std::max(count, 0)));
    // The descriptor points into nulls and data, so neither may be resized until the last fetch is
    // done.
    std::vector<int32_t> nulls(static_cast<size_t>(std::max(count, 0)));
    for (int32_t c = 0; c < count; ++c) {
      r.columns.emplace_back(area[c].sqlname);
      // The 8 spare bytes keep the fixed 8-byte reads of BIGINT and DOUBLE inside the buffer even
      // if a shorter length was described.
      data[c].assign(static_cast<size_t>(stride(area[c].sqltype, area[c].sqllen)) + 8, 0);
      area[c].sqldata = data[c].data();
      area[c].sqlind = &nulls[c];
    }
    // Limits the fetch to the entries that were given a buffer.
    area.get()->sqld = count;
    // Bounded: a result larger than any of these tests' is a fault.
    for (int32_t row = 0; row < 200000; ++row) {
      engapica fa{};
      fa.Receipt = receipt_;
      int32_t f = EngApiFetch(&fa, query, area.get(), row == 0 ? 4 : 0, row == 0 ? 1 : 0, 1);
      // 100 is SQL's no-data code, the normal end, so fetchRc stays 0.
      if (f == 100) break;
      if (f < 0) {
        // Rows fetched before the failure stay in r.data.
        r.fetchRc = f;
        r.fetchState = fa.szSQLState;
        r.fetchError = fa.szError;
        break;
      }
      // Without a row the buffers still hold the previous one, which would be added again.
      if (area.get()->sqlrows < 1) break;
      std::vector<std::string> values;
      // The indicator is tested first, since a NULL may leave older bytes in the buffer. A
      // character value "NULL" looks the same in the result.
      for (int32_t c = 0; c < count; ++c)
        values.push_back(nulls[c] == -1 || area[c].sqltype == CORVANE_TYPE_NULL
                             ? "NULL"
                             : valueText(area[c].sqltype, area[c].sqllen, data[c].data()));
      r.data.push_back(std::move(values));
    }
  }
  // Reached after a failed describe or fetch too, so the query does not stay open. Its answer is
  // ignored, which keeps the earlier error in r.
  engapica qe{};
  qe.Receipt = receipt_;
  EngApiQend(&qe, query);
  return r;
}

// Reads receipt_ and otherwise uses a local area, so it can run beside run in another thread.
// Login and logout write receipt_ and must not overlap with it.
int32_t Session::cancel(std::string* why) {
  engapica ca{};
  ca.Receipt = receipt_;
  int32_t rc = EngApiCancel(&ca, 0xFFFFFFFFu);
  if (rc < 0 && why) *why = std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
  return rc;
}

// *why is untouched on success, so a reused string may still hold an earlier failure's text.
int32_t Session::commit(std::string* why) {
  engapica ca{};
  ca.Receipt = receipt_;
  int32_t rc = EngApiCommit(&ca);
  if (rc < 0 && why) *why = std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
  return rc;
}

int32_t Session::rollback(std::string* why) {
  engapica ca{};
  ca.Receipt = receipt_;
  int32_t rc = EngApiRollback(&ca);
  if (rc < 0 && why) *why = std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
  return rc;
}

// Runs begin, blocks and end in that order. A failure in the first two returns before loadEnd, so
// nothing is committed here and the caller decides what follows. Both why and statuses must be
// non-null.
int32_t Session::loadRows(const std::string& table, const std::vector<LoadColumn>& columns, int32_t blockRows,
                          std::vector<int32_t>* statuses, std::string* why) {
  const int32_t m = static_cast<int32_t>(columns.size());
  Area names(m), answer(m);
  for (int32_t i = 0; i < m; ++i) std::snprintf(names[i].sqlname, sizeof names[i].sqlname, "%s", columns[i].name.c_str());
  names.get()->sqld = m;
  answer.get()->sqld = m;
  engapica ca{};
  ca.Receipt = receipt_;
  int32_t rc = EngApiLoadbegin(&ca, table.c_str(), names.get(), answer.get());
  if (rc < 0) {
    *why = "LOADBEGIN " + std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
    return rc;
  }
  if ((rc = loadBlocks(columns, blockRows, statuses, why)) < 0) return rc;
  return loadEnd(why);
}

// Needs a load already begun and a positive blockRows, since zero would never advance first. Five
// rows with blockRows 2 go out as 2, 2 and 1.
int32_t Session::loadBlocks(const std::vector<LoadColumn>& columns, int32_t blockRows, std::vector<int32_t>* statuses,
                            std::string* why) {
  const int32_t m = static_cast<int32_t>(columns.size());
  // The first column sets the row count, so the others need at least as many values.
  const size_t total = m ? columns[0].values.size() : 0;
  for (size_t first = 0; first < total; first += static_cast<size_t>(blockRows)) {
    const size_t n = std::min(total - first, static_cast<size_t>(blockRows));
    // Each value in its character form, in a field of its column's width.
    std::vector<std::vector<char>> fields;
    Area rows(m), result(1);
    for (int32_t c = 0; c < m; ++c) {
      const size_t width = static_cast<size_t>(columns[c].width);
      // Growing fields moves the inner vectors but not their heap buffers, so the sqldata pointers
      // of earlier columns stay valid.
      fields.emplace_back(n * width, 0);
      for (size_t i = 0; i < n; ++i) {
        const std::string& t = columns[c].values[first + i];
        // The marker is 0x7F in the field's first byte, the rest zero. Other texts are cut at
        // width or padded with zero bytes, so the word NULL itself cannot be loaded as text.
        if (t == "NULL") fields.back()[i * width] = 0x7F;
        else std::memcpy(&fields.back()[i * width], t.data(), std::min(t.size(), width));
      }
      rows[c].sqltype = CORVANE_TYPE_CHAR;
      rows[c].sqllen = columns[c].width;
      rows[c].sqldata = fields.back().data();
    }
    rows.get()->sqld = m;
    rows.get()->sqlrows = static_cast<int32_t>(n);
    // One status per row of this block, written through result's single entry.
    std::vector<int32_t> answers(n, 0);
    result[0].sqltype = CORVANE_TYPE_INTEGER;
    result[0].sqllen = 4;
    result[0].sqldata = answers.data();
    result.get()->sqld = 1;
    engapica da{};
    da.Receipt = receipt_;
    const int32_t rc = EngApiLoaddata(&da, rows.get(), result.get());
    if (rc < 0) {
      *why = "LOADDATA " + std::to_string(rc) + " " + da.szSQLState + " " + da.szError;
      return rc;
    }
    // Appended across blocks, so a list that starts empty ends up indexed by row number. A failing
    // block adds nothing.
    statuses->insert(statuses->end(), answers.begin(), answers.end());
  }
  return 0;
}

// Leaves the load open on success: columnOpen, loadColumn and finally loadEnd are the caller's to
// make.
int32_t Session::loadBegin(const std::string& table, const std::vector<std::string>& columns, int32_t* allowed,
                           std::string* why) {
  const int32_t m = static_cast<int32_t>(columns.size());
  Area names(m), answer(m);
  for (int32_t i = 0; i < m; ++i) std::snprintf(names[i].sqlname, sizeof names[i].sqlname, "%s", columns[i].c_str());
  names.get()->sqld = m;
  answer.get()->sqld = m;
  engapica ca{};
  ca.Receipt = receipt_;
  const int32_t rc = EngApiLoadbegin(&ca, table.c_str(), names.get(), answer.get());
  if (rc < 0) {
    *why = "LOADBEGIN " + std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
    return rc;
  }
  *allowed = rc;
  return 0;
}

// The area goes in with the session's receipt and comes back with the column connection's, which
// *column receives; receipt_ does not change.
int32_t Session::columnOpen(uint32_t* column, std::string* why) {
  NETINFO n{};
  std::snprintf(n.szConnection, sizeof n.szConnection, "CORVANE");
  engapica ca{};
  ca.Receipt = receipt_;
  const int32_t rc = CliColumnLoadOpen(&ca, &n);
  if (rc < 0) {
    *why = "COLUMN LOAD OPEN " + std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
    return rc;
  }
  *column = ca.Receipt;
  return 0;
}

int32_t Session::loadColumn(uint32_t column, int32_t position, int32_t width, const std::vector<std::string>& values,
                            std::string* why) {
  const size_t w = static_cast<size_t>(width);
  // At least one byte, so the descriptor has a real buffer even for the empty block that ends a
  // column.
  std::vector<char> fields(std::max<size_t>(values.size() * w, 1), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& t = values[i];
    if (t == "NULL") fields[i * w] = 0x7F;
    else std::memcpy(&fields[i * w], t.data(), std::min(t.size(), w));
  }
  Area area(1);
  area[0].sqltype = CORVANE_TYPE_CHAR;
  area[0].sqllen = width;
  area[0].sqldata = fields.data();
  area.get()->sqld = 1;
  area.get()->sqlrows = static_cast<int32_t>(values.size());
  engapica ca{};
  // Two receipts take part: the area carries the column connection's, the last argument the
  // session's, which ties the block to its load.
  ca.Receipt = column;
  const int32_t rc = EngApiLoadcolumn(&ca, position, area.get(), static_cast<int32_t>(receipt_));
  if (rc < 0) *why = "LOADCOLUMN " + std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
  return rc;
}

// Static because the column's own receipt is enough; the session's receipt is not used.
int32_t Session::columnClose(uint32_t column) {
  engapica ca{};
  ca.Receipt = column;
  return CliColumnLoadClose(&ca);
}

// Call it after the last block, on the session that began the load, not on a column connection.
int32_t Session::loadEnd(std::string* why) {
  engapica ca{};
  ca.Receipt = receipt_;
  const int32_t rc = EngApiLoadindex(&ca);
  if (rc < 0) *why = "LOADINDEX " + std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
  return rc;
}

// The answers are stored by fact, then by column: (*answers)[2][0] is the first column's width.
int32_t Session::load3Begin(const std::string& table, const std::vector<std::string>& columns,
                            std::vector<std::vector<int32_t>>* answers, std::string* why) {
  const int32_t m = static_cast<int32_t>(columns.size());
  Area names(m), answer(5);
  for (int32_t i = 0; i < m; ++i) std::snprintf(names[i].sqlname, sizeof names[i].sqlname, "%s", columns[i].c_str());
  names.get()->sqld = m;
  // Sized before the call because the descriptor points into these vectors; each holds m integers,
  // which sqlrows announces.
  answers->assign(5, std::vector<int32_t>(static_cast<size_t>(m), 0));
  for (int32_t v = 0; v < 5; ++v) {
    answer[v].sqltype = CORVANE_TYPE_INTEGER;
    answer[v].sqllen = 4;
    answer[v].sqldata = (*answers)[static_cast<size_t>(v)].data();
  }
  answer.get()->sqld = 5;
  answer.get()->sqlrows = m;
  engapica ca{};
  ca.Receipt = receipt_;
  const int32_t rc = EngApiLoadbegin3(&ca, table.c_str(), names.get(), answer.get());
  if (rc < 0 && why) *why = "LOADBEGIN3 " + std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
  return rc;
}

// The caller lays out bytes itself, width * count of them, with no padding or NULL marker added
// here: width 4 and count 3 need 12.
int32_t Session::load3Block(bool values, uint32_t id, const std::string& bytes, int32_t width, int32_t count,
                            std::string* why) {
  Area block(1);
  // A copy, because sqldata needs a writable pointer and bytes is const.
  std::vector<char> data(bytes.begin(), bytes.end());
  block[0].sqltype = CORVANE_TYPE_CHAR;
  block[0].sqllen = width;
  block[0].sqldata = data.data();
  block.get()->sqld = 1;
  block.get()->sqlrows = count;
  engapica ca{};
  ca.Receipt = receipt_;
  const int32_t rc = values ? EngApiLoaddomain3(&ca, id, block.get()) : EngApiLoadtoken3(&ca, id, block.get());
  if (rc < 0 && why)
    *why = std::string(values ? "LOADDOMAIN3 " : "LOADTOKEN3 ") + std::to_string(rc) + " " + ca.szSQLState + " " +
           ca.szError;
  return rc;
}

// Does not call load3End, nor the reverse; the caller makes both calls and checks each code.
int32_t Session::load3Index(std::string* why) {
  engapica ca{};
  ca.Receipt = receipt_;
  const int32_t rc = EngApiLoadindex3(&ca);
  if (rc < 0 && why) *why = "LOADINDEX3 " + std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
  return rc;
}

int32_t Session::load3End(std::string* why) {
  engapica ca{};
  ca.Receipt = receipt_;
  const int32_t rc = EngApiLoadend3(&ca);
  if (rc < 0 && why) *why = "LOADEND3 " + std::to_string(rc) + " " + ca.szSQLState + " " + ca.szError;
  return rc;
}

}  // namespace e2e
