// Delimited rows and the header line of a result set.
#include <cstring>

#include "worksheet/results/rvexport.h"

namespace {

// Turns result rows and column labels into delimited text. The settings are first resolved to a
// style of delimiter, qualifier, line end and NULL text, and both rows and header are built from
// it. Callers with many rows can resolve the style once and append to one buffer.
constexpr int16_t kSqlChar = 1, kSqlVarchar = 12;

bool Qualified(int16_t sqlType) { return sqlType == kSqlChar || sqlType == kSqlVarchar; }

// Bounded by the array size, so a field filled to its last byte without a terminator is still read
// correctly.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

ExportStyle ExportStyleOf(const ResultViewSettings& s) {
  const std::string crlf = "\r\n", null = Field(s.NullValue, 128);
  switch (s.ExportFormat) {
    case 2: return {"\t", "", crlf, null, false};
    case 3: return {" ", "", crlf, null, false};
    case 4: return {";", "", crlf, null, false};
    case 5: return {"\x7F", "", "\n", "~", false};
    case 6:
      return {Field(s.ExportDelimiter, sizeof s.ExportDelimiter), Field(s.ExportQualifier, sizeof s.ExportQualifier),
              Field(s.ExportEOL, sizeof s.ExportEOL), Field(s.ExportNULL, sizeof s.ExportNULL),
              s.ExportFieldName != 0};
    default: return {",", "", crlf, null, false};
  }
}

std::string ExportRow(const std::vector<SxColumn>& columns, const std::vector<std::string_view>& values,
                      const std::vector<int32_t>& lengths, const ResultViewSettings& settings) {
  std::string line;
  AppendExportRow(line, ExportStyleOf(settings), columns, values, lengths, settings);
  return line;
}

void AppendExportRow(std::string& line, const ExportStyle& style, const std::vector<SxColumn>& columns,
                     const std::vector<std::string_view>& values, const std::vector<int32_t>& lengths,
                     const ResultViewSettings& settings) {
  // The values and lengths must have an entry for each column, as they are indexed without a
  // check.
  for (size_t c = 0; c < columns.size(); ++c) {
    const bool quote = !style.qualifier.empty() && Qualified(columns[c].sqlType);
    if (quote) line += style.qualifier;
    // A negative length marks NULL and is tested first, so the value is not read or converted.
    if (lengths[c] < 0) line += style.nullText;
    else if (columns[c].sqlType == kSqlDouble && settings.ExponentConversion != 0)
      line += SxConvertFloat(values[c], settings);
    else line += values[c];
    if (quote) line += style.qualifier;
    // Added after the last column too: values 1 and 2 in CSV give "1,2," and then the line end.
    line += style.delimiter;
  }
  line += style.lineEnd;
}

std::string ExportHeader(const std::vector<SxColumn>& columns, const ResultViewSettings& settings) {
  const ExportStyle style = ExportStyleOf(settings);
  if (settings.ExportFormat != 6 || !style.header) return {};
  std::string line;
  for (const SxColumn& c : columns) {
    // Labels follow their column's type, so a numeric column's label stays unquoted like its
    // values.
    const bool quote = !style.qualifier.empty() && Qualified(c.sqlType);
    if (quote) line += style.qualifier;
    line += c.label;
    if (quote) line += style.qualifier;
    line += style.delimiter;
  }
  line += style.lineEnd;
  return line;
}
