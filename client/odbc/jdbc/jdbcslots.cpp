// The JDBC frame: the slot table, start-up, connect, disconnect, error
// texts, the shared checks and the string conversions.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "client/odbc/jdbc/jdbc.h"

namespace {

// Guards the one-time set-up of the table. After that run, gTable is only read, so later callers
// need no lock to fetch the pointer.
std::once_flag gTableOnce;
JdbcSlotTable* gTable = nullptr;

// Builds the table on first use and returns the same pointer to each later caller. When calloc
// fails the flag is still spent, so this call and all later ones return null.
JdbcSlotTable* existingTable() {
  JdbcSlotTable* table = nullptr;
  std::call_once(gTableOnce, [] {
    OdbcTraceSetNames("JDBCTrace", "jdbc.trc");
    // Zeroed memory is the valid empty state: a slot with a null environment counts as free, and a
    // null statement entry is a free index.
    auto* t = static_cast<JdbcSlotTable*>(std::calloc(1, sizeof(JdbcSlotTable)));
    if (t) CliMutexCreate(&t->mutex);
    gTable = t;
  });
  table = gTable;
  return table;
}

// Copies the text with its terminator into CliMemAlloc memory, so the result must be released with
// CliMemFree. Returns null when no memory is left.
char* copyText(const char* text) {
  size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(CliMemAlloc(int32_t(n + 1)));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

// "text. [SQLSTATE]" of one diagnostic record.
std::string diagMessage(const char* state, const char* message) {
  std::string text(message);
  text += ". [";
  text.append(state, strnlen(state, 5));
  text += "]";
  return text;
}

// Record 1 through the traced SQLGetDiagRec as "text. [SQLSTATE]"; false for none.
bool diagRecordText(SQLSMALLINT kind, SQLHANDLE handle, std::string* out) {
  SQLCHAR state[6] = {0};
  SQLCHAR message[512] = {0};
  SQLSMALLINT length = 0;
  SQLRETURN rc = entryGetDiagRec(0, kind, handle, 1, state, nullptr, message, 512, &length);
  if (rc == SQL_NO_DATA) return false;
  // SQL_SUCCESS is 0 and SQL_SUCCESS_WITH_INFO is 1, so any other code means the record could not
  // be read. The caller still gets a text, "Cannot get error. [HY000]", and true.
  if (rc < 0 || rc > 1) {
    *out = diagMessage("HY000", "Cannot get error");
    return true;
  }
  message[511] = 0;
  *out = diagMessage(reinterpret_cast<char*>(state), reinterpret_cast<char*>(message));
  return true;
}

// One row of the SQLSTATE mapping. A length shorter than five makes the pattern a prefix that
// covers a whole class of states.
struct StateCode {
  const char* pattern;
  size_t length;  // compared on this many characters
  int32_t code;
};

// First match wins; a refused login (28000) reads like 08004.
constexpr StateCode kConnectStates[] = {
    {"08001", 5, kJdbcRefused08001}, {"08004", 5, kJdbcRefusedLogin}, {"28000", 5, kJdbcRefusedLogin},
    {"08S00", 5, kJdbcRefused08S00}, {"08S03", 5, kJdbcNoSlot},       {"Q0101", 5, kJdbcRefusedQ0101},
    {"2E000", 5, kJdbcRefused2E000}, {"08", 2, kJdbcRefused08},       {"Q0", 2, kJdbcRefusedQ0}};

// The Java caller may pass a null array when it doesn't want the message, so a null array is
// skipped.
void setElement(JNIEnv* env, jobjectArray array, jobject value) {
  if (array) env->SetObjectArrayElement(array, 0, value);
}

// Undoes a connect that did not complete. Handles go from the inside out, connection before
// environment, because ODBC refuses to free a parent that still has children. The environment
// field is cleared last, since JDBCConnect takes a slot with a null environment as free. Statement
// entries are not touched here.
void freeSlot(JdbcSlot* slot) {
  if (slot->connected) entryDisconnect(slot->connection);
  if (slot->connection) entryFreeHandle(SQL_HANDLE_DBC, slot->connection);
  if (slot->environment) entryFreeHandle(SQL_HANDLE_ENV, slot->environment);
  slot->connection = nullptr;
  slot->connected = 0;
  JdbcDiscardPending(slot);
  slot->environment = nullptr;
}

}  // namespace

JdbcSlotTable* JdbcTable() { return existingTable(); }

// Turns a SQLSTATE into the code reported to Java, ignoring case. The five-character rows come
// before the two-character ones, so "08S03" gives kJdbcNoSlot, while "08003" falls through to the
// "08" row and gives kJdbcRefused08. Without a match the caller's own code comes back unchanged.
int32_t JdbcConnectCode(const char* state, int32_t code) {
  for (const StateCode& entry : kConnectStates)
    if (strncasecmp(state, entry.pattern, entry.length) == 0) return entry.code;
  return code;
}

// Checks nothing: the index must be in range and the table must exist, which a zero result from
// JdbcCheckConnection has established.
JdbcSlot* JdbcSlotOf(int32_t connection) { return &gTable->slots[connection]; }

// Returns 0 for a slot that is ready for use. The range test must come first because the later
// tests index the array. A slot that has handles but lost its session, or is still logging in,
// gives kJdbcNotConnected.
int32_t JdbcCheckConnection(int32_t connection) {
  if (connection < 0 || connection >= kJdbcSlotCount) return kJdbcBadConnection;
  JdbcSlotTable* table = JdbcTable();
  if (!table || !table->slots[connection].connection) return kJdbcInvalidHandle;
  if (!table->slots[connection].connected) return kJdbcNotConnected;
  return 0;
}

int32_t JdbcCheckStatement(int32_t connection, int32_t statement) {
  if (int32_t code = JdbcCheckConnection(connection)) return code;
  if (statement < 0 || statement >= kJdbcStatementCount) return kJdbcBadStatement;
  // gTable can be read directly here, because the connection check above has already built it and
  // found it non-null.
  if (!gTable->slots[connection].statements[statement]) return kJdbcInvalidHandle;
  return 0;
}

void JdbcDiscardPending(JdbcSlot* slot) {
  if (slot->pendingMessage) CliMemFree(slot->pendingMessage);
  slot->pendingMessage = nullptr;
}

// Saves the connection's first diagnostic text in the slot, because further ODBC calls on the same
// handle clear its records. JDBCError hands the saved text out later. If there is no record, or
// the copy can't be allocated, nothing is pending.
void JdbcKeepPending(JNIEnv*, JdbcSlot* slot) {
  JdbcDiscardPending(slot);
  std::string text;
  if (diagRecordText(SQL_HANDLE_DBC, slot->connection, &text)) slot->pendingMessage = copyText(text.c_str());
}

// Returns null when the handle has no diagnostic record, and also when the text can't be converted
// to a Java string.
jstring JdbcDiagText(JNIEnv* env, SQLSMALLINT kind, SQLHANDLE handle) {
  std::string text;
  if (!diagRecordText(kind, handle, &text)) return nullptr;
  return JdbcTextToString(env, text.c_str());
}

// Returns the index of the new statement within its connection, or an error code. Any pending
// message is dropped first, so that JDBCError won't report an old failure for new work.
int32_t JdbcNewStatement(int32_t connection) {
  if (int32_t code = JdbcCheckConnection(connection)) return code;
  JdbcSlot* slot = JdbcSlotOf(connection);
  JdbcDiscardPending(slot);
  // The lock covers both the search and the allocation. Otherwise two threads could find the same
  // empty entry and one handle would be overwritten.
  CliMutexLock(&gTable->mutex);
  int32_t index = 0;
  while (index < kJdbcStatementCount && slot->statements[index]) ++index;
  if (index == kJdbcStatementCount) {
    CliMutexUnlock(&gTable->mutex);
    return kJdbcNoStatementIndex;
  }
  SQLRETURN rc = entryAllocHandle(SQL_HANDLE_STMT, slot->connection, &slot->statements[index]);
  // Null marks the index as free again, and the return below uses it to recognise the failure.
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) slot->statements[index] = nullptr;
  CliMutexUnlock(&gTable->mutex);
  return slot->statements[index] ? index : kJdbcNoMemory;
}

// Does nothing for an entry that is already empty, so a second drop is harmless. The caller must
// have checked both indexes.
void JdbcDropStatement(int32_t connection, int32_t index) {
  JdbcSlot* slot = JdbcSlotOf(connection);
  if (!slot->statements[index]) return;
  entryFreeHandle(SQL_HANDLE_STMT, slot->statements[index]);
  slot->statements[index] = nullptr;
}

// Success with a warning counts as plain success here. Return codes without a case of their own,
// such as SQL_NEED_DATA, become kJdbcFailed.
int32_t JdbcResultCode(SQLRETURN rc) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return 0;
  if (rc == SQL_INVALID_HANDLE) return kJdbcInvalidHandle;
  if (rc == SQL_NO_DATA) return kJdbcNoData;
  return kJdbcFailed;
}

// Passes the code through unchanged; its effect is to clear the connected flag once the session is
// known to be gone, after which JdbcCheckConnection answers kJdbcNotConnected. A general failure
// doesn't tell, so the driver is asked through SQL_ATTR_CONNECTION_DEAD. The handles stay
// allocated until JDBCDisconnect.
int32_t JdbcCheckConnectionLoss(JdbcSlot* slot, int32_t code) {
  if (code == kJdbcRefused08 || code == kJdbcNotConnected) {
    slot->connected = 0;
  } else if (code == kJdbcFailed) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (entryGetConnectAttr(0, slot->connection, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_INTEGER, nullptr) ==
            SQL_SUCCESS &&
        dead == SQL_CD_TRUE)
      slot->connected = 0;
  }
  return code;
}

// ---------------------------------------------------------------- strings

void JdbcDecodeModifiedUtf8(const char* text, std::u16string* out) {
  out->clear();
  auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned lead = *p;
    // Number of continuation bytes the lead byte announces; -1 marks 0x80 to 0xBF, 0xFE and 0xFF,
    // which can't start a character.
    int32_t extra = lead < 0x80   ? 0
                    : lead < 0xC0 ? -1
                    : lead < 0xE0 ? 1
                    : lead < 0xF0 ? 2
                    : lead < 0xF8 ? 3
                    : lead < 0xFC ? 4
                    : lead < 0xFE ? 5
                                  : -1;
    if (extra < 0) {  // not a lead byte: skipped
      ++p;
      continue;
    }
    // The mask keeps the payload bits of the lead byte. For C3 A9, extra is 1 and the mask 0x1F,
    // leaving 3; the loop then forms (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
    int32_t taken = 1;
    for (; taken <= extra; ++taken) {
      unsigned c = p[taken];
      // The terminating zero also fails this test, so a sequence cut off by the end of the text is
      // never read past it.
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    p += taken;
    // p now stands on the byte that broke the sequence, which is decoded afresh: E2 82 41 loses
    // the first two bytes but keeps the "A".
    if (taken <= extra) continue;  // cut short: dropped
    if (cp > 0x10FFFF) {
      out->push_back(u'\uFFFD');
    } else if (cp > 0xFFFF) {
      // Splits into a surrogate pair: 0x1F600 becomes 0xF600, which gives D83D and DE00.
      cp -= 0x10000;
      out->push_back(char16_t(0xD800 + (cp >> 10)));
      out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(char16_t(cp));  // the 2-byte zero and 3-byte surrogates pass through
    }
  }
}

void JdbcEncodeModifiedUtf8(const char16_t* text, size_t units, std::string* out) {
  out->clear();
  for (size_t i = 0; i < units; ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00) {
      if (i + 1 >= units) break;  // a high surrogate at the end ends the text
      uint32_t low = text[i + 1];
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins the pair again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate
        // without its partner keeps its own value and takes the three-byte form.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // Zero is kept out of the one-byte form and becomes C0 80, so the result holds no zero byte
    // that would end it early as a C string.
    if (cp < 0x80 && cp != 0) {
      out->push_back(char(cp));
    } else if (cp < 0x800) {
      out->push_back(char(0xC0 | (cp >> 6)));
      out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(char(0xE0 | (cp >> 12)));
      out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(char(0xF0 | (cp >> 18)));
      out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(char(0x80 | (cp & 0x3F)));
    }
  }
}

// Converts a Java string to the ANSI encoding, ended by two zero bytes. The caller frees the
// result with CliMemFree. A null string yields an allocated empty text, not null; null comes back
// only together with failed set.
char* JdbcStringToText(JNIEnv* env, jstring string, bool* failed) {
  *failed = false;
  if (!string) {
    auto* empty = static_cast<char*>(CliMemAlloc(2));
    if (!empty)
      *failed = true;
    else
      empty[0] = empty[1] = 0;
    return empty;
  }
  const char* chars = env->GetStringUTFChars(string, nullptr);
  if (!chars) {
    *failed = true;
    return nullptr;
  }
  std::u16string wide;
  JdbcDecodeModifiedUtf8(chars, &wide);
  env->ReleaseStringUTFChars(string, chars);
  int32_t bytes = int32_t(wide.size() * 2);
  // The first call has no output buffer and only asks for the size. A non-empty string that needs
  // zero bytes is treated as a failed conversion.
  int32_t need = bytes == 0 ? 0
                            : CliConvertEncoding(nullptr, nullptr, 0, nullptr, kOdbcAnsi, wide.data(), bytes,
                                                 nullptr, kOdbcUtf16, nullptr, 0);
  if (need < 0 || (bytes > 0 && need == 0)) {
    *failed = true;
    return nullptr;
  }
  auto* text = static_cast<char*>(CliMemAlloc(need + 2));
  if (!text) {
    *failed = true;
    return nullptr;
  }
  int32_t written = 0;
  if (need > 0 && CliConvertEncoding(nullptr, text, need, &written, kOdbcAnsi, wide.data(), bytes, nullptr,
                                     kOdbcUtf16, nullptr, 0) < 0) {
    CliMemFree(text);
    *failed = true;
    return nullptr;
  }
  text[written] = text[written + 1] = 0;
  return text;
}

// Null and empty text both become an empty Java string, whereas a failed conversion returns null.
jstring JdbcTextToString(JNIEnv* env, const char* text) {
  if (!text || !text[0]) return env->NewStringUTF("");
  // ASCII reads the same in every codeset a locale can name and is its own
  // modified UTF-8: fetched numbers and most texts skip the two conversions.
  const char* p = text;
  while (static_cast<unsigned char>(*p) >= 0x01 && static_cast<unsigned char>(*p) < 0x80) ++p;
  if (!*p) return env->NewStringUTF(text);
  // The scan stopped at the first non-ASCII byte, so only the rest still has to be measured.
  int32_t bytes = int32_t(p - text) + int32_t(std::strlen(p));
  int32_t need = CliConvertEncoding(nullptr, nullptr, 0, nullptr, kOdbcUtf16, text, bytes, nullptr, kOdbcAnsi,
                                    nullptr, 0);
  if (need <= 0) return nullptr;
  std::u16string wide(size_t(need / 2), u'\0');
  int32_t written = 0;
  if (CliConvertEncoding(nullptr, wide.data(), need, &written, kOdbcUtf16, text, bytes, nullptr, kOdbcAnsi,
                         nullptr, 0) < 0)
    return nullptr;
  std::string utf;
  JdbcEncodeModifiedUtf8(wide.data(), size_t(written / 2), &utf);
  return env->NewStringUTF(utf.c_str());
}

// Ends a text with two zero bytes. With a positive length the buffer needs two bytes beyond it;
// otherwise the text must already be terminated. The second step puts the pair at the first zero
// found: for "ab", a zero and "cd" with length 5, offsets 2 and 3 are cleared.
void JdbcEndText(char* text, int64_t length) {
  if (length > 0) text[length] = text[length + 1] = 0;
  size_t own = std::strlen(text);
  text[own] = text[own + 1] = 0;
}

// ---------------------------------------------------------------- methods

extern "C" {

JNIEXPORT jboolean JNICALL Java_corvane_Driver_JDBCEntry(JNIEnv*, jclass) {
  return JdbcTable() ? JNI_TRUE : JNI_FALSE;
}

// Returns the slot number, zero or above, on success and a negative code on failure. A login with
// a warning returns the slot number and also fills the message array.
JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCConnect(JNIEnv* env, jclass, jstring connectString,
                                                       jobjectArray message) {
  JdbcSlotTable* table = JdbcTable();
  if (!table) return kJdbcNoMemory;
  CliMutexLock(&table->mutex);
  int32_t number = 0;
  while (number < kJdbcSlotCount && table->slots[number].environment) ++number;
  if (number == kJdbcSlotCount) {
    CliMutexUnlock(&table->mutex);
    return kJdbcNoSlot;
  }
  JdbcSlot* slot = &table->slots[number];
  // The pending text must be freed before the memset, which would wipe the only pointer to it.
  JdbcDiscardPending(slot);
  std::memset(static_cast<void*>(slot), 0, sizeof(JdbcSlot));
  // A non-null environment is what claims the slot, so it is set while the mutex is held. The
  // login itself runs after the unlock, so a slow server doesn't hold up other threads.
  if (entryAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &slot->environment) != SQL_SUCCESS) {
    slot->environment = nullptr;
    CliMutexUnlock(&table->mutex);
    return kJdbcNoMemory;
  }
  entrySetEnvAttr(slot->environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (entryAllocHandle(SQL_HANDLE_DBC, slot->environment, &slot->connection) != SQL_SUCCESS) {
    slot->connection = nullptr;
    freeSlot(slot);
    CliMutexUnlock(&table->mutex);
    return kJdbcNoMemory;
  }
  CliMutexUnlock(&table->mutex);

  bool failed = false;
  char* text = JdbcStringToText(env, connectString, &failed);
  if (failed) {
    freeSlot(slot);
    return kJdbcNoMemory;
  }
  SQLRETURN rc = entryDriverConnect(0, slot->connection, nullptr, text, SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
  CliMemFree(text);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) slot->connected = 1;
  if (rc == SQL_SUCCESS) return number;

  int32_t code = rc == SQL_SUCCESS_WITH_INFO ? number : kJdbcFailed;
  char state[6] = {0};
  char diag[513] = {0};
  SQLSMALLINT length = 0;
  bool haveState = SQL_SUCCEEDED(
      OdbcGetDiagField(0, SQL_HANDLE_DBC, slot->connection, 1, SQL_DIAG_SQLSTATE, state, 6, &length));
  state[5] = 0;
  haveState = haveState && state[0];
  if (!SQL_SUCCEEDED(OdbcGetDiagField(0, SQL_HANDLE_DBC, slot->connection, 1, SQL_DIAG_MESSAGE_TEXT, diag,
                                      513, &length)))
    diag[0] = 0;
  diag[512] = 0;
  // Only a failure is refined by its SQLSTATE; with a warning, code is the slot number and must
  // stay as it is.
  if (haveState && code < 0) code = JdbcConnectCode(state, code);
  std::string text2;
  if (diag[0]) {
    // Flattens the message to one line: "Login failed\r\nRetry" becomes "Login failed .Retry.",
    // and a state of 28000 then adds " [28000]".
    for (const char* p = diag; *p; ++p) text2 += *p == '\r' ? ' ' : *p == '\n' ? '.' : *p;
    if (text2.back() != '.') text2 += '.';
  } else {
    char fallback[160];
    std::snprintf(fallback, sizeof fallback,
                  "Error message was not returned: SQLRETURN was %ld and error code was %ld.", long(rc),
                  long(code));
    text2 = fallback;
  }
  if (haveState) text2 += std::string(" [") + state + "]";
  // If the Java string can't be made, a connection with a warning still stands, while a failure is
  // reported as kJdbcNoMemory.
  jstring made = JdbcTextToString(env, text2.c_str());
  if (made)
    setElement(env, message, made);
  else if (rc != SQL_SUCCESS_WITH_INFO)
    code = kJdbcNoMemory;
  if (code >= 0) return code;
  // Comes after the diagnostics have been read, because they are lost when the connection handle
  // is freed.
  freeSlot(slot);
  return code;
}

// Tests the environment and not the connected flag, so a slot whose session was lost can still be
// released.
JNIEXPORT jint JNICALL Java_corvane_Driver_JDBCDisconnect(JNIEnv*, jclass, jint connection) {
  if (connection < 0 || connection >= kJdbcSlotCount) return kJdbcBadConnection;
  JdbcSlotTable* table = JdbcTable();
  if (!table || !table->slots[connection].environment) return kJdbcInvalidHandle;
  JdbcSlot* slot = &table->slots[connection];
  JdbcDiscardPending(slot);
  // Statements are cancelled and freed first, since they belong to the connection that is closed
  // next.
  for (SQLHSTMT& stmt : slot->statements) {
    if (!stmt) continue;
    entryStatementOnly("SQLCancel", OdbcCancel, stmt);
    entryFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = nullptr;
  }
  entryDisconnect(slot->connection);
  entryFreeHandle(SQL_HANDLE_DBC, slot->connection);
  entryFreeHandle(SQL_HANDLE_ENV, slot->environment);
  slot->connected = 0;
  slot->connection = nullptr;
  // Cleared last, because a null environment offers the slot to the next JDBCConnect.
  slot->environment = nullptr;
  return 0;
}

// A statement index outside the range, such as -1, asks for the connection's error. A pending
// message takes precedence there and is handed out once; after that the live diagnostic record is
// read.
JNIEXPORT jstring JNICALL Java_corvane_Driver_JDBCError(JNIEnv* env, jclass, jint connection,
                                                        jint statement) {
  JdbcSlotTable* table = JdbcTable();
  if (connection < 0 || connection >= kJdbcSlotCount || !table)
    return JdbcTextToString(env, diagMessage("HY001", "General error").c_str());
  JdbcSlot* slot = &table->slots[connection];
  if (statement < 0 || statement >= kJdbcStatementCount) {
    if (slot->pendingMessage) {
      jstring pending = JdbcTextToString(env, slot->pendingMessage);
      JdbcDiscardPending(slot);
      return pending;
    }
    return JdbcDiagText(env, SQL_HANDLE_DBC, slot->connection);
  }
  return JdbcDiagText(env, SQL_HANDLE_STMT, slot->statements[statement]);
}

}  // extern "C"
