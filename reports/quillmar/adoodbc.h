// The driver manager's calls of the data-access layer, apart from the
// component object layer (unixODBC's headers and ours define the same
// Windows type names differently). Handles are opaque; texts UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ado_odbc {

// How a column's values become variants.
enum class Kind : uint8_t { Text, Int32, Int64, Double };

struct Cell {
  bool null = true;
  std::string text;
};

// SQLDriverConnect (completion: the driver may prompt). False with the
// diagnostic; *cancelled when the driver answered no data.
bool Connect(void** env, void** dbc, const std::string& in, std::string* completed, std::string* error,
             bool* cancelled);
// Disconnects and frees both handles (each may be null); false with the
// diagnostic of a failed disconnection.
bool Disconnect(void** env, void** dbc, std::string* error);
// SQLExecDirect on a new statement. With stmt null the statement is freed
// at once (no data counts as success); else *stmt keeps the result.
bool Execute(void* dbc, const std::string& text, void** stmt, std::string* error);
// The result's column names and kinds.
void Describe(void* stmt, std::vector<std::string>* names, std::vector<Kind>* kinds);
// The next row as texts: 1 a row, 0 the end, -1 a failure (*error).
int Fetch(void* stmt, size_t columns, std::vector<Cell>* row, std::string* error);
void FreeStatement(void* stmt);

}  // namespace ado_odbc
