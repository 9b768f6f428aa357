// Locale-independent text helpers: trimming, ASCII classes and case, SQL
// comparison with blank padding (optionally through a collation rank table),
// integer formatting and byte-order reversal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

int64_t trim(char* p);
void ltrim(char* p);
void ttrim(char* p);

bool xisspace(int c);
bool xisdigit(int c);
bool xisupper(int c);
bool xislower(int c);
bool xisalpha(int c);
int xtoupper(int c);
int xtolower(int c);
char* StringUpper(char* pcString);
char* StringLower(char* pcString);

bool iswdbchar(int c);
bool isnamech0(int c, int compatflg);

// Writes m in decimal into s (at least 12 bytes); returns s.
char* ltoa_r(int32_t m, char* s, int p);

// Comparison types.
enum : int { XSTR_NOCASE = 0, XSTR_EXACT = 1, XSTR_RANK = 2, XSTR_RANK2 = 3 };

// -1, 0 or 1; trailing blanks do not count. n > 0 limits the characters compared.
int xstrcmp(const char* str1, const char* str2, int type, const int8_t* rank);
int xstrncmp(const char* str1, const char* str2, int type, const int8_t* rank, int64_t n);
int strcmpsp(const char* s1, const char* s2);
int strncmpsp(const char* s1, const char* s2, int64_t n);
int stricmpsp(const char* s1, const char* s2);
int strncmpisp(const char* s1, const char* s2, int64_t n);

uint16_t swapShort(uint16_t v);
uint32_t swapLong(uint32_t v);
uint32_t swapInt(uint32_t v);

// Text for generated SQL: quote ('"' for a delimited name, '\'' for a string
// literal) around the text, every quote inside doubled.
std::string xQuote(std::string_view text, char quote);
// The same appended to out.
void xAppendQuoted(std::string& out, std::string_view text, char quote);
