// The version note's reader: a few positioned reads, each checked against
// the file's length before it is made.
#include "desktop/bootsplash/fileinfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace bootsplash {

namespace {

// The bytes [offset, offset + size) of a file of length fileSize.
bool ReadAt(int fd, uint64_t fileSize, uint64_t offset, uint64_t size, void* out) {
  // The order matters: the first test keeps fileSize - offset from wrapping, and subtracting
  // avoids the overflow that offset + size could have. With a length of 100, offset 90 and size 20
  // fail because only 10 bytes remain.
  if (offset > fileSize || size > fileSize - offset) return false;
  auto* p = static_cast<char*>(out);
  // pread may return fewer bytes than asked, so the loop goes on from where it stopped. A result
  // of 0 means the file became shorter after its length was taken, and counts as failure.
  while (size > 0) {
    ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

// Building the value from single bytes makes it independent of the pointer's alignment and the
// host's byte order: 09 04 gives 0x0409.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The cast comes before the shift because a uint16_t would be promoted to a signed int, which a
// high bit shifted by 16 could overflow.
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

// The descriptor's fields and pairs; false when a field or string runs out.
bool ParseDescriptor(const uint8_t* d, size_t size, FileInfo* info) {
  // 16 bytes are the fixed fields: three of four bytes and two of two.
  if (size < 16 || U32(d) != kFileInfoFormat) return false;
  // Filled locally and copied at the end, so *info is untouched when parsing fails.
  FileInfo out;
  out.versionHigh = U32(d + 4);
  out.versionLow = U32(d + 8);
  out.language = U16(d + 12);
  out.codePage = U16(d + 14);
  size_t at = 16;
  // Takes the string at the cursor and moves past its zero. The search is bounded by the
  // descriptor, so an unterminated string returns false.
  auto next = [&](std::string* text) {
    const void* end = at < size ? std::memchr(d + at, 0, size - at) : nullptr;
    if (end == nullptr) return false;
    size_t n = static_cast<const uint8_t*>(end) - (d + at);
    text->assign(reinterpret_cast<const char*>(d + at), n);
    at += n + 1;
    return true;
  };
  // Only an empty key ends the list; running out of bytes first is a failure. When a key is
  // repeated, its last value stays.
  for (;;) {
    std::string key, value;
    if (!next(&key)) return false;
    if (key.empty()) break;
    if (!next(&value)) return false;
    if (key == "FileDescription") out.description = value;
    else if (key == "SpecialBuild") out.specialBuild = value;
  }
  *info = out;
  return true;
}

}  // namespace

bool ReadFileInfoFrom(int fd, FileInfo* info) {
  struct stat st;
  // Only a regular file has an st_size that can serve as the bound for the reads below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  Elf64_Ehdr eh;
  if (!ReadAt(fd, fileSize, 0, sizeof eh, &eh)) return false;
  // The section headers are read straight into an array of Elf64_Shdr, so the entry size must
  // match exactly. The last test keeps the index of the name table inside that array.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
      eh.e_shstrndx >= eh.e_shnum) {
    return false;
  }
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  if (!ReadAt(fd, fileSize, eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr), sections.data())) return false;
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  // A NOBITS section has no bytes in the file. The size is compared before the vector is made, so
  // a false size cannot ask for more memory than the file is long.
  if (names.sh_type == SHT_NOBITS || names.sh_size > fileSize) return false;
  std::vector<char> strings(names.sh_size);
  if (!ReadAt(fd, fileSize, names.sh_offset, names.sh_size, strings.data())) return false;
  const size_t wantedLength = sizeof kFileInfoSection;  // with its zero
  for (const Elf64_Shdr& s : sections) {
    // The offset is tested first so that the subtraction cannot wrap. Comparing the terminating
    // zero too rejects longer names that merely begin with the wanted one.
    if (s.sh_name >= strings.size() || strings.size() - s.sh_name < wantedLength ||
        std::memcmp(strings.data() + s.sh_name, kFileInfoSection, wantedLength) != 0) {
      continue;
    }
    if (s.sh_type == SHT_NOBITS || s.sh_size > fileSize) return false;
    std::vector<uint8_t> body(s.sh_size);
    if (!ReadAt(fd, fileSize, s.sh_offset, s.sh_size, body.data())) return false;
    // The notes of the section, each padded to 4 bytes.
    for (uint64_t at = 0; body.size() - at >= 12;) {
      const uint8_t* head = body.data() + at;
      uint32_t nameSize = U32(head), descSize = U32(head + 4), type = U32(head + 8);
      // Rounds up to a multiple of 4, so 13 becomes 16. The sum is done in 64 bits because a size
      // near 0xFFFFFFFF would wrap in 32.
      uint64_t nameRoom = (uint64_t{nameSize} + 3) & ~uint64_t{3};
      uint64_t descRoom = (uint64_t{descSize} + 3) & ~uint64_t{3};
      uint64_t start = at + 12;
      uint64_t left = body.size() - start;
      // Tests the unpadded descriptor size, so a matching note at the end of the section may lack
      // its padding.
      if (nameRoom > left || descSize > left - nameRoom) return false;
      const uint8_t* name = body.data() + start;
      const uint8_t* desc = name + nameRoom;
      if (type == kFileInfoNoteType && nameSize == sizeof kFileInfoNoteName &&
          std::memcmp(name, kFileInfoNoteName, sizeof kFileInfoNoteName) == 0) {
        return ParseDescriptor(desc, descSize, info);
      }
      // A note that is skipped must have its padding. This keeps at within the body, and the
      // subtraction in the loop's condition depends on that.
      if (descRoom > left - nameRoom) return false;
      at = start + nameRoom + descRoom;
    }
    return false;
  }
  return false;
}

bool ReadFileInfo(const std::string& path, FileInfo* info) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = ReadFileInfoFrom(fd, info);
  close(fd);
  return found;
}

std::string FormatVersion(const FileInfo& info) {
  return std::to_string(info.versionHigh >> 16) + "." + std::to_string(info.versionHigh & 0xFFFF) + "." +
         std::to_string(info.versionLow >> 16) + "." + std::to_string(info.versionLow & 0xFFFF);
}

}  // namespace bootsplash
