// The catalogue reads of the tablegate benchmark made directly with the
// ODBC calls (in a unit of its own: unixODBC's headers and the class-library
// layer do not meet in one translation unit).
#pragma once

#include <cstddef>
#include <string>

// Connects with `text`, reads the schemas, every table, the type information
// and, for each table of `schema`, its columns, each into std::vectors;
// disconnects. The number of column rows read; 0 on a failure.
size_t DirectCatalogueRead(const std::string& text, const std::string& schema);
