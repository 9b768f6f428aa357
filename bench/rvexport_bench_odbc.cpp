// The hand-written side of the export benchmark: the worker benchmark's
// fetch loop writing the same CSV bytes with fwrite, a block at a time (a
// unit apart from the window layer).
#include <cstdio>
#include <string>

#include "bench/handodbc.h"

size_t HandCsv(void* connection, const char* sql, uint32_t blockRows, const char* path, const char* nullText) {
  FILE* out = fopen(path, "wb");
  if (out == nullptr) return 0;
  std::string block;
  const std::string null = nullText;
  size_t values = 0;
  const size_t rows = HandFetchBlocks(connection, sql, blockRows, [&](const char* value, long n, size_t, bool rowEnd) {
    if (n < 0) block += null;
    else block.append(value, static_cast<size_t>(n));
    block += ',';
    if (rowEnd) {
      block += "\r\n";
      // A block's worth of lines at a time, as the view writes them.
      if (++values % blockRows == 0) {
        fwrite(block.data(), 1, block.size(), out);
        block.clear();
      }
    }
  });
  fwrite(block.data(), 1, block.size(), out);
  fclose(out);
  return rows;
}
