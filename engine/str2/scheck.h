// Phonetic string codes: the primary and alternate sound codes of a value
// (at most four characters each) and the primary code packed in 32 bits.
#pragma once

#include <cstdint>

#include "engine/str2/vsval.h"

// Code buffers need 5 bytes each (four characters and the NUL).
constexpr int STR_CODE_LEN = 5;

// Writes the codes (code2 may be null); answers the alternate code's length.
int str_encode1(char* code1, char* code2, const VSVAL* val);
// The packed primary code: character i in bits 31−8i .. 24−8i, "0" as "Q".
uint32_t str_encode(const VSVAL* val);
// Appends first to c1 and second to c2 (each when not null), never past four
// characters.
void code_add(char* c1, char* c2, const char* first, const char* second);
