// Seams until the statement log lands.
#include <cstring>

#include "worksheet/app/wsoptions.h"

// S41l: the statement log. Until then switching logging keeps the flag and
// the file name in the block and opens nothing.
void ApplyLogSettingsPending(WorksheetOptions& options, bool logOn, const char* path) {
  options.view.HistoryFile = logOn ? 1 : 0;
  if (!logOn || path == nullptr) return;
  const size_t n = strnlen(path, sizeof options.view.HistoryFileName - 1);
  std::memcpy(options.view.HistoryFileName, path, n);
  options.view.HistoryFileName[n] = 0;
}
