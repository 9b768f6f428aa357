/*
 * Turns numbers, paths, times and words into text or back, and adds helpers for files, fonts,
 * string records, message numbers and menus. The path functions share one separator rule and one
 * extension rule, and the time functions share one pattern parser, so writing and reading a time
 * agree on widths and separators. Several functions come in pairs in which the variant returning a
 * string wraps the one filling a caller's buffer. State outlives a call in three places: the
 * default time pattern, the short-text buffer and the table of user messages, which has its own
 * lock.
 */
#include "mfc/standard/st_functions.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "mfc/standard/Error.h"
#include "mfc/standard/MsgBox.h"
#include "mfc/standard/Standard_Messages.h"
#include "mfc/standard/WndPlace.h"

CString ReplaceNRToN(const CString& text) {
  CString out = text;
  out.Remove('\r');
  return out;
}

// Without a point nothing but blanks goes, so "100" keeps its zeros. " 3.500 " gives "3.5" and
// "3.000" gives "3", while "3." stays because no zero was removed after the point.
CString TrimRightDoubleStr(const CString& text) {
  CString out = text;
  out.Trim(" ");
  if (out.Find('.') < 0) return out;
  int n = out.GetLength();
  while (n > 0 && out[n - 1] == '0') --n;
  if (n < out.GetLength() && n > 0 && out[n - 1] == '.') --n;
  out.Truncate(n);
  return out;
}

CString IntToStr(int value) { return StringFormat("%d", value); }

CString DoubleToStr(double value, int width, int precision) {
  return StringFormat("%*.*f", width, precision, value);
}

// Counts the powers of ten not above the value, at most ten, and gives the rest of the total to
// the fraction. 123.4 with a total of 8 passes 1, 10 and 100, so the result is "%3.5f". A value
// below 1, negative ones included, counts no integer digits.
CString GetOutFormat(double value, int total, int& integerDigits, int& fractionDigits) {
  int i = 0;
  double limit = 1.0;
  while (i < 10 && !(value < limit)) ++i, limit *= 10.0;
  integerDigits = std::min(i, total);
  fractionDigits = std::max(total - integerDigits, 0);
  return StringFormat("%%%d.%df", integerDigits, fractionDigits);
}

CString GetLastErrorStr(DWORD error) {
  return AfxGetErrorText(error == 0xFFFFFFFFu ? errno : static_cast<int>(error));
}

namespace {

// The last separator, or -1 when there is none or it stands first.
int LastSeparator(const CString& path) {
  // A single backslash anywhere makes it the separator; slashes in such a mixed path are then
  // plain characters.
  char sep = path.Find('\\') >= 0 ? '\\' : '/';
  int at = path.ReverseFind(sep);
  return at > 0 ? at : -1;
}

// The last point of the file name, or -1 when it has none or starts with it.
int ExtensionPoint(const CString& name) {
  // "a.tar.gz" splits before "gz", while ".profile" gives -1 and so has a name but no extension.
  int at = name.ReverseFind('.');
  return at > 0 ? at : -1;
}

}  // namespace

CString GetDirectoryName(const CString& path) {
  int at = LastSeparator(path);
  return at < 0 ? CString() : path.Left(at);
}

CString GetFileName(const CString& path) {
  int at = LastSeparator(path);
  return at < 0 ? path : path.Mid(at + 1);
}

CString GetFileNameWithoutExtension(const CString& path) {
  CString name = GetFileName(path);
  int at = ExtensionPoint(name);
  return at < 0 ? name : name.Left(at);
}

CString GetExtension(const CString& path) {
  CString name = GetFileName(path);
  int at = ExtensionPoint(name);
  return at < 0 ? CString() : name.Mid(at + 1);
}

CString GetAppStartupDirectory() {
  CString dir = GetDirectoryName(AfxGetModuleFileName());
  // A program lying directly under the root yields an empty directory by the separator rule, and
  // the working directory is used instead.
  if (!dir.IsEmpty()) return dir;
  char buf[4096];
  return ::getcwd(buf, sizeof buf) != nullptr ? CString(buf) : CString();
}

// Success of stat is the whole test, so a directory counts as existing too.
int IsFileExist(const char* fileName) {
  struct stat st;
  return fileName != nullptr && ::stat(fileName, &st) == 0;
}

int IsFileAccessDenied(const char* fileName) {
  // Linux has no exclusive share mode: reading and writing is the test.
  int fd = fileName != nullptr ? ::open(fileName, O_RDWR | O_CLOEXEC) : -1;
  // The open has no O_CREAT, so testing a missing file does not create it; a directory also ends
  // here, as it cannot be opened for writing.
  if (fd < 0) return 1;
  ::close(fd);
  return 0;
}

CString MakeTempFileName(const char* prefix) { return AfxMakeTempFile(AfxGetTempPath(), prefix); }

namespace {

// The standard text is itself the format string and gets the file name as its single argument.
void ReportFileError(UINT textNumber, const char* fileName, CError* errors) {
  CString message;
  message.Format(GetStandardText(textNumber), fileName);
  if (errors != nullptr) errors->AddError(message, TEM_ERROR);
  else CMessageBox::Show(message, MB_ICONERROR);
}

}  // namespace

bool StoreStringToFile(const CString& text, const char* fileName, CError* errors) {
  CFile file;
  // A null name takes the path of a failed open; it is reported as an empty string because the
  // report formats the name.
  if (fileName == nullptr ||
      !file.Open(fileName, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite | CFile::typeBinary)) {
    ReportFileError(1, fileName != nullptr ? fileName : "", errors);
    return false;
  }
  try {
    file.Write(text.GetString(), static_cast<UINT>(text.GetLength()));
    // Closing belongs inside the try: a failure that shows only on closing is then reported as a
    // write failure instead of leaving the function as an exception.
    file.Close();
  } catch (CFileException* e) {
    // MFC throws file exceptions by pointer, so the handler has to free the object. Abort closes
    // the file without throwing, which a second Close might do.
    e->Delete();
    file.Abort();
    ReportFileError(2, fileName, errors);
    return false;
  }
  return true;
}

bool StoreStringToTextFile(const CString& text, const char* fileName, CError* errors) {
  return StoreStringToFile(ReplaceNToNR(text), fileName, errors);
}

// ---------------------------------------------------------------- time texts

namespace {

// Used by both TimeToStr and StrToTime when they get no pattern, so a change affects writing and
// reading together.
char g_defaultTimePattern[16] = "hh:mm:ss:ttt";

// When present is false the pattern lacks the letter, and callers skip that field without output
// or input.
struct TimeField {
  bool present = false;
  int width = 0;
  char separator = 0;  // 0: none
};

// Width and separator of the letter's first run in the pattern (cut at 255).
TimeField FindField(const char* pattern, char letter) {
  // Setting bit 0x20 folds the case, so "HH" equals "hh". For 'h' in "hh:mm" the width is 2 and
  // the separator ':'; just one character after the run is taken as separator.
  TimeField f;
  size_t n = strnlen(pattern, 255);
  size_t at = 0;
  while (at < n && (pattern[at] | 0x20) != letter) ++at;
  if (at == n) return f;
  f.present = true;
  size_t end = at;
  while (end < n && (pattern[end] | 0x20) == letter) ++end;
  f.width = static_cast<int>(end - at);
  f.separator = end < n ? pattern[end] : 0;
  return f;
}

const char* PatternOrDefault(const char* pattern) { return pattern != nullptr ? pattern : g_defaultTimePattern; }

// Fields come out in the fixed order of letters, whatever their order in the pattern. 3723004 with
// "hh:mm:ss:ttt" gives "01:02:03:004"; with "mm:ss" it gives "02:03", the hours being dropped and
// not carried into the minutes.
std::string TimeText(long milliseconds, const char* pattern) {
  pattern = PatternOrDefault(pattern);
  std::string out;
  // The sign is taken off in unsigned arithmetic because negating the smallest long would
  // overflow.
  unsigned long long rest = milliseconds < 0 ? 0ULL - static_cast<unsigned long long>(milliseconds)
                                             : static_cast<unsigned long long>(milliseconds);
  if (milliseconds < 0) out += '-';
  const unsigned long long values[4] = {rest / 3600000, rest % 3600000 / 60000, rest % 60000 / 1000, rest % 1000};
  const char letters[4] = {'h', 'm', 's', 't'};
  for (int i = 0; i < 4; ++i) {
    TimeField f = FindField(pattern, letters[i]);
    if (!f.present) continue;
    std::string digits = std::to_string(values[i]);
    if (static_cast<int>(digits.size()) < f.width) out.append(f.width - digits.size(), '0');
    out += digits;
    if (f.separator != 0) out += f.separator;
  }
  return out;
}

}  // namespace

bool SetDefaultTimeFormat(const char* pattern) {
  if (pattern == nullptr) return false;
  // One byte is kept back for the terminator set below.
  size_t n = strnlen(pattern, sizeof g_defaultTimePattern - 1);
  memcpy(g_defaultTimePattern, pattern, n);
  g_defaultTimePattern[n] = '\0';
  return true;
}

char* TimeToStr(long milliseconds, char* buffer, const char* pattern) {
  std::string text = TimeText(milliseconds, pattern);
  size_t n = std::min<size_t>(text.size(), 259);
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

CString TimeToStr(long milliseconds, const char* pattern) {
  char buffer[260];
  return CString(TimeToStr(milliseconds, buffer, pattern));
}

// Reads by width, not by searching for separators: "01:02:03:004" gives 3723004. The upper limits
// are inclusive, so the largest result is 90060999, which cannot be mistaken for ST_BAD_TIME.
long StrToTime(const char* text, const char* pattern) {
  if (text == nullptr) return ST_BAD_TIME;
  pattern = PatternOrDefault(pattern);
  const char letters[4] = {'h', 'm', 's', 't'};
  const long limits[4] = {24, 60, 60, 999};
  long values[4] = {0, 0, 0, 0};
  size_t length = strlen(text);
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    TimeField f = FindField(pattern, letters[i]);
    if (!f.present) continue;
    // pos never passes length, so the subtraction cannot wrap. A text that ends early leaves empty
    // pieces, which atol reads as 0: "12:30" under the default pattern gives 45000000.
    size_t take = std::min<size_t>(static_cast<size_t>(f.width), length - pos);
    std::string piece(text + pos, take);
    long v = atol(piece.c_str());
    if (v < 0 || v > limits[i]) return ST_BAD_TIME;
    values[i] = v;
    pos += take;
    // One character is stepped over without comparing it to the pattern's separator.
    if (f.separator != 0 && pos < length) ++pos;
  }
  return values[0] * 3600000 + values[1] * 60000 + values[2] * 1000 + values[3];
}

// --------------------------------------------------------------------- words

char* ExtractWord(int index, const char* text, const char* delimiters, char* out) {
  if (text == nullptr || delimiters == nullptr || out == nullptr || index < 0) return nullptr;
  // strtok_r writes zeros into its input, so it works on a copy. Runs of delimiters count as one:
  // word 1 of "a,,b" is "b". The copy's limit also bounds the word written to out.
  char work[260];
  size_t n = strnlen(text, 259);
  memcpy(work, text, n);
  work[n] = '\0';
  char* state = nullptr;
  char* word = strtok_r(work, delimiters, &state);
  for (int i = 0; word != nullptr && i < index; ++i) word = strtok_r(nullptr, delimiters, &state);
  if (word == nullptr) return nullptr;
  strcpy(out, word);
  return out;
}

CString ExtractWord(int index, const char* text, const char* delimiters) {
  char out[260];
  return ExtractWord(index, text, delimiters, out) != nullptr ? CString(out) : CString();
}

// --------------------------------------------------------------------- fonts

CFont* CreateFontForPrint(LOGFONT logFont, CDC* dc, int height) {
  if (dc == nullptr) {
    ST_INTERNAL_ERROR("st_functions");
    return nullptr;
  }
  // The height is converted through the DC, so the same value gives more pixels on a finer device:
  // 1000 (10 mm) is about 38 pixels at 96 dpi.
  CSize size(0, height);
  dc->HIMETRICtoDP(&size);
  // A negative lfHeight asks for the character height without internal leading, not the cell
  // height.
  logFont.lfHeight = -size.cy;
  CFont* font = afx_new<CFont>();
  font->CreateFontIndirect(&logFont);
  return font;
}

CFont* CreateFontForPrint(CFont* font, CDC* dc, int height) {
  LOGFONT lf;
  if (font == nullptr || !font->GetLogFont(&lf)) {
    ST_INTERNAL_ERROR("st_functions");
    return nullptr;
  }
  return CreateFontForPrint(lf, dc, height);
}

int GetLogFontDefault(LOGFONT& logFont) {
  CFont* stock = AfxGetStockFont(DEFAULT_GUI_FONT);
  if (stock == nullptr) stock = AfxGetStockFont(ANSI_VAR_FONT);
  if (stock == nullptr || !stock->GetLogFont(&logFont)) return 0;
  logFont.lfWeight = FW_THIN;
  logFont.lfCharSet = RUSSIAN_CHARSET;
  return 1;
}

int GetHeightFromFont(CFont* font) {
  LOGFONT lf;
  if (font == nullptr || !font->GetLogFont(&lf)) {
    ST_INTERNAL_ERROR("st_functions");
    return 0;
  }
  // The sign is passed on, so a font made by character height gives a negative number; 0 also
  // stands for failure.
  return lf.lfHeight;
}

CSize GetSizeStr(CDC* dc, CFont* font, const CString& text) {
  if (dc == nullptr) {
    ST_INTERNAL_ERROR("st_functions");
    return CSize();
  }
  // The previous font goes back before returning, so the DC does not keep a font that its owner
  // may delete.
  CFont* old = dc->SelectObject(font);
  CSize size = dc->GetTextExtent(text);
  dc->SelectObject(old);
  return size;
}

CSize GetSizeStr(CWnd* wnd, CFont* font, const CString& text) {
  CClientDC dc(wnd);
  return GetSizeStr(&dc, font, text);
}

CSize GetTextExtentFor(CWnd* wnd, const CString& text) {
  if (wnd == nullptr) {
    ST_INTERNAL_ERROR("st_functions");
    return CSize();
  }
  return GetSizeStr(wnd, wnd->GetFont(), text);
}

// A text that fits is returned as the caller's own pointer, and only a shortened one lives in the
// static buffer. At 6 pixels a character the points take 24, so a width of 60 with offset 0 keeps
// 6 characters. At least one character stays, even if the result is then too wide.
const char* MakeShortString(CDC* dc, const char* text, int width, int offset) {
  static char shortText[260];
  if (dc == nullptr || text == nullptr) return text;
  int length = static_cast<int>(strlen(text));
  if (length == 0 || dc->GetTextExtent(CString(text, length)).cx + offset <= width) return text;
  length = std::min(length, 259);
  memcpy(shortText, text, static_cast<size_t>(length));
  // The points are measured with the string's terminating zero, as four.
  int dots = dc->GetTextExtent(CString("...", 4)).cx;
  while (length > 1 && offset + dots + dc->GetTextExtent(CString(shortText, length)).cx > width) --length;
  // 259 characters leave room for the points only once cut below 257.
  length = std::min(length, 256);
  memcpy(shortText + length, "...", 4);
  return shortText;
}

// ------------------------------------------------------------ string records

int UnloadStringToStorage(const char* text, CVirtualStorage* storage) {
  if (storage == nullptr || text == nullptr) return 0;
  // The length counts the terminator, so "abc" stores 4 and then 4 bytes.
  uint32_t n = static_cast<uint32_t>(strlen(text)) + 1;
  return storage->Write(sizeof n, &n) && storage->Write(static_cast<long>(n), text);
}

int LoadStringFromStorage(char* buffer, CVirtualStorage* storage) {
  if (buffer == nullptr || storage == nullptr) return 0;
  buffer[0] = '\0';
  uint32_t n = 0;
  // The length is checked before the second read, since it decides how many bytes go into the
  // caller's buffer.
  if (!storage->Read(sizeof n, &n) || n == 0 || n > 256) return 0;
  int ok = storage->Read(static_cast<long>(n), buffer);
  // The stored terminator's place, whatever the bytes say.
  buffer[ok ? n - 1 : 0] = '\0';
  return ok;
}

CString LoadStringFromStorage(CVirtualStorage* storage) {
  char buffer[256];
  return LoadStringFromStorage(buffer, storage) ? CString(buffer) : CString();
}

int GetStringSizeInStorage(const char* text) {
  // The 5 is the 4-byte length plus the terminator: "abc" takes 8 bytes.
  return (text != nullptr ? static_cast<int>(strlen(text)) : 0) + 5;
}

int Storage_IO_String(CVirtualStorage& storage, int load, CString& text) {
  // The stream form of CIOStorage: the same record, read in steps.
  CIOStorage io(storage, load != 0);
  return io(text, CString()) ? 1 : 0;
}

int Storage_IO_Time(CVirtualStorage& storage, int load, CTime& time) {
  int64_t value = time.GetTime();
  if (!load) return storage.Write(sizeof value, &value) ? 1 : 0;
  if (!storage.Read(sizeof value, &value)) return 0;
  // Assigned only after a complete read, so a failed load leaves the caller's time unchanged.
  time = CTime(value);
  return 1;
}

// ------------------------------------------------------------- user messages

namespace {

struct CUserMsgMap {
  std::mutex lock;
  CList<CUserMsgInfo, const CUserMsgInfo&> list;
  int next = WM_USER + 100;
};

CUserMsgMap& UserMessages() {
  // Built on first use, so names can be registered while other static objects are still being
  // constructed.
  static CUserMsgMap map;
  return map;
}

}  // namespace

UINT RegisterUserMessage(const char* name) {
  CUserMsgMap& map = UserMessages();
  std::lock_guard<std::mutex> g(map.lock);
  CUserMsgInfo info{};
  // The name is cut before the search, so names that agree in their first 255 characters share a
  // number. info starts zeroed, which keeps the cut copy terminated; null counts as the empty
  // name.
  strncpy(info.szName, name != nullptr ? name : "", sizeof info.szName - 1);
  for (POSITION pos = map.list.GetHeadPosition(); pos != nullptr;) {
    const CUserMsgInfo& e = map.list.GetNext(pos);
    if (strcmp(e.szName, info.szName) == 0) return static_cast<UINT>(e.nMessage);
  }
  // Search and insertion happen under one lock, so two threads asking for the same new name get
  // the same number. The first name gets 1124, the next 1125.
  info.nMessage = map.next++;
  map.list.AddTail(info);
  return static_cast<UINT>(info.nMessage);
}

void ResetUserMessages() {
  CUserMsgMap& map = UserMessages();
  std::lock_guard<std::mutex> g(map.lock);
  map.list.RemoveAll();
  // Numbering starts again, so a number handed out earlier may now go to a different name.
  map.next = WM_USER + 100;
}

int CalcCheckSum(const void* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  int words = length / 4;
  int count = 0;
  for (int i = 0; i < words; ++i) {
    uint32_t w;
    // Copying avoids an unaligned read, and the count of bits does not depend on the machine's
    // byte order. Seven bytes are one word here and three single bytes below.
    memcpy(&w, bytes + 4 * i, 4);
    count += std::popcount(w);
  }
  for (int i = words * 4; i < length; ++i) count += std::popcount(static_cast<unsigned>(bytes[i]));
  return count;
}

void RemoveSeparatorsFromMenu(CMenu* menu) {
  if (menu == nullptr) {
    ST_INTERNAL_ERROR("st_functions");
    return;
  }
  auto separator = [&](int pos) {
    UINT state = menu->GetMenuState(static_cast<UINT>(pos), MF_BYPOSITION);
    // For a sub-menu the high byte of the state holds its item count, and 8 items would look like
    // MF_SEPARATOR; hence the MF_POPUP test. The failure value has every bit set and must be ruled
    // out first.
    return state != 0xFFFFFFFFu && (state & MF_SEPARATOR) != 0 && (state & MF_POPUP) == 0;
  };
  while (menu->GetMenuItemCount() > 0 && separator(0)) menu->RemoveMenu(0, MF_BYPOSITION);
  while (menu->GetMenuItemCount() > 0 && separator(menu->GetMenuItemCount() - 1))
    menu->RemoveMenu(static_cast<UINT>(menu->GetMenuItemCount() - 1), MF_BYPOSITION);
  // After a removal the next item moves into place i, so i advances only when nothing was removed.
  // The later one of two neighbours goes, so the trimmed ends stay free of separators.
  for (int i = 1; i < menu->GetMenuItemCount();) {
    if (separator(i) && separator(i - 1)) menu->RemoveMenu(static_cast<UINT>(i), MF_BYPOSITION);
    else ++i;
  }
}
