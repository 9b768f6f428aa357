// The file scan of the Versions dialog: which files, one row of eight
// texts per file (version data, size, last-write date and time in UTC, MD5),
// and the Copy text. No window: the dialog runs this on its scanning thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bootsplash {

struct FileRow {
  std::string file;
  std::string description;
  std::string version;
  std::string size;
  std::string date;
  std::string time;
  std::string md5;  // 32 hexadecimal digits, or Text (kStringUnreadable)
  std::string additionalInfos;
};

// How the scan reads a file's bytes (tests stand in for the system's).
struct FileReader {
  std::function<int(const char* path)> open;
  std::function<ssize_t(int fd, void* buffer, size_t size)> read;
  std::function<void(int fd)> close;
};
FileReader SystemReader();

// The files of a scan, in order: in programs, the shared libraries (names
// ending ".so" or holding ".so."), then the other regular files with an
// execute bit, each group by name; then in drivers, the names
// "libvornodbc*.so*". Symbolic links are followed; folders are skipped.
std::vector<std::string> ScanFiles(const std::string& programs, const std::string& drivers);

// unixODBC's driver folder: /usr/lib/<multiarch triplet>/odbc.
std::string DriverFolder();

// Reads in blocks of 4 MiB through one buffer.
inline constexpr size_t kBlockSize = 0x400000;

class Scanner {
 public:
  explicit Scanner(FileReader reader = SystemReader());
  // The row of one file; false when go was cleared while the file was read
  // (no row then). A file that cannot be opened or read to its end shows
  // "unreadable" for its MD5.
  bool Row(const std::string& path, const std::atomic<bool>& go, FileRow* row);
  // Every file of ScanFiles, go checked after each file and between blocks.
  void Scan(const std::string& programs, const std::string& drivers, const std::atomic<bool>& go,
            const std::function<void(FileRow&&)>& add);

 private:
  FileReader m_reader;
  std::vector<uint8_t> m_buffer;
};

// One line per row: "%-60s %-60s %-14s %-16s %-20s %-12s %s %s\r\n" with the
// cells cut to the list's limits (File, Description, Additional Infos 259
// characters, Size 62, the others 126; never inside a character).
std::string CopyText(const std::vector<FileRow>& rows);

// The cell cut to at most limit UTF-8 characters.
std::string CutCell(const std::string& text, size_t limit);

}  // namespace bootsplash
