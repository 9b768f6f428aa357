// One login over the client library's entries, as a user's program makes
// it: statements run whole (command, describe, fetch row by row, end) with
// every value turned into text, and row-wise loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Result {
  int32_t rc = 0;
  int64_t rows = -1;     // the area's nRows after the command
  std::string state;     // SQLSTATE of a failure
  std::string error;     // its message
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> data;  // NULL shown as "NULL"
  int32_t fetchRc = 0;   // the last fetch's answer when it failed
  std::string fetchState, fetchError;
};

// Rows as one text ("a|b;c|d") for compact expectations.
std::string Rows(const Result& r);

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Logs in on connection CORVANE, database corvane; 0 or the failure code
  // (the message in *why).
  int32_t login(const std::string& user, const std::string& password, std::string* why = nullptr);
  void logout();
  Result run(const std::string& text);
  // Cancels the session's running requests (from another thread).
  int32_t cancel(std::string* why = nullptr);
  int32_t commit(std::string* why = nullptr);
  int32_t rollback(std::string* why = nullptr);
  uint32_t receipt() const { return receipt_; }
  // Row-wise load of the columns' rows into `table`, the columns named
  // only in their entries' sqlname; the caller's status of each row in
  // *statuses. 0 or the failing code.
  struct LoadColumn {
    std::string name;
    int32_t width;                     // bytes of each row's field
    std::vector<std::string> values;   // each row's text; "NULL" the NULL marker
  };
  int32_t loadRows(const std::string& table, const std::vector<LoadColumn>& columns, int32_t blockRows,
                   std::vector<int32_t>* statuses, std::string* why);
  // The row blocks (39) of an open load, blockRows rows each.
  int32_t loadBlocks(const std::vector<LoadColumn>& columns, int32_t blockRows, std::vector<int32_t>* statuses,
                     std::string* why);
  // The three-phase load's start of the named columns: per column its
  // domain id, user type, width, scale or collation and nullable flag.
  int32_t load3Begin(const std::string& table, const std::vector<std::string>& columns,
                     std::vector<std::vector<int32_t>>* answers, std::string* why);
  // A block of count fields of width bytes: a domain's values (id the
  // domain) or a column's tokens (id its position from 1).
  int32_t load3Block(bool values, uint32_t id, const std::string& bytes, int32_t width, int32_t count,
                     std::string* why);
  // The column-wise load: the start (38) of the named columns on this
  // session; its answer (extra connections allowed) in *allowed.
  int32_t loadBegin(const std::string& table, const std::vector<std::string>& columns, int32_t* allowed,
                    std::string* why);
  // A column-load connection of this session (CliColumnLoadOpen): its
  // receipt in *column.
  int32_t columnOpen(uint32_t* column, std::string* why);
  // One block of column `position` (from 1) on column connection `column`:
  // each text in a field of width bytes ("NULL" the marker); no values ends
  // the column.
  int32_t loadColumn(uint32_t column, int32_t position, int32_t width, const std::vector<std::string>& values,
                     std::string* why);
  static int32_t columnClose(uint32_t column);
  // The load's end with commit (40).
  int32_t loadEnd(std::string* why);
  int32_t load3Index(std::string* why);
  int32_t load3End(std::string* why);

 private:
  uint32_t receipt_ = 0;
};

}  // namespace e2e
