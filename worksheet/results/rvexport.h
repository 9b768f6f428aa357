// Results to a file: the delimited export formats (rows and the header of
// a result set), the scripts written beside a delimited export (a ".ddl"
// that creates a table for the result and a ".tyld" loader script that
// reads the file back), and each result view's result file with its
// hidden output window "Sql_ResultFile_Window".
//
// Formats: 0 the plain text layout, 1 CSV, 2 tab, 3 space, 4 semicolon
// (NullValue for NULL, CR LF), 5 the system's default (0x7F, LF, "~"),
// 6 user defined (ExportDelimiter, ExportQualifier, ExportEOL, ExportNULL).
// Text is written as the driver delivered it (UTF-8); code page 65001 only
// adds the byte-order mark EF BB BF at the file's start (not counted).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "worksheet/results/resultview.h"
#include "worksheet/results/sxtext.h"

// The texts of a delimited format.
struct ExportStyle {
  std::string delimiter, qualifier, lineEnd, nullText;
  bool header = false;  // a line of field names first (format 6 only)
};
// Formats 1 to 6 from the settings; any other number is format 1.
ExportStyle ExportStyleOf(const ResultViewSettings& settings);

// One row: each value (length -1: NULL, the format's NULL text), a
// SQL_DOUBLE converted first when ExponentConversion is set, the qualifier
// around SQL_CHAR and SQL_VARCHAR values (NULL text too), the delimiter
// after every column including the last, then the line end.
std::string ExportRow(const std::vector<SxColumn>& columns, const std::vector<std::string_view>& values,
                      const std::vector<int32_t>& lengths, const ResultViewSettings& settings);
// The same appended to out, with the style made once for a block.
void AppendExportRow(std::string& out, const ExportStyle& style, const std::vector<SxColumn>& columns,
                     const std::vector<std::string_view>& values, const std::vector<int32_t>& lengths,
                     const ResultViewSettings& settings);
// The field-name line of a result set; empty unless the format is 6 with
// ExportFieldName.
std::string ExportHeader(const std::vector<SxColumn>& columns, const ResultViewSettings& settings);

// A described column as the scripts name it.
struct ScriptColumn {
  std::string name;      // SQLDescribeCol's
  std::string typeName;  // SQL_DESC_LOCAL_TYPE_NAME of the row descriptor
  int16_t sqlType = 0;
};
// A name as the DDL writes it: a plain identifier (a letter, then letters,
// digits and "_") as it stands, any other as a quoted identifier with each
// double quote doubled, so no name of a column or file becomes SQL.
std::string DdlName(std::string_view name);
// The ".ddl" text for a result file's base name.
std::string DdlScript(std::string_view baseName, const std::vector<ScriptColumn>& columns);
// A delimiter or line end of format 6 in the loader's notation: TAB \t,
// blank \s, LF \n, CR \r, CR LF \r\n; any other text unchanged.
std::string ScriptNotation(std::string_view text);
// The ".tyld" text for the result file (name with extension, base name).
std::string LoaderScript(std::string_view fileName, std::string_view baseName, const std::vector<ScriptColumn>& columns,
                         const ResultViewSettings& settings);
// The two scripts' paths beside a result file: its folder, its base name
// (the name without the last extension) and the script's extension.
std::string ScriptPath(std::string_view resultFile, std::string_view extension);
std::string BaseNameOf(std::string_view resultFile);
std::string FileNameOf(std::string_view resultFile);
// Writes a file whole (created or truncated, 0644); false when it cannot.
bool WriteWholeFile(const std::string& path, std::string_view text);

// The result-file window class (registered once, by the first view).
constexpr const char* kResultFileClass = "Sql_ResultFile_Window";
