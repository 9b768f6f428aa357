// The statement log: the named log file or a temporary "cwk" one, which is
// open, the copy of the temporary log into the named one, the messages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/afx/afxwin.h"
#include "worksheet/app/wsoptions.h"

namespace {

constexpr size_t kChunk = 4096;

bool LockRange(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock) == 0;
}

// A failed open as the message knows it: 32 another holds the file, 3 the
// folder does not exist, 5 access refused, 31 anything else.
int OpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return kLogPathNotFound;
    case EACCES:
    case EPERM: return 5;
    default: return 31;
  }
}

void Remember(char* field, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
  field[n] = 0;
}

}  // namespace

int OpenNamedLog(WorksheetOptions& options) {
  ResultViewSettings& v = options.view;
  const int fd = open(v.HistoryFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return OpenError(errno);
  // Held while the worksheet has the file: other writers are kept out.
  if (!LockRange(fd, F_WRLCK, 0, 0, false)) {
    const int error = errno;
    close(fd);
    return error == EACCES || error == EAGAIN ? kLogSharingViolation : OpenError(error);
  }
  v.historyHandle = fd;
  return 0;
}

void CloseLogFiles(WorksheetOptions& options) {
  for (int32_t* handle : {&options.view.historyHandle, &options.view.tempHandle}) {
    if (*handle != kNoLogHandle) close(*handle);
    *handle = kNoLogHandle;
  }
}

bool OpenTemporaryLog(WorksheetOptions& options) {
  const char* folder = getenv("TMPDIR");
  std::string name = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/cwkXXXXXX";
  // Made 0600: executed statements may hold passwords. Never deleted here.
  const int made = mkstemp(name.data());
  if (made < 0 || name.size() >= sizeof options.view.tempFileName) {
    if (made >= 0) close(made);
    CloseLogFiles(options);
    return false;
  }
  close(made);
  Remember(options.view.tempFileName, sizeof options.view.tempFileName, name.c_str());
  CloseLogFiles(options);
  const int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  options.view.tempHandle = fd;
  return true;
}

int CopyTemporaryLog(WorksheetOptions& options, std::vector<long>* reads) {
  CloseLogFiles(options);
  ResultViewSettings& v = options.view;
  const int named = open(v.HistoryFileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (named < 0 || !LockRange(named, F_WRLCK, 0, 0, false)) {
    if (named >= 0) close(named);
    return 3;
  }
  const int temporary = open(v.tempFileName, O_RDONLY | O_CLOEXEC);
  if (temporary < 0) {
    close(named);
    return 3;
  }
  int result = 0;
  if (AfxShowMessageBox(nullptr,
                        "Executed statements have already been logged to a temporary file.\n"
                        "Add these statements to the log file?",
                        "SQL Worksheet - Copy temporary file?", MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES) {
    result = 1;
  } else {
    char chunk[kChunk];
    while (true) {
      const ssize_t n = read(temporary, chunk, sizeof chunk);
      if (reads != nullptr) reads->push_back(static_cast<long>(n));
      if (n > 0) {
        const off_t end = lseek(named, 0, SEEK_END);
        LockRange(named, F_WRLCK, end, n, true);
        ssize_t done = 0;
        while (done < n) {
          const ssize_t w = write(named, chunk + done, static_cast<size_t>(n - done));
          if (w <= 0) break;
          done += w;
        }
        LockRange(named, F_UNLCK, end, n, true);
      }
      if (n < static_cast<ssize_t>(kChunk)) break;
    }
  }
  close(temporary);
  close(named);
  return result;
}

void ShowLogFileError(const char* name, int code) {
  std::string text;
  if (code == kLogSharingViolation)
    text = std::string("The document ") + name + " is in use by another application and cannot be accessed";
  else if (code == kLogPathNotFound)
    text = std::string(name) + "\nPath does not exist.\nPlease verify that the correct path was given.";
  else
    text = std::string("The document ") + name + " cannot be opened";
  AfxShowMessageBox(nullptr, text.c_str(), "SQL Worksheet - Log File Error", MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

void ApplyLogSettings(WorksheetOptions& options, bool logOn, const char* path) {
  ResultViewSettings& v = options.view;
  if (logOn) {
    v.HistoryFile = 1;
    Remember(v.HistoryFileName, sizeof v.HistoryFileName, path != nullptr ? path : "");
    struct stat st{};
    if (v.tempHandle != kNoLogHandle && fstat(v.tempHandle, &st) == 0 && st.st_size > 0) CopyTemporaryLog(options);
    CloseLogFiles(options);
    if (const int error = OpenNamedLog(options); error != 0) ShowLogFileError(v.HistoryFileName, error);
  } else {
    v.HistoryFile = 0;
  }
  if (logOn && v.historyHandle != kNoLogHandle) return;
  // Each pass starts a new, empty temporary log; the old one stays on disk.
  OpenTemporaryLog(options);
}

void OpenStatementLog(PreferencesSheet& sheet, HWND owner) {
  sheet.LoadOptions();
  sheet.ApplyOptions();
  WorksheetOptions& o = sheet.Options();
  if (o.view.HistoryFile != 0) {
    CloseLogFiles(o);
    if (const int error = OpenNamedLog(o); error != 0) {
      ShowLogFileError(o.view.HistoryFileName, error);
      sheet.DoModalAtPage(owner, kPrefHistory);
      sheet.SaveOptions();
      sheet.ApplyOptions();
    }
  }
  if (o.view.HistoryFile != 0 && o.view.historyHandle != kNoLogHandle) {
    sheet.ApplyOptions();
    return;
  }
  OpenTemporaryLog(o);
  sheet.ApplyOptions();
}
