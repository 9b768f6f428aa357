// The library's free functions: line ends, number and path texts, time
// texts, words, font and text-extent helpers, strings in byte storage,
// process-local user message numbers and bit counts. (Keeping a window on
// the screen, the base registry location and ReplaceNToNR live in WndPlace.)
//
// Fixed working buffers cut longer texts, never overrun: time patterns at
// 15 (the default) and 255 characters, words and short strings at 259,
// message names at 255.
#pragma once

#include "mfc/standard/IOStorage.h"
#include "platform/afx/afx.h"
#include "platform/win/win.h"

class CError;

// Every carriage return removed.
CString ReplaceNRToN(const CString& text);
// Blanks off both ends; with a point, zeros off the end, and then the point
// when a zero went and nothing follows it.
CString TrimRightDoubleStr(const CString& text);
CString IntToStr(int value);
// "%<width>.<precision>f" of the value.
CString DoubleToStr(double value, int width, int precision);
// "%<i>.<f>f" for `total` digits of which i are before the point.
CString GetOutFormat(double value, int total, int& integerDigits, int& fractionDigits);
// The system's text of an errno value; 0xFFFFFFFF: of errno.
CString GetLastErrorStr(DWORD error);

// Paths: the separator is a backslash, or a slash when the path has none;
// one standing first does not count.
CString GetDirectoryName(const CString& path);
CString GetFileName(const CString& path);
CString GetFileNameWithoutExtension(const CString& path);
CString GetExtension(const CString& path);
// The folder of the running program (else the current folder).
CString GetAppStartupDirectory();
int IsFileExist(const char* fileName);
// Nonzero when the file is missing or cannot be opened to read and write.
int IsFileAccessDenied(const char* fileName);
// A new empty file "<prefix>XXXXXX" (mode 0600) in the temporary folder;
// empty when none can be made.
CString MakeTempFileName(const char* prefix);
// Writes the text's bytes to a new file. A failure is reported by standard
// text 1 (create) or 2 (write) into the error list, or in a box without one.
bool StoreStringToFile(const CString& text, const char* fileName, CError* errors);
bool StoreStringToTextFile(const CString& text, const char* fileName, CError* errors);

// Time texts: the pattern's letters h, m, s, t give the width of hours,
// minutes, seconds and milliseconds and the separator after each; the
// fields are always in that order. A field wider than its width widens
// (100 hours give "100").
bool SetDefaultTimeFormat(const char* pattern);
// `buffer` holds at least 260 characters; the text is cut to 259.
char* TimeToStr(long milliseconds, char* buffer, const char* pattern = nullptr);
CString TimeToStr(long milliseconds, const char* pattern = nullptr);
// 0x80000001 when a field is not a number within 0..24, 0..60, 0..60, 0..999.
constexpr long ST_BAD_TIME = 0x80000001L;
long StrToTime(const char* text, const char* pattern = nullptr);

// The index-th word (from 0) between delimiters; null / empty when there is
// none. `out` holds at least 260 characters.
char* ExtractWord(int index, const char* text, const char* delimiters, char* out);
CString ExtractWord(int index, const char* text, const char* delimiters);

// A font (the caller's, made with afx_new) from the description with the
// height of `height` 0.01 mm on the DC.
CFont* CreateFontForPrint(LOGFONT logFont, CDC* dc, int height);
CFont* CreateFontForPrint(CFont* font, CDC* dc, int height);
// The layer's default GUI font with weight 100 and character set 204; 0
// when there is none.
int GetLogFontDefault(LOGFONT& logFont);
int GetHeightFromFont(CFont* font);
CSize GetSizeStr(CDC* dc, CFont* font, const CString& text);
CSize GetSizeStr(CWnd* wnd, CFont* font, const CString& text);
CSize GetTextExtentFor(CWnd* wnd, const CString& text);
// The text, or a copy shortened to fit ending in "..." (valid until the
// next call; the user-interface thread only).
const char* MakeShortString(CDC* dc, const char* text, int width, int offset);

// The string record: a 4-byte length n (characters + 1), then n bytes with
// the terminating zero.
int UnloadStringToStorage(const char* text, CVirtualStorage* storage);
// `buffer` holds 256 characters; a stored length of 0 or above 256 fails.
// The buffer always ends at byte n - 1.
int LoadStringFromStorage(char* buffer, CVirtualStorage* storage);
CString LoadStringFromStorage(CVirtualStorage* storage);
int GetStringSizeInStorage(const char* text);
// Any length; read in 64 KiB steps, so a false length fails at the end of
// the storage.
int Storage_IO_String(CVirtualStorage& storage, int load, CString& text);
int Storage_IO_Time(CVirtualStorage& storage, int load, CTime& time);

struct CUserMsgInfo {
  char szName[256];
  int nMessage;
};
// A number from WM_USER + 100 on for each name, the same for the same name.
UINT RegisterUserMessage(const char* name);
// Forgets the names (tests).
void ResetUserMessages();

// The number of 1 bits.
int CalcCheckSum(const void* data, int length);

// Removes separators at the start and the end of a menu and every one that
// follows another (a sub-menu never counts as one).
void RemoveSeparatorsFromMenu(CMenu* menu);
