// Statements after prepare or execute: sizing of the fetch block, the
// description of result columns and parameters, parameter arrays and the
// client files a server asks for.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <cstdio>
#include <cstring>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

// Carries a statement from description to close, with server traffic going through CliRequest and
// negative results meaning failure. CliDescribe drops the old areas, asks the server about columns
// and parameters, and sizes the fetch block and its row arrays. CliFetchBufferRoom later enlarges
// those arrays when a block outgrows them. CliExecuteParamSets depends on the parameter area
// CliDescribe left in the statement and sends one request per row. CliFileSend keeps answering
// replies that ask for a file until a different reply arrives, and CliStatementClose ends the
// query and resets the row counters.
int32_t CliFetchRowsPerBlock(engapica* ca, const CliSession* session, int64_t rowSize, int32_t fetchRows,
                             int64_t rowLimit, int32_t oneRow, int32_t* rows) {
  *rows = 0;
  if (rowSize < 1) rowSize = 1;
  int64_t limit = CliSessionReplyLimit(session);
  // A positive fetchRows wins over the buffer size. With a 1,000,000 byte buffer and 300 byte rows
  // the count is 3333; a rowLimit of 100 then cuts it to 100, while a rowLimit of 0 or less cuts
  // nothing.
  int64_t count = fetchRows > 0 ? fetchRows : session->FetchBufferSize / rowSize;
  if (rowLimit > 0 && rowLimit < count) count = rowLimit;
  if (count < 1) count = 1;
  if (count > 65535) count = 65535;
  // Comes last so that it overrides an explicit fetchRows too. The size test that follows then
  // sees the final count.
  if (oneRow) count = 1;
  // A server may describe rows far wider than any reply it could send.
  if (rowSize > limit || rowSize * count > limit) {
    // *rows is still 0 from the top of the function, so a caller finds no usable count after this
    // error.
    CliSessionMessageSet(ca, "Memory allocation error");
    return -10001;
  }
  *rows = static_cast<int32_t>(count);
  return 0;
}

int32_t CliCommandFunction(engapica* ca, CliSession* session, int32_t command, int32_t returnCode,
                           int32_t keepTransaction) {
  static const struct {
    int32_t code, function;
  } kFunctions[] = {{10001, 4},  {10002, 3},  {10005, 14}, {10006, 13}, {10009, 13}, {10007, 2},
                    {10010, 15}, {10013, 16}, {10014, 17}, {10015, 18}, {10016, 19}, {10020, 20},
                    {10021, 21}, {10040, 22}, {10061, 11}, {10064, 5},  {10066, 9},  {10070, 12},
                    {10072, 10}};
  int32_t function = 0;
  if (command == EngApiCommandCmd && returnCode >= 0) {
    // The default depends only on whether there are result columns; a matching code in the table
    // replaces it. Code 10005 with three columns gives 14, not 1.
    function = ca->nColumns > 0 ? 1 : 0;
    for (const auto& f : kFunctions)
      if (f.code == returnCode) function = f.function;
  }
  // Written on each call, so a failed request or another command resets the caller's field to 0
  // instead of leaving the previous statement's value.
  ca->Function = function;
  // The statement ended the transaction on the server.
  if ((returnCode == 10020 || returnCode == 10021) && !keepTransaction) CliSessionResetTransaction(session);
  return function;
}

namespace {

int32_t fail(engapica* ca, const char* text) {
  CliSessionMessageSet(ca, text);
  return -10000;
}

// A message with one number: the format is translated before it is filled.
int32_t failNumber(engapica* ca, const char* format, int64_t number) {
  char text[256];
  // The number is passed as a long, so a translated format has to keep its single %ld.
  std::snprintf(text, sizeof text, CliMessageTranslate(format), static_cast<long>(number));
  std::snprintf(ca->szError, sizeof ca->szError, "%s", text);
  return -10000;
}

int32_t memoryError(engapica* ca) {
  CliSessionMessageSet(ca, "Memory allocation error");
  return -10001;
}

int32_t described(const sqlda* area) {
  if (!area) return 0;
  // sqld is what the server reported and sqln what was allocated. Taking the smaller keeps loops
  // inside the array: sqld 12 with sqln 10 gives 10.
  return std::max(0, std::min(area->sqld, area->sqln));
}

// One describe request into `area`.
int32_t describeRequest(engapica* ca, CliSession* session, CliStatement* statement, int32_t command,
                        sqlda* area) {
  CliQueryValues q{};
  q.Command = static_cast<uint32_t>(command);
  q.sqlda1 = area;
  if (command == EngApiDCDescribeCmd) q.Integer1 = static_cast<uint32_t>(session->DescribeQbd);
  return CliRequest(ca, session, statement, &q);
}

// Tries the extended describe first when the session has it on, and falls back to the plain one
// only on -10002. bDescribeForce forbids the fallback, so the -10002 then reaches the caller.
int32_t describeColumns(engapica* ca, CliSession* session, CliStatement* statement) {
  if (session->bDescribe) {
    int32_t result = describeRequest(ca, session, statement, EngApiDCDescribeCmd, statement->Output);
    if (result != -10002 || session->bDescribeForce) return result;
    // The text of the failed first attempt would otherwise remain beside a successful plain
    // describe.
    ca->szError[0] = 0;
  } else if (session->bDescribeForce) {
    return -10002;
  }
  return describeRequest(ca, session, statement, EngApiDescribCmd, statement->Output);
}

// Row size, rows per block and the fetch buffer of the described columns.
int32_t sizeFetchBuffer(engapica* ca, CliSession* session, CliStatement* statement, int64_t rowLimit,
                        int64_t knownRows) {
  sqlda* area = statement->Output;
  int32_t n = described(area);
  int64_t rowSize = 0;
  int32_t oneRow = statement->bOneRow;
  for (int32_t i = 0; i < n; ++i) {
    const sqlvar* v = &area->sqlvar[i];
    int64_t width = CliRowElementSize(v->sqltype, v->sqllen);
    // A negative width means the type has no known row layout, so the description is given up
    // before a buffer is sized from it.
    if (width < 0) return failNumber(ca, "Invalid server datatype (column %ld)", i);
    rowSize += width;
    if (v->sqltype == CORVANE_TYPE_VARBINARY && session->ProtocolVersion < 4) oneRow = 1;
  }
  statement->RowSize = std::max<int64_t>(rowSize, 1);
  // The tighter limit wins, and a rowLimit of 0 counts as no limit: a statement limit of 50 turns
  // 0 or 80 into 50 but leaves 20 alone. A negative statement limit is ignored.
  if (statement->RowLimit >= 0 && (rowLimit == 0 || rowLimit > statement->RowLimit)) rowLimit = statement->RowLimit;
  int32_t rows = 0;
  int32_t result =
      CliFetchRowsPerBlock(ca, session, statement->RowSize, session->FetchRows, rowLimit, oneRow, &rows);
  if (result < 0) return result;
  bool textRows = (session->features & kCliFeatureTextRows) != 0;
  // Text export takes no row arrays here. BufferRows keeps the 0 that CliDescribe stored.
  if (textRows && ca->bExportFetch && !statement->CatalogKind) {
    statement->FetchMode = 1;
    statement->bExportFetch = 1;
  } else {
    // Entries the server left undescribed get no arrays.
    for (int32_t i = n; i < area->sqln; ++i) area->sqlvar[i].sqltype = CORVANE_TYPE_NULL;
    // A block never asks for more rows than a known total holds: arrays
    // for 65,535 rows would be zeroed (and faulted in) for a one-row answer.
    int32_t room = rows;
    // With 3000 rows per block, a known total of 1 allocates one row, a total of 0 still allocates
    // one, and -1 (unknown) allocates all 3000.
    if (knownRows >= 0 && !statement->CatalogKind) room = static_cast<int32_t>(std::clamp<int64_t>(knownRows, 1, rows));
    result = CliRowBufferAlloc(ca, area, room);
    if (result < 0) return result == -10001 ? memoryError(ca) : result;
    // BufferRows is what the arrays really hold, while RowsPerBlock below is the full block size.
    // They may differ, and CliFetchBufferRoom closes the gap when needed.
    statement->BufferRows = room;
    area->sqlrows = 0;
    if (statement->CatalogKind) {
      result = CliCatalogResultSqlda(ca, session, statement);
      if (result < 0) return result;
    }
    statement->FetchMode = statement->CatalogKind ? 0 : session->bStreamedFetch;
    statement->bExportFetch = 0;
  }
  statement->RowsPerBlock = rows;
  if (session->bReturnFetchRows)
    std::snprintf(ca->szMessage, sizeof ca->szMessage, "FetchRowSize: %ld, Rows: %ld",
                  static_cast<long>(statement->RowSize), static_cast<long>(rows));
  return 0;
}

int32_t describeParameters(engapica* ca, CliSession* session, CliStatement* statement, int32_t count) {
  if (count < 0) {
    // A negative count means the number of parameters is unknown. A one-entry area is enough to
    // learn the total from sqld; the real area is allocated afterwards at that size.
    sqlda* probe = CliSqldaAlloc(1);
    if (!probe) return memoryError(ca);
    int32_t result = describeRequest(ca, session, statement, EngApiDescvarCmd, probe);
    count = probe->sqld;
    // Freed before the result is checked, so the failure path releases the probe too; count was
    // already copied out.
    CliSqldaFree(probe, 0);
    if (result < 0) return result;
  }
  if (count <= 0) {
    CliSqldaFree(statement->Parameters, 0);
    statement->Parameters = nullptr;
    statement->PreparedParameters = 0;
    return 0;
  }
  // An area of the same size is reused for the next describe; another size forces a new one. The
  // column arrays are not freed with it, because its data pointers are only borrowed during
  // execution.
  if (statement->Parameters && statement->Parameters->sqln != count) {
    CliSqldaFree(statement->Parameters, 0);
    statement->Parameters = nullptr;
  }
  if (!statement->Parameters) statement->Parameters = CliSqldaAlloc(count);
  if (!statement->Parameters) return memoryError(ca);
  int32_t result = describeRequest(ca, session, statement, EngApiDescvarCmd, statement->Parameters);
  if (result < 0) return result;
  statement->PreparedParameters = described(statement->Parameters);
  if (statement->PreparedParameters == 0) {
    CliSqldaFree(statement->Parameters, 0);
    statement->Parameters = nullptr;
  }
  return 0;
}

}  // namespace

sqlda* CliSqldaAlloc(int32_t n) {
  size_t size = SQLDASIZE(n);
  auto* area = static_cast<sqlda*>(CliMemAlloc(static_cast<int32_t>(size)));
  if (!area) return nullptr;
  // Zeroing leaves the data and indicator pointers null, so an area can be released with its
  // arrays even if they were never allocated.
  std::memset(static_cast<void*>(area), 0, size);
  area->sqln = n;
  return area;
}

// Pass nonzero `arrays` only when the area owns its column buffers. Parameter areas are freed with
// 0, since their pointers refer to the caller's memory.
void CliSqldaFree(sqlda* area, int32_t arrays) {
  if (!area) return;
  if (arrays) {
    for (int32_t i = 0; i < std::max(area->sqln, 1); ++i) {
      CliMemFree(area->sqlvar[i].sqldata);
      CliMemFree(area->sqlvar[i].sqlind);
    }
  }
  CliMemFree(area);
}

int32_t CliDescribe(engapica* ca, CliSession* session, CliStatement* statement, int32_t parameterCount,
                    int32_t columnCount, int64_t rowLimit, int64_t knownRows) {
  // The sizes are cleared together with the old areas, so an early error return leaves no row
  // count describing freed arrays.
  statement->RowSize = 0;
  statement->BufferRows = 0;
  CliSqldaFree(statement->Output, 1);
  statement->Output = nullptr;
  CliSqldaFree(statement->Catalog, 1);
  statement->Catalog = nullptr;
  if (columnCount > 0) {
    statement->Output = CliSqldaAlloc(columnCount);
    if (!statement->Output) return memoryError(ca);
    int32_t result = describeColumns(ca, session, statement);
    if (result < 0) return result;
    if (described(statement->Output) > 0) {
      result = sizeFetchBuffer(ca, session, statement, rowLimit, knownRows);
      if (result < 0) return result;
    }
  }
  // A null Output is how the other functions recognise a statement without a result set, so an
  // area in which nothing was described is dropped as well.
  if (described(statement->Output) == 0) {
    CliSqldaFree(statement->Output, 1);
    statement->Output = nullptr;
  }
  return describeParameters(ca, session, statement, parameterCount);
}

int32_t CliFetchBufferRoom(engapica* ca, CliStatement* statement, int64_t block) {
  sqlda* area = statement->Output;
  // Grows straight to the full block size, not just to `block`: with room for 1 row and 3000 per
  // block, a request for 2 allocates 3000, and later calls return at once.
  if (!area || block <= statement->BufferRows || statement->BufferRows >= statement->RowsPerBlock) return 0;
  int32_t result = CliRowBufferAlloc(ca, area, statement->RowsPerBlock);
  if (result < 0) return result == -10001 ? memoryError(ca) : result;
  statement->BufferRows = statement->RowsPerBlock;
  area->sqlrows = 0;
  return 0;
}

int32_t CliExecuteParamSets(engapica* ca, CliSession* session, CliStatement* statement, int32_t command,
                            sqlda* parameters, int32_t* statuses) {
  statement->RowsFetched = -1;
  statement->RowLimit = -1;
  int32_t rows = parameters ? std::max(parameters->sqlrows, 0) : 0;
  int32_t entries = parameters ? std::max(0, std::min(parameters->sqln, parameters->sqld)) : 0;
  // Slot 0 of an indexed statement's area is the row number, not a marker.
  int32_t first = (statement->bBookmark || statement->bIndex) && entries > 0 ? 1 : 0;
  // Status 0 means the row was not sent, 1 that it succeeded and -1 that it failed. The array
  // needs at least `rows` entries.
  if (statuses) std::memset(statuses, 0, sizeof(int32_t) * static_cast<size_t>(rows));
  if (first && parameters->sqlvar[0].sqldata) {
    sqlvar* mark = &parameters->sqlvar[0];
    for (int32_t i = 0; i < rows; ++i) {
      if (mark->sqltype == CORVANE_TYPE_BIGINT) {
        // Row numbers start at 1 and are written into the caller's own array.
        static_cast<int64_t*>(mark->sqldata)[i] = i + 1;
      } else if (mark->sqltype == CORVANE_TYPE_INTEGER) {
        static_cast<int32_t*>(mark->sqldata)[i] = i + 1;
      } else if (mark->sqltype == CORVANE_TYPE_SMALLINT) {
        static_cast<int16_t*>(mark->sqldata)[i] = static_cast<int16_t>(i + 1);
      } else {
        return fail(ca, "Invalid bookmark datatype");
      }
    }
  }
  int32_t sent = entries - first;
  sqlda* prepared = statement->Parameters;
  if (sent != (prepared ? statement->PreparedParameters : 0)) return fail(ca, "Parameters don't match");
  // Parameters and rows must be both present or both absent. After this test the branch below
  // covers only a plain execution without parameters.
  if ((sent > 0) != (rows > 0)) return fail(ca, "Invalid number of rows");
  if (rows > 1 && described(statement->Output) > 0) return fail(ca, "Single resultset supported only");
  if (sent == 0 || rows == 0) {
    CliQueryValues q{};
    q.Command = static_cast<uint32_t>(command);
    return CliRequest(ca, session, statement, &q);
  }
  for (int32_t k = 0; k < sent; ++k) {
    const sqlvar* given = &parameters->sqlvar[first + k];
    const sqlvar* want = &prepared->sqlvar[k];
    // Type and length must match exactly, because the loop below points the prepared area at the
    // caller's values without converting them.
    if (given->sqltype != want->sqltype) return failNumber(ca, "Wrong datatype for parameter %ld", k);
    if (given->sqllen != want->sqllen) return failNumber(ca, "Wrong length for parameter %ld", k);
    if (CliRowElementSize(given->sqltype, given->sqllen) < 0)
      return failNumber(ca, "Internal error: invalid datatype (column %ld)", k);
  }
  int32_t failed = 0;
  int32_t firstFailed = -1;
  int32_t result = 0;
  char firstText[513] = "";
  for (int32_t i = 0; i < rows; ++i) {
    prepared->sqlrows = 1;
    for (int32_t k = 0; k < sent; ++k) {
      sqlvar* given = &parameters->sqlvar[first + k];
      sqlvar* into = &prepared->sqlvar[k];
      int64_t size = CliRowElementSize(given->sqltype, given->sqllen);
      // Column data lies contiguously, so with an element size of 4 the value of row index 2
      // begins at byte 8. The prepared area thus describes one row at a time without copying.
      into->sqldata = given->sqldata && given->sqltype != CORVANE_TYPE_NULL
                          ? static_cast<uint8_t*>(given->sqldata) + size * i
                          : nullptr;
      into->sqlind = given->sqlind ? given->sqlind + i : nullptr;
    }
    CliQueryValues q{};
    q.Command = static_cast<uint32_t>(command);
    q.sqlda1 = prepared;
    ca->szError[0] = 0;
    result = CliRequest(ca, session, statement, &q);
    if (statuses) statuses[i] = result < 0 ? -1 : 1;
    // Results from -10999 to -9999 end the whole run instead of counting as one bad row; rows
    // after it keep status 0. The other negative results are counted and the loop goes on.
    if (result >= -10999 && result <= -9999) break;
    if (result < 0 && failed++ == 0) {
      firstFailed = i;
      std::snprintf(firstText, sizeof firstText, "%s", ca->szError);
    }
  }
  // The caller's arrays are not the statement's: no pointer into them stays.
  for (int32_t k = 0; k < sent; ++k) {
    prepared->sqlvar[k].sqldata = nullptr;
    prepared->sqlvar[k].sqlind = nullptr;
  }
  if (result >= -10999 && result <= -9999) return result;
  // When no row succeeded, the last row's result is returned and its error text stays in place.
  if (failed == rows) return result;
  if (failed > 0) {
    // Failed rows must not vanish behind a success.
    char counts[160];
    // Three failures in 100 rows, the first at index 4, read "3 of 100 rows failed, first row 5",
    // followed by that first row's error text. The function still returns 0, so callers learn of
    // it from szError, the 01S01 state and the statuses.
    std::snprintf(counts, sizeof counts, "%s: %ld of %ld rows failed, first row %ld: ",
                  CliMessageTranslate("Error in row"), static_cast<long>(failed), static_cast<long>(rows),
                  static_cast<long>(firstFailed + 1));
    std::string text = std::string(counts) + firstText;
    std::snprintf(ca->szError, sizeof ca->szError, "%s", text.c_str());
    std::snprintf(ca->szSQLState, sizeof ca->szSQLState, "01S01");
  }
  return 0;
}

int32_t CliStatementClose(CliSession* session, CliStatement* statement) {
  int32_t result = 0;
  if (statement->QueryID >= 0) {
    // A private area takes any error text, so closing does not overwrite a message the caller
    // still holds.
    engapica own{};
    CliQueryValues q{};
    q.Command = EngApiQendCmd;
    result = CliRequest(&own, session, statement, &q);
    // Cleared even if the request failed, so a second close sends nothing.
    statement->QueryID = -1;
  }
  statement->RowsFetched = 0;
  statement->CurrentRow = 0;
  statement->RowsInBuffer = 0;
  statement->RowLimit = -1;
  return result;
}

namespace {

constexpr int32_t kFilePiece = 1048576;

// One answer to a file request: the same request, the statement's text again.
int32_t fileAnswer(engapica* ca, CliSession* session, CliStatement* statement, CliQueryValues* request,
                   const std::string& text, int32_t status, void* piece, int32_t length) {
  CliQueryValues q{};
  q.Command = request->Command;
  q.szString1 = const_cast<char*>(text.c_str());
  q.iInteger2 = static_cast<uint32_t>(status);
  q.Data2 = length > 0 ? piece : nullptr;
  q.cbData2 = static_cast<uint32_t>(length > 0 ? length : 0);
  int32_t result = CliRequest(ca, session, statement, &q);
  *request = q;
  return result;
}

// A server names the file it wants; only a file the statement itself named
// may leave the client.
bool fileAllowed(const CliSession* session, const CliStatement* statement, const char* path) {
  // The path must occur literally, case included, in the statement's text. A null statement, an
  // empty path or bNoFileSend refuses the request.
  return !session->bNoFileSend && path[0] && statement && statement->text.find(path) != std::string::npos;
}

}  // namespace

int32_t CliFileSend(engapica* ca, CliSession* session, CliStatement* statement, CliQueryValues* request,
                    int32_t previous) {
  if (previous < 0) return previous;
  int32_t result = previous;
  const std::string text = statement ? statement->text : std::string();
  void* buffer = nullptr;
  while (static_cast<int16_t>(request->iInteger2) == 10 && request->szString2 && request->szString2[0]) {
    // Copied because each answer overwrites *request with the next reply, while the path is still
    // needed.
    const std::string path = request->szString2;
    if (!buffer) buffer = CliMemAlloc(kFilePiece);
    if (!buffer) {
      result = fileAnswer(ca, session, statement, request, text, -1, nullptr, 0);
      if (result < 0) break;
      continue;
    }
    int32_t status = 0;
    if (!fileAllowed(session, statement, path.c_str())) {
      status = -3;
      std::snprintf(ca->szMessage, sizeof ca->szMessage, "%s: %s",
                    CliMessageTranslate("File request refused"), path.c_str());
    } else {
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        status = errno == ENOENT ? -2 : -3;
      } else {
        // Each piece goes out with status 10, and the answer after the loop ends the file with
        // status 0 and no data. A 2.5 MiB file read in full pieces takes three such answers plus
        // the closing one.
        for (;;) {
          ssize_t got = read(fd, buffer, kFilePiece);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) {
            status = -3;
            break;
          }
          if (got == 0) break;
          result = fileAnswer(ca, session, statement, request, text, 10, buffer, static_cast<int32_t>(got));
          if (result < 0) break;
        }
        // Closed before the result is tested, so a failed send does not leak the descriptor.
        close(fd);
        if (result < 0) break;
      }
    }
    // Also reports a refusal or a failed open or read: -2 for a file that does not exist, -3
    // otherwise. The reply may name another file, which the loop then handles.
    result = fileAnswer(ca, session, statement, request, text, status, nullptr, 0);
    if (result < 0) break;
  }
  CliMemFree(buffer);
  return result;
}
