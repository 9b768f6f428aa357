// The version data of the product's programs and shared libraries: one ELF
// note in the section ".note.corvane.fileinfo", the Linux counterpart of a
// version resource (the build writes it, cmake/FileInfo.cmake).
//
// Note: name "Corvane" (with its zero, 8 bytes), type 1; the descriptor's
// fields little-endian:
//   u32 format (1)
//   u32 file version high: major << 16 | minor
//   u32 file version low:  build << 16 | revision
//   u16 language (0x0409), u16 code page (65001, UTF-8): the one translation
//   zero-terminated UTF-8 key and value pairs, ended by an empty key
//   ("FileDescription", "SpecialBuild"; other keys are allowed and ignored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bootsplash {

inline constexpr char kFileInfoSection[] = ".note.corvane.fileinfo";
inline constexpr char kFileInfoNoteName[] = "Corvane";
inline constexpr uint32_t kFileInfoNoteType = 1;
inline constexpr uint32_t kFileInfoFormat = 1;
inline constexpr uint16_t kFileInfoLanguage = 0x0409;
inline constexpr uint16_t kFileInfoCodePage = 65001;

struct FileInfo {
  uint32_t versionHigh = 0;
  uint32_t versionLow = 0;
  uint16_t language = 0;
  uint16_t codePage = 0;
  std::string description;   // FileDescription
  std::string specialBuild;  // SpecialBuild
};

// The version data of the file at path: 64-bit little-endian ELF only, the
// section found by name, the first note named "Corvane" of type 1; every
// offset, size, count and string checked against the file's length. False
// (no version data) for anything else, a file that cannot be read included.
bool ReadFileInfo(const std::string& path, FileInfo* info);

// The same over a file open for reading (positioned reads only).
bool ReadFileInfoFrom(int fd, FileInfo* info);

// "major.minor.build.revision".
std::string FormatVersion(const FileInfo& info);

}  // namespace bootsplash
