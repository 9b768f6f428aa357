// The grammar's helpers for input names.
#pragma once

#include <string>
#include <vector>

namespace loader {

// A name, or a pattern with "*" or "?" in its file part, into out: the
// existing files, a pattern's matches sorted bytewise ("." and ".." left
// out); returns how many were added.
int ExpandInputPattern(const char* pattern, std::vector<std::string>* out);

// The parse-time calls of the ODBC import library (LoadOdbcLibrary first).
int OdbcConnect(const char* connection, const char* statement, int prompt);
int OdbcColumnCount();
const char* OdbcColumnName(int i);

}  // namespace loader
