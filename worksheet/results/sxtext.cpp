// Column layout and text output of the statement worker.
#include "worksheet/results/sxtext.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sets each column's bind length, width and offset; the line functions below rely on these. A
// display size of 10 gives 11, made even as 12; with the label "id" the width is then 12, and the
// next column starts 12 further on.
void SxLayoutColumns(std::vector<SxColumn>& columns, const ResultViewSettings& s) {
  const uint32_t nullLength = static_cast<uint32_t>(strnlen(s.NullValue, sizeof s.NullValue));
  uint32_t offset = 0;
  for (SxColumn& c : columns) {
    // Widened to 64 bits so that the largest display size plus 1 does not wrap to 0 before it is
    // capped.
    uint64_t bind = static_cast<uint64_t>(c.displaySize) + 1;
    bind += bind % 2;
    c.bindLength = static_cast<uint32_t>(std::min<uint64_t>(bind, kSxMaxBind));
    uint32_t width = static_cast<uint32_t>(c.label.size()) + 1;
    width = std::max(width, c.bindLength);
    // The limit counts characters without the separating blank: with TruncateCol 20 a column of 50
    // becomes 21 wide.
    if (s.TruncateCol != 0 && width > s.TruncateCol) width = s.TruncateCol + 1;
    // Must follow the cut above, so that the null text fits even under a smaller limit:
    // TruncateCol 2 with a six-character null text still gives 7.
    width = std::max(width, nullLength + 1);
    c.width = width;
    c.offset = offset;
    offset += width;
  }
}

uint64_t SxRowStride(const std::vector<SxColumn>& columns) {
  uint64_t stride = 0;
  for (const SxColumn& c : columns) stride += c.bindLength + 4u;
  return stride;
}

uint32_t SxRowsPerBlock(uint64_t stride, uint32_t bufferSize) {
  // No columns means no stride; returning here avoids dividing by zero below.
  if (stride == 0) return std::max<uint32_t>(1, bufferSize);
  // The product is 64-bit. A stride of 65540 with 1000 rows asked for exceeds the limit and gives
  // 8388608 / 65540, that is 127 rows.
  if (bufferSize == 0 || stride * bufferSize > kSxMaxBlockBytes)
    return static_cast<uint32_t>(std::max<uint64_t>(1, kSxMaxBlockBytes / stride));
  return bufferSize;
}

uint32_t SxLineLength(const std::vector<SxColumn>& columns) {
  uint32_t n = 0;
  for (const SxColumn& c : columns) n += c.width;
  return n;
}

bool SxIsNumeric(int16_t t) {
  return t == kSqlTinyint || t == kSqlBigint || t == kSqlNumeric || t == kSqlDecimal || t == kSqlInteger ||
         t == kSqlSmallint || t == kSqlFloat || t == kSqlReal || t == kSqlDouble;
}

std::string SxHeaderLine(const std::vector<SxColumn>& columns) {
  std::string out;
  for (const SxColumn& c : columns) {
    if (c.label.size() > c.width - 1) {
      // Two places go to the star and the blank, so the cut label still fills the width exactly:
      // at width 6, "department" becomes "depa* ".
      out += c.label.substr(0, c.width >= 2 ? c.width - 2 : 0) + "* ";
    } else {
      out += c.label;
      out.append(c.width - c.label.size(), ' ');
    }
  }
  return out + "\r\n";
}

std::string SxDashLine(const std::vector<SxColumn>& columns) {
  std::string out;
  for (const SxColumn& c : columns) out.append(c.width - 1, '-').append(1, ' ');
  return out + "\r\n";
}

// Starts from a line of blanks and overwrites each column's place, so the columns must already be
// laid out, and values and lengths need an entry for each of them.
std::string SxRowLine(const std::vector<SxColumn>& columns, const std::vector<std::string_view>& values,
                      const std::vector<int32_t>& lengths, const ResultViewSettings& s) {
  const uint32_t length = SxLineLength(columns);
  std::string line(length, ' ');
  for (size_t i = 0; i < columns.size(); ++i) {
    const SxColumn& c = columns[i];
    const size_t room = c.width - 1;
    std::string value;
    bool right = false;
    if (lengths[i] < 0) {
      value = std::string(s.NullValue, strnlen(s.NullValue, sizeof s.NullValue));
    } else {
      // The reported length can be larger than what the buffer held, so it is limited to the bind
      // length less its terminator and then to the view itself.
      size_t n = std::min<size_t>(static_cast<size_t>(lengths[i]), c.bindLength > 0 ? c.bindLength - 1 : 0);
      value = std::string(values[i].substr(0, std::min(n, values[i].size())));
      if (c.sqlType == kSqlDouble && s.ExponentConversion != 0) value = SxConvertFloat(value, s);
      right = SxIsNumeric(c.sqlType);
    }
    if (value.size() > room) {
      value.resize(room);
      if (room > 0) value.back() = '*';
    }
    // Numbers end just before the separating blank: with room 11, "42" starts 9 places into the
    // column. A null is placed at the left whatever the type.
    size_t at = c.offset + (right ? room - value.size() : 0);
    line.replace(at, value.size(), value);
  }
  if (!line.empty()) line.pop_back();  // the last separating blank
  return line + "\r\n";
}

std::string SxConvertFloat(std::string_view value, const ResultViewSettings& s) {
  std::string text(value);
  // strtod needs a terminated string, hence the copy; that copy is also what is returned when the
  // conversion cannot be done.
  double d = strtod(text.c_str(), nullptr);
  char out[512];
  int n = -1;
  if (s.ExponentConversion == 2 || s.ExponentConversion == 3) {
    // 2: the environment's number format (grouping, decimal point); 3: the
    // plain one. Two decimals.
    locale_t l = newlocale(LC_NUMERIC_MASK, s.ExponentConversion == 2 ? "" : "C", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) return text;
    // uselocale changes the calling thread only. The old locale is put back before the new one is
    // freed, as a locale still in use must not be freed.
    locale_t old = uselocale(l);
    n = snprintf(out, sizeof out, s.ExponentConversion == 2 ? "%'.2f" : "%.2f", d);
    uselocale(old);
    freelocale(l);
  } else {
    int precision = static_cast<int>(std::min<uint32_t>(s.DecimalPrecision, 15));
    // With precision 2, "3.14159" becomes "3.14" padded on the left to the original 7 places.
    n = snprintf(out, sizeof out, "%*.*f", static_cast<int>(value.size()), precision, d);
  }
  if (n < 0) return text;
  // snprintf returns the length it wanted, which can exceed the buffer, so the count is limited to
  // what was written.
  std::string converted(out, std::min<size_t>(static_cast<size_t>(n), sizeof out - 1));
  // At the value's own length: right-aligned, or cut with "*".
  if (converted.size() < value.size()) return std::string(value.size() - converted.size(), ' ') + converted;
  if (converted.size() > value.size()) {
    converted.resize(value.size());
    // With precision 2, "1E+10" converts to 10000000000.00 and is cut to its five places as
    // "1000*".
    if (!converted.empty()) converted.back() = '*';
  }
  return converted;
}
