// The statement worker's column layout and text output, pure functions
// over the described columns and a block's values: bind lengths, display
// widths, the row stride and rows a block; the header, dash and row lines
// of the text output; the float conversion of SQL_DOUBLE values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "worksheet/results/resultview.h"

// The ODBC SQL types the layout tells apart (sql.h's values).
constexpr int16_t kSqlNumeric = 2, kSqlDecimal = 3, kSqlInteger = 4, kSqlSmallint = 5, kSqlFloat = 6, kSqlReal = 7,
                  kSqlDouble = 8, kSqlBigint = -5, kSqlTinyint = -6;
// The largest bind buffer of a column (long data arrives cut).
constexpr uint32_t kSxMaxBind = 65536;
constexpr uint64_t kSxMaxBlockBytes = 8388608;

struct SxColumn {
  std::string label;
  int16_t sqlType = 0;
  uint32_t displaySize = 0;
  uint32_t bindLength = 0;  // display size + 1, even, at most kSxMaxBind
  uint32_t width = 0;       // with its separating blank
  uint32_t offset = 0;      // in the line
};

// Bind lengths, widths and offsets from labels, types and display sizes.
void SxLayoutColumns(std::vector<SxColumn>& columns, const ResultViewSettings& settings);
// Bytes a row takes in the buffer: each bind length and its 4-byte indicator.
uint64_t SxRowStride(const std::vector<SxColumn>& columns);
// BufferSize rows, or as many as 8 MiB hold (at least 1).
uint32_t SxRowsPerBlock(uint64_t stride, uint32_t bufferSize);
uint32_t SxLineLength(const std::vector<SxColumn>& columns);

bool SxIsNumeric(int16_t sqlType);
std::string SxHeaderLine(const std::vector<SxColumn>& columns);
std::string SxDashLine(const std::vector<SxColumn>& columns);
// One row: each value (length -1: NULL) at its column's offset.
std::string SxRowLine(const std::vector<SxColumn>& columns, const std::vector<std::string_view>& values,
                      const std::vector<int32_t>& lengths, const ResultViewSettings& settings);
// A SQL_DOUBLE value as ExponentConversion shows it, at the value's own length.
std::string SxConvertFloat(std::string_view value, const ResultViewSettings& settings);
