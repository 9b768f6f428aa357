// The JDBC native methods past the frame: statement control, connection
// settings, function lists, statement creation (prepare, direct execution,
// catalog), execution with typed parameters, fetching and description.
// Parameter and column buffers live for one call: the bindings naming them
// are reset before they are freed, so no later call reads freed memory. The
// reset sets the application descriptor's count to 0, a call on the
// descriptor: a call on the statement would clear the diagnostics that the
// Java side reads next with JDBCError.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/odbc/jdbc/jdbc.h"

namespace {

// Element 0 of an output array, copied back on release.
template <typename Array, typename Value>
int32_t writeFirst(JNIEnv* env, Array array, Value value, Value* (JNIEnv::*get)(Array, jboolean*),
                   void (JNIEnv::*release)(Array, Value*, jint)) {
  // A null array means the Java caller does not want this output, so it counts as success and
  // nothing is written.
  if (!array) return 0;
  Value* elements = (env->*get)(array, nullptr);
  if (!elements) return kJdbcNoMemory;
  // The release below uses mode 0, which copies the elements back to the Java array and frees the
  // native copy; with JNI_ABORT the value written here could be lost.
  elements[0] = value;
  (env->*release)(array, elements, 0);
  return 0;
}

int32_t writeInt(JNIEnv* env, jintArray array, int32_t value) {
  return writeFirst<jintArray, jint>(env, array, value, &JNIEnv::GetIntArrayElements,
                                     &JNIEnv::ReleaseIntArrayElements);
}

int32_t writeBool(JNIEnv* env, jbooleanArray array, bool value) {
  return writeFirst<jbooleanArray, jboolean>(env, array, value ? JNI_TRUE : JNI_FALSE,
                                             &JNIEnv::GetBooleanArrayElements,
                                             &JNIEnv::ReleaseBooleanArrayElements);
}

// A null array skips the store. The value itself may be null and then overwrites element 0 with a
// Java null.
void setFirst(JNIEnv* env, jobjectArray array, jobject value) {
  if (array) env->SetObjectArrayElement(array, 0, value);
}

// A connection-level call: checks, pending message discarded, the call, the
// pending message kept after a failure, the loss check.
template <typename Call>
int32_t connectionCall(JNIEnv* env, int32_t connection, Call call) {
  // A failed check returns before anything of the slot is touched, so a message pending from an
  // earlier call survives it.
  if (int32_t code = JdbcCheckConnection(connection)) return code;
  JdbcSlot* slot = JdbcSlotOf(connection);
  // Dropped before the call, so that a message left by an earlier failure cannot be read as the
  // reason for this one.
  JdbcDiscardPending(slot);
  int32_t code = call(slot);
  // Only kJdbcFailed sends the Java side to the driver's diagnostics. The other codes, such as
  // kJdbcNoMemory from JDBCNativeSql, say by themselves what went wrong.
  if (code == kJdbcFailed) JdbcKeepPending(env, slot);
  return JdbcCheckConnectionLoss(slot, code);
}

// The integer travels inside the pointer argument, as ODBC passes integer attributes; no memory is
// behind it, and the length argument is left at 0.
int32_t setConnectAttr(JNIEnv* env, int32_t connection, SQLINTEGER attribute, intptr_t value) {
  return connectionCall(env, connection, [&](JdbcSlot* slot) {
    return JdbcResultCode(
        entrySetConnectAttr(0, slot->connection, attribute, reinterpret_cast<SQLPOINTER>(value), 0));
  });
}

struct FunctionName {
  // Carries its own trailing comma, so listOf can append entries without handling separators.
  const char* name;
  uint32_t bit;
};

// The order of the table is the order of the answer, and it follows the names, not the bits:
// DEGREES with 0x40000 stands before EXP with 0x100. A mask of 0x41 gives "ABS,COS,".
constexpr FunctionName kNumericFunctions[] = {
    {"ABS,", 0x1},          {"ACOS,", 0x2},     {"ASIN,", 0x4},       {"ATAN,", 0x8},
    {"ATAN2,", 0x10},       {"CEILING,", 0x20}, {"COS,", 0x40},       {"COT,", 0x80},
    {"DEGREES,", 0x40000},  {"EXP,", 0x100},    {"FLOOR,", 0x200},    {"LOG,", 0x400},
    {"LOG10,", 0x80000},    {"MOD,", 0x800},    {"PI,", 0x10000},     {"POWER,", 0x100000},
    {"RADIANS,", 0x200000}, {"RAND,", 0x20000}, {"ROUND,", 0x400000}, {"SIGN,", 0x1000},
    {"SIN,", 0x2000},       {"SQRT,", 0x4000},  {"TAN,", 0x8000},     {"TRUNCATE,", 0x800000}};
// As above, the position in the table decides: a mask of 0x2001 gives "ASCII,CONCAT,", although
// CONCAT has the lower bit.
constexpr FunctionName kStringFunctions[] = {{"ASCII,", 0x2000},
                                             {"BIT_LENGTH,", 0x80000},
                                             {"CHAR,", 0x4000},
                                             {"CHAR_LENGTH,", 0x100000},
                                             {"CHARACTER_LENGTH,", 0x200000},
                                             {"CONCAT,", 0x1},
                                             {"DIFFERENCE,", 0x8000},
                                             {"INSERT,", 0x2},
                                             {"LCASE,", 0x40},
                                             {"LEFT,", 0x4},
                                             {"LENGTH,", 0x10},
                                             {"LOCAL,", 0x20},
                                             {"LTRIM,", 0x8},
                                             {"OCTET_LENGTH,", 0x400000},
                                             {"POSITION,", 0x800000},
                                             {"REPEAT,", 0x80},
                                             {"REPLACE,", 0x100},
                                             {"RIGHT,", 0x200},
                                             {"RTRIM,", 0x400},
                                             {"SOUNDEX,", 0x20000},
                                             {"SPACE,", 0x40000},
                                             {"SUBSTR,", 0x800},
                                             {"UCASE,", 0x1000}};
// This table is not in alphabetical order, and two of its names contain a blank, so a reader of
// the list has to split it at commas only. A mask of 0x7 gives "CURRENT SERVER,IFNULL,CURRENT
// USER,".
constexpr FunctionName kSystemFunctions[] = {
    {"CURRENT SERVER,", 0x2}, {"IFNULL,", 0x4}, {"CURRENT USER,", 0x1}};
// A mask of 0x3 gives "CURDATE,NOW,": NOW has the lowest bit but a later place in the table.
constexpr FunctionName kTimeDateFunctions[] = {{"CURRENT_DATE,", 0x20000},
                                               {"CURRENT_TIME,", 0x40000},
                                               {"CURRENT_TIMESTAMP,", 0x80000},
                                               {"CURDATE,", 0x2},
                                               {"CURTIME,", 0x200},
                                               {"DAYNAME,", 0x8000},
                                               {"DAYOFMONTH,", 0x4},
                                               {"DAYOFWEEK,", 0x8},
                                               {"DAYOFYEAR,", 0x10},
                                               {"EXTRACT,", 0x100000},
                                               {"HOUR,", 0x400},
                                               {"MINUTE,", 0x800},
                                               {"MONTH,", 0x20},
                                               {"MONTHNAME,", 0x10000},
                                               {"NOW,", 0x1},
                                               {"QUARTER,", 0x40},
                                               {"SECOND,", 0x1000},
                                               {"TIMESTAMPADD,", 0x2000},
                                               {"TIMESTAMPDIFF,", 0x4000},
                                               {"WEEK,", 0x80},
                                               {"YEAR,", 0x100}};

// The array is taken by reference so that its length N comes from its type, and a table can grow
// without a count being kept beside it.
template <size_t N>
std::string listOf(uint32_t mask, const FunctionName (&names)[N]) {
  // A name that would take the text past 512 bytes is left out whole, never cut. The loop still
  // goes on, so a shorter name further down can be added after a longer one was left out.
  std::string text;
  for (const FunctionName& entry : names)
    if ((mask & entry.bit) && text.size() + std::strlen(entry.name) <= 512) text += entry.name;
  return text;
}

// The connection given answers (the checks of the other methods); a failed
// check or call answers the empty list.
jstring functionList(JNIEnv* env, int32_t connection, SQLUSMALLINT info) {
  // The method returns a string and has no way to return a code, so a failure has to look like a
  // connection without functions: mask 0 selects no names.
  uint32_t mask = 0;
  // Only SQL_SUCCESS is accepted here; a success with information also ends in the empty list. The
  // mask is set back to 0 because an unsuccessful call may have left something in it.
  if (JdbcCheckConnection(connection) == 0 &&
      entryGetInfo(0, JdbcSlotOf(connection)->connection, info, &mask, sizeof mask, nullptr) != SQL_SUCCESS)
    mask = 0;
  return JdbcTextToString(env, JdbcFunctionList(info, mask).c_str());
}

// The texts of one method's string arguments, freed together.
struct Texts {
  // Owned by this struct and freed in its destructor. A copy would free the same texts a second
  // time, so keep a Texts as a local variable of one call. An entry is null where the conversion
  // failed.
  std::vector<char*> items;
  // Stays set once one string has failed, so a caller can add all its strings first and test once
  // afterwards.
  bool failed = false;
  ~Texts() {
    for (char* t : items)
      if (t) CliMemFree(t);
  }
  // The result is never null and lives as long as this Texts. A failed conversion also yields "",
  // which looks like a real empty argument, so test failed before the text goes to the driver.
  const char* add(JNIEnv* env, jstring s) {
    bool bad = false;
    char* t = JdbcStringToText(env, s, &bad);
    failed = failed || bad;
    // Null results are stored too; the destructor passes over them.
    items.push_back(t);
    return t ? t : "";
  }
};

// The common steps of a method that creates a statement: checks, a new
// statement, the method's calls, and on failure the statement's message in
// message[0] (for -10001) and the statement dropped.
template <typename Calls>
int32_t createStatement(JNIEnv* env, int32_t connection, jobjectArray message, Calls calls) {
  // A connection that fails the check is refused before a statement index is claimed, so there is
  // nothing to give back.
  if (int32_t code = JdbcCheckConnection(connection)) return code;
  int32_t index = JdbcNewStatement(connection);
  // A negative result is already the code for the caller, for instance kJdbcNoStatementIndex, and
  // no statement exists that would have to be dropped.
  if (index < 0) return index;
  JdbcSlot* slot = JdbcSlotOf(connection);
  int32_t code = calls(slot->statements[index]);
  if (code < 0) {
    if (code == kJdbcFailed) {
      // The text has to be read before the drop below, because the diagnostics belong to the
      // statement handle. Without a diagnostic record the text is null and message[0] keeps what
      // Java put there.
      jstring text = JdbcDiagText(env, SQL_HANDLE_STMT, slot->statements[index]);
      if (text) setFirst(env, message, text);
    }
    // After a failure the Java side gets no index, so nobody else could release this statement.
    JdbcDropStatement(connection, index);
  }
  // The loss check hands back the code it is given. After a failure that is the negative code,
  // which is returned; after success it is 0, and the caller gets the index, for example 5 for the
  // statement at entry 5.
  return JdbcCheckConnectionLoss(slot, code < 0 ? code : 0) < 0 ? code : index;
}

// The attribute is the negative of the Java setting: escape processing on means NOSCAN off. It has
// to be set before the SQL text is passed in, since it governs how that text is scanned for escape
// sequences.
int32_t setNoScan(SQLHSTMT stmt, bool escapeProcessing) {
  return JdbcResultCode(entrySetStmtAttr(
      stmt, SQL_ATTR_NOSCAN,
      reinterpret_cast<SQLPOINTER>(uintptr_t(escapeProcessing ? SQL_NOSCAN_OFF : SQL_NOSCAN_ON)), 0));
}

// In ODBC a 0 means no limit for either attribute. Both are kept by the statement, not by one
// execution. If the field size is refused, the row limit is not attempted.
int32_t setLimits(SQLHSTMT stmt, int32_t maxFieldSize, int32_t maxRows) {
  if (int32_t code = JdbcResultCode(entrySetStmtAttr(
          stmt, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(intptr_t(maxFieldSize)), 0)))
    return code;
  return JdbcResultCode(
      entrySetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(intptr_t(maxRows)), 0));
}

// The result outputs of an execution.
int32_t writeOutputs(JNIEnv* env, SQLHSTMT stmt, jintArray maxFieldSizeOut, jintArray maxRowsOut,
                     jintArray rowCountOut) {
  // The limits are read back from the statement because ODBC lets a driver replace a requested
  // value by one it supports; Java thus sees what is in force, not what it asked for. A null array
  // also saves the driver call.
  if (maxFieldSizeOut) {
    // Preset because the result of the call is not examined: if the attribute cannot be read, Java
    // gets 0.
    SQLULEN value = 0;
    entryGetStmtAttr(stmt, SQL_ATTR_MAX_LENGTH, &value, SQL_IS_UINTEGER, nullptr);
    if (int32_t code = writeInt(env, maxFieldSizeOut, int32_t(value))) return code;
  }
  if (maxRowsOut) {
    SQLULEN value = 0;
    entryGetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, &value, SQL_IS_UINTEGER, nullptr);
    if (int32_t code = writeInt(env, maxRowsOut, int32_t(value))) return code;
  }
  if (rowCountOut) {
    // Preset for the same reason. The driver's count is wider than a Java int on 64-bit platforms
    // and is narrowed when written.
    SQLLEN count = 0;
    entryRowCount(stmt, &count);
    if (int32_t code = writeInt(env, rowCountOut, int32_t(count))) return code;
  }
  return 0;
}

// Serves the catalog methods. The function is a plain pointer, so the lambdas handed in cannot
// capture anything; further arguments go through context, which only has to live until this call
// returns.
int32_t names(JNIEnv* env, int32_t connection, jobjectArray message, std::initializer_list<jstring> strings,
              SQLRETURN (*call)(SQLHSTMT, const NameIn*, void*), void* context) {
  return createStatement(env, connection, message, [&](SQLHSTMT stmt) {
    Texts texts;
    std::vector<NameIn> in;
    // The order in the braces of the caller is the order the entry sees. Each NameIn points to a
    // text in its own allocation, so the pointers stay good when the vector in texts grows.
    for (jstring s : strings) in.push_back({texts.add(env, s), SQL_NTS});
    // Tested after all strings are converted and before the driver is called, so a catalog query
    // never runs with "" standing in for a name that could not be converted.
    if (texts.failed) return kJdbcNoMemory;
    return JdbcResultCode(call(stmt, in.data(), context));
  });
}

// The address of the parameter which serves as the context; it outlives the use because the driver
// call finishes before this function returns.
int32_t catalogNames(JNIEnv* env, int32_t connection, jobjectArray message, CatalogNames which,
                     std::initializer_list<jstring> strings) {
  return names(
      env, connection, message, strings,
      [](SQLHSTMT stmt, const NameIn* in, void* w) {
        return entryCatalogNames(*static_cast<CatalogNames*>(w), 0, stmt, in);
      },
      &which);
}

// ---------------------------------------------------------------- parameters

// Fields of a date, time or timestamp text: a field that does not parse
// keeps the value last parsed from the same text.
struct DateTimeFields {
  // 0 to 2 are year, month and day, 3 to 5 hour, minute and second. What the text does not contain
  // stays 0.
  int64_t values[6] = {0, 0, 0, 0, 0, 0};
  // In nanoseconds, the unit of the fraction in SQL_TIMESTAMP_STRUCT.
  int64_t fraction = 0;
};

// Splits the text at the separators into at most count fields. With ":" the text "10:xx:30" gives
// 10, 10, 30, since the unreadable field repeats the last good value, while "10::30" gives 10, 0,
// 30, since an empty field is 0 and leaves *last alone.
void parseFields(const char* text, const char* separators, int32_t count, int64_t* values, int64_t* last) {
  std::string rest(text);
  size_t at = 0;
  // A position equal to the size is allowed: "10:" then has an empty second field, for which
  // substr returns an empty string. Text after the last wanted field is ignored.
  for (int32_t i = 0; i < count && at <= rest.size(); ++i) {
    size_t end = rest.find_first_of(separators, at);
    std::string field = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int64_t v = 0;
    if (!field.empty() && CliParseInt64(&v, field.c_str()) >= 0) *last = v;
    values[i] = field.empty() ? 0 : *last;
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// kind: 16 date, 17 time, 18 timestamp.
DateTimeFields parseDateTime(const char* text, int32_t kind) {
  DateTimeFields f;
  // Shared by the date and the clock part, so an unreadable hour in a timestamp takes the last
  // value parsed from its date.
  int64_t last = 0;
  std::string whole(text);
  std::string date = whole, time;
  if (kind == kJdbcKindTime) {
    date.clear();
    time = whole;
  } else if (kind == kJdbcKindTimestamp) {
    // Only the first blank splits the text. Without one, substr(0, npos) makes the whole text the
    // date, and the time of day stays at midnight.
    size_t blank = whole.find(' ');
    date = whole.substr(0, blank);
    time = blank == std::string::npos ? "" : whole.substr(blank + 1);
  }
  if (!date.empty()) parseFields(date.c_str(), "-", 3, f.values, &last);
  if (!time.empty()) {
    size_t point = time.find('.');
    // Without a point, npos makes the clock the whole time text. With one, the fraction is cut off
    // first, so that it cannot spoil the seconds field.
    std::string clock = time.substr(0, point);
    parseFields(clock.c_str(), ":", 3, f.values + 3, &last);
    if (point != std::string::npos) {
      std::string digits = time.substr(point + 1);
      // More than nine digits are finer than a nanosecond; such a fraction is not rounded or cut
      // but ignored, which leaves 0.
      if (!digits.empty() && digits.size() <= 9) {
        // Padding on the right turns the digits into nanoseconds: ".25" becomes "250000000", that
        // is 250000000 ns. Without the padding it would count as 25 ns.
        digits.append(9 - digits.size(), '0');
        int64_t v = 0;
        if (CliParseInt64(&v, digits.c_str()) >= 0) f.fraction = v;
      }
    }
  }
  return f;
}

struct Param {
  // Its address is given to the driver by the binding, so a Param must not move between the
  // binding and the reset of the descriptor count.
  SQLLEN indicator = 0;
  SQLLEN bufferLength = 0;
  // The initial value marks a parameter that was not set; JDBCExecute does not bind it.
  SQLSMALLINT cType = SQL_C_DEFAULT;
  SQLSMALLINT sqlType = 0;
  // From CliMemAlloc; JDBCExecute frees it once the bindings are reset. It stays null for an SQL
  // NULL.
  void* buffer = nullptr;
  // In bytes of the driver's narrow text, without the terminator. It is -1 for values that are not
  // strings.
  int64_t textLength = -1;  // the text's length, for the column size
};

// A null parameter of kind kJdbcKindNull brings no value whose kind could choose the C type, so
// the declared SQL type chooses it. Exact numbers wider than SQL_INTEGER are declared as text. The
// result 0 makes fillParam refuse the parameter with kJdbcNullWithoutCType.
SQLSMALLINT nullCType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_VARCHAR:
    case SQL_BIGINT:
    case SQL_LONGVARCHAR:
      return SQL_C_CHAR;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_SMALLINT:
    case SQL_BIT:
    case SQL_TINYINT:
      return SQL_C_SSHORT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_TYPE_DATE:
      return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
      return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
      return SQL_C_TYPE_TIMESTAMP;
    case SQL_VARBINARY:
    case SQL_BINARY:
      return SQL_C_BINARY;
    default:
      return 0;
  }
}

// The long text and long binary kinds are handed out by JDBCFetchScroll but have no C type here,
// so as parameter kinds they end in kJdbcNoMapping like an unknown number.
SQLSMALLINT kindCType(int32_t kind) {
  switch (kind) {
    case kJdbcKindString:
      return SQL_C_CHAR;
    case kJdbcKindBytes:
      return SQL_C_BINARY;
    case kJdbcKindFloat:
      return SQL_C_FLOAT;
    case kJdbcKindDouble:
      return SQL_C_DOUBLE;
    case kJdbcKindDate:
      return SQL_C_TYPE_DATE;
    case kJdbcKindTime:
      return SQL_C_TYPE_TIME;
    case kJdbcKindTimestamp:
      return SQL_C_TYPE_TIMESTAMP;
    default:
      return 0;
  }
}

// Chooses what SQLBindParameter is told about the database side. The declared Java type is partly
// widened: long text goes as SQL_VARCHAR, bits and tiny integers as SQL_SMALLINT, and the three
// binary types as SQL_BINARY.
void boundType(const Param& p, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits) {
  // A column size of 0 is not a usable length for a character parameter, so an empty or null text
  // is declared with 1; a text of 12 bytes is declared with 12.
  SQLULEN text = p.textLength > 0 ? SQLULEN(p.textLength) : 1;
  *digits = 0;
  switch (p.sqlType) {
    case SQL_CHAR:
      *sqlType = SQL_CHAR;
      *size = text;
      return;
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      *sqlType = SQL_VARCHAR;
      *size = text;
      return;
    case SQL_NUMERIC:
      *sqlType = SQL_NUMERIC;
      *size = 15;
      *digits = 15;
      return;
    case SQL_DECIMAL:
      *sqlType = SQL_DECIMAL;
      *size = 31;
      *digits = 27;
      return;
    // Sent as a decimal of precision 20 and scale 0. A signed 64-bit integer has at most 19
    // digits, so each of its values fits.
    case SQL_BIGINT:
      *sqlType = SQL_DECIMAL;
      *size = 20;
      return;
    case SQL_INTEGER:
    case SQL_REAL:
      *sqlType = p.sqlType;
      *size = 10;
      return;
    case SQL_SMALLINT:
    case SQL_BIT:
    case SQL_TINYINT:
      *sqlType = SQL_SMALLINT;
      *size = 5;
      return;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      *sqlType = p.sqlType;
      *size = 53;
      return;
    // The structure carries nanoseconds, but the parameter is declared with six fractional digits,
    // that is microseconds.
    case SQL_TYPE_TIMESTAMP:
      *sqlType = p.sqlType;
      *size = 0;
      *digits = 6;
      return;
    // The size is the number of bytes in the array. A null value has no buffer and is declared
    // with 0.
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
      *sqlType = SQL_BINARY;
      *size = SQLULEN(p.bufferLength);
      return;
    // Dates, times and types not listed above go through under their own number, without a size.
    default:
      *sqlType = p.sqlType;
      *size = 0;
      return;
  }
}

// The Float and Double classes and one method or constructor each, looked
// up once per call when first needed.
struct JavaNumber {
  // Used in two directions: with floatValue or doubleValue to read a Java parameter, and with the
  // name "<init>" to construct the object for a fetched column.
  const char* className;
  const char* method;
  const char* signature;
  // A local reference, valid only until the native method returns. That is why these objects are
  // locals of one call and must not be made static.
  jclass type = nullptr;
  jmethodID id = nullptr;
  bool looked = false;
  bool get(JNIEnv* env) {
    if (!looked) {
      // Set before the lookup, so that a class or method that cannot be found is looked for once,
      // not again for each parameter or column.
      looked = true;
      type = env->FindClass(className);
      // A failed lookup leaves a Java exception pending, and most JNI functions must not be called
      // in that state. It is cleared because the caller reports the failure as kJdbcNoJavaClass
      // instead.
      env->ExceptionClear();
      if (type) {
        id = env->GetMethodID(type, method, signature);
        env->ExceptionClear();
      }
    }
    return type && id;
  }
};

// The caller owns the copy and frees it with CliMemFree; null means that the memory could not be
// had.
void* allocCopy(const void* data, size_t n) {
  void* p = CliMemAlloc(int32_t(n));
  if (p && n) std::memcpy(p, data, n);
  return p;
}

// Fills one parameter from its kind and value; 0 or a code.
int32_t fillParam(JNIEnv* env, int32_t kind, jobject value, Param* p, JavaNumber* floats,
                  JavaNumber* doubles) {
  // Leaves cType at SQL_C_DEFAULT, the mark by which the binding loop passes over this parameter.
  if (kind == kJdbcKindNotSet) return 0;
  if (kind == kJdbcKindNull) {
    p->cType = nullCType(p->sqlType);
    if (!p->cType) return kJdbcNullWithoutCType;
    p->indicator = SQL_NULL_DATA;
    return 0;
  }
  p->cType = kindCType(kind);
  if (!p->cType) return kJdbcNoMapping;
  // A typed kind with a null object is an SQL NULL as well, but its C type comes from the kind,
  // whereas kJdbcKindNull takes it from the SQL type.
  if (!value) {
    p->indicator = SQL_NULL_DATA;
    return 0;
  }
  switch (kind) {
    case kJdbcKindString: {
      bool failed = false;
      char* text = JdbcStringToText(env, static_cast<jstring>(value), &failed);
      if (failed) return kJdbcNoMemory;
      p->buffer = text;
      // Counted after the conversion to the driver's codeset, so it can differ from the length of
      // the Java string. The buffer length adds the terminator: "abc" gives 3 and 4.
      p->textLength = int64_t(std::strlen(text));
      p->bufferLength = SQLLEN(p->textLength + 1);
      p->indicator = SQL_NTS;
      return 0;
    }
    case kJdbcKindBytes: {
      auto array = static_cast<jbyteArray>(value);
      jsize length = env->GetArrayLength(array);
      if (length < 0) return kJdbcNegativeBytes;
      // An empty array is sent as an SQL NULL, not as a binary value of length zero.
      if (length == 0) {
        p->indicator = SQL_NULL_DATA;
        return 0;
      }
      jbyte* bytes = env->GetByteArrayElements(array, nullptr);
      if (!bytes) return kJdbcNoMemory;
      p->buffer = allocCopy(bytes, size_t(length));
      // The bytes were only read, so JNI_ABORT drops the native copy without writing it back. The
      // release stands before the test of the new buffer, so it also happens when that allocation
      // failed.
      env->ReleaseByteArrayElements(array, bytes, JNI_ABORT);
      if (!p->buffer) return kJdbcNoMemory;
      p->bufferLength = length;
      return 0;
    }
    // The kind decides how the object is used, so the object has to be a java.lang.Float: the
    // method id was looked up in that class. The same goes for kJdbcKindDouble and
    // java.lang.Double.
    case kJdbcKindFloat: {
      if (!floats->get(env)) return kJdbcNoJavaClass;
      float f = env->CallFloatMethod(value, floats->id);
      p->buffer = allocCopy(&f, 4);
      p->bufferLength = 4;
      return p->buffer ? 0 : kJdbcNoMemory;
    }
    case kJdbcKindDouble: {
      if (!doubles->get(env)) return kJdbcNoJavaClass;
      double d = env->CallDoubleMethod(value, doubles->id);
      p->buffer = allocCopy(&d, 8);
      p->bufferLength = 8;
      return p->buffer ? 0 : kJdbcNoMemory;
    }
    // Reached by the three date and time kinds only, since kindCType has already turned away
    // unknown ones. Their Java value is a string, which is parsed here into the ODBC structure.
    default: {  // date, time, timestamp
      bool failed = false;
      char* text = JdbcStringToText(env, static_cast<jstring>(value), &failed);
      if (failed) return kJdbcNoMemory;
      DateTimeFields f = parseDateTime(text, kind);
      CliMemFree(text);
      const int64_t* v = f.values;
      if (kind == kJdbcKindDate) {
        // The fields are narrowed to the widths of the structure but not compared with the
        // calendar; a month of 13 is passed on as 13.
        SQL_DATE_STRUCT d{SQLSMALLINT(v[0]), SQLUSMALLINT(v[1]), SQLUSMALLINT(v[2])};
        p->buffer = allocCopy(&d, sizeof d);
        p->bufferLength = 6;
      } else if (kind == kJdbcKindTime) {
        // The structure has no place for a fraction, so "10:20:30.5" is bound as 10, 20, 30.
        SQL_TIME_STRUCT t{SQLUSMALLINT(v[3]), SQLUSMALLINT(v[4]), SQLUSMALLINT(v[5])};
        p->buffer = allocCopy(&t, sizeof t);
        p->bufferLength = 6;
      } else {
        SQL_TIMESTAMP_STRUCT t{SQLSMALLINT(v[0]),      SQLUSMALLINT(v[1]), SQLUSMALLINT(v[2]),
                               SQLUSMALLINT(v[3]),     SQLUSMALLINT(v[4]), SQLUSMALLINT(v[5]),
                               SQLUINTEGER(f.fraction)};
        p->buffer = allocCopy(&t, sizeof t);
        p->bufferLength = 16;
      }
      return p->buffer ? 0 : kJdbcNoMemory;
    }
  }
}

// ---------------------------------------------------------------- columns

struct Column {
  // Bound by address like the buffer. After the fetch it holds the length of the value or
  // SQL_NULL_DATA.
  SQLLEN indicator = 0;
  // The size told to the driver; 0 means that the column gets no buffer and its data is not
  // fetched by JDBCFetchScroll.
  SQLLEN bufferLength = 0;
  SQLSMALLINT cType = 0;
  SQLSMALLINT sqlType = 0;
  int32_t kind = 0;
  // From CliMemAlloc; null for a column without a buffer. JDBCFetchScroll frees it after the
  // bindings are reset.
  char* buffer = nullptr;
};

// Decides from the described SQL type how a column is fetched and which kind Java is told. A type
// not listed gives false, which ends the fetch with kJdbcNoMapping before a row is read.
bool columnType(SQLSMALLINT sqlType, SQLLEN length, Column* c) {
  c->sqlType = sqlType;
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      c->cType = SQL_C_CHAR;
      // One byte more for the terminator: a described length of 10 gives a buffer length of 11.
      c->bufferLength = length + 1;
      c->kind = kJdbcKindString;
      return true;
    // Exact numbers, here and in the integer case below, are fetched as text. That keeps all their
    // digits, which a double could not promise, and Java receives them as strings.
    case SQL_DECIMAL:
      c->cType = SQL_C_CHAR;
      c->bufferLength = 128;
      c->kind = kJdbcKindString;
      return true;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_BIGINT:
      c->cType = SQL_C_CHAR;
      c->bufferLength = 64;
      c->kind = kJdbcKindString;
      return true;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      c->cType = SQL_C_DOUBLE;
      c->bufferLength = 8;
      c->kind = kJdbcKindDouble;
      return true;
    case SQL_REAL:
      c->cType = SQL_C_FLOAT;
      c->bufferLength = 4;
      c->kind = kJdbcKindFloat;
      return true;
    case SQL_TYPE_DATE:
      c->cType = SQL_C_TYPE_DATE;
      c->bufferLength = 6;
      c->kind = kJdbcKindDate;
      return true;
    case SQL_TYPE_TIME:
      c->cType = SQL_C_TYPE_TIME;
      c->bufferLength = 6;
      c->kind = kJdbcKindTime;
      return true;
    case SQL_TYPE_TIMESTAMP:
      c->cType = SQL_C_TYPE_TIMESTAMP;
      c->bufferLength = 16;
      c->kind = kJdbcKindTimestamp;
      return true;
    case SQL_VARBINARY:
    case SQL_BINARY:
      c->cType = SQL_C_BINARY;
      c->bufferLength = length;
      c->kind = kJdbcKindBytes;
      return true;
    // Long values have no useful upper length to allocate, so the column gets no buffer; Java
    // learns the kind and receives an empty string in its place. The binary case below works the
    // same way.
    case SQL_LONGVARCHAR:
      c->cType = SQL_C_CHAR;
      c->bufferLength = 0;
      c->kind = kJdbcKindLongText;
      return true;
    case SQL_LONGVARBINARY:
      c->cType = SQL_C_BINARY;
      c->bufferLength = 0;
      c->kind = kJdbcKindLongBinary;
      return true;
    default:
      return false;
  }
}

// The Java value of a fetched column; *code is set on a failure.
jobject columnValue(JNIEnv* env, const Column& c, JavaNumber* floats, JavaNumber* doubles, int32_t* code) {
  // Tested before the indicator, so a long column gives the empty string even when its value is
  // NULL. The kind tells Java that the string is not the data.
  if (!c.buffer) {
    jstring empty = env->NewStringUTF("");
    if (!empty) *code = kJdbcNoMemory;
    return empty;
  }
  // An SQL NULL is a Java null with *code left alone, so a caller tells it from a failure by the
  // code and not by the null result.
  if (c.indicator == SQL_NULL_DATA) return nullptr;
  char text[64];
  const char* made = nullptr;
  switch (c.cType) {
    case SQL_C_CHAR: {
      // An indicator outside the buffer means a cut value or an unknown total, and then the text
      // fills the buffer up to the terminator. With a buffer length of 11, an indicator of 4 gives
      // 4, and one of 25 gives 10.
      int64_t length = c.indicator >= 0 && c.indicator < c.bufferLength ? c.indicator : c.bufferLength - 1;
      JdbcEndText(c.buffer, length);
      jstring s = JdbcTextToString(env, c.buffer);
      // A text that cannot be made into a Java string becomes "" and does not fail the row; only
      // when even that string cannot be created is it reported as a lack of memory.
      if (!s) s = env->NewStringUTF("");
      if (!s) *code = kJdbcNoMemory;
      return s;
    }
    case SQL_C_DOUBLE:
    case SQL_C_FLOAT: {
      JavaNumber* number = c.cType == SQL_C_DOUBLE ? doubles : floats;
      if (!number->get(env)) {
        *code = kJdbcNoJavaClass;
        return nullptr;
      }
      // NewObject takes variable arguments, where C++ passes a float as a double; the cast shows
      // this promotion, and JNI narrows the value again for the (F)V constructor.
      jobject o = c.cType == SQL_C_DOUBLE
                      ? env->NewObject(number->type, number->id, *reinterpret_cast<double*>(c.buffer))
                      : env->NewObject(number->type, number->id, double(*reinterpret_cast<float*>(c.buffer)));
      if (!o) *code = kJdbcNoMemory;
      return o;
    }
    case SQL_C_TYPE_DATE: {
      auto* d = reinterpret_cast<SQL_DATE_STRUCT*>(c.buffer);
      std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", long(d->year), long(d->month), long(d->day));
      made = text;
      break;
    }
    case SQL_C_TYPE_TIME: {
      auto* t = reinterpret_cast<SQL_TIME_STRUCT*>(c.buffer);
      std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", long(t->hour), long(t->minute), long(t->second));
      made = text;
      break;
    }
    case SQL_C_TYPE_TIMESTAMP: {
      auto* t = reinterpret_cast<SQL_TIMESTAMP_STRUCT*>(c.buffer);
      // The fraction is in nanoseconds and is padded on the left to nine digits: 1000 prints as
      // ".000001000". Without the padding it would read as a tenth of a second.
      std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld.%09ld", long(t->year),
                    long(t->month), long(t->day), long(t->hour), long(t->minute), long(t->second),
                    long(t->fraction));
      made = text;
      break;
    }
    default: {  // binary
      // SQL NULL was handled above, so this is a length the driver could not tell; without a
      // length the bytes cannot be delimited, and Java gets null.
      if (c.indicator < 0) return nullptr;
      // For a cut value the indicator is the full length, so the copy is limited to the buffer: a
      // buffer of 16 and an indicator of 40 give 16 bytes.
      jsize n = jsize(c.indicator < c.bufferLength ? c.indicator : c.bufferLength);
      jbyteArray array = env->NewByteArray(n);
      if (!array) {
        *code = kJdbcNoMemory;
        return nullptr;
      }
      env->SetByteArrayRegion(array, 0, n, reinterpret_cast<const jbyte*>(c.buffer));
      return array;
    }
  }
  // Only the date, time and timestamp cases get here; the others have returned.
  jstring s = JdbcTextToString(env, made);
  if (!s) *code = kJdbcNoMemory;
  return s;
}

// Both outputs are set before the first call, so they are defined on failure too. The count is a
// field of the descriptor header, hence record 0; in a row descriptor it is the number of result
// columns.
int32_t rowDescriptorCount(SQLHSTMT stmt, SQLINTEGER which, SQLHDESC* desc, SQLSMALLINT* count) {
  *desc = nullptr;
  *count = 0;
  if (int32_t code = JdbcResultCode(entryGetStmtAttr(stmt, which, desc, SQL_IS_POINTER, nullptr)))
    return code;
  return JdbcResultCode(entryGetDescField(0, *desc, 0, SQL_DESC_COUNT, count, SQL_IS_SMALLINT, nullptr));
}

}  // namespace

// The caller must pass the same info value with which the mask was fetched, as the same bit names
// different functions in each table: 0x1 is ABS, CONCAT, CURRENT USER or NOW. An unknown value
// gives the empty list.
std::string JdbcFunctionList(SQLUSMALLINT info, uint32_t mask) {
  switch (info) {
    case SQL_NUMERIC_FUNCTIONS:
      return listOf(mask, kNumericFunctions);
    case SQL_STRING_FUNCTIONS:
      return listOf(mask, kStringFunctions);
    case SQL_SYSTEM_FUNCTIONS:
      return listOf(mask, kSystemFunctions);
    case SQL_TIMEDATE_FUNCTIONS:
      return listOf(mask, kTimeDateFunctions);
    default:
      return "";
  }
}

extern "C" {

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCDropStmt(JNIEnv*, jclass, jint connection, jint statement) {
  if (int32_t code = JdbcCheckStatement(connection, statement)) return code;
  JdbcDropStatement(connection, statement);
  return 0;
}

// A failure leaves its diagnostics on the statement; the pending message of the connection is
// neither dropped nor replaced.
JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCCancel(JNIEnv*, jclass, jint connection, jint statement) {
  if (int32_t code = JdbcCheckStatement(connection, statement)) return code;
  JdbcSlot* slot = JdbcSlotOf(connection);
  return JdbcCheckConnectionLoss(
      slot, JdbcResultCode(entryStatementOnly("SQLCancel", OdbcCancel, slot->statements[statement])));
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCCommit(JNIEnv* env, jclass, jint connection, jboolean commit) {
  return connectionCall(env, connection, [&](JdbcSlot* slot) {
    // Ends the transaction of this connection handle only, not those of other connections under an
    // environment.
    return JdbcResultCode(entryEndTran(SQL_HANDLE_DBC, slot->connection, commit ? SQL_COMMIT : SQL_ROLLBACK));
  });
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCSetConnectionAutocommit(JNIEnv* env, jclass, jint connection,
                                                                       jboolean on) {
  return setConnectAttr(env, connection, SQL_ATTR_AUTOCOMMIT, on ? 1 : 0);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCSetConnectionIsolation(JNIEnv* env, jclass, jint connection,
                                                                      jint isolation) {
  // Needs no translation: the levels 1, 2, 4 and 8 of java.sql.Connection have the same values as
  // ODBC's SQL_TXN bits.
  return setConnectAttr(env, connection, SQL_ATTR_TXN_ISOLATION, isolation);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCSetConnectionReadOnly(JNIEnv* env, jclass, jint connection,
                                                                     jboolean readOnly) {
  return setConnectAttr(env, connection, SQL_ATTR_ACCESS_MODE, readOnly ? SQL_MODE_READ_ONLY : 0);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCGetConnectionOptions(JNIEnv* env, jclass, jint connection,
                                                                    jbooleanArray autocommit,
                                                                    jintArray isolation,
                                                                    jbooleanArray readOnly) {
  // Does not go through connectionCall, because a failed query is not reported here: each setting
  // has a fallback, and only the checks and the writing of the arrays can fail the method.
  if (int32_t code = JdbcCheckConnection(connection)) return code;
  JdbcSlot* slot = JdbcSlotOf(connection);
  JdbcDiscardPending(slot);
  SQLUINTEGER value = 0;
  SQLRETURN rc = entryGetConnectAttr(0, slot->connection, SQL_ATTR_AUTOCOMMIT, &value, 4, nullptr);
  // After a plain success only the value 1 counts as on. With another return code the variable
  // still holds 0 unless the driver wrote to it, so an unanswered query reads as off.
  bool on = rc == SQL_SUCCESS ? value == 1 : value != 0;
  SQLUINTEGER level = 0;
  // When the level cannot be read, the strictest one is reported.
  if (entryGetConnectAttr(0, slot->connection, SQL_ATTR_TXN_ISOLATION, &level, 4, nullptr) != SQL_SUCCESS)
    level = SQL_TXN_SERIALIZABLE;
  // Cleared because the variable is used twice; otherwise an autocommit value of 1 would show up
  // as read-only if the next query failed without writing.
  value = 0;
  rc = entryGetConnectAttr(0, slot->connection, SQL_ATTR_ACCESS_MODE, &value, 4, nullptr);
  bool only = rc == SQL_SUCCESS ? value == 1 : value != 0;
  // The arrays are written one after the other, so on a failure those before it already hold their
  // new values.
  if (int32_t code = writeBool(env, autocommit, on)) return code;
  if (int32_t code = writeInt(env, isolation, int32_t(level))) return code;
  return writeBool(env, readOnly, only);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCNativeSql(JNIEnv* env, jclass, jint connection, jstring sql,
                                                         jobjectArray result) {
  return connectionCall(env, connection, [&](JdbcSlot* slot) {
    bool failed = false;
    char* text = JdbcStringToText(env, sql, &failed);
    // On a failure the text is null, so there is nothing to free on this path.
    if (failed) return kJdbcNoMemory;
    int32_t length = int32_t(std::strlen(text));
    // The driver's text may be longer than the one passed in, so there are 1024 bytes of extra
    // room. Two more bytes are allocated than the driver is told about, which keeps the position
    // given to JdbcEndText inside the buffer: 10 bytes of SQL give 1036 allocated and 1034 told.
    auto* out = static_cast<char*>(CliMemAlloc(length + 1026));
    // The value for the case that the output buffer cannot be had; otherwise the result of the
    // call replaces it.
    int32_t code = kJdbcNoMemory;
    if (out) {
      SQLINTEGER outLength = 0;
      code =
          JdbcResultCode(entryNativeSql(0, slot->connection, text, SQL_NTS, out, length + 1024, &outLength));
      if (code == 0) {
        JdbcEndText(out, length + 1024);
        jstring s = JdbcTextToString(env, out);
        if (s)
          setFirst(env, result, s);
        else
          code = kJdbcNoMemory;
      }
      CliMemFree(out);
    }
    CliMemFree(text);
    return code;
  });
}

JNIEXPORT jstring JNICALL Java_corvane_Driver_JDBCGetNumericFunctions(JNIEnv* env, jclass, jint connection) {
  return functionList(env, connection, SQL_NUMERIC_FUNCTIONS);
}

JNIEXPORT jstring JNICALL Java_corvane_Driver_JDBCGetStringFunctions(JNIEnv* env, jclass, jint connection) {
  return functionList(env, connection, SQL_STRING_FUNCTIONS);
}

JNIEXPORT jstring JNICALL Java_corvane_Driver_JDBCGetSystemFunctions(JNIEnv* env, jclass, jint connection) {
  return functionList(env, connection, SQL_SYSTEM_FUNCTIONS);
}

JNIEXPORT jstring JNICALL Java_corvane_Driver_JDBCGetTimeDateFunctions(JNIEnv* env, jclass, jint connection) {
  return functionList(env, connection, SQL_TIMEDATE_FUNCTIONS);
}

JNIEXPORT jstring JNICALL Java_corvane_Driver_JDBCGetSQLKeywords(JNIEnv* env, jclass, jint connection) {
  char text[2048] = {0};
  // A success with information is accepted too, unlike in functionList: a keyword list that was
  // cut is still returned. After a failure the first byte is cleared, which gives an empty string.
  if (JdbcCheckConnection(connection) != 0 ||
      !SQL_SUCCEEDED(entryGetInfo(0, JdbcSlotOf(connection)->connection, SQL_KEYWORDS, text, 2048, nullptr)))
    text[0] = 0;
  // Ends the text even if the driver filled the whole buffer.
  text[2047] = 0;
  return JdbcTextToString(env, text);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCPrepare(JNIEnv* env, jclass, jint connection, jstring sql,
                                                       jboolean escapeProcessing, jobjectArray message) {
  return createStatement(env, connection, message, [&](SQLHSTMT stmt) {
    Texts texts;
    const char* text = texts.add(env, sql);
    if (texts.failed) return kJdbcNoMemory;
    // Comes before the prepare, because the driver looks for escape sequences when it takes in the
    // SQL text.
    if (int32_t code = setNoScan(stmt, escapeProcessing)) return code;
    return JdbcResultCode(entryStatementText("SQLPrepare", OdbcPrepare, 0, stmt, text, SQL_NTS));
  });
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCExecDirect(JNIEnv* env, jclass, jint connection, jstring sql,
                                                          jboolean escapeProcessing, jint maxFieldSize,
                                                          jint maxRows, jintArray maxFieldSizeOut,
                                                          jintArray maxRowsOut, jintArray rowCountOut,
                                                          jobjectArray message) {
  return createStatement(env, connection, message, [&](SQLHSTMT stmt) {
    Texts texts;
    const char* text = texts.add(env, sql);
    if (texts.failed) return kJdbcNoMemory;
    if (int32_t code = setNoScan(stmt, escapeProcessing)) return code;
    // Set before the execution, since the limits are to apply to the result it produces.
    if (int32_t code = setLimits(stmt, maxFieldSize, maxRows)) return code;
    if (int32_t code =
            JdbcResultCode(entryStatementText("SQLExecDirect", OdbcExecDirect, 0, stmt, text, SQL_NTS)))
      return code;
    // A failure here comes after the SQL has already run; createStatement then drops the
    // statement, although its effects on the database remain.
    return writeOutputs(env, stmt, maxFieldSizeOut, maxRowsOut, rowCountOut);
  });
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCExecute(JNIEnv* env, jclass, jint connection, jint statement,
                                                       jintArray kinds, jintArray sqlTypes,
                                                       jobjectArray values, jint maxFieldSize, jint maxRows,
                                                       jintArray maxFieldSizeOut, jintArray maxRowsOut,
                                                       jintArray rowCountOut) {
  if (int32_t code = JdbcCheckStatement(connection, statement)) return code;
  JdbcSlot* slot = JdbcSlotOf(connection);
  SQLHSTMT stmt = slot->statements[statement];
  // A null array and an empty one both mean a statement without parameters; it is executed
  // directly, with no descriptor to reset.
  jsize n = kinds ? env->GetArrayLength(kinds) : 0;
  if (n == 0) {
    int32_t code = JdbcResultCode(entryStatementOnly("SQLExecute", OdbcExecute, stmt));
    if (code == 0) code = writeOutputs(env, stmt, maxFieldSizeOut, maxRowsOut, rowCountOut);
    return JdbcCheckConnectionLoss(slot, code);
  }
  // All three arrays describe the same parameters by position. This is tested before any element
  // is taken, so the loops below need no bounds checks.
  if (!sqlTypes || !values || env->GetArrayLength(sqlTypes) != n || env->GetArrayLength(values) != n)
    return kJdbcParamLengths;
  if (int32_t code = setLimits(stmt, maxFieldSize, maxRows)) return JdbcCheckConnectionLoss(slot, code);
  jint* kindList = env->GetIntArrayElements(kinds, nullptr);
  jint* typeList = env->GetIntArrayElements(sqlTypes, nullptr);
  int32_t code = 0;
  // Declared outside the branch below, so that the buffers can be freed at one place after the
  // bindings are gone.
  std::vector<Param> params;
  if (!kindList || !typeList) {
    code = kJdbcNoMemory;
  } else {
    // Sized once, before the first binding. The driver keeps the addresses of the indicators, and
    // a later growth of the vector would move them.
    params.resize(size_t(n));
    SQLHDESC apd = nullptr;
    // Fetched before anything is bound, so that the reset at the end has its descriptor whatever
    // happens in between.
    entryGetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, &apd, SQL_IS_POINTER, nullptr);
    JavaNumber floats{"java/lang/Float", "floatValue", "()F"};
    JavaNumber doubles{"java/lang/Double", "doubleValue", "()D"};
    // All values are converted before the first one is bound, so a bad value stops the method
    // before the driver has seen any of them.
    for (jsize i = 0; i < n && code == 0; ++i) {
      params[size_t(i)].sqlType = SQLSMALLINT(typeList[i]);
      jobject value = nullptr;
      if (kindList[i] != kJdbcKindNotSet && kindList[i] != kJdbcKindNull)
        value = env->GetObjectArrayElement(values, i);
      code = fillParam(env, kindList[i], value, &params[size_t(i)], &floats, &doubles);
    }
    for (jsize i = 0; i < n && code == 0; ++i) {
      Param& p = params[size_t(i)];
      // A parameter that is not set is skipped but keeps its place: with the second of three
      // unset, the driver is given numbers 1 and 3.
      if (p.cType == SQL_C_DEFAULT) continue;
      SQLSMALLINT type = 0, digits = 0;
      SQLULEN size = 0;
      boundType(p, &type, &size, &digits);
      code = JdbcResultCode(entryBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT_OUTPUT, p.cType,
                                               type, size, digits, p.buffer, p.bufferLength, &p.indicator));
    }
    if (code == 0) code = JdbcResultCode(entryStatementOnly("SQLExecute", OdbcExecute, stmt));
    if (code == 0) code = writeOutputs(env, stmt, maxFieldSizeOut, maxRowsOut, rowCountOut);
    // The bindings name the buffers freed below.
    entrySetDescField(0, apd, 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(0), SQL_IS_SMALLINT);
  }
  // Runs after failures too, and then frees what was filled up to that point.
  for (Param& p : params)
    if (p.buffer) CliMemFree(p.buffer);
  // Both lists were only read, so JNI_ABORT releases them without copying back. Each is tested, as
  // one may have been had while the other was not.
  if (kindList) env->ReleaseIntArrayElements(kinds, kindList, JNI_ABORT);
  if (typeList) env->ReleaseIntArrayElements(sqlTypes, typeList, JNI_ABORT);
  return JdbcCheckConnectionLoss(slot, code);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCFetchScroll(JNIEnv* env, jclass, jint connection,
                                                           jint statement, jint orientation, jintArray kinds,
                                                           jobjectArray values) {
  if (int32_t code = JdbcCheckStatement(connection, statement)) return code;
  JdbcSlot* slot = JdbcSlotOf(connection);
  SQLHSTMT stmt = slot->statements[statement];
  SQLHDESC ird = nullptr;
  SQLSMALLINT count = 0;
  if (int32_t code = rowDescriptorCount(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, &count))
    return JdbcCheckConnectionLoss(slot, code);
  // Without result columns there is nothing to fetch; the caller sees the same code as at the end
  // of the rows.
  if (count <= 0) return JdbcCheckConnectionLoss(slot, kJdbcNoData);
  jsize n = kinds ? env->GetArrayLength(kinds) : 0;
  // Both arrays must have the same length. They may be shorter than the row, and then only the
  // leading columns are fetched, but not longer.
  if (!values || env->GetArrayLength(values) != n || n > count) return kJdbcFetchLengths;
  jint* kindList = env->GetIntArrayElements(kinds, nullptr);
  if (!kindList) return JdbcCheckConnectionLoss(slot, kJdbcNoMemory);
  // Has its final size from the start, because the bindings hold the addresses of the indicators
  // inside it.
  std::vector<Column> columns(static_cast<size_t>(n));
  SQLHDESC ard = nullptr;
  int32_t code = JdbcResultCode(entryGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, SQL_IS_POINTER, nullptr));
  // Remembers that something may be bound, so an early failure does not touch the descriptor.
  bool bound = false;
  for (jsize c = 0; c < n && code == 0; ++c) {
    Column& col = columns[size_t(c)];
    SQLSMALLINT type = 0;
    SQLINTEGER length = 0;
    // Descriptor records count from 1, the Java arrays from 0. A failed query leaves the type at
    // 0, which columnType does not map.
    entryGetDescField(0, ird, SQLSMALLINT(c + 1), SQL_DESC_CONCISE_TYPE, &type, SQL_IS_SMALLINT, nullptr);
    entryGetDescField(0, ird, SQLSMALLINT(c + 1), SQL_DESC_LENGTH, &length, SQL_IS_INTEGER, nullptr);
    if (!columnType(type, length, &col)) {
      code = kJdbcNoMapping;
      break;
    }
    if (col.bufferLength > 0) {
      // Character buffers get 20 bytes that the driver is not told about: a VARCHAR of 30 is bound
      // with 31 and allocated with 51.
      int64_t size = col.bufferLength + (col.cType == SQL_C_CHAR ? 20 : 0);
      col.buffer = static_cast<char*>(CliMemAlloc(int32_t(size)));
      if (!col.buffer) {
        code = kJdbcNoMemory;
        break;
      }
      std::memset(col.buffer, 0, size_t(size));
    }
    // Set before the call, so that the reset also follows a binding that failed. A column without
    // a buffer is bound with a null pointer and delivers no data.
    bound = true;
    code = JdbcResultCode(
        entryBindCol(stmt, SQLUSMALLINT(c + 1), col.cType, col.buffer, col.bufferLength, &col.indicator));
  }
  if (code == 0)
    code = JdbcResultCode(
        entryFetch("SQLFetchScroll", kApiFetchScroll, stmt, SQLSMALLINT(orientation), 1, nullptr, nullptr));
  if (code == 0) {
    JavaNumber floats{"java/lang/Float", "<init>", "(F)V"};
    JavaNumber doubles{"java/lang/Double", "<init>", "(D)V"};
    for (jsize c = 0; c < n && code == 0; ++c) {
      const Column& col = columns[size_t(c)];
      // The absence of a buffer decides, not the mapped kind: a VARBINARY described with length 0
      // also gets none and is therefore reported as long binary.
      kindList[c] = col.buffer ? col.kind : col.cType == SQL_C_CHAR ? kJdbcKindLongText : kJdbcKindLongBinary;
      jobject value = columnValue(env, col, &floats, &doubles, &code);
      // An SQL NULL is stored as a Java null, which clears what an earlier row left in the array;
      // the kind still names the type of the column.
      if (code == 0) env->SetObjectArrayElement(values, c, value);
    }
  }
  // The bindings name the buffers freed below.
  if (bound) entrySetDescField(0, ard, 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(0), SQL_IS_SMALLINT);
  // The new kinds lie in the native copy and reach Java only here. After a failure they are
  // dropped, while values already stored by the loop above remain.
  env->ReleaseIntArrayElements(kinds, kindList, code == 0 ? 0 : JNI_ABORT);
  for (Column& col : columns)
    if (col.buffer) CliMemFree(col.buffer);
  return JdbcCheckConnectionLoss(slot, code);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCGetIRDCount(JNIEnv*, jclass, jint connection, jint statement) {
  if (int32_t code = JdbcCheckStatement(connection, statement)) return code;
  JdbcSlot* slot = JdbcSlotOf(connection);
  SQLHDESC desc = nullptr;
  SQLSMALLINT count = 0;
  // The result is not examined: if it fails, desc stays null and the outcome of the next call
  // decides.
  entryGetStmtAttr(slot->statements[statement], SQL_ATTR_IMP_ROW_DESC, &desc, SQL_IS_POINTER, nullptr);
  int32_t code =
      JdbcResultCode(entryGetDescField(0, desc, 0, SQL_DESC_COUNT, &count, SQL_IS_SMALLINT, nullptr));
  // A statement without a result set may answer that there is no data; for the count this means
  // zero columns and not an error.
  if (code == kJdbcNoData) return 0;
  if (code < 0) return JdbcCheckConnectionLoss(slot, code);
  return count;
}

// Works like JDBCGetIRDCount, but on the implementation parameter descriptor, whose count is the
// number of parameters; again no data counts as 0.
JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCGetIPDCount(JNIEnv*, jclass, jint connection, jint statement) {
  if (int32_t code = JdbcCheckStatement(connection, statement)) return code;
  JdbcSlot* slot = JdbcSlotOf(connection);
  SQLHDESC desc = nullptr;
  SQLSMALLINT count = 0;
  entryGetStmtAttr(slot->statements[statement], SQL_ATTR_IMP_PARAM_DESC, &desc, SQL_IS_POINTER, nullptr);
  int32_t code =
      JdbcResultCode(entryGetDescField(0, desc, 0, SQL_DESC_COUNT, &count, SQL_IS_SMALLINT, nullptr));
  if (code == kJdbcNoData) return 0;
  if (code < 0) return JdbcCheckConnectionLoss(slot, code);
  return count;
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCGetColumnDescription(
    JNIEnv* env, jclass, jint connection, jint statement, jint column, jintArray type, jintArray displaySize,
    jintArray length, jintArray precision, jintArray scale, jintArray nullable, jintArray updatable,
    jobjectArray label, jobjectArray typeName) {
  // Works on the statement alone: the pending message is left as it is, and the codes are returned
  // without a loss check.
  if (int32_t code = JdbcCheckStatement(connection, statement)) return code;
  SQLHSTMT stmt = JdbcSlotOf(connection)->statements[statement];
  SQLHDESC ird = nullptr;
  if (int32_t code =
          JdbcResultCode(entryGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr)))
    return code;
  struct Field {
    SQLSMALLINT id;
    // Selects the variable the driver writes to. It has to agree with the length indicator passed
    // along, SQL_IS_INTEGER or SQL_IS_SMALLINT.
    bool wide32;
    jintArray out;
  };
  const Field fields[] = {{SQL_DESC_CONCISE_TYPE, false, type},  {SQL_DESC_DISPLAY_SIZE, true, displaySize},
                          {SQL_DESC_LENGTH, true, length},       {SQL_DESC_PRECISION, false, precision},
                          {SQL_DESC_SCALE, false, scale},        {SQL_DESC_NULLABLE, false, nullable},
                          {SQL_DESC_UPDATABLE, false, updatable}};
  for (const Field& f : fields) {
    // Fresh zeros for each field: a field the driver does not supply is reported as 0 and not with
    // the value of the one before, and it does not fail the method.
    SQLINTEGER v32 = 0;
    SQLSMALLINT v16 = 0;
    if (f.wide32)
      entryGetDescField(0, ird, SQLSMALLINT(column), f.id, &v32, SQL_IS_INTEGER, nullptr);
    else
      entryGetDescField(0, ird, SQLSMALLINT(column), f.id, &v16, SQL_IS_SMALLINT, nullptr);
    if (int32_t code = writeInt(env, f.out, f.wide32 ? v32 : v16)) return code;
  }
  const std::pair<SQLSMALLINT, jobjectArray> texts[] = {{SQL_DESC_LABEL, label},
                                                        {SQL_DESC_TYPE_NAME, typeName}};
  for (const auto& [id, out] : texts) {
    // One byte more than the driver is told about, reserved for the terminator set below.
    char text[1025] = {0};
    int32_t code = JdbcResultCode(entryGetDescField(0, ird, SQLSMALLINT(column), id, text, 1024, nullptr));
    text[1024] = 0;
    // Stored before the code is tested, so after a failure Java finds the text the driver left
    // there, or an empty string, instead of an old one.
    setFirst(env, out, JdbcTextToString(env, text));
    if (code < 0) return code;
  }
  return 0;
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCTables(JNIEnv* env, jclass, jint connection, jstring catalog,
                                                      jstring schema, jstring table, jstring types,
                                                      jobjectArray message) {
  return names(
      env, connection, message, {catalog, schema, table, types},
      [](SQLHSTMT stmt, const NameIn* in, void*) { return entryTables(0, stmt, in); }, nullptr);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCColumns(JNIEnv* env, jclass, jint connection, jstring catalog,
                                                       jstring schema, jstring table, jstring column,
                                                       jobjectArray message) {
  return names(
      env, connection, message, {catalog, schema, table, column},
      [](SQLHSTMT stmt, const NameIn* in, void*) { return entryColumns(0, stmt, in); }, nullptr);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCColumnPrivileges(JNIEnv* env, jclass, jint connection,
                                                                jstring catalog, jstring schema,
                                                                jstring table, jstring column,
                                                                jobjectArray message) {
  return catalogNames(env, connection, message, CatalogNames::ColumnPrivileges,
                      {catalog, schema, table, column});
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCTablePrivileges(JNIEnv* env, jclass, jint connection,
                                                               jstring catalog, jstring schema, jstring table,
                                                               jobjectArray message) {
  return catalogNames(env, connection, message, CatalogNames::TablePrivileges, {catalog, schema, table});
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCPrimaryKeys(JNIEnv* env, jclass, jint connection,
                                                           jstring catalog, jstring schema, jstring table,
                                                           jobjectArray message) {
  return catalogNames(env, connection, message, CatalogNames::PrimaryKeys, {catalog, schema, table});
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCForeignKeys(JNIEnv* env, jclass, jint connection,
                                                           jstring pkCatalog, jstring pkSchema,
                                                           jstring pkTable, jstring fkCatalog,
                                                           jstring fkSchema, jstring fkTable,
                                                           jobjectArray message) {
  // The order matters: the three names of the primary key table come first, then those of the
  // foreign key table.
  return catalogNames(env, connection, message, CatalogNames::ForeignKeys,
                      {pkCatalog, pkSchema, pkTable, fkCatalog, fkSchema, fkTable});
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCProcedures(JNIEnv* env, jclass, jint connection,
                                                          jstring catalog, jstring schema, jstring procedure,
                                                          jobjectArray message) {
  return catalogNames(env, connection, message, CatalogNames::Procedures, {catalog, schema, procedure});
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCProcedureColumns(JNIEnv* env, jclass, jint connection,
                                                                jstring catalog, jstring schema,
                                                                jstring procedure, jstring column,
                                                                jobjectArray message) {
  return catalogNames(env, connection, message, CatalogNames::ProcedureColumns,
                      {catalog, schema, procedure, column});
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCSpecialColumns(JNIEnv* env, jclass, jint connection,
                                                              jint identifierType, jstring catalog,
                                                              jstring schema, jstring table, jint scope,
                                                              jint nullable, jobjectArray message) {
  // Carries the numbers through the context pointer of names, since the lambda cannot capture. The
  // members are all jint, so a changed order in the initializer would still compile and mix up the
  // arguments.
  struct Args {
    jint identifierType, scope, nullable;
  } args{identifierType, scope, nullable};
  return names(
      env, connection, message, {catalog, schema, table},
      [](SQLHSTMT stmt, const NameIn* in, void* a) {
        auto* p = static_cast<Args*>(a);
        return entrySpecialColumns(0, stmt, SQLUSMALLINT(p->identifierType), in, SQLUSMALLINT(p->scope),
                                   SQLUSMALLINT(p->nullable));
      },
      &args);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCStatistics(JNIEnv* env, jclass, jint connection,
                                                          jstring catalog, jstring schema, jstring table,
                                                          jint unique, jint reserved, jobjectArray message) {
  // Same device as in JDBCSpecialColumns: the struct lives in this frame until names has returned.
  struct Args {
    jint unique, reserved;
  } args{unique, reserved};
  return names(
      env, connection, message, {catalog, schema, table},
      [](SQLHSTMT stmt, const NameIn* in, void* a) {
        auto* p = static_cast<Args*>(a);
        return entryStatistics(0, stmt, in, SQLUSMALLINT(p->unique), SQLUSMALLINT(p->reserved));
      },
      &args);
}

JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCGetTypeInfo(JNIEnv* env, jclass, jint connection,
                                                           jint dataType, jobjectArray message) {
  // There are no names to convert, so the lambda ignores its second argument and takes the type
  // from the context, which is the parameter itself. The narrowing to SQLSMALLINT keeps the sign,
  // which negative type codes such as SQL_BIGINT need.
  return names(
      env, connection, message, {},
      [](SQLHSTMT stmt, const NameIn*, void* t) {
        return entryTypeInfo(stmt, SQLSMALLINT(*static_cast<jint*>(t)));
      },
      &dataType);
}

}  // extern "C"
