// The leaves of expression evaluation that the scalar evaluator, the
// column-expression nodes, the dictionary and the bridge call: calendar
// arithmetic with the evaluator's error code, the current timestamp, the
// year-and-day and century-offset date texts, LIKE matching, and the small
// text, catalog and path routines. Free of the parser and the node model.
//
// Dates are images of three native 16-bit numbers (year, month, day), times
// three bytes (hour, minute, second), day numbers those of wdbu's xdttol
// (1 January of year 1 is day 1). A failure is recorded in the request's
// `error` (5: a date outside years 1 to 9999).
#pragma once

#include <atomic>
#include <cstdint>

#include "server/jastrel/util/envblock.h"

// The connection setting "ZEVUZE_DATE": non-zero turns on the century-offset
// date form (year - 1800, month, day as seven digits) for text bound into a
// date and for the session's default date text. Initially 0; read with
// relaxed loads (the server variables set it, tests directly).
extern std::atomic<int64_t> x_bHandleZevuzeDate;

// ---- Calendar ----------------------------------------------------------

// 1 for a Gregorian leap year, else 0.
int xisleap(int64_t year);

// The day number of a date, also stored in *plDays. Checked, unlike wdbu's
// xdttol (whose name differs by one letter): a year outside 1 to 9999
// records error 5, returns 0 and leaves *plDays untouched.
int64_t xdtol(envblock* envptr, const void* date, int64_t* plDays);

// A year-and-day text "YYYYDDD" (digits, then nothing but blanks): the year
// is v / 1000 (1 to 9999), the day of the year v mod 1000 (1 to 366; day 366
// of a common year is 1 January of the next). 1 with the slot filled (null
// indicator 0, then the date); 0 with the slot untouched.
int XCalcJulianStyle(envblock* envptr, const char* text, char* pcOutBuffer);

// calweek's weekday (0 Monday to 6 Sunday) to 1 Sunday to 7 Saturday.
inline constexpr int aiMapWeekday[8] = {2, 3, 4, 5, 6, 7, 1, 0};

// Weeks between two dates given as images and their day numbers (either
// order): the Sundays from the first Sunday after the earlier date (the
// date itself when it is a Sunday) to the last Sunday on or before the
// later one, plus 1 when the later date is not a Sunday, or when bCountEnd
// is set and the earlier date is not a Sunday. Also stored in *weeks.
int64_t XengGetweeks(const void* date1, const void* date2, int64_t lDays1, int64_t lDays2, int64_t* weeks,
                     int64_t bCountEnd);

// Whole years (bCalcmonths 0) or whole months between two dates (either
// order), also stored in *result: a month is whole when the earlier date's
// day is not after the later one's. 2019-12-10 to 2020-12-09 is 0 years and
// 11 months; 2020-01-31 to 2020-03-01 is 1 month.
int64_t getage(const void* date1, const void* date2, int64_t* result, int64_t bCalcmonths);

// The current local date and time (wdbu's clock hook, localtime_r) as a
// 12-byte timestamp image, the milliseconds of the same reading times 1000
// as the fraction. 0, or -1 when the clock cannot be read (ts untouched).
int xgetcurts(uint8_t* ts);

// The weekday of day d of year y (y <= 99 is 1900 + y), counted from a fixed
// day of 1984 and 1985: a numbering of its own, which differs from calweek's
// around the leap day. No caller.
int GetDayOfWeek(int64_t dayOfYear, int64_t year);

// year * 100000 + month * 1000 + day * 10 as a packed decimal of precision 9
// (xltodec's length code 2304; 5 bytes). xltodec's result (1, or -5). No
// caller.
int XengDb2HexDate(int64_t year, int64_t month, int64_t day, uint8_t* out);

// Seconds since midnight of a time image, also stored in *seconds. No caller.
int64_t xtmtol(const void* time, int64_t* seconds);

// Seconds to days and a time image: a whole positive number of days ends at
// 24:00:00 of the day before. Returns the image's second. No caller.
int64_t xltotm(int64_t seconds, void* time, int64_t* days);

// Byte reversal in place of a 2-byte (swapsi) or 4-byte (swapli) number;
// swapbyte picks one by size (2, else 4) with format 0 and does nothing
// for any other format. 0. No caller.
int swapsi(void* buffer);
int swapli(void* buffer);
int swapbyte(void* buffer, int64_t size, int64_t format);

// ---- Texts -------------------------------------------------------------

// LIKE: 0 when the string ss matches the pattern fs, else 1. '_' is any one
// byte, '%' any run of bytes; iEscapeChar (0: none) makes the byte after it
// literal. Shift-out bytes (0x0E) are skipped on both sides, and trailing
// blanks of either text do not count ('ab  ' and 'ab' match both ways).
// With bPossibleEbcdicData set and the current database's sort sequence 2,
// 0x6D and 0x6C also act as '_' and '%' and the blank is 0x40. Literal bytes
// compare as xchncmp does. At most O(|fs| * |ss|) steps, no recursion.
int xmatch(envblock* envptr, const char* fs, const char* ss, int64_t iEscapeChar, int64_t bPossibleEbcdicData);

// Order (negative, 0, positive) of the first `length` bytes: plain bytes in
// EBCDIC mode (as xmatch), otherwise xstrncmp under the current database's
// sort sequence (0 and 1 exact bytes, 2 and 3 its abSortArray). Without a
// current database (curdb negative) sequence 0.
int xchncmp(envblock* envptr, const char* item1, const char* item2, int64_t length, int64_t bIsEbcdicData);

// Copies the text with initial capitals: a letter at the start or after a
// blank is upper-cased, every other character lower-cased; characters that
// are neither letters nor blanks do not start a word ("o'neil" -> "O'neil",
// "1abc" -> "1Abc"). The output holds strlen(in) + 1 bytes.
void XengInitCap(const char* pszInbuf, char* pszOutbuf);

// LPAD (Op 1210) or RPAD (1211) to n characters: an input longer than n is
// cut to its first n; otherwise the n - length pad characters, the pad text
// repeated from its start, go before (LPAD) or after (RPAD) the input. An
// empty pad text adds nothing. Writes at most n characters and a NUL and
// returns the NUL's address; callers check n (1 to 4056) and the pad text.
char* XengPadString(char* pszOutbuf, const char* pszInbuf, int64_t Strlen, const char* pszPadbuf, int64_t Op);
// The same over texts of the lengths given (no NUL looked for), written to
// pszOutbuf, which neither text may overlap.
char* XengPadText(char* pszOutbuf, const char* pcIn, int64_t length, int64_t Strlen, const char* pcPad,
                  int64_t padLength, int64_t Op);

// A century-offset text "YYYMMDD" (seven digits, then nothing but blanks):
// year YYY + 1800, month MM, day DD, none of the three 0, a valid date. 1
// with the slot filled (null indicator 0, then the date); 0 with the slot
// untouched.
int XCalcZevuzeStyle(envblock* envptr, const char* pszZevuzeDate, char* pcOutBuffer);

// The catalog listing's name of an internal type number (0 to 23; 1
// "SMALLINT" ... 23 "BLOB", unnamed numbers and numbers above 23 the empty
// text); a negative type is "CHAR".
const char* xgttype(int64_t type);

// 1 for the internal character types 6, 9, 10, 16, 17, 18 and 22, else 0.
int isuserch(int64_t type);

// Directory terminator of this platform.
constexpr char XPATH_DELIM = '/';

// Appends XPATH_DELIM to a non-empty path that does not end in it (the
// buffer holds one byte more). 0.
int addelim(char* inbuf);
