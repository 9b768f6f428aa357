// The fetch buffer: serves the caller one row at a time from the block the
// server sent, refills it (FETCH, MOVEFETCH, BLOCKFETCH, QELFETCH or the
// session's database list) and keeps the statement's position.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

constexpr int32_t kServed = 1;  // a refill that handed an export block over

int32_t fail(engapica* ca, const char* text) {
  CliSessionMessageSet(ca, text);
  return -10000;
}

int32_t columns(const sqlda* area) { return area ? std::max(0, std::min(area->sqld, area->sqln)) : 0; }

// Asked anew at each use, because the catalog area takes precedence over the output area as soon
// as it is set.
sqlda* sourceOf(CliStatement* statement) { return statement->Catalog ? statement->Catalog : statement->Output; }

// With a known total the position is parked on it, and the next refill then computes a block of 0
// and ends without a request. With an unknown total, -2 marks the end, and CliFetchRow answers 100
// on seeing it.
int32_t endOfData(CliStatement* statement) {
  statement->CurrentRow = 0;
  statement->RowsInBuffer = 0;
  statement->RowsFetched = statement->TotalRows >= 0 ? statement->TotalRows : -2;
  return 100;
}

// RowsFetched of -1 makes later calls to CliFetchRow report that the cursor is not opened, so a
// failed request is not followed by another one at an unknown position.
int32_t failed(CliStatement* statement, int32_t result) {
  statement->RowsFetched = -1;
  statement->CurrentRow = 1;
  statement->RowsInBuffer = 0;
  return result;
}

// A block of `rows` rows arrived for the next row or position n.
void arrived(CliStatement* statement, int64_t position, int32_t rows, bool last) {
  if (position > 0) statement->RowsFetched = position - 1;
  if (statement->TotalRows >= 0 && statement->RowsFetched + rows > statement->TotalRows)
    rows = static_cast<int32_t>(std::max<int64_t>(0, statement->TotalRows - statement->RowsFetched));
  statement->RowsFetched += rows;
  statement->CurrentRow = 1;
  statement->RowsInBuffer = rows;
  if (last) {
    statement->TotalRows = statement->TotalRows < 0 ? statement->RowsFetched
                                                    : std::min(statement->TotalRows, statement->RowsFetched);
    statement->RowsFetched = statement->TotalRows;
  }
}

// Returns 0 when rows were stored in the statement's buffer, kServed when the block went to the
// caller, 100 at the end and a negative result on failure. Data1 is freed on every path except the
// handover.
int32_t qelFetch(engapica* ca, CliSession* session, CliStatement* statement, sqlda* target, int64_t position,
                 int32_t block) {
  CliQueryValues q{};
  q.Command = EngApiQelFetchCmd;
  q.lLong1 = block;
  int32_t result = CliRequest(ca, session, statement, &q);
  if (result < 0) {
    CliMemFree(q.Data1);
    return failed(statement, result);
  }
  // The request's block count comes back in the same field as the number of rows, and is clamped
  // before the narrowing to 32 bits.
  auto rows = static_cast<int32_t>(std::clamp<int64_t>(q.lLong1, 0, INT32_MAX));
  if (!q.Data1 || rows == 0 || result == 100) {
    CliMemFree(q.Data1);
    return endOfData(statement);
  }
  if (statement->bExportFetch) {
    // The caller owns the block from here on.
    target->sqlrows = rows;
    target->sqld = 1;
    target->sqlvar[0].sqltype = -1;
    target->sqlvar[0].sqllen = static_cast<int32_t>(q.cbData1);
    target->sqlvar[0].sqldata = q.Data1;
    ca->bExportFetch = 1;
    // CurrentRow and RowsInBuffer stay as they were, since nothing was put into the statement's
    // own buffer.
    statement->RowsFetched += rows;
    return kServed;
  }
  int32_t stored = CliQelRowsStore(ca, session, statement->Output, static_cast<const char*>(q.Data1),
                                   q.cbData1, std::min(rows, statement->RowsPerBlock));
  CliMemFree(q.Data1);
  if (stored < 0) return failed(statement, stored);
  arrived(statement, position, statement->Output->sqlrows, result == 200);
  return 0;
}

// One row from the on-demand server's database list: its name, all else NULL.
int32_t databaseRow(CliSession* session, CliStatement* statement, int64_t position) {
  // A position of 0 means the row after the last one delivered. The linked list is walked from its
  // head for each row, and a list shorter than databaseCount simply ends the data.
  int64_t wanted = position > 0 ? position : statement->RowsFetched + 1;
  if (wanted > session->databaseCount) return endOfData(statement);
  const CliDatabaseName* entry = session->databases;
  for (int64_t i = 1; entry && i < wanted; ++i) entry = entry->next;
  if (!entry) return endOfData(statement);
  sqlda* buffer = statement->Output;
  // Clears all sqln entries, so no column keeps a value from the row served before.
  for (int32_t i = 0; i < buffer->sqln; ++i) CliColumnSetNull(&buffer->sqlvar[i], 0);
  CliColumnSetText(&buffer->sqlvar[0], 0, entry->name);
  buffer->sqlrows = 1;
  arrived(statement, position, 1, false);
  return 0;
}

// Works out how many rows to ask for, then picks the request. Returns 0 with rows in the buffer,
// kServed, 100 at the end, 99 when MaxRows is used up, or a negative result.
int32_t refill(engapica* ca, CliSession* session, CliStatement* statement, sqlda* target, int32_t count,
               int64_t position) {
  int64_t block;
  if (statement->bExportFetch) {
    // For an export the caller's count decides, then the session's FetchRows, then as many rows as
    // the buffer size holds. The row size is raised to at least 1 to avoid dividing by zero.
    block = count > 0 ? count
                      : session->FetchRows > 0 ? session->FetchRows
                                               : session->FetchBufferSize / std::max<int64_t>(statement->RowSize, 1);
    block = std::max<int64_t>(block, 1);
  } else {
    block = statement->RowsPerBlock;
  }
  if (statement->TotalRows >= 0)
    block = statement->RowsFetched >= statement->TotalRows
                ? 0
                : std::min(block, statement->TotalRows - statement->RowsFetched);
  if (statement->RowLimit >= 0) block = std::min(block, statement->RowLimit - statement->RowsFetched);
  if (session->MaxRows > 0 && block > 0) {
    // With MaxRows 100, position 100 leaves one row and position 101 leaves none, which gives 99.
    // That is kept apart from 100, the real end of the data.
    block = std::min(block, position > 0 ? session->MaxRows - position + 1 : session->MaxRows - statement->RowsFetched);
    if (block <= 0) return 99;
  }
  // A position other than the one after the last buffered row is a jump and fetches a single row,
  // without reading a block ahead around it.
  bool jump = position > 0 && position - 1 != statement->RowsFetched;
  if (jump) {
    block = std::min<int64_t>(block, 1);
  } else {
    // The count travels in a 16-bit field for BLOCKFETCH, hence the limit.
    block = std::min<int64_t>(block, 65535);
    bool old = (session->ServerType == 1 || session->ServerType == 2) && session->ProtocolVersion < 4;
    if (old && block > 0) {
      // Older servers get multiples of 8, or a single row when fewer than 8 are left: 100 becomes
      // 96 and 5 becomes 1. The first size used is remembered and caps all later ones.
      block = std::max<int64_t>(block / 8 * 8, 1);
      if (statement->LastBlockSize == 0) statement->LastBlockSize = static_cast<int32_t>(block);
      block = std::min<int64_t>(block, statement->LastBlockSize);
    }
  }
  if (block < 1) return endOfData(statement);
  // Room is made before the request because the reply is read into this buffer. Export blocks and
  // the database list skip the step.
  if (!statement->bExportFetch && !statement->bCatalogList) {
    int32_t room = CliFetchBufferRoom(ca, statement, block);
    if (room < 0) return failed(statement, room);
  }
  if (statement->FetchMode == 1) return qelFetch(ca, session, statement, target, position, static_cast<int32_t>(block));
  if (statement->bCatalogList) return databaseRow(session, statement, position);

  sqlda* buffer = statement->Output;
  CliQueryValues q{};
  // On the wire the position travels whole in lLong1 and the count (or, for
  // a single row, the position again) in the 16-bit iInteger1, which is the
  // record's iInteger2.
  q.lLong1 = position > 0 ? position : 0;
  if (block == 1) {
    q.Command = position > 0 ? EngApiMovefetchCmd : EngApiFetchCmd;
    q.Integer1 = static_cast<uint32_t>(q.lLong1);
    q.iInteger2 = static_cast<uint32_t>(std::min<int64_t>(q.lLong1, 65535));
    q.sqlda1 = buffer;
    buffer->sqlrows = 1;
  } else {
    q.Command = EngApiBlockfetchCmd;
    q.Integer1 = static_cast<uint32_t>(block);
    q.iInteger2 = static_cast<uint32_t>(block);
    q.sqlda2 = buffer;
    buffer->sqlrows = static_cast<int32_t>(block);
  }
  int32_t result = CliRequest(ca, session, statement, &q);
  if (result < 0) return failed(statement, result);
  if (result == 100) return endOfData(statement);
  bool last = result == 200;
  // sqlrows went out as the number of rows asked for and is read back as the number that arrived,
  // so a short block is counted correctly.
  int32_t rows = buffer->sqlrows;
  if (rows <= 0) return endOfData(statement);
  arrived(statement, position, rows, last);
  return 0;
}

// Writes the row at CurrentRow to the target's row. With bIndex, target entry 0 takes the row
// number and the source columns start at entry 1.
int32_t serve(engapica* ca, CliSession* session, CliStatement* statement, sqlda* target, int32_t row) {
  const sqlda* source = sourceOf(statement);
  int32_t sourceRow = statement->CurrentRow - 1;
  int32_t k = 0;
  if (statement->bIndex && target->sqld > 0) {
    sqlvar* entry = &target->sqlvar[0];
    // RowsFetched is the number of the last buffered row: with 30 fetched, 10 in the buffer and
    // CurrentRow 5, this is row 25.
    int64_t number = statement->RowsFetched + statement->CurrentRow - statement->RowsInBuffer;
    if (entry->sqltype == CORVANE_TYPE_BIGINT) {
      if (entry->sqldata) static_cast<int64_t*>(entry->sqldata)[row] = number;
    } else if (entry->sqltype == CORVANE_TYPE_INTEGER) {
      if (entry->sqldata) static_cast<int32_t*>(entry->sqldata)[row] = static_cast<int32_t>(number);
    } else if (entry->sqltype == CORVANE_TYPE_SMALLINT) {
      if (entry->sqldata) static_cast<int16_t*>(entry->sqldata)[row] = static_cast<int16_t>(number);
    } else {
      return fail(ca, "Invalid sqltype for \".index.\" column");
    }
    if (entry->sqlind) entry->sqlind[row] = 0;
    k = 1;
  }
  int32_t result = CliRowConvert(ca, session, target, row, k, source, sourceRow, statement->CatalogKind);
  if (result < 0) return result;
  target->sqlrows = 1;
  return 0;
}

}  // namespace

// Returns 0 for a served row, 100 at the end, 99 at the MaxRows limit, -10002 for a position that
// cannot be reached, or another negative result. In export mode row is not an index but the number
// of rows wanted, and is handed to refill as its count.
int32_t CliFetchRow(engapica* ca, CliSession* session, CliStatement* statement, sqlda* target, int32_t row,
                    int64_t position) {
  if (statement->QueryID < 0) return 100;
  sqlda* source = sourceOf(statement);
  target->sqlrows = 0;
  int32_t available = columns(source) + (statement->bIndex ? 1 : 0);
  target->sqld = std::min(target->sqln, available);
  if (!source || statement->RowsFetched == -1) return fail(ca, "Cursor is not opened");
  if (position < 0) return 100;
  if (statement->TotalRows < 0) {
    if (statement->RowsFetched == -2) return 100;
    // Without a known total only the next row can be addressed.
    if (position > 0 && position - 1 != statement->RowsFetched) return -10002;
  }
  if (position > 0) {
    // The buffer holds rows first + 1 to RowsFetched. With 30 fetched and 10 buffered, first is
    // 20, so position 25 sets CurrentRow to 4 and the increment below makes it 5. A position
    // outside the buffer is set to its end, so that the same increment forces a refill.
    int64_t first = statement->RowsFetched - statement->RowsInBuffer;
    if (first <= position - 1 && position - 1 < statement->RowsFetched)
      statement->CurrentRow = static_cast<int32_t>(position - 1 - first);
    else
      statement->CurrentRow = statement->RowsInBuffer;
  }
  if (!statement->bExportFetch) ++statement->CurrentRow;
  // An export call refills each time, whatever the buffer still holds.
  if (statement->CurrentRow > statement->RowsInBuffer || statement->bExportFetch) {
    int32_t result = refill(ca, session, statement, target, row, position);
    if (result == kServed) return 0;
    if (result != 0) return result;
    // Runs after each refill that filled the buffer and before serve, which looks up the source
    // area again.
    result = CliCatalogShape(ca, session, statement);
    if (result < 0) return result;
    if (statement->bExportFetch) statement->CurrentRow = 1;
  }
  return serve(ca, session, statement, target, statement->bExportFetch ? 0 : row);
}
