// The descriptor areas and column descriptors of a load, and the chunk
// layout the row buffer fills.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "client/library/session/clisession.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"

namespace loader {

namespace {

struct TypeAlignment {
  int32_t type;
  uint16_t alignment;
};
constexpr TypeAlignment kAlignments[] = {
    {kSqlSmallint, 2}, {kSqlInteger, 2},  {kSqlDouble, 8},    {kSqlReal, 8},   {kSqlDate, 32},
    {kSqlTime, 32},    {kSqlTimestamp, 32}, {kSqlDecimal, 4}, {kSqlUnsigned, 16}, {kSqlBinary, 64},
};

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
int64_t RoundUp4(int64_t n) { return (n + 3) & ~int64_t{3}; }

bool IsDateOrTime(int32_t type) { return type == kSqlDate || type == kSqlTime || type == kSqlTimestamp; }

}  // namespace

// Types absent from the table get class 1. BuildLoadDescriptors and BindChunk both branch on the
// class, so changing a value in the table also changes widths and binding.
uint16_t AlignmentClassOfType(int32_t type) {
  for (const TypeAlignment& a : kAlignments)
    if (a.type == type) return a.alignment;
  return 1;
}

LoadDescriptors::~LoadDescriptors() {
  // The chunks come from LoaderMalloc and belong to the descriptor object, so pointers set by
  // BindChunk end with it.
  for (char* c : chunks) free(c);
}

sqlda* AllocSqlda(int32_t columns) {
  sqlda* area = CliSqldaAlloc(columns > 0 ? columns : 1);
  if (area && columns < 2) area->sqln = area->sqld = 0;
  return area;
}

void SetSqldaCounts(sqlda* area, int32_t columns) {
  area->sqlrows = 0;
  area->sqln = columns;
  area->sqld = columns;
  area->sqlflags = 0;
}

void InitSqlvar(sqlvar* variable, int32_t type, void* data, int32_t length) {
  memset(variable, 0, sizeof *variable);
  variable->sqltype = type;
  variable->sqldata = data;
  variable->sqllen = length;
}

int32_t BuildNameSqldas(const std::vector<LoadColumn>& columns, sqlda** names, sqlda** values) {
  const int32_t n = static_cast<int32_t>(columns.size());
  *names = AllocSqlda(n);
  *values = AllocSqlda(n);
  // One area may exist without the other; free whichever was made, so that the caller gets either
  // both areas or two nulls and status 9.
  if (!*names || !*values) {
    if (*names) CliSqldaFree(*names, 0);
    if (*values) CliSqldaFree(*values, 0);
    *names = *values = nullptr;
    return 9;
  }
  SetSqldaCounts(*names, n);
  SetSqldaCounts(*values, n);
  for (int32_t i = 0; i < n; ++i) {
    const std::string& name = columns[static_cast<size_t>(i)].name;
    // The area borrows the text of the column name, so columns must outlive it unchanged. The
    // length counts the terminating zero.
    InitSqlvar(&(*names)->sqlvar[i], kSqlChar, const_cast<char*>(name.c_str()),
               static_cast<int32_t>(name.size()) + 1);
    InitSqlvar(&(*values)->sqlvar[i], 0, nullptr, 0);
  }
  return 0;
}

int32_t BuildLoadDescriptors(LoadDescriptors* d, const std::vector<LoadColumn>& columns,
                             const std::vector<TableHeaderColumn>* table, bool layoutFlag, bool rowWise,
                             int64_t rowsPerChunk, int32_t bufferCount) {
  const size_t n = columns.size();
  d->server.assign(n, DATA_DESC{});
  d->layout.assign(n, DATA_DESC{});
  d->rowsPerChunk = rowsPerChunk;
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const LoadColumn& c = columns[i];
    DATA_DESC& s = d->server[i];
    // A name that fills the field is cut and has no terminating zero; a shorter one is followed by
    // the zeros of the fresh descriptor.
    memcpy(s.name, c.name.data(), c.name.size() < sizeof s.name ? c.name.size() : sizeof s.name);
    s.alignment = AlignmentClassOfType(c.type);
    int64_t width = c.length;
    // Binary values take 4 extra bytes, then rounding: length 10 becomes 14, then 16.
    if (c.type == kSqlBinary) width = RoundUp4(width + 4);
    s.width = static_cast<uint16_t>(width);
    if (table) {
      for (const TableHeaderColumn& t : *table) {
        if (strcasecmp(t.name.c_str(), c.name.c_str()) != 0) continue;
        s.domainType = static_cast<uint16_t>(t.domainType);
        int32_t precision = t.precision < 0 ? 44 : t.precision;
        // Bit 15 holds the flag, bits 8 to 14 the precision, the low byte the scale: 10, 2 and a
        // set flag give 0x8A02.
        s.precision = static_cast<uint16_t>(((precision & 0x7F) << 8) | (t.scale & 0xFF) | (t.flag ? 0x8000 : 0));
        break;
      }
    }
    DATA_DESC& l = d->layout[i];
    l = s;
    // Only the layout width may shrink to the field's; the server descriptor keeps the full column
    // width.
    if (layoutFlag && c.hasField && !IsDateOrTime(c.type)) {
      int64_t w = c.fieldLength;
      if (s.domainType == 1) w = c.fieldFlags < 4 ? 4 : c.fieldFlags;
      if (w == 1 && s.alignment != 1 && s.alignment != 32) w = 2;
      if (w > c.length) w = c.length;
      if (c.type == kSqlBinary) w = RoundUp4(w + 4);
      l.width = static_cast<uint16_t>(w);
    }
    // Values are stored column by column: with 100 rows and widths 4 and 8, the offsets are 0 and
    // 400 and the total is 1200.
    s.offset = l.offset = static_cast<uint32_t>(total);
    total += rowsPerChunk * l.width;
  }
  // For that example, row-wise needs 1200 + 2 * 100 * 4 + 4 = 2004 bytes, otherwise 1201.
  if (rowWise) d->chunkSize = RoundUp4(total) + static_cast<int64_t>(n) * rowsPerChunk * 4 + 4;
  else d->chunkSize = total + 1;
  for (char* c : d->chunks) free(c);
  d->chunks.clear();
  for (int32_t b = 0; b < bufferCount; ++b) {
    char* chunk = static_cast<char*>(LoaderMalloc(static_cast<size_t>(d->chunkSize)));
    // Chunks obtained so far stay in the list, and the destructor or the next build frees them.
    if (!chunk) return 9;
    d->chunks.push_back(chunk);
  }
  return 0;
}

// Needs at least as many entries in values as the layout has columns. Other than for class 64,
// sqltype is left as the caller set it.
void BindChunk(const LoadDescriptors& d, char* chunk, sqlda* values) {
  for (size_t i = 0; i < d.layout.size(); ++i) {
    const DATA_DESC& l = d.layout[i];
    sqlvar& v = values->sqlvar[i];
    v.sqldata = chunk + l.offset;
    if (l.alignment == 64) {
      v.sqltype = kSqlBinary;
      // Leaves out the 4 bytes added to the binary width when the layout was built.
      v.sqllen = l.width - 4;
    } else {
      v.sqllen = l.width;
    }
  }
}

}  // namespace loader
