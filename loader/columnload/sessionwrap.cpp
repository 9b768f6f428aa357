// The session wrappers the column loader and the file import drive DCL
// through, and the fixed wording of a DCL result.
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>

#include "loader/base/base.h"
#include "loader/columnload/columnload.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

namespace {

// Runs a session's DCL calls so that each is announced, timed and reported alike, and turns a
// result into message text and a code. The SESSION_PARAMS methods hand their call to wrapped,
// which passes the outcome to ReportDCLResult and reduces it to 0 or the negative code. The
// reports read szState and szError as the call left them, so they must come before another call on
// the same session. States 00000 and 02000, success and no data in SQL, raise no warning.
bool quietState(const char* state) { return strcmp(state, "00000") == 0 || strcmp(state, "02000") == 0; }

// The frame of every wrapper: calling line, the call, its report and time.
template <typename F>
int32_t wrapped(SESSION_PARAMS* s, const char* name, const char* label, F call) {
  uint32_t start = GetTicks();
  // Only this line spells the rollback differently; the report below uses the name as passed.
  KVF_Printf(4, "%s - calling\n", strcmp(name, "DCL_Rollback") == 0 ? "DCL_RollBack" : name);
  int32_t rc = call();
  ReportDCLResult(s, name, rc);
  KVF_PrintElapsed(label, start);
  // Positive results, such as a count, become 0, so callers need to test only for a negative
  // value.
  return rc < 0 ? rc : 0;
}

// Null becomes an empty string, and text too long for the field is cut but still terminated.
void copyText(char* field, size_t size, const char* text) { snprintf(field, size, "%s", text ? text : ""); }

}  // namespace

void SESSION_PARAMS::Init(const char* connection, const char* database, const char* user, const char* password) {
  *this = SESSION_PARAMS{};
  // The object has already been reset, so the arguments must not point into its own fields.
  copyText(NetInfo.szConnection, sizeof NetInfo.szConnection, connection);
  copyText(NetInfo.szCatalog, sizeof NetInfo.szCatalog, database);
  copyText(NetInfo.szUID, sizeof NetInfo.szUID, user);
  copyText(NetInfo.szPWD, sizeof NetInfo.szPWD, password);
}

int32_t SESSION_PARAMS::Begin(int32_t flags, const char* table, const char* ddlFile, const DCL_TARGET* target,
                              uint32_t traceValue) {
  DCL_PARAMS p{};
  p.Flags = flags;
  p.szTable = table;
  p.szDDLFile = ddlFile;
  if (target) {
    p.szKVFPath = target->Path;
    // The key bits say whether there is a key: a random key may begin with
    // a zero byte.
    if (target->Key && target->Key->bits > 0) {
      memcpy(p.Key, target->Key->key, sizeof p.Key);
      p.KeyBits = static_cast<int32_t>(target->Key->bits);
      p.KVFKeyLevel = static_cast<int32_t>(target->Key->level);
    }
  }
  int32_t rc = wrapped(this, "DCL_Begin", "Connect ", [&] { return DCL_Begin(this, nullptr, &p); });
  memset(p.Key, 0, sizeof p.Key);
  // Tracing is requested only on a session that has begun. If that command fails, its code becomes
  // the result although DCL_Begin succeeded.
  if (rc < 0 || traceValue == 0) return rc;
  char sql[64];
  snprintf(sql, sizeof sql, "alter session set trace = %u", traceValue);
  rc = DCL_Command(this, sql);
  ReportDCLResult(this, "DCL_Command", rc);
  return rc < 0 ? rc : 0;
}

int32_t SESSION_PARAMS::End(uint32_t traceValue) {
  // Only this bit matters: 0x1004 sends the command, 0x0fff does not. A failure is reported but
  // does not keep the session from ending.
  if (traceValue & 0x1000) {
    int32_t rc = DCL_Command(this, "alter session set enginetime = 0");
    ReportDCLResult(this, "DCL_Command", rc);
  }
  return wrapped(this, "DCL_End", "Disconnect ", [&] { return DCL_End(this); });
}

int32_t SESSION_PARAMS::Index(int32_t argument) {
  return wrapped(this, "DCL_Index", "Index phases ", [&] { return DCL_Index(this, argument); });
}

int32_t SESSION_PARAMS::Commit() {
  return wrapped(this, "DCL_Commit", "Commit ", [&] { return DCL_Commit(this); });
}

int32_t SESSION_PARAMS::RollBack() {
  return wrapped(this, "DCL_Rollback", "RollBack ", [&] { return DCL_Rollback(this); });
}

void ReportDCLResult(const SESSION_PARAMS* s, const char* operation, int32_t result) {
  // This code prints only state and text, without the operation or the number.
  if (result == -40)
    PrintError("%s %s", s->szState, s->szError);
  else if (result < 0)
    PrintError("%s returned %d; state %s; %s", operation, result, s->szState, s->szError);
  else if (!quietState(s->szState))
    PrintWarning("%s %s", operation, s->szError);
}

// Code 0 with empty text means there is nothing to tell. The lock is shared by all sessions, so
// calls from different threads run one at a time.
int32_t DCLResultToMessage(int32_t result, const SESSION_PARAMS* s, int32_t* code, std::string* text) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  *code = 0;
  text->clear();
  if (result < 0) {
    // Code 61 needs both parts: state S0101 with text "busy" gives "S0101 busy". If either is
    // empty the code is 102, with the error text or a fixed phrase.
    if (s->szState[0] && s->szError[0]) {
      *text = std::string(s->szState) + " " + s->szError;
      *code = 61;
    } else {
      *text = s->szError[0] ? s->szError : "Unspecified API error";
      *code = 102;
    }
  } else if (!quietState(s->szState)) {
    *text = s->szError;
    *code = 102;
  }
  // The result is passed through unchanged, so a warning yields text and code 102 with a result
  // that is not negative.
  return result;
}

}  // namespace loader
