// Version notes as the layout states them, and small ELF files that hold
// one section, for the reader's and the scan's tests.
#pragma once

#include <elf.h>
#include <stdio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bootsplash {

using Bytes = std::vector<uint8_t>;

// Builds test bytes in memory. Le, Text and Pad append to a byte vector, Note lays out one version
// note with them, and Elf wraps a body in a small ELF file that its flags can damage in one way
// each. Tests hand Note's bytes to Elf as the body and write the result of Build to disk. Le puts
// the lowest byte first: Le(&b, 0x0409, 2) appends 09 04.
inline void Le(Bytes* b, uint64_t v, int n) {
  for (int i = 0; i < n; i++) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Text(Bytes* b, const std::string& s) {
  b->insert(b->end(), s.begin(), s.end());
  b->push_back(0);
}
// Counts from the start of the vector, so the vector has to begin where the note begins.
inline void Pad(Bytes* b) {
  while (b->size() % 4 != 0) b->push_back(0);
}

// A note as the layout states it, from a "major.minor.build.revision" text.
inline Bytes Note(const std::string& version, const std::string& description, const std::string& special,
           uint32_t type = 1, const std::string& name = "Corvane") {
  // Parts that the text leaves out stay 0.
  unsigned v[4] = {0, 0, 0, 0};
  sscanf(version.c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
  Bytes desc;
  Le(&desc, 1, 4);
  Le(&desc, v[0] << 16 | v[1], 4);
  Le(&desc, v[2] << 16 | v[3], 4);
  Le(&desc, 0x0409, 2);
  Le(&desc, 65001, 2);
  for (const std::string& s : {std::string("FileDescription"), description, std::string("SpecialBuild"), special}) {
    Text(&desc, s);
  }
  desc.push_back(0);
  Bytes note;
  Le(&note, name.size() + 1, 4);
  // Taken before the padding, which descsz leaves out; the name's size above does count its zero,
  // so "Corvane" gives 8.
  Le(&note, desc.size(), 4);
  Le(&note, type, 4);
  Text(&note, name);
  Pad(&note);
  note.insert(note.end(), desc.begin(), desc.end());
  Pad(&note);
  return note;
}

// A minimal 64-bit ELF file: a null section, the section names and one
// section holding body, named name.
struct Elf {
  std::string name = ".note.corvane.fileinfo";
  Bytes body;
  bool truncateHeaders = false;
  bool offsetPastEnd = false;
  bool bits32 = false;

  Bytes Build() const {
    Bytes strings = {0};
    std::string shstrtab = ".shstrtab";
    strings.insert(strings.end(), shstrtab.begin(), shstrtab.end());
    strings.push_back(0);
    // Section names are offsets into this table: 0 is the empty name, ".shstrtab" sits at 1, and
    // after its 9 characters and zero this one starts at 11.
    size_t noteName = strings.size();
    strings.insert(strings.end(), name.begin(), name.end());
    strings.push_back(0);
    Elf64_Ehdr eh = {};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    // Only the class byte changes; the headers keep their 64-bit layout, so a reader has to refuse
    // the file by this byte.
    eh.e_ident[EI_CLASS] = bits32 ? ELFCLASS32 : ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 3;
    eh.e_shstrndx = 1;
    uint64_t stringsAt = sizeof eh;
    uint64_t bodyAt = stringsAt + strings.size();
    // Rounds up to a multiple of 8 for the header table: with the default name and an empty body,
    // 64 + 34 = 98 becomes 104. The resize below fills the gap with zeros.
    eh.e_shoff = (bodyAt + body.size() + 7) & ~uint64_t{7};
    Elf64_Shdr sh[3] = {};
    sh[1].sh_name = 1;
    sh[1].sh_type = SHT_STRTAB;
    sh[1].sh_offset = stringsAt;
    sh[1].sh_size = strings.size();
    sh[2].sh_name = static_cast<uint32_t>(noteName);
    sh[2].sh_type = SHT_NOTE;
    // 1 MiB lies past the end as long as the body is small.
    sh[2].sh_offset = offsetPastEnd ? 1 << 20 : bodyAt;
    sh[2].sh_size = body.size();
    sh[2].sh_addralign = 4;
    Bytes file(reinterpret_cast<const uint8_t*>(&eh), reinterpret_cast<const uint8_t*>(&eh) + sizeof eh);
    file.insert(file.end(), strings.begin(), strings.end());
    file.insert(file.end(), body.begin(), body.end());
    file.resize(eh.e_shoff, 0);
    file.insert(file.end(), reinterpret_cast<const uint8_t*>(sh), reinterpret_cast<const uint8_t*>(sh) + sizeof sh);
    // Cuts the last header, the note's own, in half while e_shnum still says 3.
    if (truncateHeaders) file.resize(file.size() - sizeof(Elf64_Shdr) / 2);
    return file;
  }
};

}  // namespace bootsplash
