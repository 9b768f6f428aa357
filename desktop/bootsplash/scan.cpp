// The file scan: the files, their rows (version note, size, date and time,
// MD5 read in 4 MiB blocks) and the Copy text.
#include "desktop/bootsplash/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <memory>

#include "desktop/bootsplash/fileinfo.h"
#include "desktop/bootsplash/strings.h"
#include "platform/win/locale.h"

#ifndef BOOTSPLASH_LIBRARY_ARCHITECTURE
// Used when the build does not name the architecture; DriverFolder puts it into its path.
#define BOOTSPLASH_LIBRARY_ARCHITECTURE "x86_64-linux-gnu"
#endif

namespace bootsplash {

namespace {

// Accepts "libx.so" and "libx.so.1.2". The length test keeps a file named just ".so" from counting
// through its ending.
bool IsSharedLibrary(const std::string& name) {
  return (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) || name.find(".so.") != std::string::npos;
}

// The regular files of a folder (links followed), by name.
std::vector<std::string> RegularFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened counts as empty, so the scan goes on with the other one.
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // stat follows links, so a link to a regular file is listed and a dangling one is dropped.
    if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. The sort is by bytes, so capitals come before small letters.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name, and a folder ending in a slash gets no second one.
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string Hex(const unsigned char* digest, unsigned size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; i++) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

// Lets a unique_ptr own the digest context, so Row frees it on each way out, the cancelled read
// included.
struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The cell as the Copy line pads it: at least width bytes.
void Padded(std::string* line, const std::string& cell, size_t width) {
  *line += cell;
  if (cell.size() < width) line->append(width - cell.size(), ' ');
}

}  // namespace

FileReader SystemReader() {
  return FileReader{
      [](const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); },
      [](int fd, void* buffer, size_t size) {
        ssize_t n;
        // A read interrupted by a signal is repeated; otherwise Row would report the file as
        // unreadable.
        do {
          n = ::read(fd, buffer, size);
        } while (n < 0 && errno == EINTR);
        return n;
      },
      [](int fd) { ::close(fd); },
  };
}

std::vector<std::string> ScanFiles(const std::string& programs, const std::string& drivers) {
  std::vector<std::string> libraries, executables, found;
  for (const std::string& name : RegularFiles(programs)) {
    struct stat st;
    std::string path = Join(programs, name);
    // The name is tested before the mode, so a library is listed with or without an execute bit
    // and does not appear among the programs as well.
    if (IsSharedLibrary(name)) {
      libraries.push_back(path);
    } else if (stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
      executables.push_back(path);
    }
  }
  found = libraries;
  found.insert(found.end(), executables.begin(), executables.end());
  for (const std::string& name : RegularFiles(drivers)) {
    // 11 is the length of "libvornodbc", so ".so" has to follow the prefix, with or without
    // something between.
    if (name.rfind("libvornodbc", 0) == 0 && name.find(".so", 11) != std::string::npos) found.push_back(Join(drivers, name));
  }
  return found;
}

std::string DriverFolder() { return std::string("/usr/lib/") + BOOTSPLASH_LIBRARY_ARCHITECTURE + "/odbc"; }

Scanner::Scanner(FileReader reader) : m_reader(std::move(reader)) {}

// The row is built locally and moved out at the end, so *row is unchanged when the read is
// cancelled. Failures of single parts do not fail the row: without a version note three cells stay
// empty, and without stat the size, date and time do.
bool Scanner::Row(const std::string& path, const std::atomic<bool>& go, FileRow* row) {
  FileRow r;
  size_t slash = path.rfind('/');
  r.file = slash == std::string::npos ? path : path.substr(slash + 1);
  FileInfo info;
  if (ReadFileInfo(path, &info)) {
    r.description = info.description;
    r.version = FormatVersion(info);
    r.additionalInfos = info.specialBuild;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    r.size = std::to_string(static_cast<unsigned long long>(st.st_size));
    // The last-write time as stored, in UTC.
    struct tm t;
    time_t when = st.st_mtime;
    if (gmtime_r(&when, &t) != nullptr) {
      // struct tm counts years from 1900 and months from 0, SYSTEMTIME from the year 0 and month
      // 1. A tm_year of 124 and tm_mon of 0 become 2024 and 1.
      SYSTEMTIME s = {static_cast<WORD>(t.tm_year + 1900), static_cast<WORD>(t.tm_mon + 1),
                      static_cast<WORD>(t.tm_wday),        static_cast<WORD>(t.tm_mday),
                      static_cast<WORD>(t.tm_hour),        static_cast<WORD>(t.tm_min),
                      static_cast<WORD>(t.tm_sec),         0};
      char text[128];
      if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &s, nullptr, text, sizeof text) > 0) r.date = text;
      if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &s, nullptr, text, sizeof text) > 0) r.time = text;
    }
  }
  // Becomes true only once the end of the file was reached and the digest finished, so a partial
  // MD5 is not shown.
  bool whole = false;
  int fd = m_reader.open(path.c_str());
  if (fd >= 0) {
    std::unique_ptr<EVP_MD_CTX, DigestFree> md(EVP_MD_CTX_new());
    if (md != nullptr && EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) == 1) {
      // Allocated for the first file and kept for the later ones. Calls of Row on one Scanner
      // share it and must not overlap.
      if (m_buffer.size() != kBlockSize) m_buffer.resize(kBlockSize);
      for (;;) {
        // Checked before each block, so clearing go stops a large file within one read. The
        // descriptor has no owner object and must be closed here by hand.
        if (!go.load()) {
          m_reader.close(fd);
          return false;
        }
        ssize_t n = m_reader.read(fd, m_buffer.data(), m_buffer.size());
        if (n < 0) break;
        // End of file. An empty file arrives here on its first read and gets the digest of no
        // bytes.
        if (n == 0) {
          unsigned char digest[EVP_MAX_MD_SIZE];
          unsigned size = 0;
          if (EVP_DigestFinal_ex(md.get(), digest, &size) == 1) {
            r.md5 = Hex(digest, size);
            whole = true;
          }
          break;
        }
        EVP_DigestUpdate(md.get(), m_buffer.data(), static_cast<size_t>(n));
      }
    }
    m_reader.close(fd);
  }
  if (!whole) r.md5 = Text(kStringUnreadable);
  *row = std::move(r);
  return true;
}

void Scanner::Scan(const std::string& programs, const std::string& drivers, const std::atomic<bool>& go,
                   const std::function<void(FileRow&&)>& add) {
  // The list is complete before the first file is read, so files that appear later are not picked
  // up.
  for (const std::string& path : ScanFiles(programs, drivers)) {
    FileRow row;
    if (!Row(path, go, &row)) return;
    add(std::move(row));
    // Tested after add, so a row that was finished is still delivered when go is cleared late.
    if (!go.load()) return;
  }
}

// The limit counts bytes. Cutting "aé" (3 bytes) to 2 would split the é, so end steps back to 1
// and "a" remains. The early return guarantees that text[end] exists.
std::string CutCell(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Back to the start of the character the limit falls into.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  return text.substr(0, end);
}

// Cells are cut first and padded afterwards. One longer than its column but within its limit is
// kept, and pushes the rest of its line to the right. The last two cells are not padded.
std::string CopyText(const std::vector<FileRow>& rows) {
  std::string out;
  for (const FileRow& r : rows) {
    std::string line;
    Padded(&line, CutCell(r.file, 259), 60);
    line += ' ';
    Padded(&line, CutCell(r.description, 259), 60);
    line += ' ';
    Padded(&line, CutCell(r.version, 126), 14);
    line += ' ';
    Padded(&line, CutCell(r.size, 62), 16);
    line += ' ';
    Padded(&line, CutCell(r.date, 126), 20);
    line += ' ';
    Padded(&line, CutCell(r.time, 126), 12);
    line += ' ';
    line += CutCell(r.md5, 126);
    line += ' ';
    line += CutCell(r.additionalInfos, 259);
    line += "\r\n";
    out += line;
  }
  return out;
}

}  // namespace bootsplash
