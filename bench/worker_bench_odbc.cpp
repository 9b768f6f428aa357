// The hand-written ODBC side of the statement worker's benchmark: the same
// row-wise binding and block size into a vector of strings, and a one-row
// select run, fetched and freed (a unit apart from the window layer).
#include <string>

#include "bench/handodbc.h"

size_t HandFetch(void* connection, const char* sql, uint32_t blockRows, std::vector<std::string>* cells) {
  return HandFetchBlocks(connection, sql, blockRows, [cells](const char* value, long n, size_t, bool) {
    cells->emplace_back(value, n < 0 ? 0 : static_cast<size_t>(n));
  });
}
