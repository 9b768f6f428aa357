// The word stemmer of the full-text index. Stems are stored in indexes, so
// every rule here is part of the stored format: change nothing that changes
// a stem.
#pragma once

#include <cstdint>

// Reduces the word b[0..len) to its stem in place and answers the stem's
// length. Words of one or two bytes come back unchanged; bytes beyond the
// answer may have been changed.
uint32_t stemmer(char* b, uint32_t len);

// 1 when byte i of b is a consonant (y after a consonant is a vowel).
int stem_cons(const char* b, int i);
// The measure m of the first j bytes: the number of vowel runs followed by a
// consonant run.
int stem_meas(const char* b, int j);
// 1 when bytes i-2, i-1, i are consonant, vowel, consonant and byte i is not
// w, x or y; 0 when i < 2.
int stem_cvc(const char* b, int i);
