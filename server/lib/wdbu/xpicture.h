// Pictures: a user's text for writing a number, date or time ("999,999.99",
// "mm/dd/yyyy", "hh:mm:ss AM") compiled into 8 words of 16 bits. Compiled
// date and time pictures travel to and from the client library in the
// session's status record, so the word layout is a wire format.
#pragma once

#include <cstdint>

constexpr int XPIC_WORDS = 8;
struct WdbPicture {
  uint16_t w[XPIC_WORDS];
};
static_assert(sizeof(WdbPicture) == 16);

// Type codes of the client descriptor areas that pictures serve.
enum : int { XPIC_DATE = 4, XPIC_TIME = 7, XPIC_TIMESTAMP = 11 };

// Result codes.
enum : int {
  XPIC_BADTYPE = -44,
  XPIC_NOPOINT = -1,         // exponent picture without a point
  XPIC_BADPLACE = -306,      // character not allowed at its place
  XPIC_COMMA = -307,         // "," after the point or after another ","
  XPIC_POINTAFTERCOMMA = -308,
  XPIC_TWOPOINTS = -309,
  XPIC_AFTERROUND = -310,
  XPIC_BADCHAR = -311,
  XPIC_TWOCURRENCY = -312,
  XPIC_TWOSIGNS = -313,
  XPIC_BADCLAUSE = -314,
  XPIC_LONGSUBST = -318,
  XPIC_BADDATETIME = -320,
};

// Compiles picstr for the type into pic (8 words): 0 for a numeric picture,
// 1 for a date, time, timestamp or exponent picture, else a negative code.
// Date and time pictures are changed in place: trailing blanks removed, a
// date picture lower-cased.
int xparsepic(char* picstr, int type, uint16_t* pic);

// Bytes of the text a compiled picture produces, terminator included;
// -44 for a type without pictures, -306/-320 for words no parser makes.
int xpicsize(const uint16_t* pic);

// Numeric flags (word 5, low byte).
enum : int { XPIC_ROUND = 0x1, XPIC_PLUS = 0x2, XPIC_SIGNRIGHT = 0x4, XPIC_CURRIGHT = 0x8, XPIC_EXPONENT = 0x10 };
// Time flags (word 3, bits 0-3).
enum : int { XPIC_UPPER = 0x1, XPIC_12HOUR = 0x4 };

// Field access shared by the parsers, the formatters and the readers.
inline int xpic_lo(const uint16_t* pic, int w) { return pic[w] & 0xFF; }
inline int xpic_hi(const uint16_t* pic, int w) { return pic[w] >> 8; }
inline int xpic_n0(const uint16_t* pic, int w) { return pic[w] & 0xF; }         // bits 0-3
inline int xpic_n1(const uint16_t* pic, int w) { return (pic[w] >> 4) & 0xF; }  // bits 4-7
