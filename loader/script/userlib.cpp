// User libraries and their functions, the LOOKUP call's action, the list of
// loaded lookup tables and the values of GENKEYCOL's column references.
#include "loader/script/userlib.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <shared_mutex>

#include "client/library/clisupport.h"
#include "loader/base/base.h"
#include "loader/script/record.h"

namespace loader {

// ------------------------------------------------------------ libraries
namespace {

// Follows symbolic links, since stat is used rather than lstat; a directory, a device or a failed
// stat gives false.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file CliLibraryOpen would open for a name (".dll" loads ".so").
std::string SharedObjectName(const std::string& name) {
  // A dot counts as an extension only if it comes after the last slash. So "calc.dll" and "calc"
  // both become "calc.so", the ".dll" test ignoring case, while "calc.so" or "my.lib" stays as it
  // is.
  size_t slash = name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot >= base && name.size() - dot == 4 &&
      strcasecmp(name.c_str() + dot, ".dll") == 0)
    return name.substr(0, dot) + ".so";
  if (dot == std::string::npos || dot < base) return name + ".so";
  return name;
}

// The folder of the running program with its trailing slash, so that a file name can be appended
// directly. It is empty when the link can't be read.
std::string ProgramFolder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating zero, so the string is built from the returned count.
  std::string dir(exe, static_cast<size_t>(n));
  return dir.substr(0, dir.rfind('/') + 1);
}

}  // namespace

// The handle belongs to this object. Entries obtained through GetEntry, LibInit or LibDone must
// not be called once it is destroyed.
CEUserLibrary::~CEUserLibrary() {
  if (m_hModule) CliLibraryClose(m_hModule);
}

bool CEUserLibrary::Load(const char* name) {
  // A name longer than the buffer is cut here, and the cut form is what gets opened and what
  // IsNamed compares later.
  snprintf(m_szFileName, sizeof m_szFileName, "%s", name);
  const std::string file = m_szFileName;
  // A name with a slash is taken as a path and tried just once, without the folder search below.
  if (file.find('/') != std::string::npos) {
    m_hModule = CliLibraryOpen(file.c_str());
  } else {
    // The search order of the platform the scripts were written for: the
    // program's folder, the system's search, the current folder.
    const std::string so = SharedObjectName(file);
    const std::string dir = ProgramFolder();
    // The existence test uses the mapped name, but the open gets the name as written because
    // CliLibraryOpen does the mapping itself. Each later step runs only while no handle has been
    // obtained.
    if (!dir.empty() && IsFile(dir + so)) m_hModule = CliLibraryOpen((dir + file).c_str());
    if (!m_hModule) m_hModule = CliLibraryOpen(file.c_str());
    if (!m_hModule && IsFile(so)) m_hModule = CliLibraryOpen(("./" + file).c_str());
  }
  if (!m_hModule) return false;
  // Both entries are optional: a library without them still loads, and InitUserLibraries and
  // DoneUserLibraries pass over a null pointer.
  m_pLibInit = reinterpret_cast<LibInitFn>(CliLibraryGetProc(m_hModule, "LibInit"));
  m_pLibDone = reinterpret_cast<LibDoneFn>(CliLibraryGetProc(m_hModule, "LibDone"));
  return true;
}

void* CEUserLibrary::GetEntry(const char* name) const {
  return m_hModule ? CliLibraryGetProc(m_hModule, name) : nullptr;
}

// The flag keeps an empty text apart from no text at all: InitUserLibraries passes a null pointer
// only when this was never called.
void CEUserLibrary::SetInitText(const char* text) {
  m_InitText = text;
  m_bInitText = true;
}

// Compares with case, and against the name as given to Load, not the path that was opened.
// Functions and lookups are matched without case instead.
bool CEUserLibrary::IsNamed(const char* name) const { return strcmp(m_szFileName, name) == 0; }

// The first match in list order wins. The returned pointer is still owned by the list, and null
// means no such function.
const CEUserFunction* ScriptUserCode::FindFunction(const char* name) const {
  for (const auto& f : functions)
    if (StrICmp(f->name.c_str(), name) == 0) return f.get();
  return nullptr;
}

CELookupDecl* ScriptUserCode::FindLookup(const char* name) const {
  for (const auto& l : lookups)
    if (StrICmp(l->name.c_str(), name) == 0) return l.get();
  return nullptr;
}

CEUserLibrary* ScriptUserCode::FindLibrary(const char* name) const {
  for (const auto& l : libraries)
    if (l->IsNamed(name)) return l.get();
  return nullptr;
}

// Runs each LibInit in list order and stops at the first one that returns 0, so the libraries
// after it are not initialised. A library without LibInit counts as successful.
bool InitUserLibraries(CSyntBlock& script, const UserConnection* connection) {
  for (const auto& l : script.UserCode().libraries) {
    LibInitFn init = l->LibInit();
    if (!init) continue;
    if (init(l->HasInitText() ? l->InitText().c_str() : nullptr, connection) == 0) return false;
  }
  return true;
}

void DoneUserLibraries(CSyntBlock& script) {
  for (const auto& l : script.UserCode().libraries)
    if (LibDoneFn done = l->LibDone()) done();
}

// ------------------------------------------------------------ user functions
namespace {
// Never called: the generic evaluator calls the library's entry itself.
int UserEntryMarker(CEValue*, CEValue* const*) { return kEvalInvalidArg; }
}  // namespace

// Matches when each argument's mask of possible types contains the type declared for that
// parameter. The result type is written only on a match, and the marker returned then just signals
// success, as a null pointer means no match.
EvalFunc CEUserAct::GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const {
  for (int32_t i = 0; i < m_Function.nArgs; ++i)
    if (!(masks[i] & static_cast<uint32_t>(m_Function.aTypes[i]))) return nullptr;
  *resultType = static_cast<uint32_t>(m_Function.nResultType);
  return UserEntryMarker;
}

// Calls the entry through a pointer type with exactly n arguments after the result record, so n
// must equal the parameter count the library's function was compiled with. For n = 2 the call is
// entry(r, a[0], a[1]). Counts outside 1 to 10 give kEvalInvalidArg without a call.
int CallUserEntry(void* entry, int32_t n, CEValue* r, CEValue* const* a) {
  using V = CEValue*;
  switch (n) {
    case 1: return reinterpret_cast<int32_t (*)(V, V)>(entry)(r, a[0]);
    case 2: return reinterpret_cast<int32_t (*)(V, V, V)>(entry)(r, a[0], a[1]);
    case 3: return reinterpret_cast<int32_t (*)(V, V, V, V)>(entry)(r, a[0], a[1], a[2]);
    case 4: return reinterpret_cast<int32_t (*)(V, V, V, V, V)>(entry)(r, a[0], a[1], a[2], a[3]);
    case 5: return reinterpret_cast<int32_t (*)(V, V, V, V, V, V)>(entry)(r, a[0], a[1], a[2], a[3], a[4]);
    case 6:
      return reinterpret_cast<int32_t (*)(V, V, V, V, V, V, V)>(entry)(r, a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7:
      return reinterpret_cast<int32_t (*)(V, V, V, V, V, V, V, V)>(entry)(r, a[0], a[1], a[2], a[3], a[4], a[5],
                                                                          a[6]);
    case 8:
      return reinterpret_cast<int32_t (*)(V, V, V, V, V, V, V, V, V)>(entry)(r, a[0], a[1], a[2], a[3], a[4],
                                                                             a[5], a[6], a[7]);
    case 9:
      return reinterpret_cast<int32_t (*)(V, V, V, V, V, V, V, V, V, V)>(entry)(r, a[0], a[1], a[2], a[3], a[4],
                                                                                a[5], a[6], a[7], a[8]);
    case 10:
      return reinterpret_cast<int32_t (*)(V, V, V, V, V, V, V, V, V, V, V)>(entry)(
          r, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
    default: return kEvalInvalidArg;
  }
}

// ------------------------------------------------------------ lookups
int64_t LookupBufferSize(int64_t n) {
  // Turns a size in megabytes into bytes, with 0 choosing the default. 2047 gives 2146435072,
  // which still fits a signed 32-bit integer; 2048 would give 2147483648, one too many, so it and
  // larger or negative values yield the maximum 2147483647.
  if (n == 0) return kDefaultLookupBuffer;
  if (n < 0 || n > 2047) return 2147483647;
  return n * 1048576;
}

namespace {

// The table pointer is only borrowed: removing an entry does not free what it points to.
struct LoadedLookup {
  std::string name;
  void* table;
  LookupSearchFn search;
};
struct LoadedLookups {
  std::shared_mutex lock;
  std::vector<LoadedLookup> list;
};
// Built on first use, so tables can be registered regardless of the order in which static objects
// are initialised.
LoadedLookups& Loaded() {
  static LoadedLookups l;
  return l;
}

constexpr int32_t kMaxLookupName = 255;

// LOOKUP(name, attribute, default, key 1, value 1, ...): nine texts.
int LookUpEval(CEValue* result, CEValue* const* args) {
  // The length limits are checked before the list is locked, and each kind of name has its own
  // return code.
  if (args[0]->length > kMaxLookupName) {
    fputs("Lookup name too long.\n", stdout);
    return 110;
  }
  if (args[1]->length > kMaxLookupName) {
    fputs("Lookup attribute name too long.\n", stdout);
    return 111;
  }
  int32_t keys = 0;
  const CEValue* names[3];
  const CEValue* values[3];
  // Key names sit at arguments 3, 5 and 7, their values at 4, 6 and 8. The first empty key name
  // ends the list, so with key 2 empty a given key 3 is ignored and keys is 1. Only the first
  // "keys" elements of both arrays are set.
  for (; keys < 3 && args[3 + 2 * keys]->length > 0; ++keys) {
    if (args[3 + 2 * keys]->length > kMaxLookupName) {
      printf("Lookup key #%i name name too long.\n", keys + 1);
      return 112;
    }
    names[keys] = args[3 + 2 * keys];
    values[keys] = args[4 + 2 * keys];
  }
  const std::string name(args[0]->value.pText, static_cast<size_t>(args[0]->length));
  LoadedLookups& l = Loaded();
  // Held until the search has returned, so UnregisterLoadedLookup waits for running searches
  // before it removes a table. Several lookups can still search at the same time.
  std::shared_lock<std::shared_mutex> hold(l.lock);
  for (const LoadedLookup& t : l.list)
    if (StrICmp(t.name.c_str(), name.c_str()) == 0)
      return t.search(t.table, keys, names, values, args[1], args[2], result);
  return kEvalNoLookup;
}

}  // namespace

// Accepts only calls in which all nine arguments can be character texts.
EvalFunc CELookUpAct::GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const {
  for (int32_t i = 0; i < 9; ++i)
    if (!(masks[i] & kTypeChar)) return nullptr;
  *resultType = kTypeChar;
  return LookUpEval;
}

// The name is copied. Duplicates are not refused: LookUpEval takes the entry registered first, and
// a later one of the same name is reached once that is gone.
void RegisterLoadedLookup(const char* name, void* table, LookupSearchFn search) {
  LoadedLookups& l = Loaded();
  std::unique_lock<std::shared_mutex> hold(l.lock);
  l.list.push_back({name, table, search});
}

// Finds the entry by its table pointer, not its name, and removes at most one. An unknown pointer
// changes nothing. The caller should free the table only after this returns, as a search may be
// using it until then.
void UnregisterLoadedLookup(void* table) {
  LoadedLookups& l = Loaded();
  std::unique_lock<std::shared_mutex> hold(l.lock);
  for (size_t i = 0; i < l.list.size(); ++i)
    if (l.list[i].table == table) {
      l.list.erase(l.list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// ------------------------------------------------------------ GENKEYCOL values
namespace {

enum : int { kClientDouble = 3, kClientDate = 4, kClientTime = 7, kClientDecimal = 8, kClientTimestamp = 11,
             kClientReal = 15 };

// The days 3 to 13 September 1752 were dropped when Britain changed to the Gregorian calendar, so
// a date such as 1752-09-10 never existed there.
bool Calendar1752(int year, int month, int day) { return year == 1752 && month == 9 && day >= 3 && day <= 13; }

// Until the driver sets the session's conversions: the default pictures and
// the time zone +00.
int StandInKeyText(int clientType, const char* text, int32_t length, char* out, size_t size) {
  char in[64];
  // At most 63 characters are looked at; trailing blanks and tabs are then dropped so that padded
  // column texts parse.
  size_t n = static_cast<size_t>(length) < sizeof in - 1 ? static_cast<size_t>(length) : sizeof in - 1;
  memcpy(in, text, n);
  while (n > 0 && (in[n - 1] == ' ' || in[n - 1] == '\t')) --n;
  in[n] = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
  switch (clientType) {
    case kClientDate:
      if (!ParseDateAnyPicture("yyyy-mm-dd", in, &y, &mo, &d)) return 89;
      if (Calendar1752(y, mo, d)) return 500;
      // The year carries a sign and at least four digits: 2024-03-05 becomes "+20240305".
      snprintf(out, size, "%+5.4d%2.2d%2.2d", y, mo, d);
      return 0;
    case kClientTime:
      if (!ParseTimeAnyPicture("hh:mm:ss", in, &h, &mi, &s)) return 89;
      // Six zeros stand for the fraction and "+0000" for the zone, so 12:34:56 becomes
      // "123456000000+0000".
      snprintf(out, size, "%2.2d%2.2d%2.2d000000%+3.2d00", h, mi, s, 0);
      return 0;
    default:
      if (!ParseTimestampPicture(nullptr, in, &y, &mo, &d, &h, &mi, &s, &f)) return 89;
      if (Calendar1752(y, mo, d)) return 500;
      // Date, time, six fraction digits and zone in one: 2024-03-05 12:34:56 with no fraction
      // becomes "+20240305123456000000+0000".
      snprintf(out, size, "%+5.4d%2.2d%2.2d%2.2d%2.2d%2.2d%6.6d%+3.2d00", y, mo, d, h, mi, s, f, 0);
      return 0;
  }
}

// Null selects StandInKeyText. It is atomic because it may be set while other threads are
// converting keys.
std::atomic<ColumnKeyTextFn> g_KeyTextHook{nullptr};

// printf's "%W.Pe" as the Windows C library writes it: at least three
// exponent digits, right-aligned in the width.
int32_t WriteExponentText(double v, int width, int precision, char* out) {
  char t[64];
  int n = snprintf(t, sizeof t, "%.*e", precision, v);
  // Leaves room for the one digit that may be inserted below and the terminating zero.
  if (n <= 0 || n >= static_cast<int>(sizeof t) - 2) return 0;
  char* e = strchr(t, 'e');
  // Here e + 2 is the first exponent digit, after the "e" and the sign. With precision 5, 1.5
  // prints as "1.50000e+00"; the tail moves right by one and a zero goes in, giving
  // "1.50000e+000". Infinity and NaN print without an "e" and stay unchanged.
  if (e && n - (e + 2 - t) < 3) {
    memmove(e + 3, e + 2, static_cast<size_t>(n - (e + 2 - t)) + 1);
    e[2] = '0';
    ++n;
  }
  // In width 13 the 12 characters of "1.50000e+000" get one leading blank. Longer text is never
  // cut.
  int pad = width > n ? width - n : 0;
  memset(out, ' ', static_cast<size_t>(pad));
  memcpy(out + pad, t, static_cast<size_t>(n) + 1);
  return pad + n;
}

}  // namespace

// Passing null brings the built-in conversion back.
void SetColumnKeyTextHook(ColumnKeyTextFn hook) { g_KeyTextHook.store(hook); }

// Writes the key form of a column's text to out, which must hold 256 bytes. False means there is
// no key form, and the caller is to use the text as it stands; out may have been written to by
// then.
bool ColumnKeyText(int clientType, int32_t precision, int32_t scale, const char* text, int32_t length,
                   char* out, int32_t* outLength) {
  constexpr int32_t kArea = 256;
  switch (clientType) {
    case kClientDate: case kClientTime: case kClientTimestamp: {
      // Loaded once, so the pointer tested is the pointer called even if the hook changes in
      // between.
      ColumnKeyTextFn hook = g_KeyTextHook.load();
      if ((hook ? hook : StandInKeyText)(clientType, text, length, out, kArea) != 0) return false;
      *outLength = static_cast<int32_t>(strnlen(out, kArea));
      return *outLength > 0;
    }
    case kClientDouble: case kClientReal: case kClientDecimal: break;
    default: return false;
  }
  // Longer texts keep their form: the key area holds 255 bytes.
  if (length <= 0 || length >= kArea) return false;
  char in[kArea];
  memcpy(in, text, static_cast<size_t>(length));
  in[length] = 0;
  if (clientType != kClientDecimal) {
    char* end = nullptr;
    double v = strtod(in, &end);
    // Only a text that doesn't start with a number is refused; strtod ignores whatever follows the
    // number.
    if (end == in) return false;
    *outLength = clientType == kClientDouble ? WriteExponentText(v, 22, 14, out) : WriteExponentText(v, 13, 5, out);
    return *outLength > 0;
  }
  if (precision < 1 || precision > 255 || scale < 0 || scale > precision) return false;
  // Precision goes in the high byte and scale in the low one: DECIMAL(7,2) gives 7 * 256 + 2 =
  // 1794. The range check above keeps both within a byte.
  const int32_t sqllen = precision * 256 + scale;
  // Packed decimal holds two digits a byte plus a sign half-byte, so 255 digits take 128 bytes.
  uint8_t packed[130];
  char digits[kArea + 8];
  if (CliTextToPacked(in, sqllen, packed) < 0 || CliPackedToText(packed, sqllen, digits) < 0) return false;
  size_t n = strlen(digits);
  if (n == 0) return false;
  if (const char* point = strchr(digits, '.')) {
    // Trailing zeros go, but one digit after the point stays: "12.500" becomes "12.5" and "12.00"
    // becomes "12.0".
    size_t keep = static_cast<size_t>(point - digits) + 2;
    while (n > keep && digits[n - 1] == '0') --n;
  } else if (scale == 0) {
    // A whole number gets the same form, "12" becoming "12.0". The terminating zero is overwritten
    // here, so from now on n alone marks the end.
    memcpy(digits + n, ".0", 2);
    n += 2;
  }
  if (n >= static_cast<size_t>(kArea)) return false;
  memcpy(out, digits, n);
  out[n] = 0;
  *outLength = static_cast<int32_t>(n);
  return true;
}

// Yields a null value when there is no column table, no column of this name or a null field.
// Otherwise the value is the key form of the field, or its plain text when ColumnKeyText refuses
// it. The result is true in each case, so callers must look at value.type.
bool CEColumnFieldOpr::Evaluate(CEValue& value, const CRowImage* row, CEFamilyImpl* family, void*) {
  value.type = kTypeNull;
  const CEColumnTable* table = family->Columns();
  if (!table || !table->columns) return true;
  const CScriptColumn* column = nullptr;
  for (int32_t i = 0; i < table->columns->Count() && !column; ++i)
    if (StrICmp(table->columns->Column(i)->Name(), m_pszName) == 0) column = table->columns->Column(i);
  if (!column) return true;
  // A negative index means no row field is bound to the column; it is then treated as an empty
  // text, not as null.
  static char empty[1] = {0};
  char* text = empty;
  int32_t length = 0;
  if (m_nIndex >= 0) {
    const CRowField& f = row->Fields()[m_nIndex];
    if (IsNullText(f.pText, f.nLength)) return true;
    text = f.pText;
    length = f.nLength;
  }
  int type = 0;
  int32_t precision = 0, scale = 0;
  column->GetTarget(&type, &precision, &scale);
  // 256 bytes is the size ColumnKeyText expects. The memory belongs to the family's arena and is
  // not released here.
  auto* key = static_cast<char*>(family->Arena().Alloc(256));
  int32_t n = 0;
  value.type = kTypeColumn;
  if (ColumnKeyText(type, precision, scale, text, length, key, &n)) {
    value.value.pText = key;
    value.length = n;
  } else {
    // Points at the row's own text without a copy, so the value is good only as long as that text
    // is.
    value.value.pText = text;
    value.length = length;
  }
  return true;
}

}  // namespace loader
