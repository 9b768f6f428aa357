// Helpers shared by the date, time and decimal pictures.
#pragma once

#include <cstdint>

// Copies at most size - 1 bytes and a NUL.
void CliPicCopy(char* out, const char* text, int32_t size);
// Equal without regard to case for ASCII letters, byte for byte otherwise.
bool CliPicNameEqual(const char* a, const char* b);
// The text begins with the first n bytes of name, compared as above.
bool CliPicPrefixEqual(const char* text, const char* name, int32_t n);
// Bytes of the first `characters` characters of a name (whole UTF-8
// sequences under a UTF-8 codeset).
int32_t CliPicPrefixBytes(const char* name, int32_t characters);

// What a picture setting holds: nothing, a single name, or a picture.
struct CliPicSetting {
  enum Kind { kEmpty, kName, kPicture } kind;
  char name[257];
};
// The first token decides; a token error is returned (negative).
int32_t CliPicReadSetting(const char* setting, CliPicSetting* out);

// A key of a picture section. The settings reader reports a key missing from
// a section that exists as a missing section when the DEFAULT section is
// absent; this tells the two apart (-104 for the key, -103 for the section).
int32_t CliPicLookup(char* out, const char* section, const char* key);
