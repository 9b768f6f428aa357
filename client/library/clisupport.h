// Support routines of the client library that the ODBC driver and the console
// call directly. Every routine reports its outcome in its result (0 or more
// success, negative a support error code); none throws.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// ---------------------------------------------------------------- memory
// Guarded blocks: length and a guard word before the data, a guard word after
// it; a damaged guard is reported on free and the block is then kept.
void* CliMemAlloc(int32_t n);
void CliMemFree(void* p);

// ---------------------------------------------------------------- calendar
int32_t CliDateIsValid(int32_t year, int32_t month, int32_t day);
int32_t CliTimeIsValid(int32_t hour, int32_t minute, int32_t second);

// ---------------------------------------------------------------- OS primitives
struct CliMutex {
  pthread_mutex_t handle;
  int32_t valid;
};
void CliMutexCreate(CliMutex* mutex);
void CliMutexDestroy(CliMutex* mutex);
void CliMutexLock(CliMutex* mutex);
void CliMutexUnlock(CliMutex* mutex);
int32_t CliMutexIsBusy(CliMutex* mutex);
int32_t CliMutexTryLock(CliMutex* mutex);  // 1 when taken, 0 when another holds it

// An event or a thread; CliHandleWait and CliHandleClose take either.
struct CliHandleRec;
using CliHandle = CliHandleRec*;
constexpr int32_t kCliWaitSignalled = 0;
constexpr int32_t kCliWaitTimeout = 258;
constexpr int32_t kCliWaitFailed = -1;

CliHandle CliEventCreate(CliHandle* event);  // automatic reset, unsignalled
void CliEventSet(CliHandle event);
int32_t CliEventWait(CliHandle event, uint32_t milliseconds);  // 0 ms: no limit
int32_t CliHandleWait(CliHandle handle);
void CliHandleClose(CliHandle* handle);
using CliThreadFunction = uint32_t (*)(void* argument);
int32_t CliThreadStart(CliThreadFunction function, void* argument, CliHandle* handle);  // 1 or 0
[[noreturn]] void CliThreadExit(uint32_t code);

// Clock and sleep. Tests replace both so that retry loops of whole seconds
// run in milliseconds; null restores the real ones.
struct CliTimeb {
  int64_t time;     // seconds since 1970
  int32_t millitm;  // 0..999
};
using CliClockFunction = void (*)(CliTimeb* now);
using CliSleepFunction = void (*)(uint32_t milliseconds);
void CliSetClock(CliClockFunction fn);
void CliSetSleep(CliSleepFunction fn);
void CliFtime(CliTimeb* now);
void CliSleep(uint32_t milliseconds);
int32_t CliLocalTime(int64_t seconds, struct tm* out);  // 1 or 0
int64_t CliMakeTime(struct tm* local);                  // -1 when not representable
int64_t CliTime();

// ---------------------------------------------------------------- encodings
// Kinds: 1 UTF-8, 2 codeset of the current LC_CTYPE, 3 UTF-16LE, 4 and 5 as 2.
int32_t CliResolveEncoding(int32_t kind);
int32_t CliDecodeCodepoint(int32_t kind, const void* text, int32_t byteCount, int32_t* position);
int32_t CliEncodeCodepoint(int32_t kind, void* buffer, int32_t bufferSize, int32_t* position,
                           int32_t codePoint);
int32_t CliConvertEncoding(int32_t* charLimit, void* destination, int32_t destinationSize,
                           int32_t* written, int32_t destinationKind, const void* source,
                           int32_t sourceLength, int32_t* consumed, int32_t sourceKind,
                           int32_t* terminated, int32_t terminatorMode);

int32_t CliStrLen(const char* text);
int32_t CliStrLenEncoded(const void* text, int32_t kind);
int32_t CliStrnLen(const char* text, int32_t max);
int32_t CliStrnLenEncoded(const void* text, int32_t maxBytes, int32_t kind);
char* CliStrLower(char* text);
char* CliStrUpper(char* text);
void CliTrimTrailingBlanks(char* text, int32_t length);

// ---------------------------------------------------------------- numbers
int32_t CliParseInt64(int64_t* value, const char* text);
int32_t CliParseDouble(double* value, const char* text);
// The text's buffer must hold width + 1 bytes.
int32_t CliNormalizeFloatText(char* text, int32_t width, int32_t precision, int32_t mode);

// ---------------------------------------------------------------- timestamps
struct CliTimestamp {
  int32_t year, month, day, hour, minute, second;
  int64_t fraction;  // 10^-12 s
};
struct CliTimestampUs {
  int32_t year, month, day, hour, minute, second;
  int32_t fraction;  // microseconds
};
// Room for any formatted timestamp, 64 fraction digits included.
constexpr int32_t kCliTimestampTextSize = 160;

int32_t CliTimestampIsValid(int32_t year, int32_t month, int32_t day, int32_t hour,
                            int32_t minute, int32_t second, int64_t fraction);
int32_t CliTimestampIsValidUs(int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute, int32_t second, int32_t microseconds);
void CliTimestampNow(CliTimestamp* record);
void CliTimestampNowUs(CliTimestampUs* record);
void CliTimestampFromMicros(CliTimestamp* record, int64_t micros);
void CliTimestampUsFromMicros(CliTimestampUs* record, int64_t micros);
int64_t CliTimestampToMicros(const CliTimestamp* record);
int64_t CliTimestampUsToMicros(const CliTimestampUs* record);
void CliTimestampFromUs(CliTimestamp* record, const CliTimestampUs* recordUs);
void CliTimestampToUs(CliTimestampUs* recordUs, const CliTimestamp* record);
int32_t CliTimestampParse(CliTimestamp* record, const char* text);
int32_t CliTimestampParseUs(CliTimestampUs* record, const char* text);
// buffer: kCliTimestampTextSize bytes.
char* CliTimestampFormat(char* buffer, const CliTimestamp* record, int32_t digits);
char* CliTimestampFormatUs(char* buffer, const CliTimestampUs* recordUs, int32_t digits);
int64_t CliTimestampField(const char* text, int32_t* position, int32_t digits);

// ---------------------------------------------------------------- packed decimals
// sqllen = precision * 256 + scale; a packed value takes precision / 2 + 1 bytes.
int32_t CliTextToPacked(const char* text, int32_t sqllen, uint8_t* packed);
int32_t CliDigitsToPacked(const char* digits, int32_t integerDigits, int32_t negative,
                          int32_t sqllen, uint8_t* packed);
// text: precision + 3 bytes and a terminator.
int32_t CliPackedToText(const uint8_t* packed, int32_t sqllen, char* text);
int32_t CliDoubleToPacked(double value, int32_t sqllen, uint8_t* packed);
int32_t CliPackedAlign(uint8_t* packed, int32_t precision);
int32_t CliPackedStrip(uint8_t* packed);
int32_t CliPackedFixZero(uint8_t* packed);

// ---------------------------------------------------------------- files
int32_t CliMkdir(const char* path);
int32_t CliOpen(const char* path, int32_t mode, int32_t textFlag);
void CliClose(int32_t fd);
constexpr int32_t kCliReadOneByte = -999999;  // CliRead count of the line reader
int32_t CliRead(int32_t fd, void* buffer, int32_t count);
int32_t CliReadLine(int32_t fd, char* buffer, int32_t size);
int32_t CliWrite(int32_t fd, const void* bytes, int32_t count);
int32_t CliWriteText(int32_t fd, const char* text);
int64_t CliFileSize(int32_t fd);
void CliRemove(const char* path);
int32_t CliRename(const char* newPath, const char* oldPath);
int32_t CliAccess(const char* path);
int32_t CliIsTerminal(int32_t fd);
constexpr int32_t kCliPathSize = 257;
void CliGetCwd(char* buffer);  // kCliPathSize bytes
int32_t CliLastOpenFailure(char* buffer, int32_t size);

// ---------------------------------------------------------------- support texts
// localeName: a locale name such as "fr_CA.UTF-8"; null names the user's
// default locale (the environment's, as newlocale resolves it).
void CliLocaleName(const char* localeName, char* buffer, int32_t size);
void CliSupportLanguagePick();
const char* CliSupportTranslate(const char* text);

// The message language of the texts the library writes for its callers;
// the table is chosen from LANG once per process.
void CliMessageLanguageSelect();
const char* CliMessageTranslate(const char* text);

// ---------------------------------------------------------------- object tables
struct CliObjectTable;
using CliObjectCallback = int32_t (*)(void* object, void* argument, int32_t flag);
CliObjectTable* CliObjectTableCreate(int32_t firstNumber);
// Numbers come from `counter` from now on (null: the table's own), so that a
// number can stay unique beyond one table's life.
void CliObjectTableUseCounter(CliObjectTable* table, std::atomic<int32_t>* counter);
int32_t CliObjectTableAdd(CliObjectTable* table, void* object);
int32_t CliObjectTableRemove(CliObjectTable* table, int32_t number, CliObjectCallback release,
                             void* argument);
int32_t CliObjectTableClear(CliObjectTable* table, CliObjectCallback callback, void* argument);
int32_t CliObjectTableDestroy(CliObjectTable* table, CliObjectCallback callback, void* argument);
int32_t CliObjectTableFindFirst(CliObjectTable* table, CliObjectCallback predicate,
                                void* argument);
int32_t CliObjectTableIsEmpty(CliObjectTable* table);
void CliObjectTableLock(CliObjectTable* table);
void CliObjectTableUnlock(CliObjectTable* table);
void* CliObjectTableNext(CliObjectTable* table);
void* CliObjectTableFind(CliObjectTable* table, int32_t number);

// ---------------------------------------------------------------- SQL texts
constexpr int32_t kCliTokenEnd = 0;
constexpr int32_t kCliTokenIdentifier = 1;
constexpr int32_t kCliTokenNumber = 2;
constexpr int32_t kCliTokenString = 3;
constexpr int32_t kCliTokenQuotedIdentifier = 4;
constexpr int32_t kCliTokenCompare = 5;
constexpr int32_t kCliTokenConcat = 6;
constexpr int32_t kCliTokenColon = 7;
constexpr int32_t kCliTokenComma = 8;
constexpr int32_t kCliTokenOpenParen = 9;
constexpr int32_t kCliTokenCloseParen = 10;
constexpr int32_t kCliTokenOpenBrace = 11;
constexpr int32_t kCliTokenCloseBrace = 12;
constexpr int32_t kCliTokenCloseBracket = 13;
constexpr int32_t kCliTokenDot = 14;
constexpr int32_t kCliTokenPlus = 15;
constexpr int32_t kCliTokenMinus = 16;
constexpr int32_t kCliTokenSlash = 17;
constexpr int32_t kCliTokenStar = 18;
constexpr int32_t kCliTokenHash = 19;
constexpr int32_t kCliTokenQuestion = 20;
constexpr int32_t kCliTokenCaret = 21;
constexpr int32_t kCliTokenBackslash = 22;
constexpr int32_t kCliTokenWhiteSpace = 23;  // CliSqlTokenRaw only
constexpr int32_t kCliTokenTextSize = 257;   // 256 characters and a terminator
constexpr int32_t kCliErrParser = -201;

// Where the text of a String token lies (between its quotes, '' still doubled).
struct CliTokenSpan {
  int32_t start;
  int32_t length;
};
int32_t CliSqlNextToken(char* tokenText, const char* text, int32_t* position);
char* CliSqlNextString(const char* text, int32_t* position);  // free with CliMemFree
int32_t CliSqlTokenRaw(char* tokenText, const char* text, int32_t* position,
                       int32_t bracketOption, int32_t plainIdentifierOption,
                       CliTokenSpan* span = nullptr);
char* CliSqlCompact(const char* text);  // free with CliMemFree

// A statement text fit for a trace: every password in it becomes "******".
// Words are compared without regard to case; blanks and line breaks may stand
// anywhere between tokens. Masked are
//  - the token after the word PASSWORD (a whole word, so SET PASSWORD too),
//    whatever its kind; an '=' right after PASSWORD is kept and the token
//    after it masked instead;
//  - after the words CREATE AUTHORIZATION, ALTER AUTHORIZATION, CREATE [FULL]
//    CONNECTION or ALTER SESSION SET, wherever they stand, up to the next ';':
//    the token after a '/' that follows a name (the "user / password" form).
// Comments ("--" to the line's end, "/*" to the first "*/") count as blanks.
// A token is a quoted literal ('...' with '' doubled, or "..." with ""
// doubled; an open quote runs to the end of the text) or else an unquoted run
// of characters up to a blank, a line break, ';', ',' or ')'. The whole token,
// its quotes included, is replaced; nothing else changes. A ';' starts a new
// statement. Mask the whole text before a trace cuts it; the text sent to the
// server stays as written. A null text gives an empty one.
std::string CliMaskPasswordLiterals(const char* text);
// A server's `message` about `statement` with every password of the
// statement (as CliMaskPasswordLiterals finds them, with or without their
// quotes) masked wherever the message quotes it. A null message gives "".
std::string CliMaskStatementSecrets(const char* statement, const char* message);

// ---------------------------------------------------------------- settings
// A setting is looked for in CORVANE («KEY: value» pairs; a key there wins in
// every section), then in <SUPPORT>/corvane.ini: OVERRIDE, the section asked
// for, DEFAULT. Results: length + 1 when found, 0 when CORVANE is unset or the
// key has no "=", negative support codes -3, -4, -101..-109.
constexpr int32_t kCliIniArgSize = 257;  // a value, a path or an @INCLUDE argument
int32_t CliConfigGet(char* out, int32_t outSize, const char* section, const char* key,
                     int32_t occurrence);
int32_t CliConfigGetString(char* out, const char* section, const char* key);  // out: 257 bytes
int32_t CliConfigGetN(char* out, const char* section, const char* key, int32_t occurrence);
int32_t CliConfigGetBuf(char* out, int32_t outSize, const char* section, const char* key);
int32_t CliConfigGetInt(int32_t* value, const char* section, const char* key);
int32_t CliConfigGetIntN(int32_t* value, const char* section, const char* key, int32_t occurrence);
int32_t CliIniPathGet(char* out, int32_t mustExist);  // out: kCliPathSize bytes
// A line for a program to print after a login that found no setting: where
// the settings were looked for (CORVANE unset, corvane.ini missing, or its
// path) and how the checkout's scripts/run names them.
std::string CliSettingsHint();
int32_t CliIniLookup(char* out, int32_t outSize, const char* file, int32_t fileLength,
                     const char* section, const char* key, const int32_t* occurrence,
                     int32_t argCount, const char (*args)[kCliIniArgSize],
                     const int32_t* argLengths);
int32_t CliIniLookupV(char* out, int32_t outSize, const char* file, const char* section,
                      const char* key, int32_t occurrence);
int32_t CliIniFileGet(char* out, const char* file, const char* section, const char* key);
int32_t CliEnvValueGet(char* out, int32_t outSize, const char* list, const char* key);
int32_t CliIniItemGet(char* out, int32_t outSize, const char* text, int32_t textLength,
                      int32_t* nextPos, char delimiter, int32_t argCount,
                      const char (*args)[kCliIniArgSize], const int32_t* argLengths);
// «KEY=value;KEY=value»: 0 and the value (out: 257 bytes), -104, -105, -106, -1.
int32_t CliKeyValueGet(char* out, const char* list, const char* key);

// ---------------------------------------------------------------- error texts
// A support error code as a one-line text (text: 512 bytes or null) and its
// SQLSTATE (6 bytes or null). detail: a position or a port; top bit set
// (pass -1) for none. name: the file, section, key, host or pipe, or null.
void CliErrorText(char* text, char* sqlstate, int32_t code, uint32_t detail, const char* name);
// Packed SQLSTATE: three base-36 characters in bits 31-8, two decimal digits
// in bits 7-0; anything invalid becomes HY000 (0x11220000).
uint32_t CliSqlstatePack(char* text);  // upper-cases text in place
void CliSqlstateUnpack(char* out, uint32_t packed);
// The standard text of a SQLSTATE (text: 513 bytes or null); returns the
// packed value of the row found. A given sqlstate text wins over packed.
uint32_t CliSqlstateDefaultText(char* text, char* sqlstate, uint32_t packed);

// ---------------------------------------------------------------- libraries
// Handles of loaded libraries; the two reserved handles name OpenSSL's TLS and
// crypto libraries when the process has them loaded (never loaded by a lookup).
inline void* const kCliLibraryTls = reinterpret_cast<void*>(intptr_t{-1});
inline void* const kCliLibraryCrypto = reinterpret_cast<void*>(intptr_t{-2});
// A name ending in ".dll" (any case) loads the ".so"; a name without an
// extension gets ".so"; a name with "/" loads from there only.
void* CliLibraryOpen(const char* name);
void* CliLibraryOpenEx(const char* name, int32_t keepName, int32_t systemDirectory);
void* CliLibraryGetProc(void* handle, const char* entry);
void CliLibraryClose(void* handle);  // errno is kept

// ---------------------------------------------------------------- trace files
struct CliTraceFile {
  CliMutex lock;
  int32_t descriptor;  // above 0 when open
  int32_t level;       // 0 off, 1..3
};
// Opens a trace from section "Trace": `key` gives its level ("1".."3"), then
// "TraceAppend", "TraceTimestamp", "TraceProcessID", "TraceDestination".
// A trace that cannot be opened is simply off.
void CliTraceOpen(CliTraceFile* record, const char* key, const char* fileName);
void CliTraceClose(CliTraceFile* record);
int32_t CliTraceIsOn(const CliTraceFile* record);
int32_t CliTraceIsOnAt(const CliTraceFile* record, int32_t level);
void CliTraceWriteLocked(CliTraceFile* record, int32_t level, const char* text);
void CliTraceWrite(CliTraceFile* record, int32_t level, const char* text);  // lock held
void CliTraceWriteRaw(CliTraceFile* record, const char* text);
int32_t CliTraceLock(CliTraceFile* record);
void CliTraceUnlock(CliTraceFile* record);
// One line of the system trace for a wrapped operating-system call. record
// null: the process's system trace, opened at the first call. errorKind: 0
// run-time file and memory calls, 1 library calls (result as a pointer), 2
// sockets, 3 TLS calls, 4 other system calls. errno is left as the call left it.
void CliSysTrace(CliTraceFile* record, int32_t succeeded, int32_t errorKind, const char* callName,
                 const int64_t* result, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// ---------------------------------------------------------------- pictures
// Date, time and decimal pictures: how a session writes and reads dates,
// times and exact decimals. A setting names a preset ("iso", "us", "uk",
// "ca", "qc", "fr", "de", "system"), a "PICTURE name" section of the
// settings, or is a picture itself. Names are compared without regard to case
// for ASCII letters and byte for byte otherwise.
constexpr int32_t kCliPictureNameSize = 33;  // 32 bytes and a NUL
constexpr int32_t kCliPictureSize = 80;      // 79 characters and a NUL

struct CliDatePicture {
  char day[7][kCliPictureNameSize];     // Sunday first
  char month[12][kCliPictureNameSize];  // January first
  char picture[kCliPictureSize];
  int32_t pivotYear;  // 0..100; -1 while not set
  int32_t width;      // -1 while not compiled
  int32_t kind;       // 1 yyyy-mm-dd, 2 m/d/yyyy, 3 dd/mm/yyyy, 7 dd.mm.yyyy, 0 other
};
struct CliDate {
  int32_t year, month, day;
};
// The longest text a date picture can give, and its NUL.
constexpr int32_t kCliDateTextSize = 79 * kCliPictureNameSize + 1;

int32_t CliPictureSeparator(int32_t character);
// Skips non-digits, then reads exactly `count` digits (count > 0) or at most
// -count digits while the value stays within `maximum`. -1 when no digit
// follows, -2 when the count or the range is wrong (position then unmoved).
int32_t CliPictureReadNumber(const char* text, int32_t* position, int32_t count, int32_t minimum,
                             int32_t maximum);

int32_t CliDatePictureSet(CliDatePicture* record, const char* setting);
int32_t CliDatePictureCompile(CliDatePicture* record, const char* picture);
int32_t CliDatePictureWidth(CliDatePicture* record);
int32_t CliDatePictureFromText(CliDatePicture* record, const char* text);
int32_t CliDatePictureText(char* out, const CliDatePicture* record);  // length + 1
int32_t CliDateParse(CliDate* out, const CliDatePicture* record, const char* text);
int32_t CliDateFormat(char* out, const CliDatePicture* record, const CliDate* date);
void CliDateToday(CliDate* out);
int32_t CliDateDayOfYear(int32_t year, int32_t month, int32_t day);
int32_t CliDateDayOfWeek(int32_t year, int32_t month, int32_t day);
int64_t CliDateToMicroseconds(const CliDate* date);
void CliDateFromMicroseconds(CliDate* out, int64_t micros);

struct CliTimePicture {
  char am[kCliPictureNameSize];
  char pm[kCliPictureNameSize];
  char picture[kCliPictureSize];  // compiled: hh/h on a 12-hour clock, HH/H else
  int32_t width;                  // -1 while not compiled
  int32_t isDefault;              // 1 for exactly "HH:mm:ss"
};
struct CliTimeOfDay {
  int32_t hour, minute, second;
};
constexpr int32_t kCliTimeTextSize = 79 * kCliPictureNameSize + 1;

int32_t CliTimePictureSet(CliTimePicture* record, const char* setting);
int32_t CliTimePictureCompile(CliTimePicture* record, const char* picture);
int32_t CliTimePictureWidth(CliTimePicture* record);
int32_t CliTimePictureFromText(CliTimePicture* record, const char* text);
int32_t CliTimePictureText(char* out, const CliTimePicture* record);  // length + 1
int32_t CliTimeParse(CliTimeOfDay* out, const CliTimePicture* record, const char* text);
int32_t CliTimeFormat(char* out, const CliTimePicture* record, const CliTimeOfDay* time);
void CliTimeNow(CliTimeOfDay* out);
int64_t CliTimeToMicroseconds(const CliTimeOfDay* time);
void CliTimeFromMicroseconds(CliTimeOfDay* out, int64_t micros);

constexpr int32_t kCliNegativeLeft = 0;
constexpr int32_t kCliNegativeRight = 1;
constexpr int32_t kCliNegativeAround = 2;
constexpr int32_t kCliNegativeNone = 3;
struct CliDecimalPicture {
  char decimalSymbol[4];
  char groupingSymbol[4];  // empty: no grouping
  char negativeSymbol[4];
  int32_t groupSize;          // 0: no grouping
  int32_t maxFractionDigits;  // -1: the scale decides
  int32_t negativeFormat;     // kCliNegative...
  int32_t leadingZeros;       // 1: pad the integer part to precision - scale
  int32_t trailingZeros;      // 1: always show every shown fraction digit
};
constexpr int32_t kCliDecimalTextSize = 257;  // CliDecimalParse output

int32_t CliDecimalPictureSet(CliDecimalPicture* record, const char* setting);
void CliDecimalPresetByRegion(CliDecimalPicture* record, int32_t region);
int32_t CliDecimalPictureFromText(CliDecimalPicture* record, const char* text);
int32_t CliDecimalPictureText(char* out, const CliDecimalPicture* record);  // length + 1
int32_t CliDecimalPictureWidth(const CliDecimalPicture* record, int32_t precision, int32_t scale);
// out: CliDecimalPictureWidth + 1 bytes (at least 2).
int32_t CliDecimalFormat(char* out, const CliDecimalPicture* record, const char* number,
                         int32_t precision, int32_t scale);
int32_t CliDecimalParse(char* out, const CliDecimalPicture* record, const char* text,
                        int32_t precision, int32_t scale);
int32_t CliDecimalNormalize(char* text, int32_t precision, int32_t scale);

// Compact descriptors of the date and time pictures, as the server keeps
// them: eight 16-bit slots, element width in bits 0-3 and position in bits 4-7.
struct CliPictureDescriptor {
  int16_t slot[8];
};
static_assert(sizeof(CliPictureDescriptor) == 16);
void CliDateDescriptorBuild(CliPictureDescriptor* out, const CliDatePicture* picture);
void CliTimeDescriptorBuild(CliPictureDescriptor* out, const CliTimePicture* picture);
// out: kCliPictureSize bytes.
void CliDateDescriptorText(char* out, const CliPictureDescriptor* descriptor);
void CliTimeDescriptorText(char* out, const CliPictureDescriptor* descriptor);

// ---------------------------------------------------------------- ODBC escapes
// Rewrites the escape clauses of a statement into the server's SQL. *result
// gets a block to free with CliMemFree; length -3 for a NUL-ended text.
constexpr int32_t kCliNullTerminated = -3;
int32_t CliEscapeTranslate(char** result, const char* text, int32_t length,
                           const CliDatePicture* datePicture, const CliTimePicture* timePicture,
                           int32_t bracketOption, int32_t plainIdentifierOption,
                           int32_t escapesOn, int32_t serverFlag, const char* databaseName);

// The 768-byte status block of a picture change: the session's time zone and
// the descriptors of its date and time pictures.
constexpr int32_t kCliStatusBlockSize = 768;
void CliStatusBlockFill(uint8_t* block, int32_t timezone, const CliPictureDescriptor* date,
                        const CliPictureDescriptor* time);
// The picture lines of the login request: the date line, the time line, an
// empty line and a line break. 0, or -10000 with *message naming the picture
// that does not compile (out: at least 2 * kCliPictureSize + 8 bytes).
int32_t CliLoginPictureText(char* out, const char* datePicture, const char* timePicture,
                            const char* decimalPicture, const char** message);
