// Support error codes as decorated one-line texts with their SQLSTATE, and
// the packed SQLSTATE with its table of standard texts.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"

namespace {

// Same layout as pack(): H is 17 (0x11) and Y is 34 (0x22), so HY000 becomes 0x11220000. It is
// both the answer for unreadable or unknown states and the end mark of kTable.
constexpr uint32_t kGeneral = 0x11220000;  // HY000
// Longest message in bytes without its NUL; with the NUL it fills the 512 bytes a caller of
// CliErrorText provides.
constexpr size_t kTextMax = 511;

// Builds a packed state at compile time. The first three characters take a byte each, the last two
// a nibble each: 42S02 gives 04, 02, 1C (S is 28), 0, 2, which is 0x04021C02. Taking char[6] by
// reference makes a literal of any other length fail to compile.
constexpr uint32_t pack(const char (&s)[6]) {
  // Digits sort below letters in ASCII, so one comparison separates them. Lower case is not
  // handled here, so the literals in the table must be upper case.
  auto v = [](char c) -> uint32_t { return c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(c - 'A' + 10); };
  // The nibbles have no room for letters above F, so the last two characters of a state must be
  // digits. CliSqlstatePack uses the same shifts, and the two must stay in step or lookups miss.
  return v(s[0]) << 24 | v(s[1]) << 16 | v(s[2]) << 8 | v(s[3]) << 4 | v(s[4]);
}

// Searched from the top by CliSqlstateDefaultText, which stops at the kGeneral row instead of
// counting. That row must therefore stay last: a row placed behind it would never be found, and
// without it the search would run off the array.
constexpr CliSqlstateRow kTable[] = {
    {pack("01000"), "General warning"},
    {pack("01001"), "Cursor operation conflict"},
    {pack("01002"), "Disconnect error"},
    {pack("01003"), "NULL value eliminated in set function"},
    {pack("01004"), "Data truncated"},
    {pack("01006"), "Privilege not revoked"},
    {pack("01007"), "Privilege not granted"},
    {pack("01S00"), "Invalid connection string attribute"},
    {pack("01S01"), "Error in row"},
    {pack("01S02"), "Option value changed"},
    {pack("01S06"), "Attempt to fetch before result set returned first rowset"},
    {pack("01S07"), "Fractional truncation"},
    {pack("01S08"), "Error saving File DSN"},
    {pack("01S09"), "Invalid keyword"},
    {pack("02000"), "No data"},
    {pack("07001"), "Wrong number of parameters"},
    {pack("07002"), "COUNT field incorrect"},
    {pack("07005"), "Prepared statement not a 'cursor-specification'"},
    {pack("07006"), "Restricted data type attribute violation"},
    {pack("07009"), "Invalid descriptor index"},
    {pack("07S01"), "Invalid use of default parameter"},
    {pack("08001"), "Unable to connect to data source"},
    {pack("08002"), "Connection in use"},
    {pack("08003"), "Connection not opened"},
    {pack("08004"), "Data source rejected establishment of connection"},
    {pack("08007"), "Connection failure during transaction"},
    {pack("08S00"), "Bad communication protocol"},
    {pack("08S01"), "Communication link failure"},
    {pack("08S02"), "Too many users already registered"},
    {pack("08S03"), "Communication packet too large"},
    {pack("21S01"), "Insert value list does not match"},
    {pack("21S02"), "Degree of derived table does not match column list"},
    {pack("22001"), "Data exception - string data right truncation"},
    {pack("22002"), "Indicator variable required but not supplied"},
    {pack("22003"), "Data exception - numeric value out of range"},
    {pack("22007"), "Data exception - invalid datetime format"},
    {pack("22008"), "Data exception - datetime field overflow"},
    {pack("22012"), "Data exception - division by zero"},
    {pack("22015"), "Data exception - interval field overflow"},
    {pack("22018"), "Data exception - invalid character value for cast specification"},
    {pack("22019"), "Data exception - invalid escape character"},
    {pack("22025"), "Data exception - invalid escape sequence"},
    {pack("22026"), "Data exception - string length mismatch"},
    {pack("22500"), "Data exception - type mismatch"},
    {pack("23000"), "Integrity constraint violation"},
    {pack("24000"), "Invalid cursor state"},
    {pack("25000"), "Invalid transaction state"},
    {pack("25006"), "Transaction is read only"},
    {pack("25S01"), "Transaction state"},
    {pack("25S02"), "Transaction is still active"},
    {pack("25S03"), "Transaction is rolled back"},
    {pack("28000"), "Invalid authorization specification"},
    {pack("34000"), "Invalid cursor name"},
    {pack("3C000"), "Duplicate cursor name"},
    {pack("3D000"), "Invalid catalog name"},
    {pack("3F000"), "Invalid schema name"},
    {pack("40001"), "Serialization failure"},
    {pack("40002"), "Integritiy constant violation"},
    {pack("40003"), "Statement completion unknown"},
    {pack("42000"), "Syntax error or access violation"},
    {pack("42S01"), "Base table or view already exists"},
    {pack("42S02"), "Base table or view not found"},
    {pack("42S11"), "Index already exists"},
    {pack("42S12"), "Index not found"},
    {pack("42S21"), "Column already exists"},
    {pack("42S22"), "Column not found"},
    {pack("44000"), "WITH CHECK OPTION violation"},
    {pack("HY001"), "Memory allocation failure"},
    {pack("HY002"), "Invalid column number"},
    {pack("HY003"), "Program type out of range"},
    {pack("HY004"), "SQL data type out of range"},
    {pack("HY007"), "Associated statement is not prepared"},
    {pack("HY008"), "Operation canceled"},
    {pack("HY009"), "Invalid argument value"},
    {pack("HY010"), "Function sequence error"},
    {pack("HY011"), "Operation invalid at this time"},
    {pack("HY012"), "Invalid transaction operation code specified"},
    {pack("HY013"), "Memory management error"},
    {pack("HY014"), "Limit on the number of handles allowed"},
    {pack("HY015"), "No cursor name available"},
    {pack("HY016"), "Cannot modify an implementation row descriptor"},
    {pack("HY017"), "Invalid use of an automatically allocated descriptor handle"},
    {pack("HY018"), "Server declined cancel request"},
    {pack("HY019"), "Non-character and non-binary data sent in pieces"},
    {pack("HY020"), "Attempt to concatenate a null value"},
    {pack("HY021"), "Inconsistent descriptor information"},
    {pack("HY024"), "invalid attribute value"},
    {pack("HY090"), "Invalid string or buffer length"},
    {pack("HY091"), "Descriptor type out of range"},
    {pack("HY092"), "Option type out of range"},
    {pack("HY093"), "Invalid parameter"},
    {pack("HY094"), "Invalid scale value"},
    {pack("HY095"), "Function type out of range"},
    {pack("HY096"), "Information type out of range"},
    {pack("HY097"), "Column type out of range"},
    {pack("HY098"), "Scope type out of range"},
    {pack("HY099"), "Nullable type out of range"},
    {pack("HY100"), "Uniqueness option type out of range"},
    {pack("HY101"), "Accuracy option type out of range"},
    {pack("HY103"), "Direction option out of range"},
    {pack("HY104"), "Invalid precision value"},
    {pack("HY105"), "Invalid parameter type"},
    {pack("HY106"), "Fetch type out of range"},
    {pack("HY107"), "Row value out of range"},
    {pack("HY108"), "Concurrency option out of range"},
    {pack("HY109"), "Invalid cursor position"},
    {pack("HY110"), "Invalid driver completion"},
    {pack("HY111"), "Invalid bookmark value"},
    {pack("HYC00"), "Driver not capable"},
    {pack("HYT00"), "Timeout expired"},
    {pack("HYT01"), "Connection timeout expired"},
    {pack("IM001"), "Driver does not support this function"},
    {pack("IM002"), "Data source name not found and no default driver specified. Driver could not be loaded"},
    {pack("IM003"), "Specified driver could not be loaded"},
    {pack("IM004"), "Driver's SQLAllocEnv() failed"},
    {pack("IM005"), "Driver's SQLAllocConnect() failed"},
    {pack("IM006"), "Driver's SQLSetConnectOption failed"},
    {pack("IM007"), "No data source or driver specified, dialog prohibited"},
    {pack("IM008"), "Dialog failed"},
    {pack("IM009"), "Unable to load translation DLL"},
    {pack("IM010"), "Data source name too long"},
    {pack("IM011"), "Driver name too long"},
    {pack("IM012"), "DRIVER keyword syntax error"},
    {pack("IM013"), "Trace file error"},
    {pack("IM014"), "Invalid name of File DSN"},
    {pack("IM015"), "Corrupt file data source"},
    {0x26000200, "Shutdown in progress"},
    {kGeneral, "General error"},
};
// The row count is handed out by CliSqlstateTable, so adding or removing a row has to be
// acknowledged here as well.
static_assert(sizeof kTable / sizeof kTable[0] == 128);

// Selects which extra facts CliErrorText adds to the base text: the name, the detail number, the
// errno text or a fixed library label.
enum class Form { None, Quoted, Section, Keyword, Position, HostPort, File, ConfigFile, Socket, System, Library };

// One support error code with its base text, its state and the way it is decorated. The texts are
// keys for CliSupportTranslate, so the translated string, not this one, is what gets filled in.
struct CodeText {
  int32_t code;
  const char* text;
  // Must be set in every Position row, because CliErrorText passes it on without a null test as
  // soon as a position is known.
  const char* positioned;  // the "at %ld" form, for the parser codes
  // Exactly five characters, since CliErrorText copies six bytes including the NUL.
  const char* sqlstate;
  Form form;
  // Must be set in every Library row; it is appended to the message without a null test.
  const char* label;  // library form
};

// Codes are unique and negative. Section and Keyword texts carry three %s and the HostPort text
// five, matching the parts CliErrorText supplies. The spaces around a name come from those parts,
// which is why a text reads "section%s%s%sin".
constexpr CodeText kCodes[] = {
    {-1, "Internal error", nullptr, "HY000", Form::None, nullptr},
    {-2, "General error", nullptr, "HY000", Form::None, nullptr},
    {-3, "Memory error", nullptr, "HY001", Form::None, nullptr},
    {-4, "Invalid parameter", nullptr, "HY000", Form::None, nullptr},
    {-101, "Could not open configuration file", nullptr, "IM010", Form::ConfigFile, nullptr},
    {-102, "Could not find configuration file", nullptr, "IM010", Form::ConfigFile, nullptr},
    {-103, "Could not find section%s%s%sin configuration file", nullptr, "IM010", Form::Section, nullptr},
    {-104, "Could not find keyword%s%s%sin configuration settings", nullptr, "IM010", Form::Keyword, nullptr},
    {-105, "Syntax error in configuration settings", nullptr, "IM015", Form::Quoted, nullptr},
    {-106, "Invalid value in configuration settings", nullptr, "IM015", Form::Quoted, nullptr},
    {-107, "Invalid configuration file name", nullptr, "IM010", Form::ConfigFile, nullptr},
    {-108, "Could not access configuration file (possibly locked or wrong permissions)", nullptr, "IM010",
     Form::ConfigFile, nullptr},
    {-109, "Failed to read configuration file", nullptr, "IM010", Form::ConfigFile, nullptr},
    {-201, "Parser error", "Parser error at %ld", "37000", Form::Position, nullptr},
    {-202, "Escape error", "Escape error at %ld", "37000", Form::Position, nullptr},
    {-203, "Could not open file", "Could not open file at %ld", "37000", Form::Position, nullptr},
    {-204, "File is too large", "File at %ld is too large", "37000", Form::Position, nullptr},
    {-301, "Network error", nullptr, "08001", Form::Socket, nullptr},
    {-302, "Network is down", nullptr, "08001", Form::Socket, nullptr},
    {-303, "Could not resolve host name", nullptr, "08001", Form::Socket, nullptr},
    {-304, "Could not reach host", nullptr, "08001", Form::Socket, nullptr},
    {-305, "Could not reach server%s%s%s%s%s", nullptr, "08001", Form::HostPort, nullptr},
    {-401, "Invalid date picture", nullptr, "HY000", Form::None, nullptr},
    {-402, "Invalid time picture", nullptr, "HY000", Form::None, nullptr},
    {-403, "Invalid timestamp picture", nullptr, "HY000", Form::None, nullptr},
    {-404, "Invalid decimal picture", nullptr, "HY000", Form::None, nullptr},
    {-501, "SSL is not supported on this platform", nullptr, "08S10", Form::None, nullptr},
    {-502, "Failed to find or load crypto library", nullptr, "08S10", Form::Library, "libcrypto.so.3"},
    {-503, "Failed to find or load SSL library", nullptr, "08S10", Form::Library, "libssl.so.3"},
    {-504, "Failed to create the SSL context", nullptr, "08S11", Form::None, nullptr},
    {-505, "Failed to created the SSL connection", nullptr, "08S11", Form::None, nullptr},
    {-506, "Failed to load the SSL ciphers", nullptr, "08S12", Form::None, nullptr},
    {-507, "Failed to establish the SSL connection", nullptr, "08S13", Form::None, nullptr},
    {-508, "Crypto library does not provide required functionality", nullptr, "08S10", Form::Library,
     "libcrypto.so.3"},
    {-509, "SSL library does not provide required functionality", nullptr, "08S10", Form::Library,
     "libssl.so.3"},
    {-601, "File access error (possibly locked or wrong permissions)", nullptr, "HY000", Form::File, nullptr},
    {-602, "Failed to create file", nullptr, "HY000", Form::File, nullptr},
    {-603, "Failed to open file", nullptr, "HY000", Form::File, nullptr},
    {-604, "File not found", nullptr, "HY000", Form::File, nullptr},
    {-605, "Invalid file name", nullptr, "HY000", Form::File, nullptr},
    {-606, "Failed to read from file", nullptr, "HY000", Form::File, nullptr},
    {-607, "Failed to write to file", nullptr, "HY000", Form::File, nullptr},
    {-701, "Pipe access error", nullptr, "HY000", Form::System, nullptr},
    {-702, "Failed to create pipe", nullptr, "HY000", Form::System, nullptr},
    {-703, "Failed to open pipe", nullptr, "HY000", Form::System, nullptr},
    {-704, "Pipe not found", nullptr, "HY000", Form::System, nullptr},
    {-705, "Invalid pipe name", nullptr, "HY000", Form::System, nullptr},
    {-706, "Failed to read from pipe", nullptr, "HY000", Form::System, nullptr},
    {-707, "Failed to write to pipe", nullptr, "HY000", Form::System, nullptr},
};

// Used for a negative code that has no row in kCodes.
constexpr CodeText kUnknown = {0, "Unknown error", nullptr, "HY000", Form::None, nullptr};
// Used for zero and for positive codes, which count as success.
constexpr CodeText kSuccess = {0, "Successful completion", nullptr, "00000", Form::None, nullptr};

// Fills a format whose %s and %ld parts come from our own table.
std::string format(const char* fmt, const char* a, const char* b, const char* c, const char* d = "",
                   const char* e = "") {
  // Filling by hand instead of with printf means a translated text with too few or too many %s
  // does no harm: surplus parts are dropped and surplus places become empty. Parts must not be
  // null; callers pass "" for an absent one.
  std::string out;
  const char* parts[] = {a, b, c, d, e};
  int next = 0;
  for (const char* p = fmt; *p; ++p) {
    // Looking one character ahead is fine at the end of the text, where p[1] is the NUL. Only %s
    // is replaced; any other percent sign is copied as it stands.
    if (p[0] == '%' && p[1] == 's') {
      out += next < 5 ? parts[next++] : "";
      // Steps over the s; the loop itself steps over the percent sign.
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

// The decoration ": 'name'", or nothing for a null name, so that callers can append the result
// without a test.
std::string quotedName(const char* name) {
  if (!name) return "";
  // strnlen stops after 256 bytes, so an overlong name cannot push the errno text that follows it
  // out of the message.
  return ": '" + std::string(name, strnlen(name, 256)) + "'";
}

}  // namespace

// The system's text for an errno value without trailing line ends, so that it fits into a one-line
// message. The result is empty if the system gives no text.
std::string CliSystemErrorText(int code) {
  char buf[512];
  // This is the GNU form of strerror_r, which returns a pointer that need not be buf. The returned
  // pointer must be used, as buf may be left unwritten.
  const char* text = strerror_r(code, buf, sizeof buf);
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Gives out the table itself, not a copy: it is static and must not be freed. count is written
// without a test and must not be null.
const CliSqlstateRow* CliSqlstateTable(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kTable / sizeof kTable[0]);
  return kTable;
}

// Writes the decorated text and the five-character state for a code. Either output may be null;
// otherwise text needs 512 bytes and sqlstate 6. The meaning of detail depends on the form: a
// position for parser codes, a port for HostPort. errno is an input too, so callers must not
// disturb it between the failure and this call.
void CliErrorText(char* text, char* sqlstate, int32_t code, uint32_t detail, const char* name) {
  // Taken before anything else, because the translation, path and string calls below may change
  // errno.
  int savedErrno = errno;
  // The fallback is chosen first and replaced on a match. As kCodes holds negative codes only,
  // success is never replaced.
  const CodeText* entry = code >= 0 ? &kSuccess : &kUnknown;
  for (const CodeText& c : kCodes)
    if (c.code == code) entry = &c;
  // Stands in when the caller wants no state, so that the copy below needs no condition.
  char localState[6];
  char* state = sqlstate ? sqlstate : localState;
  std::memcpy(state, entry->sqlstate, 6);

  // The top bit marks "no detail". Zero is therefore a real value: a parser code with detail 0
  // reads "at 0", while 0xFFFFFFFF leaves the position out.
  bool hasDetail = (detail & 0x80000000u) == 0;
  std::string out;
  // From here on the translated text is the base. For Section, Keyword and HostPort it is a
  // format, so it must go through format() and not be appended directly.
  const char* main = CliSupportTranslate(entry->text);
  switch (entry->form) {
    case Form::None:
      out = main;
      break;
    // Appends the whole name, without the 256-byte limit of quotedName; only the final cut bounds
    // it.
    case Form::Quoted:
      out = main;
      if (name) out += ": '" + std::string(name) + "'";
      break;
    case Form::Section:
      // With the name Main this gives "Could not find section [Main] in configuration file".
      // Without a name the single blank in the middle part keeps "section" and "in" apart.
      out = name ? format(main, " [", name, "] ") : format(main, "", " ", "");
      break;
    case Form::Keyword:
      // Works as for Section, with quotes in place of brackets.
      out = name ? format(main, " '", name, "' ") : format(main, "", " ", "");
      break;
    case Form::Position:
      if (hasDetail) {
        char buf[160];
        // The translation is used as a real printf format here, so it must keep exactly one %ld.
        // Detail 17 gives "Parser error at 17". snprintf cuts a long translation at 159
        // characters.
        std::snprintf(buf, sizeof buf, CliSupportTranslate(entry->positioned),
                      static_cast<long>(static_cast<int32_t>(detail)));
        out = buf;
      } else {
        out = main;
      }
      break;
    case Form::HostPort: {
      std::string port = hasDetail ? std::to_string(detail) : "";
      // Name and port are independent. Name db1 with detail 2055 gives "Could not reach server at
      // 'db1' : 2055"; with neither, all five parts are empty and the bare text remains.
      out = format(main, name ? " at '" : "", name ? name : "", name ? "'" : "", hasDetail ? " : " : "",
                   port.c_str());
      break;
    }
    case Form::File:
    case Form::ConfigFile: {
      std::string fileName;
      // Tells a missing name from an empty one: an empty name still prints as a pair of quotes.
      bool known = name != nullptr;
      if (known) {
        // A name from the caller wins over the looked-up paths below.
        fileName = name;
      } else if (entry->form == Form::ConfigFile) {
        char path[kCliPathSize];
        // A configuration error without a name reports the path of the last failed open if there
        // is one, otherwise the path CliIniPathGet finds. Form::File has no such fallback and
        // simply omits the name.
        if (CliLastOpenFailure(path, sizeof path) > 1) {
          fileName = path, known = true;
        } else if (CliIniPathGet(path, 0) == 0) {
          fileName = path, known = true;
        }
      }
      out = main;
      if (known) out += quotedName(fileName.c_str());
      // With errno 2 on Linux and the name a.ini, code -604 reads "File not found: 'a.ini' - No
      // such file or directory (2)". An errno of 0 means no system cause is known, and the suffix
      // is left out.
      if (savedErrno != 0)
        out += " - " + CliSystemErrorText(savedErrno) + " (" + std::to_string(savedErrno) + ")";
      break;
    }
    case Form::Socket:
    case Form::System:
      // Unlike ConfigFile, a missing name is not looked up; quotedName turns null into nothing.
      out = std::string(main) + quotedName(name);
      if (savedErrno != 0) {
        std::string sys = CliSystemErrorText(savedErrno);
        if (sys.size() > 512) sys.resize(512);
        // Here an empty system text drops the number as well, so the message never ends in a dash
        // with nothing but a number.
        if (!sys.empty()) out += " - " + sys + " (" + std::to_string(savedErrno) + ")";
      }
      break;
    case Form::Library:
      // The library name comes from the table, and the name argument is ignored. The errno text
      // follows without its number, unlike in the other forms.
      out = std::string(main) + ": '" + entry->label + "'";
      if (savedErrno != 0) {
        std::string sys = CliSystemErrorText(savedErrno);
        if (!sys.empty()) out += " - " + sys;
      }
      break;
  }
  // Every form is cut: a long name must not overrun the caller's 512 bytes.
  if (out.size() > kTextMax) out.resize(kTextMax);
  // The cut above leaves at most 511 bytes, so with the NUL this copies at most 512.
  if (text) std::memcpy(text, out.c_str(), out.size() + 1);
  // Restored so that the caller can still examine the original failure after asking for its text.
  errno = savedErrno;
}

// Run-time counterpart of pack(). It changes its argument to upper case in place, so a string
// literal must not be passed. Null, a wrong length or a character that does not fit gives kGeneral
// rather than an error. For example, "42s02" becomes "42S02" in the buffer and returns 0x04021C02.
uint32_t CliSqlstatePack(char* text) {
  if (!text) return kGeneral;
  // toupper is undefined for negative values other than EOF, hence the cast for bytes above 127.
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  auto base36 = [](char c) -> int32_t {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
  };
  uint32_t v[5];
  for (int i = 0; i < 5; ++i) {
    // Positions 0 to 2 take digits and letters, positions 3 and 4 digits only, because just a
    // nibble is kept for them. A short string stops here: its NUL is no valid character, so
    // nothing behind it is read.
    int32_t d = i < 3 ? base36(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return kGeneral;
    v[i] = static_cast<uint32_t>(d);
  }
  // Reached only with five valid characters, so text[5] is at worst the NUL. Anything longer is
  // refused.
  if (text[5] != '\0') return kGeneral;
  return v[0] << 24 | v[1] << 16 | v[2] << 8 | v[3] << 4 | v[4];
}

// Inverse of CliSqlstatePack; out needs six bytes. 0x04021C02 splits into 4, 2, 28, 0, 2 and is
// written as 42S02.
void CliSqlstateUnpack(char* out, uint32_t packed) {
  if (!out) return;
  uint32_t fields[5] = {packed >> 24, (packed >> 16) & 0xFF, (packed >> 8) & 0xFF, (packed >> 4) & 0xF,
                        packed & 0xF};
  // A number that does not spell a state becomes HY000. This also applies to the table's
  // 0x26000200, whose first field is 38 and thus beyond Z (35).
  bool ok = fields[0] < 36 && fields[1] < 36 && fields[2] < 36 && fields[3] < 10 && fields[4] < 10;
  if (!ok) {
    std::memcpy(out, "HY000", 6);
    return;
  }
  for (int i = 0; i < 5; ++i)
    out[i] = static_cast<char>(fields[i] < 10 ? '0' + fields[i] : 'A' + fields[i] - 10);
  out[5] = '\0';
}

// Finds the standard text for a state given either as a string or packed, and returns the packed
// code of the row used. That lets the caller notice when the general row stood in.
uint32_t CliSqlstateDefaultText(char* text, char* sqlstate, uint32_t packed) {
  // The string takes precedence over packed, and it is converted to upper case in the caller's
  // buffer on the way.
  if (sqlstate) packed = CliSqlstatePack(sqlstate);
  const CliSqlstateRow* row = kTable;
  while (row->packed != packed && row->packed != kGeneral) ++row;
  // Without a text buffer the call is a pure lookup. A state that has no row, such as 37000,
  // returns kGeneral.
  if (!text) return row->packed;
  const char* translated = CliSupportTranslate(row->text);
  // Copies the full translated text with its NUL. No length is passed in, so the caller's buffer
  // must have room for the longest one.
  std::memcpy(text, translated, std::strlen(translated) + 1);
  return row->packed;
}
