/*
 * Prepares a row buffer for an open result set, fetches blocks of rows into it, and passes each
 * block on as aligned text, delimited text or grid cells. SxDescribeAndBind must succeed first,
 * since it fixes the slots, the stride and the block size that everything else reads. Each
 * SxFetchBlock then overwrites the same buffer, so a block has to be written or stored before the
 * next fetch.
 */
#include <algorithm>
#include <cstring>

#include "worksheet/results/rvexport.h"
#include "worksheet/results/sxbatch.h"
#include "worksheet/results/sxodbc.h"

namespace {

// Each column's slot: its buffer, padded to 8 bytes, then the driver's
// length indicator (64-bit: a 4-byte slot would let the
// driver write past the row).
constexpr uint32_t Align8(uint32_t n) { return (n + 7u) & ~7u; }

// Returns -1 for NULL, otherwise the number of bytes usable in the slot. With a bindLength of 11
// the indicator sits 16 bytes after the value's start and at most 10 bytes are text, the last
// being the terminator. An indicator of 25 means the value was cut, so 10 is returned; other
// negative indicators also give 10.
int32_t ValueLength(const SxStmt& s, size_t column, const char* row) {
  int64_t indicator = 0;
  memcpy(&indicator, row + s.slots[column] + Align8(s.columns[column].bindLength), sizeof indicator);
  if (indicator == kSxNullData) return -1;
  auto most = static_cast<int64_t>(s.columns[column].bindLength) - 1;
  if (indicator < 0 || indicator > most) indicator = most;  // cut by the driver
  return static_cast<int32_t>(indicator);
}

// Row r of the block's values and lengths (a negative length: NULL).
void ReadRow(const SxStmt& s, uint32_t r, std::vector<std::string_view>& values, std::vector<int32_t>& lengths) {
  const char* row = s.rowBuffer.data() + static_cast<size_t>(r) * s.stride;
  for (size_t c = 0; c < s.columns.size(); ++c) {
    lengths[c] = ValueLength(s, c, row);
    // The views point into the row buffer and hold only until the next fetch. NULL and an empty
    // string both give an empty view; only the length, -1 or 0, tells them apart.
    values[c] = std::string_view(row + s.slots[c], lengths[c] < 0 ? 0 : static_cast<size_t>(lengths[c]));
  }
}

}  // namespace

bool SxDescribeAndBind(SxStmt& s) {
  int16_t count = 0;
  // A statement without columns is refused, so the code below can rely on at least one slot and a
  // stride above zero.
  if (!SxOdbcColumnCount(s.handle, &count) || count < 1) return false;
  s.columns.assign(static_cast<size_t>(count), SxColumn{});
  for (int c = 1; c <= count; ++c) {
    SxColumn& col = s.columns[static_cast<size_t>(c - 1)];
    int64_t size = 0;
    if (!SxOdbcDescribe(s.handle, c, &col.label, &col.sqlType, &size)) return false;
    // The driver's size is clamped to 0 through kSxMaxBind before narrowing, so a negative or huge
    // value cannot wrap.
    col.displaySize = size < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(size, kSxMaxBind));
  }
  SxLayoutColumns(s.columns, s.batch->settings);
  s.slots.clear();
  uint64_t stride = 0;
  for (const SxColumn& col : s.columns) {
    s.slots.push_back(static_cast<uint32_t>(stride));
    // For bind lengths 11 and 4 the first slot takes 16 + 8 bytes, the second starts at 24 and
    // takes 8 + 8, and the stride is 40.
    stride += Align8(col.bindLength) + sizeof(int64_t);
  }
  s.stride = stride;
  s.rowsPerBlock = SxRowsPerBlock(stride, s.batch->settings.BufferSize);
  // The driver keeps the addresses bound below, so the buffer must not be resized while fetching
  // goes on.
  s.rowBuffer.assign(stride * s.rowsPerBlock, 0);
  if (!SxOdbcBindRows(s.handle, stride, s.rowsPerBlock)) return false;
  for (size_t c = 0; c < s.columns.size(); ++c) {
    // Only the first row's addresses are bound; the driver finds row r by adding r times the
    // stride.
    char* at = s.rowBuffer.data() + s.slots[c];
    auto* indicator = reinterpret_cast<int64_t*>(at + Align8(s.columns[c].bindLength));
    if (!SxOdbcBindText(s.handle, static_cast<int>(c + 1), at, s.columns[c].bindLength, indicator)) return false;
  }
  return true;
}

int64_t SxFetchBlock(SxStmt& s) {
  // The value stays -1 when the fetch fails or finds no more rows.
  s.lastBlock = -1;
  int64_t rows = SxOdbcFetchBlock(s.handle, s.rowsPerBlock);
  if (rows <= 0) return rows;
  s.lastBlock = static_cast<int32_t>(rows);
  s.rows += static_cast<uint32_t>(rows);
  return rows;
}

void SxWriteBlockText(SxStmt& s, uint32_t rows) {
  std::string out;
  std::vector<std::string_view> values(s.columns.size());
  std::vector<int32_t> lengths(s.columns.size());
  for (uint32_t r = 0; r < rows; ++r) {
    ReadRow(s, r, values, lengths);
    out += SxRowLine(s.columns, values, lengths, s.batch->settings);
  }
  // The whole block is appended in one call, which spares the window an update for each row.
  SxAppendText(s.batch->textWindow, out);
}

void SxWriteBlockDelimited(SxStmt& s, uint32_t rows) {
  const ExportStyle style = ExportStyleOf(s.batch->settings);
  std::string out;
  std::vector<std::string_view> values(s.columns.size());
  std::vector<int32_t> lengths(s.columns.size());
  for (uint32_t r = 0; r < rows; ++r) {
    ReadRow(s, r, values, lengths);
    AppendExportRow(out, style, s.columns, values, lengths, s.batch->settings);
  }
  SxAppendText(s.batch->textWindow, out);
}

void SxStoreBlock(SxStmt& s, uint32_t rows) {
  const char* null = s.batch->settings.NullValue;
  // The bounded length copes with a null text that fills its whole array without a terminator.
  size_t nullLength = strnlen(null, sizeof s.batch->settings.NullValue);
  for (uint32_t r = 0; r < rows; ++r) {
    const char* row = s.rowBuffer.data() + static_cast<size_t>(r) * s.stride;
    for (size_t c = 0; c < s.columns.size(); ++c) {
      int32_t length = ValueLength(s, c, row);
      // The offset is taken before the append. If the store holds 2 bytes and the null text has 4,
      // a NULL cell becomes offset 2, length 4. The grid then holds ordinary text, with no mark
      // that the value was NULL.
      SxGridCell cell{s.cells.size(), length < 0 ? static_cast<uint32_t>(nullLength) : static_cast<uint32_t>(length)};
      if (length < 0) s.cells.append(null, nullLength);
      else s.cells.append(row + s.slots[c], static_cast<size_t>(length));
      s.cellIndex.push_back(cell);
    }
  }
}
