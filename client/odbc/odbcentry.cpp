// The exported ODBC functions, their traced entry wrappers, and the
// library's load and unload. Each export only picks its entry wrapper (with
// the ANSI/UTF-16 flag) or performs a mapping; mappings call the internal
// entries, never an exported name, which inside an application could bind
// to the driver manager's function of that name. A wrapper writes the entry
// block of the call trace, calls the implementation outside the trace's
// lock, then writes the return block.
#include <dlfcn.h>
#include <openssl/crypto.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "client/odbc/odbcdriver.h"
#include "client/odbc/odbcentry.h"

namespace {

constexpr int32_t kModulePathSize = 2049;  // 2048 characters and a terminator

// Serializes OdbcStartUp and odbcProcessDetach, and guards gStarted. It stays held for the whole
// of a start, so a second thread that allocates a handle meanwhile waits until the client library
// and the trace are ready, rather than seeing a half-finished start.
std::mutex gStartLock;
// True between a completed OdbcStartUp and the matching shutdown. Read and written only with
// gStartLock held.
bool gStarted = false;
// Written only by the load constructor and read without a lock afterwards. It holds the empty
// string when the path could not be found, could not be resolved or does not fit.
char gModulePath[kModulePathSize];
void* gModuleHandle = nullptr;

// Set by a static destructor of this library. At process exit the static
// destructors (every exit handler) run before the library's destructor; at
// an unload the destructor runs first.
std::atomic<bool> gProcessExiting{false};

// The destructor is the whole point of this type: it turns the end of the static objects' lifetime
// into a flag that odbcProcessDetach can test. The atomic it sets has a trivial destructor, so the
// flag can still be read after this object is gone.
struct ExitMark {
  ~ExitMark() { gProcessExiting.store(true); }
};
// Constructing this object at load is what registers its destructor with the C++ runtime. Nothing
// refers to it by name, but without it gProcessExiting would stay false and odbcProcessDetach
// would treat a process exit as an unload.
ExitMark gExitMark;

// Run by the dynamic loader when the library is loaded, before any export can be called. It only
// finds out where the library lives; the client library itself is not started here but on the
// first handle allocation, in OdbcStartUp.
__attribute__((constructor)) void odbcProcessAttach() {
  Dl_info info{};
  gModulePath[0] = 0;
  // Looking up the address of a function in this library yields the shared object that contains
  // it, not the application's executable. The file name may be null even when the lookup succeeds,
  // hence the second test.
  if (dladdr(reinterpret_cast<void*>(&odbcProcessAttach), &info) && info.dli_fname) {
    gModuleHandle = info.dli_fbase;
    char resolved[PATH_MAX];
    // realpath gives an absolute path with symbolic links resolved. The strict comparison leaves
    // room for the terminator: a path of 2048 characters is copied with its zero into the 2049
    // bytes, one of 2049 is dropped and the path stays empty instead of being cut.
    if (realpath(info.dli_fname, resolved) && std::strlen(resolved) < kModulePathSize)
      std::strcpy(gModulePath, resolved);
  }
}

// At process exit the client library's settings and OpenSSL are already
// gone: the sessions left are dropped unsent (the system closes their
// sockets) and nothing the exit handlers freed is touched. An unload shuts
// the client library down, logging the sessions out; an OpenSSL that was
// cleaned up by someone else refuses to start again, and then the sessions
// are dropped too.
__attribute__((destructor)) void odbcProcessDetach() {
  // Comes before the lock and the gStarted test, so it also runs in a process that loaded the
  // library but never allocated a handle.
  RegistryRelease();
  std::lock_guard<std::mutex> held(gStartLock);
  // Without a completed OdbcStartUp there is no open trace and no initialized client library to
  // undo.
  if (!gStarted) return;
  // The trace is closed on both paths, at process exit as well as at an unload, and before the
  // client library is shut down.
  CliTraceClose(OdbcTrace());
  // The order of the two tests matters: at process exit the first one fails and OpenSSL is not
  // called at all. At an unload OPENSSL_init_crypto returns 0 if OPENSSL_cleanup has already run,
  // and CliTerminate, which logs sessions out, is then skipped.
  if (!gProcessExiting.load() && OPENSSL_init_crypto(0, nullptr)) CliTerminate();
  gStarted = false;
}

}  // namespace

// Starts the client library and opens the call trace once per load. entryAllocHandle calls it on
// every allocation, so the later calls must be cheap: they take the lock, see gStarted and return.
// Other entries don't call it, because an application needs an allocated handle before it can do
// anything useful with them.
void OdbcStartUp() {
  std::lock_guard<std::mutex> held(gStartLock);
  if (gStarted) return;
  // The client library is initialized before the trace record is fetched and its file opened; keep
  // this order when adding steps.
  CliInitialize();
  OdbcCallTrace* trace = OdbcTraceRecord();
  CliTraceOpen(&trace->File, trace->Key, trace->FileName);
  // Set last, so that a start left by an exception is not taken for a finished one and the next
  // allocation tries again.
  gStarted = true;
}

// Returns a pointer into this library's static buffer: never null, not to be freed, and valid only
// while the library stays loaded. Callers must expect an empty string when the path was not
// resolved.
const char* OdbcModulePath() { return gModulePath; }

// ---------------------------------------------------------------- entry wrappers

namespace {

// The lines of one block, written only when the trace is on.
template <typename Lines>
void traceBlock(Lines&& lines) {
  // When the trace is off the lambda does not run at all, so nothing is converted and none of the
  // application's pointers are read. TraceEnd is called only after a TraceBegin that returned
  // true. A wrapper calls this twice, and each call tests the trace anew: other threads' blocks
  // may stand between an entry and its return, and a trace switched on during a call shows only
  // the return block.
  if (!TraceBegin()) return;
  lines();
  TraceEnd();
}

// How a text line is written: as it stands, or as a connection string (cut
// before the first PWD).
using TextWriter = void (*)(const char* label, const char* text, int64_t length);

// An output text of the application's buffer in its narrow form, read no
// further than the buffer's size in bytes.
void traceOutText(const char* label, int32_t wide, const void* text, int64_t capacity,
                  TextWriter write = TraceTextLen) {
  // Separates two cases that must not look alike in the trace: a null pointer is passed on as
  // nullptr, while a buffer with a capacity of zero or less is shown as an empty text. In neither
  // case is the application's memory read.
  if (!text || capacity <= 0) {
    TraceText(label, text && capacity <= 0 ? "" : nullptr);
    return;
  }
  // Capacities arrive as 64-bit numbers because callers multiply characters by two; they are
  // capped before narrowing, as a plain conversion could turn a huge size into a small or negative
  // limit.
  int32_t limit = int32_t(capacity > INT32_MAX ? INT32_MAX : capacity);
  if (!wide) {
    // The length is searched only up to the limit, so a buffer without a terminator is printed up
    // to its end and not beyond.
    write(label, static_cast<const char*>(text), CliStrnLen(static_cast<const char*>(text), limit));
    return;
  }
  // An odd byte size is rounded down so that half a UTF-16 unit is never read: a capacity of 11
  // bytes gives a limit of 10, which is at most 5 units. The result counts units, which is what
  // TraceNarrow takes.
  int32_t units = CliStrnLenEncoded(text, limit - limit % 2, kOdbcUtf16);
  std::string narrow = TraceNarrow(text, units);
  // The converted text may have a different length than the UTF-16 one, so the unit count is no
  // longer usable and the writer is told to go by the terminator. The failure marker is compared
  // by content, but the writer receives the constant itself rather than the local copy.
  write(label, narrow == kTraceConversionError ? kTraceConversionError : narrow.c_str(), SQL_NTS);
}

// An input text of the application (length in units, or SQL_NTS) in its narrow form.
void traceInText(const char* label, int32_t wide, const void* text, int64_t length,
                 TextWriter write = TraceTextLen) {
  // Narrow text goes to the writer untouched, with the application's own length. A null pointer
  // takes the same way even in the wide form, so that the conversion never sees it.
  if (!wide || !text) {
    write(label, static_cast<const char*>(text), length);
    return;
  }
  std::string narrow = TraceNarrow(text, length);
  // As in traceOutText, the original length counted UTF-16 units and does not describe the
  // converted text, so SQL_NTS replaces it. The string lives until the writer returns.
  write(label, narrow == kTraceConversionError ? kTraceConversionError : narrow.c_str(), SQL_NTS);
}

// An output integer read at `width` bytes; a null pointer prints NULL.
void traceOutInteger(const char* label, const void* value, int32_t width) {
  // Outputs are optional in most ODBC calls, so null is a normal case here and is written as a
  // null pointer rather than as a number.
  if (!value) {
    TracePointer(label, nullptr);
    return;
  }
  // The width must be the size of the application's variable: 2 for SQLSMALLINT, 4 for SQLINTEGER,
  // 8 for SQLLEN and SQLULEN. Passing 8 for a two-byte variable would read six bytes that belong
  // to something else. Any width other than 2 or 8 is read as four bytes.
  switch (width) {
    case 2:
      TraceInteger(label, *static_cast<const int16_t*>(value));
      return;
    case 8:
      TraceInteger(label, *static_cast<const int64_t*>(value));
      return;
    default:
      TraceInteger(label, *static_cast<const int32_t*>(value));
      return;
  }
}

// The counterpart of traceOutInteger for two-byte outputs that have symbolic names; the value is
// looked up in the given table instead of being printed as a bare number.
void traceOutNamed(const char* label, TraceTable table, const SQLSMALLINT* value) {
  if (!value) {
    TracePointer(label, nullptr);
    return;
  }
  TraceNamed(label, table, *value);
}

// entryDriverConnect passes the number of entries as a literal 4, so a name added here needs that
// count changed as well.
constexpr TraceName kCompletions[] = {{SQL_DRIVER_NOPROMPT, "SQL_DRIVER_NOPROMPT"},
                                      {SQL_DRIVER_COMPLETE, "SQL_DRIVER_COMPLETE"},
                                      {SQL_DRIVER_PROMPT, "SQL_DRIVER_PROMPT"},
                                      {SQL_DRIVER_COMPLETE_REQUIRED, "SQL_DRIVER_COMPLETE_REQUIRED"}};

// Shows the pattern the other wrappers follow: an entry block with the arguments as the
// application gave them, the implementation call with the same arguments, a return block, and the
// implementation's return code handed back unchanged. The lambdas capture by reference, which
// works because traceBlock runs them before it returns.
SQLRETURN entryConnect(int32_t wide, SQLHDBC dbc, const void* dsn, SQLSMALLINT dsnLength,
                       const void* user, SQLSMALLINT userLength, const void* password,
                       SQLSMALLINT passwordLength) {
  traceBlock([&] {
    TraceEntryHeader("SQLConnect");
    TracePointer("hdbc", dbc);
    traceInText("ServerName", wide, dsn, dsnLength);
    TraceLength("NameLength1", dsnLength);
    traceInText("UserName", wide, user, userLength);
    TraceLength("NameLength2", userLength);
    // The password never reaches the trace. A fixed star is written in its place and the length
    // line is a fixed 0, so not even the real length can be read from the file. Don't replace
    // these with the actual arguments.
    TraceText("Authentication", "*");
    TraceLength("NameLength3", 0);
    TraceBlankLine();
  });
  SQLRETURN rc =
      OdbcConnect(wide, dbc, dsn, dsnLength, user, userLength, password, passwordLength);
  traceBlock([&] {
    TraceReturnHeader("SQLConnect");
    TraceReturnCode(rc, dbc);
  });
  return rc;
}

}  // namespace

// Defined outside the anonymous namespace, like several other wrappers here, so that code in other
// files can call it directly. That is why the anonymous namespace is closed and reopened
// throughout.
SQLRETURN entryDriverConnect(int32_t wide, SQLHDBC dbc, SQLHWND window, const void* in,
                             SQLSMALLINT inLength, void* out, SQLSMALLINT bufferLength,
                             SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  traceBlock([&] {
    TraceEntryHeader("SQLDriverConnect");
    TracePointer("hdbc", dbc);
    TracePointer("WindowsHandle", window);
    // The connection string must go through TraceConnectionString, here and in the return block.
    // The default writer would put the text from PWD on, password included, into the trace.
    traceInText("InConnectionString", wide, in, inLength, TraceConnectionString);
    TraceLength("StringLength1", inLength);
    TracePointer("OutConnectionString", out);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StringLength2Ptr", outLength);
    // The 4 is the number of entries in kCompletions.
    TraceNamedIn("DriverCompletion", kCompletions, 4, completion);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcDriverConnect(wide, dbc, window, in, inLength, out, bufferLength, outLength,
                                   completion);
  traceBlock([&] {
    TraceReturnHeader("SQLDriverConnect");
    // Unlike in the other wrappers, the outputs are also traced after SQL_ERROR. For other
    // results, such as SQL_NO_DATA or SQL_INVALID_HANDLE, the application's buffers are not read.
    if (SQL_SUCCEEDED(rc) || rc == SQL_ERROR) {
      // This call's buffer length counts characters, while traceOutText wants bytes: 512
      // characters are 512 bytes in the ANSI form and 1024 in the wide one. A negative length
      // stays negative and is then traced as an empty text.
      traceOutText("*OutConnectionString", wide, out, int64_t(bufferLength) * (wide ? 2 : 1),
                   TraceConnectionString);
      traceOutInteger("*StringLength2Ptr", outLength, 2);
    }
    TraceReturnCode(rc, dbc);
  });
  return rc;
}

namespace {

// Browsing takes several calls, each one passing a further piece of the connection string; every
// round comes through here and writes its own pair of blocks.
SQLRETURN entryBrowseConnect(int32_t wide, SQLHDBC dbc, const void* in, SQLSMALLINT inLength,
                             void* out, SQLSMALLINT bufferLength, SQLSMALLINT* outLength) {
  traceBlock([&] {
    TraceEntryHeader("SQLBrowseConnect");
    TracePointer("hdbc", dbc);
    traceInText("InConnectionString", wide, in, inLength, TraceConnectionString);
    TraceLength("StringLength1", inLength);
    TracePointer("OutConnectionString", out);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StringLength2Ptr", outLength);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcBrowseConnect(wide, dbc, in, inLength, out, bufferLength, outLength);
  traceBlock([&] {
    TraceReturnHeader("SQLBrowseConnect");
    // SQL_NEED_DATA is the normal result of an intermediate round, and the output string then
    // names the attributes still wanted, so it is traced just as on success. After SQL_ERROR the
    // outputs are left alone, unlike in entryDriverConnect.
    if (SQL_SUCCEEDED(rc) || rc == SQL_NEED_DATA) {
      traceOutText("*OutConnectionString", wide, out, int64_t(bufferLength) * (wide ? 2 : 1),
                   TraceConnectionString);
      traceOutInteger("*StringLength2Ptr", outLength, 2);
    }
    TraceReturnCode(rc, dbc);
  });
  return rc;
}

}  // namespace

SQLRETURN entryDisconnect(SQLHDBC dbc) {
  traceBlock([&] {
    TraceEntryHeader("SQLDisconnect");
    TracePointer("hdbc", dbc);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcDisconnect(dbc);
  traceBlock([&] {
    TraceReturnHeader("SQLDisconnect");
    TraceReturnCode(rc, dbc);
  });
  return rc;
}

// All handle allocation comes through here, including the older SQLAllocEnv, SQLAllocConnect and
// SQLAllocStmt. That makes it the one place in these wrappers that has to start the library.
SQLRETURN entryAllocHandle(SQLSMALLINT kind, SQLHANDLE input, SQLHANDLE* output) {
  // Must come before the first trace block, because the trace file is opened by the start; the
  // other way round, the first allocation's entry block would come before the trace exists.
  OdbcStartUp();
  traceBlock([&] {
    TraceEntryHeader("SQLAllocHandle");
    TraceNamed("HandleType", TraceTable::HandleType, kind);
    TracePointer("InputHandle", input);
    TracePointer("OutputHandle", output);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcAllocHandle(kind, input, output);
  traceBlock([&] {
    TraceReturnHeader("SQLAllocHandle");
    // The new handle is read only after success, since a failed call need not have set the
    // application's variable.
    if (SQL_SUCCEEDED(rc)) TracePointer("*OutputHandle", output ? *output : nullptr);
    // The return code is traced with the input handle, the parent of the new one: a failed
    // allocation yields no handle of its own that could carry diagnostics. For an environment the
    // parent is the null handle.
    TraceReturnCode(rc, input);
  });
  return rc;
}

// Serves SQLFreeHandle as well as SQLFreeEnv and SQLFreeConnect, which differ only in the fixed
// kind they pass.
SQLRETURN entryFreeHandle(SQLSMALLINT kind, SQLHANDLE handle) {
  traceBlock([&] {
    TraceEntryHeader("SQLFreeHandle");
    TraceNamed("HandleType", TraceTable::HandleType, kind);
    TracePointer("Handle", handle);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcFreeHandle(kind, handle);
  traceBlock([&] {
    TraceReturnHeader("SQLFreeHandle");
    // After a successful free the handle is a bare address that no longer names a live object.
    // Code added to this block must not look inside it.
    TraceReturnCode(rc, handle);
  });
  return rc;
}

// For integer attributes the value travels in the pointer argument itself, not in memory it points
// to. The trace is told so by the final true; entryGetEnvAttr passes false, together with an
// address.
SQLRETURN entrySetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                          SQLINTEGER length) {
  traceBlock([&] {
    TraceEntryHeader("SQLSetEnvAttr");
    TracePointer("henv", env);
    TraceEnvAttrName("Attribute", attribute);
    TraceEnvAttrValue("Value", attribute, value, true);
    TraceLength("StringLength", length);
    TraceBlankLine();
  });
  // The length appears in the trace but is not handed on; OdbcSetEnvAttr works from the attribute
  // and the value alone.
  SQLRETURN rc = OdbcSetEnvAttr(env, attribute, value);
  traceBlock([&] {
    TraceReturnHeader("SQLSetEnvAttr");
    TraceReturnCode(rc, env);
  });
  return rc;
}

namespace {

// The entry block can show only the address of the output variable, because nothing has been
// written to it yet; the value itself follows in the return block.
SQLRETURN entryGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                          SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
  traceBlock([&] {
    TraceEntryHeader("SQLGetEnvAttr");
    TracePointer("henv", env);
    TraceEnvAttrName("Attribute", attribute);
    TracePointer("ValuePtr", value);
    TraceLength("ValueMaxSize", bufferLength);
    TracePointer("StringLengthPtr", stringLength);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcGetEnvAttr(env, attribute, value, bufferLength, stringLength);
  traceBlock([&] {
    TraceReturnHeader("SQLGetEnvAttr");
    // The buffer length chooses the width of the read: 1 reads one byte, 2 reads two, and any
    // other length, zero included, reads a four-byte SQLINTEGER. With a length of 2 and a stored
    // 3, two bytes are read and widened to 3, so the bytes behind a short variable are not
    // touched. A null pointer skips the line altogether.
    if (SQL_SUCCEEDED(rc) && value) {
      // Read back at the width the call wrote, never past the caller's variable.
      SQLINTEGER written = bufferLength == 1   ? *static_cast<int8_t*>(value)
                           : bufferLength == 2 ? *static_cast<int16_t*>(value)
                                               : *static_cast<SQLINTEGER*>(value);
      // The trace gets the address of the widened local copy, so it can read a full SQLINTEGER
      // whatever size the application's variable has.
      TraceEnvAttrValue("*ValuePtr", attribute, &written, false);
    }
    TraceReturnCode(rc, env);
  });
  return rc;
}

SQLRETURN entryBulkOperations(SQLHSTMT stmt, SQLSMALLINT operation) {
  traceBlock([&] {
    TraceEntryHeader("SQLBulkOperations");
    TracePointer("hstmt", stmt);
    TraceInteger("Operation", operation);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcBulkOperations(stmt, operation);
  traceBlock([&] {
    TraceReturnHeader("SQLBulkOperations");
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// Kept apart from entryGetDiagRec because entryError writes the same block. It expects to run
// inside traceBlock and doesn't begin or end a block itself.
void traceGetDiagRecEntry(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT record, void* sqlstate,
                          SQLINTEGER* native, void* message, SQLSMALLINT bufferLength,
                          SQLSMALLINT* textLength) {
  TraceEntryHeader("SQLGetDiagRec");
  TraceNamed("HandleType", TraceTable::HandleType, kind);
  TracePointer("Handle", handle);
  TraceInteger("RecNumber", record);
  TracePointer("Sqlstate", sqlstate);
  TracePointer("NativeErrorPtr", native);
  TracePointer("Message", message);
  TraceInteger("BufferLength", bufferLength);
  TracePointer("TextLengthPtr", textLength);
  TraceBlankLine();
}

// The return half shared by entryGetDiagRec and entryError. Like its counterpart it must be called
// from within traceBlock.
void traceGetDiagRecReturn(SQLRETURN rc, int32_t wide, SQLHANDLE handle, void* sqlstate,
                           SQLINTEGER* native, void* message, SQLSMALLINT bufferLength,
                           SQLSMALLINT* textLength) {
  TraceReturnHeader("SQLGetDiagRec");
  // SQL_NO_DATA, the usual end of a loop over the records, is not a success in this sense, so the
  // output buffers are not read then.
  if (SQL_SUCCEEDED(rc)) {
    int32_t unit = wide ? 2 : 1;
    // A SQLSTATE has five characters and a terminator and comes without a length argument, so the
    // capacity is fixed: 6 bytes narrow, 12 bytes wide. The message length counts characters and
    // is scaled by the same unit.
    traceOutText("Sqlstate", wide, sqlstate, 6 * unit);
    traceOutInteger("*NativeErrorPtr", native, 4);
    traceOutText("Message", wide, message, int64_t(bufferLength) * unit);
    traceOutInteger("*TextLengthPtr", textLength, 2);
  }
  TraceReturnCode(rc, handle);
}

}  // namespace

// The record number is given by the caller here, whereas entryError has to find it out from the
// handle.
SQLRETURN entryGetDiagRec(int32_t wide, SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT record,
                          void* sqlstate, SQLINTEGER* native, void* message,
                          SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
  traceBlock([&] {
    traceGetDiagRecEntry(kind, handle, record, sqlstate, native, message, bufferLength, textLength);
  });
  SQLRETURN rc = OdbcGetDiagRec(wide, kind, handle, record, sqlstate, native, message,
                                bufferLength, textLength);
  traceBlock([&] {
    traceGetDiagRecReturn(rc, wide, handle, sqlstate, native, message, bufferLength, textLength);
  });
  return rc;
}

namespace {

// SQLError is traced as the SQLGetDiagRec it becomes.
SQLRETURN entryError(int32_t wide, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, void* sqlstate,
                     SQLINTEGER* native, void* message, SQLSMALLINT bufferLength,
                     SQLSMALLINT* textLength) {
  // The most specific handle wins: the statement if given, else the connection, else the
  // environment. With a null statement and a valid connection, the connection and SQL_HANDLE_DBC
  // are used. The two expressions must test in the same order, or handle and kind would no longer
  // belong together.
  SQLHANDLE handle = stmt ? stmt : dbc ? dbc : env;
  SQLSMALLINT kind = stmt ? SQL_HANDLE_STMT : dbc ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
  traceBlock([&] {
    // SQLError has no record argument, so the number shown is read from the handle's own counter,
    // before OdbcError runs. The handle is looked into only when the registry confirms it as one
    // of this kind; for a null or unknown handle the trace shows 0.
    SQLSMALLINT record = 0;
    if (handle && RegistryCheck(handle, kind))
      record = SQLSMALLINT(static_cast<OdbcHandleHeader*>(handle)->Diag.ErrorCounter);
    traceGetDiagRecEntry(kind, handle, record, sqlstate, native, message, bufferLength, textLength);
  });
  SQLRETURN rc =
      OdbcError(wide, env, dbc, stmt, sqlstate, native, message, bufferLength, textLength);
  traceBlock([&] {
    traceGetDiagRecReturn(rc, wide, handle, sqlstate, native, message, bufferLength, textLength);
  });
  return rc;
}

// Decides how entryGetDiagField reads the application's buffer: as bounded text for these
// identifiers, as a value for the rest. A new text identifier has to be added here, or its buffer
// would be traced as a number.
bool diagIdentifierIsText(SQLSMALLINT identifier) {
  return identifier == SQL_DIAG_SQLSTATE || identifier == SQL_DIAG_MESSAGE_TEXT ||
         identifier == SQL_DIAG_DYNAMIC_FUNCTION || identifier == SQL_DIAG_CLASS_ORIGIN ||
         identifier == SQL_DIAG_SUBCLASS_ORIGIN || identifier == SQL_DIAG_CONNECTION_NAME ||
         identifier == SQL_DIAG_SERVER_NAME;
}

SQLRETURN entryGetDiagField(int32_t wide, SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT record,
                            SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                            SQLSMALLINT* stringLength) {
  traceBlock([&] {
    TraceEntryHeader("SQLGetDiagField");
    TraceNamed("HandleType", TraceTable::HandleType, kind);
    TracePointer("Handle", handle);
    TraceInteger("RecNumber", record);
    TraceDiagIdName("DiagIdentifier", identifier);
    TracePointer("DiagInfoPtr", info);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StringLengthPtr", stringLength);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcGetDiagField(wide, kind, handle, record, identifier, info, bufferLength,
                                  stringLength);
  traceBlock([&] {
    TraceReturnHeader("SQLGetDiagField");
    if (SQL_SUCCEEDED(rc)) {
      bool text = diagIdentifierIsText(identifier);
      if (text) {
        // The buffer length of this call counts bytes even in the wide form, so it is not doubled
        // as in traceGetDiagRecReturn: 100 means at most 50 UTF-16 units.
        traceOutText("*Buffer", wide, info, bufferLength);
      } else {
        TraceDiagValue("*Buffer", identifier, info);
      }
      // For text the returned length is a plain number. For the other identifiers it is looked up
      // among the length names instead. A null pointer is legal and handled first.
      if (!stringLength) {
        TracePointer("*StringLengthPtr", nullptr);
      } else if (text) {
        TraceInteger("*StringLengthPtr", *stringLength);
      } else {
        TraceNamed("*StringLengthPtr", TraceTable::LengthKind, *stringLength);
      }
    }
    TraceReturnCode(rc, handle);
  });
  return rc;
}

// ---------------------------------------------------------------- descriptors

bool descFieldIsText(SQLSMALLINT field) { return DescFieldWidth(field) < 0; }

}  // namespace

// The same call returns texts, integers and pointers through one untyped buffer, so the return
// block has to work out from the field identifier what was written there.
SQLRETURN entryGetDescField(int32_t wide, SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                            SQLPOINTER value, SQLINTEGER bufferLength,
                            SQLINTEGER* stringLength) {
  traceBlock([&] {
    TraceEntryHeader("SQLGetDescField");
    TracePointer("hdesc", desc);
    TraceInteger("RecNumber", record);
    TraceDescFieldName("FieldIdentifier", field);
    TracePointer("ValuePtr", value);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StringLengthPtr", stringLength);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcGetDescField(wide, desc, record, field, value, bufferLength, stringLength);
  traceBlock([&] {
    TraceReturnHeader("SQLGetDescField");
    if (SQL_SUCCEEDED(rc)) {
      // A negative DescFieldWidth marks a text field. Its buffer length is in bytes in both forms
      // and goes to traceOutText unscaled.
      if (descFieldIsText(field)) {
        traceOutText("*ValuePtr", wide, value, bufferLength);
      } else {
        // The value is read back at the width DescIntegerWriteWidth gives for this field and
        // buffer length, so the trace doesn't read more of the application's variable than was
        // written. The false says that the argument is an address, not the value.
        TraceDescFieldValue("*ValuePtr", field, value, false,
                            DescIntegerWriteWidth(field, bufferLength));
      }
      // This function returns its length in a four-byte SQLINTEGER, whereas entryGetDescRec and
      // entryGetDiagField use a two-byte SQLSMALLINT.
      traceOutInteger("*StringLengthPtr", stringLength, 4);
    }
    TraceReturnCode(rc, desc);
  });
  return rc;
}


// Texts are passed by address, while integer fields are passed in the pointer argument itself, so
// the field decides whether the value may be followed as a pointer at all.
SQLRETURN entrySetDescField(int32_t wide, SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                            SQLPOINTER value, SQLINTEGER bufferLength) {
  traceBlock([&] {
    TraceEntryHeader("SQLSetDescField");
    TracePointer("hdesc", desc);
    TraceInteger("RecNumber", record);
    TraceDescFieldName("FieldIdentifier", field);
    if (descFieldIsText(field)) {
      // The W form's length counts bytes.
      int64_t length = wide && bufferLength > 0 ? bufferLength / 2 : bufferLength;
      // traceInText counts units, hence the halving for the wide form: 20 bytes become 10 units.
      // Negative lengths such as SQL_NTS are codes rather than sizes and pass unchanged. Only the
      // trace uses this converted length; OdbcSetDescField receives the original byte count.
      traceInText("ValuePtr", wide, value, length);
    } else {
      // The true tells the trace to take the pointer argument as the value.
      TraceDescFieldValue("ValuePtr", field, value, true);
    }
    TraceInteger("BufferLength", bufferLength);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcSetDescField(wide, desc, record, field, value, bufferLength);
  traceBlock([&] {
    TraceReturnHeader("SQLSetDescField");
    TraceReturnCode(rc, desc);
  });
  return rc;
}

namespace {

// Returns several descriptor fields of one record at once. Each output pointer may be null, which
// the helpers used in the return block accept.
SQLRETURN entryGetDescRec(int32_t wide, SQLHDESC desc, SQLSMALLINT record, void* name,
                          SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLSMALLINT* type,
                          SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                          SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  traceBlock([&] {
    TraceEntryHeader("SQLGetDescRec");
    TracePointer("hdesc", desc);
    TraceInteger("RecNumber", record);
    TracePointer("Name", name);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StringLengthPtr", stringLength);
    TracePointer("TypePtr", type);
    TracePointer("SubTypePtr", subType);
    TracePointer("LengthPtr", length);
    TracePointer("PrecisionPTr", precision);
    TracePointer("ScalePtr", scale);
    TracePointer("NullablePtr", nullable);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcGetDescRec(wide, desc, record, name, bufferLength, stringLength, type,
                                subType, length, precision, scale, nullable);
  traceBlock([&] {
    TraceReturnHeader("SQLGetDescRec");
    if (SQL_SUCCEEDED(rc)) {
      // Here the name's buffer length counts characters, so the wide form is doubled to get bytes,
      // unlike in entryGetDescField, where the length is in bytes already.
      traceOutText("Name", wide, name, int64_t(bufferLength) * (wide ? 2 : 1));
      traceOutInteger("*StringLengthPtr", stringLength, 2);
      traceOutNamed("*TypePtr", TraceTable::CType, type);
      traceOutNamed("*SubTypePtr", TraceTable::CType, subType);
      // The length is a SQLLEN and read at eight bytes; its neighbours are SQLSMALLINT and read at
      // two. The widths have to follow the parameter types.
      traceOutInteger("*LengthPtr", length, 8);
      traceOutInteger("*PrecisionPtr", precision, 2);
      traceOutInteger("*ScalePtr", scale, 2);
      traceOutNamed("*NullablePtr", TraceTable::Nullable, nullable);
    }
    TraceReturnCode(rc, desc);
  });
  return rc;
}

// The data, length and indicator pointers are written as addresses only. They are deferred
// buffers: the descriptor record remembers them for a later fetch or execution, and their contents
// mean nothing yet. There is no text argument, and so no wide form.
SQLRETURN entrySetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType,
                          SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                          SQLLEN* stringLength, SQLLEN* indicator) {
  traceBlock([&] {
    TraceEntryHeader("SQLSetDescRec");
    TracePointer("hdesc", desc);
    TraceInteger("RecNumber", record);
    TraceCTypeName("Type", type);
    TraceCTypeName("SubType", subType);
    TraceInteger("Length", length);
    TraceInteger("Precision", precision);
    TraceInteger("Scale", scale);
    TracePointer("DataPtr", data);
    TracePointer("StringLengthPtr", stringLength);
    TracePointer("IndicatorPtr", indicator);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcSetDescRec(desc, record, type, subType, length, precision, scale, data,
                                stringLength, indicator);
  traceBlock([&] {
    TraceReturnHeader("SQLSetDescRec");
    TraceReturnCode(rc, desc);
  });
  return rc;
}

SQLRETURN entryCopyDesc(SQLHDESC source, SQLHDESC target) {
  traceBlock([&] {
    TraceEntryHeader("SQLCopyDesc");
    TracePointer("hdesc", source);
    TracePointer("hdesc2", target);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcCopyDesc(source, target);
  traceBlock([&] {
    TraceReturnHeader("SQLCopyDesc");
    TraceReturnCode(rc, source);
  });
  return rc;
}

// ---------------------------------------------------------------- description and binding

constexpr TraceName kParamIoTypes[] = {{SQL_PARAM_INPUT, "SQL_PARAM_INPUT"},
                                       {SQL_PARAM_INPUT_OUTPUT, "SQL_PARAM_INPUT_OUTPUT"},
                                       {SQL_PARAM_OUTPUT, "SQL_PARAM_OUTPUT"}};

// The count is read only after success and only if the application asked for it; a null pointer is
// traced as such.
SQLRETURN entryNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  traceBlock([&] {
    TraceEntryHeader("SQLNumResultCols");
    TracePointer("hstmt", stmt);
    TracePointer("ColumnCountPtr", count);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcNumResultCols(stmt, count);
  traceBlock([&] {
    TraceReturnHeader("SQLNumResultCols");
    if (SQL_SUCCEEDED(rc)) {
      if (count)
        TraceLength("*ColumnCountPtr", *count);
      else
        TracePointer("*ColumnCountPtr", nullptr);
    }
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

SQLRETURN entryDescribeCol(int32_t wide, SQLHSTMT stmt, SQLUSMALLINT column, void* name,
                           SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                           SQLSMALLINT* dataType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                           SQLSMALLINT* nullable) {
  traceBlock([&] {
    TraceEntryHeader("SQLDescribeCol");
    TracePointer("hstmt", stmt);
    TraceInteger("ColumnNumber", column);
    TracePointer("ColumnName", name);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("NameLengthPtr", nameLength);
    TracePointer("DataTypePtr", dataType);
    TracePointer("ParameterSizePtr", columnSize);
    TracePointer("DecimalDigitsPtr", decimalDigits);
    TracePointer("NullablePtr", nullable);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcDescribeCol(wide, stmt, column, name, bufferLength, nameLength, dataType,
                                 columnSize, decimalDigits, nullable);
  traceBlock([&] {
    TraceReturnHeader("SQLDescribeCol");
    if (SQL_SUCCEEDED(rc)) {
      // The column name's buffer length counts characters and is scaled to bytes, so a wide buffer
      // of 128 characters is read up to 256 bytes.
      traceOutText("ColumnName", wide, name, int64_t(bufferLength) * (wide ? 2 : 1));
      traceOutInteger("*NameLengthPtr", nameLength, 2);
      // No helper combines the null test with the SQL type names, so the test is written out here;
      // entryDescribeParam does the same.
      if (dataType)
        TraceSqlTypeName("*DataTypePtr", *dataType);
      else
        TracePointer("*DataTypePtr", nullptr);
      traceOutInteger("*ColumnSizePtr", columnSize, 8);
      traceOutInteger("*DecimalDigitsPtr", decimalDigits, 2);
      traceOutNamed("*NullablePtr", TraceTable::Nullable, nullable);
    }
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// Tells which of the two outputs of entryColAttribute was filled. The ranges include both ends: 14
// and 18 count as text, 19 does not. The two named fields are tested on their own because they lie
// outside the ranges.
bool colAttributeIsText(int32_t field) {
  return (field >= 14 && field <= 18) || field == 22 || field == 23 ||
         (field >= 27 && field <= 29) || field == SQL_COLUMN_NAME || field == SQL_DESC_NAME;
}

// Serves both SQLColAttribute and the ODBC 2 SQLColAttributes. The flag selects the name in the
// trace and is passed on, so that the implementation can tell the two apart.
SQLRETURN entryColAttribute(int32_t wide, bool odbc2, SQLHSTMT stmt, SQLUSMALLINT column,
                            SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufferLength,
                            SQLSMALLINT* stringLength, SQLLEN* number) {
  const char* name = odbc2 ? "SQLColAttributes" : "SQLColAttribute";
  traceBlock([&] {
    TraceEntryHeader(name);
    TracePointer("hstmt", stmt);
    TraceInteger("ColumnNumber", column);
    TraceDescFieldName("FieldIdentifier", field);
    TracePointer("CharacterAttributePtr", text);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StringLengthPtr", stringLength);
    TracePointer("NumericAttributePtr", number);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcColAttribute(wide, odbc2, stmt, column, field, text, bufferLength,
                                  stringLength, number);
  traceBlock([&] {
    TraceReturnHeader(name);
    if (SQL_SUCCEEDED(rc)) {
      // Exactly one kind of output is traced: the text with its length, or the number. The other
      // pointer belongs to an output this field does not use, so it is left unread. The text
      // capacity is in bytes in both forms and is not doubled.
      if (colAttributeIsText(field)) {
        traceOutText("*CharacterAttributePtr", wide, text, bufferLength);
        traceOutInteger("*StringLengthPtr", stringLength, 2);
      } else {
        TraceColAttrNumeric("*NumericAttributePtr", field, number, false);
      }
    }
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

}  // namespace

// Only the addresses of buffer and indicator are written. Binding stores them for later fetches,
// and the application may not have put anything there yet, so the trace must not read them.
SQLRETURN entryBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                       SQLLEN bufferLength, SQLLEN* indicator) {
  traceBlock([&] {
    TraceEntryHeader("SQLBindCol");
    TracePointer("hstmt", stmt);
    TraceInteger("ColumnNumber", column);
    TraceCTypeName("TargetType", cType);
    TracePointer("TargetValuePtr", buffer);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StrLen_or_IndPtr", indicator);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcBindCol(stmt, column, cType, buffer, bufferLength, indicator);
  traceBlock([&] {
    TraceReturnHeader("SQLBindCol");
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// Also the target of SQLSetParam, which therefore appears in the trace as SQLBindParameter. The
// value and indicator are deferred: they are read when the statement is executed, not here, so
// only their addresses are traced.
SQLRETURN entryBindParameter(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT ioType,
                             SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                             SQLSMALLINT decimalDigits, SQLPOINTER buffer, SQLLEN bufferLength,
                             SQLLEN* indicator) {
  traceBlock([&] {
    TraceEntryHeader("SQLBindParameter");
    TracePointer("hstmt", stmt);
    TraceInteger("ParameterNumber", parameter);
    // The 3 is the number of entries in kParamIoTypes and must follow that table.
    TraceNamedIn("InputOutputType", kParamIoTypes, 3, ioType);
    TraceCTypeName("ValueType", cType);
    TraceSqlTypeName("ParameterType", sqlType);
    TraceLength("ValueSize", int64_t(columnSize));
    TraceInteger("DecimalDigits", decimalDigits);
    TracePointer("ParameterValuePtr", buffer);
    TraceLength("BufferLength", bufferLength);
    TracePointer("StrLen_or_IndPtr", indicator);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcBindParameter(stmt, parameter, ioType, cType, sqlType, columnSize,
                                   decimalDigits, buffer, bufferLength, indicator);
  traceBlock([&] {
    TraceReturnHeader("SQLBindParameter");
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

namespace {

// ---------------------------------------------------------------- preparing and executing

}  // namespace

// One wrapper for the calls that take a statement and its SQL text; the caller supplies the name
// for the trace and the implementation to run. The two must belong together, as nothing here
// checks it.
SQLRETURN entryStatementText(const char* name, StatementTextCall call, int32_t wide,
                             SQLHSTMT stmt, const void* text, SQLINTEGER length) {
  traceBlock([&] {
    TraceEntryHeader(name);
    TracePointer("hstmt", stmt);
    // The text goes through its own writer, TraceStatementText, instead of the default one. The
    // length counts characters in both forms, so it needs no scaling, unlike in entrySetDescField.
    traceInText("StatementText", wide, text, length, TraceStatementText);
    TraceLength("TextLength", length);
    TraceBlankLine();
  });
  // The implementation gets the application's own text and length; the narrow copy made for the
  // trace is gone by then.
  SQLRETURN rc = call(wide, stmt, text, length);
  traceBlock([&] {
    TraceReturnHeader(name);
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// The calls whose only argument is the statement.
SQLRETURN entryStatementOnly(const char* name, SQLRETURN (*call)(SQLHSTMT), SQLHSTMT stmt) {
  traceBlock([&] {
    TraceEntryHeader(name);
    TracePointer("hstmt", stmt);
    TraceBlankLine();
  });
  // It matters most here that no trace block is open during the call: SQLCancel may come from
  // another thread while SQLExecute is still waiting. If the trace's lock were held across the
  // call, the cancel could not write its entry block and so could not reach the statement.
  SQLRETURN rc = call(stmt);
  traceBlock([&] {
    TraceReturnHeader(name);
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

namespace {

// SQL_NEED_DATA is an expected result here, not a failure: it says that a parameter still wants
// its data through SQLPutData. The return code line shows it, while the pointer stored through the
// argument is not traced.
SQLRETURN entryParamData(SQLHSTMT stmt, SQLPOINTER* value) {
  traceBlock([&] {
    TraceEntryHeader("SQLParamData");
    TracePointer("hstmt", stmt);
    TracePointer("ValuePtrPtr", value);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcParamData(stmt, value);
  traceBlock([&] {
    TraceReturnHeader("SQLParamData");
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// The data is traced by address only, so the parameter's contents don't end up in the trace. The
// length may be a code such as SQL_NTS or SQL_NULL_DATA instead of a size.
SQLRETURN entryPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
  traceBlock([&] {
    TraceEntryHeader("SQLPutData");
    TracePointer("hstmt", stmt);
    TracePointer("ValuePtr", data);
    TraceLength("BufferLength", length);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcPutData(stmt, data, length);
  traceBlock([&] {
    TraceReturnHeader("SQLPutData");
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// entryFreeStmt passes the number of entries as a literal 4; keep the two in step.
constexpr TraceName kFreeStmtOptions[] = {{SQL_CLOSE, "SQL_CLOSE"},
                                          {SQL_DROP, "SQL_DROP"},
                                          {SQL_UNBIND, "SQL_UNBIND"},
                                          {SQL_RESET_PARAMS, "SQL_RESET_PARAMS"}};

}  // namespace

// With SQL_DROP the statement itself is freed, and then the handle is just an address by the time
// the return block is written. The other options leave it alive.
SQLRETURN entryFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  traceBlock([&] {
    TraceEntryHeader("SQLFreeStmt");
    TracePointer("hstmt", stmt);
    TraceNamedIn("Option", kFreeStmtOptions, 4, option);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcFreeStmt(stmt, option);
  traceBlock([&] {
    TraceReturnHeader("SQLFreeStmt");
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// Combines the three fetch calls. The function code decides which arguments are traced and which
// implementation runs; the name serves only the trace, so callers must pass a matching pair.
SQLRETURN entryFetch(const char* name, int32_t function, SQLHSTMT stmt, SQLSMALLINT orientation,
                     SQLLEN offset, SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
  traceBlock([&] {
    TraceEntryHeader(name);
    TracePointer("hstmt", stmt);
    // SQLFetch has no orientation or offset of its own. Its export fills them with SQL_FETCH_NEXT
    // and 0, which are left out of the trace because the application never passed them.
    if (function != kApiFetch) {
      TraceNamed("FetchOrientation", TraceTable::FetchOrientation, orientation);
      TraceInteger("RowNumber", offset);
    }
    if (function == kApiExtendedFetch) {
      TracePointer("NumRows", rowCount);
      TracePointer("RowStatus", rowStatus);
    }
    TraceBlankLine();
  });
  // Anything that is neither kApiFetch nor kApiFetchScroll ends up in OdbcExtendedFetch, so a new
  // function code would need a branch of its own.
  SQLRETURN rc = function == kApiFetch         ? OdbcFetch(stmt)
                 : function == kApiFetchScroll ? OdbcFetchScroll(stmt, orientation, offset)
                                               : OdbcExtendedFetch(stmt, SQLUSMALLINT(orientation),
                                                                   offset, rowCount, rowStatus);
  traceBlock([&] {
    TraceReturnHeader(name);
    // Only the extended fetch returns a row count through an argument; for the others the pointer
    // is null and the line would be misleading. The row status array is not printed, just its
    // address in the entry block.
    if (function == kApiExtendedFetch && SQL_SUCCEEDED(rc)) traceOutInteger("*NumRows", rowCount, 8);
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

namespace {

// The fetched data is never written to the trace, only the address of the buffer that receives it.
SQLRETURN entryGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                       SQLLEN bufferLength, SQLLEN* indicator) {
  traceBlock([&] {
    TraceEntryHeader("SQLGetData");
    TracePointer("hstmt", stmt);
    TraceInteger("ColumnNumber", column);
    TraceCTypeName("CDataType", cType);
    TracePointer("Value", value);
    TraceLength("ValueMaxSize", bufferLength);
    TracePointer("ValueSize_Indicator", indicator);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcGetData(stmt, column, cType, value, bufferLength, indicator);
  traceBlock([&] {
    TraceReturnHeader("SQLGetData");
    // Success includes SQL_SUCCESS_WITH_INFO, the result for a value delivered in pieces or cut,
    // so the indicator is shown for those calls too. It is an eight-byte SQLLEN and may hold a
    // negative code: SQL_NULL_DATA appears as -1.
    if (SQL_SUCCEEDED(rc)) traceOutInteger("*ValueSize_Indicator", indicator, 8);
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// Operation and lock type are traced as bare numbers, without a name table.
SQLRETURN entrySetPos(SQLHSTMT stmt, SQLSETPOSIROW row, SQLUSMALLINT operation,
                      SQLUSMALLINT lockType) {
  traceBlock([&] {
    TraceEntryHeader("SQLSetPos");
    TracePointer("hstmt", stmt);
    TraceInteger("RowNumber", int64_t(row));
    TraceInteger("Operation", operation);
    TraceInteger("LockType", lockType);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcSetPos(stmt, row, operation, lockType);
  traceBlock([&] {
    TraceReturnHeader("SQLSetPos");
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// SQLNumParams and SQLRowCount: one count out.
template <typename Count>
SQLRETURN entryCount(const char* name, const char* label, const char* outLabel,
                     SQLRETURN (*call)(SQLHSTMT, Count*), SQLHSTMT stmt, Count* count) {
  // The output type is deduced both from the implementation's signature and from the pointer, so
  // the two have to agree at compile time: SQLSMALLINT for SQLNumParams, SQLLEN for SQLRowCount.
  traceBlock([&] {
    TraceEntryHeader(name);
    TracePointer("hstmt", stmt);
    TracePointer(label, count);
    TraceBlankLine();
  });
  SQLRETURN rc = call(stmt, count);
  traceBlock([&] {
    TraceReturnHeader(name);
    if (SQL_SUCCEEDED(rc)) {
      // Widening to 64 bits lets one line serve both types and keeps the sign, so a row count of
      // -1, meaning not known, is still -1 in the trace.
      if (count)
        TraceLength(outLabel, int64_t(*count));
      else
        TracePointer(outLabel, nullptr);
    }
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// Every output is optional and is tested for null before it is read, by the helpers or, for the
// data type, right here.
SQLRETURN entryDescribeParam(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT* dataType,
                             SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  traceBlock([&] {
    TraceEntryHeader("SQLDescribeParam");
    TracePointer("hstmt", stmt);
    TraceInteger("ParameterNumber", number);
    TracePointer("DataTypePtr", dataType);
    TracePointer("ParameterSizePtr", size);
    TracePointer("DecimalDigitsPtr", digits);
    TracePointer("NullablePtr", nullable);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcDescribeParam(stmt, number, dataType, size, digits, nullable);
  traceBlock([&] {
    TraceReturnHeader("SQLDescribeParam");
    if (SQL_SUCCEEDED(rc)) {
      if (dataType)
        TraceSqlTypeName("*DataTypePtr", *dataType);
      else
        TracePointer("*DataTypePtr", nullptr);
      traceOutInteger("*ParameterSizePtr", size, 8);
      traceOutInteger("*DecimalDigitsPtr", digits, 2);
      // Nullability is printed as a number here, while entryDescribeCol prints its name.
      traceOutInteger("*NullablePtr", nullable, 2);
    }
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

}  // namespace

// ---------------------------------------------------------------- exports

SQLRETURN entryRowCount(SQLHSTMT stmt, SQLLEN* count) {
  // Gives the row count a wrapper that other files can call; the template behind it is private to
  // this file.
  return entryCount("SQLRowCount", "RowCountPtr", "*RowCountPtr", OdbcRowCount, stmt, count);
}

extern "C" {

// From here on the functions have C linkage: their names are exported unmangled, so that a driver
// manager or an application can look them up, and the alias declarations at the end can refer to
// them as plain strings.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                 SQLHANDLE* OutputHandle) {
  return entryAllocHandle(HandleType, InputHandle, OutputHandle);
}

// The older allocation calls become handle allocations with a fixed kind. They go straight to the
// wrapper, start the library in the same way and appear in the trace as SQLAllocHandle.
SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle) {
  return entryAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, EnvironmentHandle);
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
  return entryAllocHandle(SQL_HANDLE_DBC, EnvironmentHandle, ConnectionHandle);
}

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
  return entryAllocHandle(SQL_HANDLE_STMT, ConnectionHandle, StatementHandle);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
  return entryFreeHandle(HandleType, Handle);
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
  return entryFreeHandle(SQL_HANDLE_ENV, EnvironmentHandle);
}

// Traced as SQLFreeHandle with the connection kind, like its environment counterpart.
SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
  return entryFreeHandle(SQL_HANDLE_DBC, ConnectionHandle);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER StringLength) {
  return entrySetEnvAttr(EnvironmentHandle, Attribute, Value, StringLength);
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return entryGetEnvAttr(EnvironmentHandle, Attribute, Value, BufferLength, StringLength);
}

SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT StatementHandle, SQLSMALLINT Operation) {
  return entryBulkOperations(StatementHandle, Operation);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                SQLCHAR* Sqlstate, SQLINTEGER* NativeError, SQLCHAR* MessageText,
                                SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
  return entryGetDiagRec(0, HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
                         BufferLength, TextLength);
}

// Differs from the ANSI export only in the flag: 1 makes the implementation and the trace treat
// the text buffers as UTF-16. Both forms are traced under the name without the W.
SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                 SQLWCHAR* Sqlstate, SQLINTEGER* NativeError, SQLWCHAR* MessageText,
                                 SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
  return entryGetDiagRec(1, HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
                         BufferLength, TextLength);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                  SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                  SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
  return entryGetDiagField(0, HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo,
                           BufferLength, StringLength);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                   SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
  return entryGetDiagField(1, HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo,
                           BufferLength, StringLength);
}

// Has no kind or record argument; entryError derives both from the three handles.
SQLRETURN SQL_API SQLError(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                           SQLHSTMT StatementHandle, SQLCHAR* Sqlstate, SQLINTEGER* NativeError,
                           SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                           SQLSMALLINT* TextLength) {
  return entryError(0, EnvironmentHandle, ConnectionHandle, StatementHandle, Sqlstate, NativeError,
                    MessageText, BufferLength, TextLength);
}

SQLRETURN SQL_API SQLErrorW(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                            SQLHSTMT StatementHandle, SQLWCHAR* Sqlstate, SQLINTEGER* NativeError,
                            SQLWCHAR* MessageText, SQLSMALLINT BufferLength,
                            SQLSMALLINT* TextLength) {
  return entryError(1, EnvironmentHandle, ConnectionHandle, StatementHandle, Sqlstate, NativeError,
                    MessageText, BufferLength, TextLength);
}

SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                  SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                  SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return entryGetDescField(0, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                           StringLength);
}

SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                   SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                   SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return entryGetDescField(1, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                           StringLength);
}

SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                  SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                  SQLINTEGER BufferLength) {
  return entrySetDescField(0, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
}

SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                   SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                   SQLINTEGER BufferLength) {
  return entrySetDescField(1, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
}

SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name,
                                SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,
                                SQLSMALLINT* Precision, SQLSMALLINT* Scale,
                                SQLSMALLINT* Nullable) {
  return entryGetDescRec(0, DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type,
                         SubType, Length, Precision, Scale, Nullable);
}

SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLWCHAR* Name,
                                 SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                 SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,
                                 SQLSMALLINT* Precision, SQLSMALLINT* Scale,
                                 SQLSMALLINT* Nullable) {
  return entryGetDescRec(1, DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type,
                         SubType, Length, Precision, Scale, Nullable);
}

// Takes no text, so this export needs no wide twin and passes no flag.
SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength,
                                SQLLEN* Indicator) {
  return entrySetDescRec(DescriptorHandle, RecNumber, Type, SubType, Length, Precision, Scale,
                         Data, StringLength, Indicator);
}

SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
  return entryCopyDesc(SourceDescHandle, TargetDescHandle);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1,
                             SQLCHAR* UserName, SQLSMALLINT NameLength2, SQLCHAR* Authentication,
                             SQLSMALLINT NameLength3) {
  return entryConnect(0, ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                      Authentication, NameLength3);
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC ConnectionHandle, SQLWCHAR* ServerName,
                              SQLSMALLINT NameLength1, SQLWCHAR* UserName, SQLSMALLINT NameLength2,
                              SQLWCHAR* Authentication, SQLSMALLINT NameLength3) {
  return entryConnect(1, ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                      Authentication, NameLength3);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                   SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                   SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                   SQLUSMALLINT fDriverCompletion) {
  return entryDriverConnect(0, hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut,
                            cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn,
                                    SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                    SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                    SQLUSMALLINT fDriverCompletion) {
  return entryDriverConnect(1, hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut,
                            cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
}

SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                   SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                   SQLSMALLINT* pcbConnStrOut) {
  return entryBrowseConnect(0, hdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                            pcbConnStrOut);
}

SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC hdbc, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                    SQLWCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                    SQLSMALLINT* pcbConnStrOut) {
  return entryBrowseConnect(1, hdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                            pcbConnStrOut);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle) {
  return entryDisconnect(ConnectionHandle);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) {
  return entryNumResultCols(StatementHandle, ColumnCount);
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                 SQLCHAR* ColumnName, SQLSMALLINT BufferLength,
                                 SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                 SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits,
                                 SQLSMALLINT* Nullable) {
  return entryDescribeCol(0, StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLength,
                          DataType, ColumnSize, DecimalDigits, Nullable);
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                  SQLWCHAR* ColumnName, SQLSMALLINT BufferLength,
                                  SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                  SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits,
                                  SQLSMALLINT* Nullable) {
  return entryDescribeCol(1, StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLength,
                          DataType, ColumnSize, DecimalDigits, Nullable);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                  SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                  SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                  SQLLEN* NumericAttribute) {
  return entryColAttribute(0, false, StatementHandle, ColumnNumber, FieldIdentifier,
                           CharacterAttribute, BufferLength, StringLength, NumericAttribute);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                   SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                   SQLLEN* NumericAttribute) {
  return entryColAttribute(1, false, StatementHandle, ColumnNumber, FieldIdentifier,
                           CharacterAttribute, BufferLength, StringLength, NumericAttribute);
}

// The second argument, true, marks the ODBC 2 call, whose field identifiers are not all the same
// as those of SQLColAttribute.
SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                   SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                   SQLLEN* pfDesc) {
  return entryColAttribute(0, true, hstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
}

SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                    SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax,
                                    SQLSMALLINT* pcbDesc, SQLLEN* pfDesc) {
  return entryColAttribute(1, true, hstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                             SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength,
                             SQLLEN* StrLen_or_Ind) {
  return entryBindCol(StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength,
                      StrLen_or_Ind);
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                   SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                   SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                   SQLLEN* pcbValue) {
  return entryBindParameter(hstmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale,
                            rgbValue, cbValueMax, pcbValue);
}

// The trace name and the implementation are chosen here as a pair; the wide form changes nothing
// but the flag.
SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                             SQLINTEGER TextLength) {
  return entryStatementText("SQLPrepare", OdbcPrepare, 0, StatementHandle, StatementText,
                            TextLength);
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText,
                              SQLINTEGER TextLength) {
  return entryStatementText("SQLPrepare", OdbcPrepare, 1, StatementHandle, StatementText,
                            TextLength);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                                SQLINTEGER TextLength) {
  return entryStatementText("SQLExecDirect", OdbcExecDirect, 0, StatementHandle, StatementText,
                            TextLength);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText,
                                 SQLINTEGER TextLength) {
  return entryStatementText("SQLExecDirect", OdbcExecDirect, 1, StatementHandle, StatementText,
                            TextLength);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle) {
  return entryStatementOnly("SQLExecute", OdbcExecute, StatementHandle);
}

// May arrive while another thread is busy in a call on the same statement, which is what it is
// for. entryStatementOnly does not hold the trace's lock during that call.
SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle) {
  return entryStatementOnly("SQLCancel", OdbcCancel, StatementHandle);
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle) {
  return entryStatementOnly("SQLCloseCursor", OdbcCloseCursor, StatementHandle);
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT StatementHandle) {
  return entryStatementOnly("SQLMoreResults", OdbcMoreResults, StatementHandle);
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) {
  return entryParamData(StatementHandle, Value);
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
  return entryPutData(StatementHandle, Data, StrLen_or_Ind);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
  return entryFreeStmt(StatementHandle, Option);
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle, SQLSMALLINT* ParameterCountPtr) {
  return entryCount("SQLNumParams", "ParameterCountPtr", "*ParameterCountPtr", OdbcNumParams,
                    StatementHandle, ParameterCountPtr);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle) {
  // The orientation, offset and null pointers are fillers to satisfy the shared wrapper; for
  // kApiFetch it neither traces nor forwards them.
  return entryFetch("SQLFetch", kApiFetch, StatementHandle, SQL_FETCH_NEXT, 0, nullptr, nullptr);
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                 SQLLEN FetchOffset) {
  return entryFetch("SQLFetchScroll", kApiFetchScroll, StatementHandle, FetchOrientation,
                    FetchOffset, nullptr, nullptr);
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT StatementHandle, SQLUSMALLINT FetchOrientation,
                                   SQLLEN FetchOffset, SQLULEN* RowCountPtr,
                                   SQLUSMALLINT* RowStatusArray) {
  // The orientation is unsigned in this call but signed in the shared wrapper. entryFetch converts
  // it back before calling OdbcExtendedFetch, so the implementation sees the application's value
  // unchanged.
  return entryFetch("SQLExtendedFetch", kApiExtendedFetch, StatementHandle,
                    SQLSMALLINT(FetchOrientation), FetchOffset, RowCountPtr, RowStatusArray);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                             SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength,
                             SQLLEN* StrLen_or_Ind) {
  return entryGetData(StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength,
                      StrLen_or_Ind);
}

SQLRETURN SQL_API SQLSetPos(SQLHSTMT StatementHandle, SQLSETPOSIROW RowNumber,
                            SQLUSMALLINT Operation, SQLUSMALLINT LockType) {
  return entrySetPos(StatementHandle, RowNumber, Operation, LockType);
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) {
  return entryRowCount(StatementHandle, RowCount);
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                   SQLSMALLINT* DataTypePtr, SQLULEN* ParameterSizePtr,
                                   SQLSMALLINT* DecimalDigitsPtr, SQLSMALLINT* NullablePtr) {
  return entryDescribeParam(StatementHandle, ParameterNumber, DataTypePtr, ParameterSizePtr,
                            DecimalDigitsPtr, NullablePtr);
}

SQLRETURN SQL_API SQLSetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                              SQLSMALLINT ValueType, SQLSMALLINT ParameterType,
                              SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                              SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind) {
  // The old call has neither a direction nor a buffer length. It is bound as input/output, with
  // SQL_SETPARAM_VALUE_MAX in place of the length, which is the ODBC mapping and lets the
  // implementation recognize that no real size was given.
  return entryBindParameter(StatementHandle, ParameterNumber, SQL_PARAM_INPUT_OUTPUT, ValueType,
                            ParameterType, LengthPrecision, ParameterScale, ParameterValue,
                            SQL_SETPARAM_VALUE_MAX, StrLen_or_Ind);
}

// The header declares this one with signed numbers.
SQLRETURN SQL_API SQLColAttributeA(SQLHSTMT StatementHandle, SQLSMALLINT ColumnNumber,
                                   SQLSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                   SQLLEN* NumericAttribute) {
  // The casts keep the 16 bits as they are, so a signed -1 becomes 65535, the value the unsigned
  // form uses for the same bits. Because the parameter types differ from those of SQLColAttribute,
  // this is a function of its own and not one of the aliases below.
  return entryColAttribute(0, false, StatementHandle, SQLUSMALLINT(ColumnNumber),
                           SQLUSMALLINT(FieldIdentifier), CharacterAttribute, BufferLength,
                           StringLength, NumericAttribute);
}

// The A forms are the plain entries under a second name.
SQLRETURN SQL_API SQLGetDiagRecA(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                 SQLCHAR*, SQLSMALLINT, SQLSMALLINT*)
    __attribute__((alias("SQLGetDiagRec")));
// An alias is a second symbol for the same address, so there is no body to keep in step, and the
// ANSI flag is that of the aliased export. The target must be defined in this file and the
// parameter lists must match. A forwarding function calling SQLGetDiagField by name could instead
// bind to the driver manager's function; an alias is fixed when the library is built.
SQLRETURN SQL_API SQLGetDiagFieldA(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER,
                                   SQLSMALLINT, SQLSMALLINT*) __attribute__((alias("SQLGetDiagField")));
SQLRETURN SQL_API SQLErrorA(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                            SQLSMALLINT, SQLSMALLINT*) __attribute__((alias("SQLError")));
SQLRETURN SQL_API SQLGetDescFieldA(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER,
                                   SQLINTEGER*) __attribute__((alias("SQLGetDescField")));
SQLRETURN SQL_API SQLSetDescFieldA(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER)
    __attribute__((alias("SQLSetDescField")));
SQLRETURN SQL_API SQLGetDescRecA(SQLHDESC, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                 SQLSMALLINT*, SQLSMALLINT*, SQLLEN*, SQLSMALLINT*, SQLSMALLINT*,
                                 SQLSMALLINT*) __attribute__((alias("SQLGetDescRec")));
SQLRETURN SQL_API SQLConnectA(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                              SQLSMALLINT) __attribute__((alias("SQLConnect")));
SQLRETURN SQL_API SQLDriverConnectA(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                    SQLSMALLINT*, SQLUSMALLINT)
    __attribute__((alias("SQLDriverConnect")));
SQLRETURN SQL_API SQLBrowseConnectA(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                    SQLSMALLINT*) __attribute__((alias("SQLBrowseConnect")));
SQLRETURN SQL_API SQLDescribeColA(SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                  SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)
    __attribute__((alias("SQLDescribeCol")));
SQLRETURN SQL_API SQLColAttributesA(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                                    SQLSMALLINT*, SQLLEN*) __attribute__((alias("SQLColAttributes")));
// There is an A name only where a W form exists as well; calls without text have just the one
// export.
SQLRETURN SQL_API SQLPrepareA(SQLHSTMT, SQLCHAR*, SQLINTEGER) __attribute__((alias("SQLPrepare")));
SQLRETURN SQL_API SQLExecDirectA(SQLHSTMT, SQLCHAR*, SQLINTEGER)
    __attribute__((alias("SQLExecDirect")));

}  // extern "C"
