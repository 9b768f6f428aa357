// History rows and the statement log.
#include "worksheet/results/resultview.h"

#include <fcntl.h>
#include <unistd.h>

#include "worksheet/app/wsmessages.h"

// Builds the history row of a finished statement and appends its text to the log, two independent
// steps the view takes one after the other. The log's descriptor lives in the settings: the first
// append opens the file and stores it there, so later ones reuse it. An append locks, seeks to the
// end, writes, syncs and unlocks, in that order.
HistoryRow MakeHistoryRow(const std::string& sql, const std::string& message, bool failed, uint64_t start,
                          uint64_t executed, uint64_t fetched) {
  HistoryRow row;
  row.state = failed ? "Error" : "Information";
  row.icon = failed ? 0 : 2;
  row.sql = sql;
  for (char c : message)
    if (c != '\r' && c != '\n') row.message += c;
  // Stamps in the wrong order give 0 instead of wrapping around; otherwise the division cuts, so
  // 2999 apart gives 2.
  auto seconds = [](uint64_t from, uint64_t to) { return static_cast<uint32_t>(to > from ? (to - from) / 1000 : 0); };
  row.execution = FormatDuration(failed ? 0 : seconds(start, executed));
  row.total = FormatDuration(failed ? 0 : seconds(start, fetched));
  return row;
}

bool AppendToHistoryLog(ResultViewSettings& s, const std::string& statement) {
  int fd = s.historyHandle != kNoLogHandle ? s.historyHandle : s.tempHandle;
  if (fd == kNoLogHandle) {
    const char* name = s.HistoryFile != 0 ? s.HistoryFileName : s.tempFileName;
    if (name[0] == '\0') return false;
    fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    (s.HistoryFile != 0 ? s.historyHandle : s.tempHandle) = fd;
  }
  // Readers may share the file: a write lock while the text goes in.
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool locked = fcntl(fd, F_SETLKW, &lock) == 0;
  std::string text = statement + "\r\n";
  // The end is sought under the lock, or text another locking writer has just added could be
  // overwritten.
  bool ok = lseek(fd, 0, SEEK_END) >= 0;
  for (size_t at = 0; ok && at < text.size();) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) ok = false;
    else at += static_cast<size_t>(n);
  }
  if (ok) ok = fdatasync(fd) == 0;
  if (locked) {
    lock.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &lock);
  }
  return ok;
}
