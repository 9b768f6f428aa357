/*
 * Classifies a client's SQL statement by its leading words, without parsing it fully.
 * MsgConExtractAndAnalyseSqlStatement takes the text from the client message, has
 * MsgConTokenizeSql cut it into at most eight words and compares these with known forms. COMMIT
 * and ROLLBACK get a second look at the raw text through MsgConValidateCommitRollbackSyntax. The
 * results go into the MsgCon: the statement kind, the keep-change flag and, for some kinds, an
 * object name. A statement that fits no form keeps SQL_NONE.
 */
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skarvel/logger.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"

namespace {

// Character classes of the C locale, byte-wise; bytes above 127 separate.
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Covers all printable ASCII except letters, digits and the space, so quotes, commas, brackets and
// the semicolon belong to words.
bool isPunct(unsigned char c) { return c >= 33 && c <= 126 && !isLetter(c) && !(c >= '0' && c <= '9'); }
// In effect the bytes 33 to 126. Thus "t(a,b)" is a single word, and blanks, control characters
// and bytes above 126 separate words.
bool isWord(unsigned char c) { return isLetter(c) || (c >= '0' && c <= '9') || isPunct(c); }
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is(const char* token, const char* word) { return strcasecmp(token, word) == 0; }

}  // namespace

// Fills up to eight slots of 99 characters plus terminator and returns how many words were
// counted. All slots are emptied first, so a caller may compare a slot beyond the count and find
// an empty text. Anything before the first letter is skipped.
int MsgConTokenizeSql(char tokens[8][100], const char* sql) {
  LogTrace(TRACE_ENTRY, "MsgConTokenizeSql(pSqlStr = %s) Start:", sql ? sql : "(NULL)");
  for (int k = 0; k < 8; ++k) tokens[k][0] = '\0';
  int counted = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(sql ? sql : "");
  size_t i = 0;
  while (s[i] && !isLetter(s[i])) ++i;
  // A word that is too long uses a slot without being counted, and its remainder goes on into the
  // next slot. The count can therefore be smaller than the number of slots used.
  for (int k = 0; s[i] && k < 8; ++k) {
    char* slot = tokens[k];
    std::memset(slot, 0, 100);
    int n = 0;
    bool whole = true;
    while (isWord(s[i])) {
      if (n == 99) {
        whole = false;  // the 99 characters stay, uncounted; the 100th is skipped
        ++i;
        break;
      }
      slot[n++] = static_cast<char>(s[i++]);
    }
    if (!whole) continue;
    if (!s[i]) {
      // A semicolon is cut off only from a word that ends the text: "COMMIT;" becomes "COMMIT" and
      // counts as one word.
      if (n && slot[n - 1] == ';') slot[--n] = '\0';
      if (n) ++counted;
      break;
    }
    if (n) ++counted;
    // Steps over the separator that ended the word, then over any others. A semicolon standing at
    // the start of the next word ends the scan, so "COMMIT ; x" yields one word.
    ++i;
    while (s[i] && !isWord(s[i])) ++i;
    if (!s[i] || s[i] == ';') break;
  }
  LogTrace(TRACE_EXIT, "MsgConTokenizeSql() End: NbToken = %d", counted);
  return counted;
}

// Works on the raw text because the tokens no longer show where the statement ends. `first` must
// be the expected keyword, compared without regard to case.
int MsgConValidateCommitRollbackSyntax(const char* sql, const char* first) {
  LogTrace(TRACE_ENTRY, "MsgConValidateCommitRollbackSyntax(pSqlStr = %s, pFirstToken = %s) Start:", sql, first);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(sql);
  auto result = [](int valid) {
    LogTrace(TRACE_EXIT, "MsgConValidateCommitRollbackSyntax() End: ret = %s", valid ? "VALID" : "INVALID");
    return valid;
  };
  while (isSpace(*s)) ++s;
  size_t n = std::strlen(first);
  if (strncasecmp(reinterpret_cast<const char*>(s), first, n) != 0) return result(0);
  s += n;
  while (isSpace(*s)) ++s;
  if (!*s || *s == ';') return result(1);
  // After WORK only spaces may come before the end or a semicolon: "COMMIT WORK ;" passes and
  // "COMMIT WORK NOW" does not.
  if (!strncasecmp(reinterpret_cast<const char*>(s), "work", 4)) {
    s += 4;
    while (isSpace(*s)) ++s;
    return result(!*s || *s == ';');
  }
  return result(1);
}

void MsgConExtractAndAnalyseSqlStatement(MsgCon* c, int sessionId) {
  LogTrace(TRACE_ENTRY, "MsgConExtractAndAnalyseSqlStatement(pMsgCon = %p) Start:", static_cast<void*>(c));
  // pSqlStr points into the client message and is not a copy, so it is valid just as long as that
  // text.
  c->pSqlStr = c->ClientMsgQv.pcString1;
  c->SqlType = SQL_NONE;
  c->KeepChangeSetCurrent = 0;
  char t[8][100];
  int n = MsgConTokenizeSql(t, c->pSqlStr);
  // `k` is a reference, so each assignment below changes c->SqlType directly.
  int& k = c->SqlType;
  const char* name = nullptr;
  if (n > 0) {
    struct First {
      const char* word;
      int kind;
    };
    static constexpr First firsts[] = {{"SELECT", SQL_SELECT}, {"INSERT", SQL_INSERT},     {"UPDATE", SQL_UPDATE},
                                       {"DELETE", SQL_DELETE}, {"RENAME", SQL_RENAME},     {"GRANT", SQL_GRANT},
                                       {"REVOKE", SQL_REVOKE}, {"SHUTDOWN", SQL_SHUTDOWN}, {"REFRESH", SQL_REFRESH}};
    for (const First& f : firsts)
      if (is(t[0], f.word)) k = f.kind;
    // A COMMIT or ROLLBACK with wrong syntax is set back to SQL_NONE and not treated as a
    // transaction end.
    if (is(t[0], "COMMIT")) k = MsgConValidateCommitRollbackSyntax(c->pSqlStr, "COMMIT") ? SQL_COMMIT : SQL_NONE;
    if (is(t[0], "ROLLBACK"))
      k = MsgConValidateCommitRollbackSyntax(c->pSqlStr, "ROLLBACK") ? SQL_ROLLBACK : SQL_NONE;
  }
  // These kinds need a second word. The first-word kinds found above are left alone.
  if (n >= 2 && k == SQL_NONE) {
    if (is(t[0], "SET")) {
      if (is(t[1], "SCHEMA")) {
        k = SQL_SET_SCHEMA;
      } else if (is(t[1], "TRANSACTION")) {
        // The general kind is set first and the known forms below replace it. "SET TRANSACTION
        // ISOLATION LEVEL READ COMMITTED" has six words and ends as SQL_READ_ONLY; an unknown
        // ending keeps SQL_SET_TRANSACTION.
        k = SQL_SET_TRANSACTION;
        auto readForm = [&](const char* w) { return is(w, "ONLY") || is(w, "COMMITTED"); };
        if (n > 2 && is(t[2], "TIMEOUT")) k = SQL_SET_TRANSACTION_TIMEOUT;
        else if (n == 4 && is(t[2], "READ") && is(t[3], "ONLY")) k = SQL_READ_ONLY;
        else if (n == 5 && is(t[2], "ISOLATION") && is(t[3], "READ") && readForm(t[4])) k = SQL_READ_ONLY;
        else if (n == 5 && is(t[2], "ISOLATION") && is(t[3], "LEVEL") && is(t[4], "EXCLUSIVE"))
          k = SQL_ISOLATION_EXCLUSIVE;
        else if (n == 6 && is(t[2], "ISOLATION") && is(t[3], "LEVEL") && is(t[4], "READ") && readForm(t[5]))
          k = SQL_READ_ONLY;
      } else if (is(t[1], "UPDATE")) {
        if (n == 5 && is(t[2], "EXCLUSIVE") && is(t[3], "TO")) {
          k = SQL_UPDATE_EXCLUSIVE;
        } else if (n == 6 && is(t[2], "EXCLUSIVE") && is(t[3], "TO") && is(t[5], "WAIT")) {
          k = SQL_UPDATE_EXCLUSIVE_WAIT;
        } else if (n >= 4 && is(t[2], "KEEP") && is(t[3], "CHANGE")) {
          // `e` is the length of the optional SET CURRENT, and subtracting it lets one set of
          // tests serve both spellings. "SET UPDATE KEEP CHANGE SET CURRENT SHUTDOWN WAIT" has n =
          // 8 and e = 2, so n - e is 6 and the words at 6 and 7 select
          // SQL_KEEP_CHANGE_SHUTDOWN_WAIT. That form uses all eight slots.
          int e = n >= 6 && is(t[4], "SET") && is(t[5], "CURRENT") ? 2 : 0;
          if (e == 2) c->KeepChangeSetCurrent = 1;
          if (n - e == 4) k = SQL_KEEP_CHANGE;
          else if (n - e == 5 && is(t[4 + e], "WAIT")) k = SQL_KEEP_CHANGE_WAIT;
          else if (n - e == 5 && is(t[4 + e], "SHUTDOWN")) k = SQL_KEEP_CHANGE_SHUTDOWN;
          else if (n - e == 6 && is(t[4 + e], "SHUTDOWN") && is(t[5 + e], "WAIT")) k = SQL_KEEP_CHANGE_SHUTDOWN_WAIT;
        } else if (n == 3) {
          if (is(t[2], "PUBLIC")) k = SQL_UPDATE_PUBLIC;
          else if (is(t[2], "Non-persistent")) k = SQL_NON_PERSISTENT;
          else if (is(t[2], "Normal")) k = SQL_NORMAL;
          else if (is(t[2], "UNBIND")) k = SQL_UNBIND;
          else if (is(t[2], "STATUS")) k = SQL_UPDATE_STATUS;
        } else if (n == 5) {
          if (is(t[2], "Non-persistent") && is(t[3], "To")) k = SQL_NON_PERSISTENT;
          else if (is(t[2], "Normal") && is(t[3], "To")) k = SQL_NORMAL;
          else if (is(t[2], "UNBIND") && is(t[3], "TO")) k = SQL_UNBIND;
          else if (is(t[2], "REFRESH") && is(t[3], "USER") && is(t[4], "LIST")) k = SQL_REFRESH_USER_LIST;
        } else if (n == 6 && is(t[2], "UNBIND") && is(t[3], "CONTEXT") && is(t[4], "TO")) {
          k = SQL_UNBIND_CONTEXT;
        } else if (n == 4 && is(t[2], "UNBIND") && is(t[3], "CONTEXT")) {
          k = SQL_UNBIND_CONTEXT;
        }
      } else if (n == 3 && is(t[1], "SQLOPTIMIZER")) {
        k = SQL_SET_SQLOPTIMIZER;
      }
    } else if (is(t[0], "DROP")) {
      k = is(t[1], "AUTHORIZATION") ? SQL_DROP_AUTHORIZATION : SQL_DROP;
    } else if (is(t[0], "CREATE")) {
      k = is(t[1], "AUTHORIZATION") ? SQL_CREATE_AUTHORIZATION : SQL_CREATE;
    } else if (is(t[0], "ALTER")) {
      if (is(t[1], "SESSION")) {
        k = SQL_ALTER_SESSION;
        // The slots 2 and 3 may lie beyond the count; they are then empty and match nothing.
        bool setContext = is(t[2], "SET") && is(t[3], "CONTEXT"), dropContext = is(t[2], "DROP") && is(t[3], "CONTEXT");
        if (n == 5 && setContext) k = SQL_SET_CONTEXT;
        else if (n == 5 && dropContext) k = SQL_DROP_CONTEXT;
        else if (n == 6 && setContext && is(t[5], "TEMPORARY")) k = SQL_SET_CONTEXT_TEMPORARY;
        else if (n == 6 && setContext && is(t[5], "PRIVATE")) k = SQL_SET_CONTEXT_PRIVATE;
        else if (n == 4 && dropContext) k = SQL_DROP_CONTEXT;
      } else if (is(t[1], "AUTHORIZATION")) {
        k = n == 6 && is(t[3], "SET") && is(t[4], "PASSWORD") ? SQL_SET_PASSWORD : SQL_ALTER_AUTHORIZATION;
      } else {
        k = SQL_ALTER;
      }
    }
  }
  // Declared outside the switch because `name` may point into it until the copy is made below.
  char session[32];
  switch (k) {
    case SQL_ALTER_SESSION: case SQL_ALTER_AUTHORIZATION: case SQL_SET_TRANSACTION: case SQL_SET_SQLOPTIMIZER:
      if (n > 2 && t[2][0]) name = t[2];
      break;
    case SQL_UPDATE_EXCLUSIVE: case SQL_UPDATE_EXCLUSIVE_WAIT:
      name = t[4];
      break;
    case SQL_NON_PERSISTENT: case SQL_NORMAL: case SQL_UNBIND:
      if (n == 5) name = t[4];
      break;
    case SQL_SET_CONTEXT: case SQL_SET_CONTEXT_TEMPORARY: case SQL_SET_CONTEXT_PRIVATE:
      name = t[4];
      // UNIQID asks for a name made from the session: session 42 gives "SESS_42".
      if (is(name, "UNIQID")) {
        std::snprintf(session, sizeof session, "SESS_%u", static_cast<unsigned>(sessionId));
        name = session;
      }
      break;
    case SQL_DROP_CONTEXT:
      if (n == 5) name = t[4];
      break;
    case SQL_UNBIND_CONTEXT:
      if (n == 6) name = t[5];
      break;
    default:
      break;
  }
  // The MsgCon owns the copy, and the old one is freed first. A statement without a name leaves
  // the previous SqlObjectName in place.
  if (name) {
    std::free(c->SqlObjectName);
    c->SqlObjectName = strdup(name);
  }
  LogTrace(TRACE_EXIT, "MsgConExtractAndAnalyseSqlStatement() End:");
}
