// The statement interpreter behind every engine API request: binds the
// request to its session, serves what the client answers itself (session
// options, deferred transaction commands, row limits), applies the
// client's transaction rules, routes the rest to the server and writes the
// session's state into the caller's area; and the retry while a load keeps
// the server busy.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/library/api/cliapi.h"
#include "client/library/results/clistream.h"
#include "client/library/support/cliinternal.h"
#include "client/library/wire/cliwire.h"

namespace {

struct Token {
  int32_t kind;
  std::string text;  // upper case for identifiers
  int32_t start;     // where its reading began (blanks before it included)
  int32_t begin;     // its first character
};

// The tokens of a text up to its end or first ";" outside quotes; `complete`
// is false when the reader could not follow the text.
std::vector<Token> readTokens(const char* text, bool* complete, int32_t* end) {
  // Tokens read before a failure are still returned, so a caller can look at the first words of a
  // text even when `complete` is false.
  std::vector<Token> tokens;
  *complete = false;
  *end = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  // A null text yields no tokens, an end of 0 and `complete` false.
  if (!text) return tokens;
  int32_t position = 0;
  char word[kCliTokenTextSize];
  for (;;) {
    int32_t start = position;
    int32_t begin = position;
    if (!CliSqlSkipBlank(text, &begin)) return tokens;
    int32_t kind = CliSqlNextToken(word, text, &position);
    if (kind < 0) return tokens;
    if (kind == kCliTokenEnd) {
      // The reader stops both at a ";" and at the end of the text. Only in the first case has it
      // read a character, the ";" itself, and *end then points at that character instead of the
      // text's length.
      if (position > begin && text[position - 1] == ';') *end = position - 1;
      *complete = true;
      return tokens;
    }
    std::string t = word;
    // Only ASCII letters are folded, and only in plain identifiers. Quoted identifiers and strings
    // keep their case, which schemaText relies on.
    if (kind == kCliTokenIdentifier)
      for (char& c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    tokens.push_back({kind, t, start, begin});
  }
}

// An index past the last token answers false, so callers may test t[1] or t[2] without checking
// the size first. A quoted identifier never counts as a keyword, even with the same letters.
bool isWord(const std::vector<Token>& t, size_t i, const char* word) {
  return i < t.size() && t[i].kind == kCliTokenIdentifier && t[i].text == word;
}

// The words from i to the end, blank-separated; empty when any is not a word.
std::string wordsFrom(const std::vector<Token>& t, size_t i) {
  // An empty result matches none of the fixed phrases the callers compare with. For MAXROWS = 5
  // the "=" makes the result empty, and sessionOption goes on to its name = value branch.
  std::string out;
  for (; i < t.size(); ++i) {
    if (t[i].kind != kCliTokenIdentifier) return "";
    if (!out.empty()) out += ' ';
    out += t[i].text;
  }
  return out;
}

// What classify recognises in a text sent with EngApiCommandCmd. For requests with other commands
// the form stays Other, which means the client gives the text no special handling.
enum class Form { Other, Query, Change, Ddl, SetSchema, Commit, Rollback, Transaction, NoOp, Session };

// The whole remainder must equal one of these phrases. A clause written in another order or with
// an extra word is not recognised, and the statement goes to the server as an ordinary one.
bool transactionTail(const std::string& words) {
  static const char* const kForms[] = {
      "EXCLUSIVE", "SERIALIZABLE", "SNAPSHOT", "EXCLUSIVE IMMEDIATE", "EXCLUSIVE READ ONLY",
      "EXCLUSIVE READ WRITE", "SERIALIZABLE READ ONLY", "SERIALIZABLE READ WRITE", "READ COMMITTED",
      "READ VARYING", "READ COMMITTED READ ONLY", "READ COMMITTED READ WRITE", "READ VARYING READ ONLY",
      "READ VARYING READ WRITE", "REPEATABLE READ", "WRITE VARYING"};
  for (const char* form : kForms)
    if (words == form) return true;
  return false;
}

// The first word alone decides queries, changes and DDL, so these are recognised even in a text
// the reader could not follow to its end. The forms below the `complete` test depend on the exact
// whole statement and need a full token list.
Form classify(const std::vector<Token>& t, bool complete) {
  if (t.empty()) return Form::Other;
  const std::string& first = t[0].kind == kCliTokenIdentifier ? t[0].text : std::string();
  if (first == "SELECT" || first == "WITH") return Form::Query;
  if (first == "INSERT" || first == "DELETE" || first == "UPDATE") return Form::Change;
  if (first == "CREATE" || first == "DROP" || first == "GRANT" || first == "RENAME") return Form::Ddl;
  if (first == "ALTER" && (isWord(t, 1, "TABLE") || isWord(t, 1, "AUTHORIZATION"))) return Form::Ddl;
  if (!complete) return Form::Other;
  std::string words = wordsFrom(t, 0);
  if (words == "COMMIT" || words == "COMMIT WORK") return Form::Commit;
  if (words == "ROLLBACK" || words == "ROLLBACK WORK") return Form::Rollback;
  if (words == "NO OP") return Form::NoOp;
  // Exactly three tokens are required, because Request::finish later takes tokens_[2] as the
  // schema name without checking the size.
  if (first == "SET" && isWord(t, 1, "SCHEMA") && t.size() == 3 &&
      (t[2].kind == kCliTokenIdentifier || t[2].kind == kCliTokenQuotedIdentifier))
    return Form::SetSchema;
  if ((first == "SET" || first == "START") && isWord(t, 1, "TRANSACTION")) {
    std::string rest = wordsFrom(t, 2);
    if (rest == "READ ONLY" || rest == "READ WRITE") return Form::Transaction;
    // LEVEL is optional: in SET TRANSACTION ISOLATION LEVEL READ COMMITTED the tail starts at
    // token 4, without LEVEL at token 3.
    size_t at = isWord(t, 3, "LEVEL") ? 4 : 3;
    if (isWord(t, 2, "ISOLATION") && transactionTail(wordsFrom(t, at))) return Form::Transaction;
    return Form::Other;
  }
  if (first == "ALTER" && isWord(t, 1, "SESSION") && isWord(t, 2, "SET")) return Form::Session;
  return Form::Other;
}

// The name of SET SCHEMA as it must be replayed: a quoted name quoted again,
// inner quotes doubled, so that it names the same schema after a new login.
std::string schemaText(const Token& name) {
  // A plain name is already upper case and needs no quotes. A quoted name with the text a"b comes
  // back as "a""b".
  if (name.kind != kCliTokenQuotedIdentifier) return name.text;
  std::string out = "\"";
  for (char c : name.text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Refuses an empty text, a sign and a decimal point, so a value that passes is a plain
// non-negative number.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Copies a message as it stands (the "value out of range" texts and the
// like are not translated).
int32_t refuseAsIs(engapica* ca, const char* text) {
  std::snprintf(ca->szError, sizeof ca->szError, "%s", text);
  return -10000;
}

// Sets the message through CliSessionMessageSet and returns -10000. Callers that report a failed
// allocation subtract 1 from it to return -10001.
int32_t refuse(engapica* ca, const char* text) {
  CliSessionMessageSet(ca, text);
  return -10000;
}

// This value is negative itself, so a caller must compare with it before treating a result below 0
// as an error.
constexpr int32_t kNotServed = INT32_MIN;

// ALTER SESSION SET: the options the client keeps. kNotServed when the text
// goes to the server as written.
int32_t sessionOption(engapica* ca, CliSession* session, const std::vector<Token>& t, bool* alsoSend) {
  *alsoSend = false;
  // Tokens 0 to 2 are ALTER SESSION SET; the option starts at token 3.
  size_t i = 3;
  std::string rest = wordsFrom(t, i);
  // Writes the field only on an exact match and returns whether it did, so the || chain below
  // stops at the first option that fits.
  auto onOff = [&](const std::string& words, const char* name, int32_t* field) {
    if (words == std::string(name) + " ON") *field = 1;
    else if (words == std::string(name) + " OFF") *field = 0;
    else return false;
    return true;
  };
  if (rest == "DECRYPTION ENABLE" || rest == "DECRYPTION DISABLE") return refuseAsIs(ca, "unknown command");
  if (onOff(rest, "DECRYPTION", &session->bDecryption) || onOff(rest, "AUTOCOMMIT", &session->bAutoCommit) ||
      onOff(rest, "DESCRIBE QBD", &session->DescribeQbd) ||
      onOff(rest, "RETURNFETCHROWS", &session->bReturnFetchRows))
    return 0;
  if (rest == "AUTOREFRESH OFF" || rest == "AUTOREFRESH COMMIT" || rest == "AUTOREFRESH ROLLBACK") {
    session->AutoRefresh = rest == "AUTOREFRESH OFF" ? 0 : rest == "AUTOREFRESH COMMIT" ? EngApiCommitCmd
                                                                                         : EngApiRollbakCmd;
    return 0;
  }
  // The setting is kept on the client in every case. For server type 4 *alsoSend makes
  // Request::run carry on and send the statement as well, although the result is already 0.
  if (rest == "FULL DESCRIBE ON" || rest == "FULL DESCRIBE OFF" || rest == "FULL DESCRIBE FORCE ON" ||
      rest == "FULL DESCRIBE FORCE OFF") {
    session->bDescribe = rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "ON") == 0;
    session->bDescribeForce = rest.find("FORCE") != std::string::npos;
    *alsoSend = session->ServerType == 4;
    return 0;
  }
  if (rest == "MAXROWS OFF") {
    // With 0 the session has no limit of its own, and Request::run falls back to the MaxRows in
    // the caller's area.
    session->MaxRows = 0;
    return 0;
  }
  // name = value, and nothing after the value.
  if (t.size() != i + 3 || t[i].kind != kCliTokenIdentifier || t[i + 1].text != "=") return kNotServed;
  const std::string& name = t[i].text;
  const Token& value = t[i + 2];
  if (name == "MAXROWS" || name == "MAXROWSALERT" || name == "FETCHROWS" || name == "FETCHSIZE") {
    // A value that is not a plain number is not an error here: the statement goes to the server as
    // written, which decides about it.
    if (value.kind != kCliTokenNumber || !allDigits(value.text)) return kNotServed;
    int64_t number = 0;
    bool fits = CliParseInt64(&number, value.text.c_str()) == 1;
    bool narrow = name == "FETCHROWS" || name == "FETCHSIZE";
    // The two fetch settings are stored in 32 bits, the two row limits in 64. FETCHROWS =
    // 3000000000 is therefore refused, while MAXROWS = 3000000000 is accepted.
    if (!fits || (narrow && number > INT32_MAX)) return refuseAsIs(ca, (name + " value out of range").c_str());
    if (name == "MAXROWS") session->MaxRows = number;
    if (name == "MAXROWSALERT") session->MaxRowsAlert = number;
    if (name == "FETCHROWS") session->FetchRows = static_cast<int32_t>(number);
    // A size of 0 selects 524288 instead of a buffer without room.
    if (name == "FETCHSIZE") session->FetchBufferSize = number == 0 ? 524288 : static_cast<int32_t>(number);
    return 0;
  }
  return kNotServed;
}

// DECIMAL, DATE or TIME PICTURE = 'text', the whole statement.
int32_t pictureOption(engapica* ca, CliSession* session, const std::vector<Token>& t, const char* text) {
  // ALTER SESSION SET DATE PICTURE = 'text' has exactly seven tokens: the kind of picture is token
  // 3 and the literal token 6. Anything else is left to sessionOption.
  if (t.size() != 7 || !isWord(t, 4, "PICTURE") || t[5].text != "=" || t[6].kind != kCliTokenString)
    return kNotServed;
  const std::string& which = t[3].text;
  if (which != "DECIMAL" && which != "DATE" && which != "TIME") return kNotServed;
  int32_t at = t[6].start;
  char* picture = CliSqlNextString(text, &at);
  if (!picture) return kNotServed;
  // Just one of the three arguments is non-null, the picture that is to change.
  int32_t result = CliPictureChange(ca, session, which == "DATE" ? picture : nullptr,
                                    which == "TIME" ? picture : nullptr, which == "DECIMAL" ? picture : nullptr);
  // The string from CliSqlNextString is owned here and is released whether or not the change
  // succeeded.
  CliMemFree(picture);
  return result;
}

// A trailing LIMIT n or MAXROWS n: the text is cut before the word and n
// returned; -1 when the text has none.
int64_t trailingLimit(std::string* text, int32_t end) {
  const std::string& s = *text;
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The scan runs backwards from `end`, over blanks, digits, blanks and letters. For "SELECT A
  // FROM T LIMIT 10" it returns 10 and leaves "SELECT A FROM T ". The text is changed only after
  // every check has passed.
  int32_t i = end;
  while (i > 0 && white(s[i - 1])) --i;
  int32_t digitsEnd = i;
  while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
  int32_t digitsStart = i;
  // There must be digits and a blank before them: "LIMIT10" or a number at the very start of the
  // text is no limit.
  if (digitsStart == digitsEnd || i == 0 || !white(s[i - 1])) return -1;
  while (i > 0 && white(s[i - 1])) --i;
  int32_t wordEnd = i;
  while (i > 0 && letter(s[i - 1])) --i;
  // The word must not be the tail of a longer name. In MY_LIMIT 10 the letters stop at the
  // underscore, and without this test the name would be cut in half.
  if (i > 0 && (letter(s[i - 1]) || (s[i - 1] >= '0' && s[i - 1] <= '9') || s[i - 1] == '_')) return -1;
  std::string word = s.substr(static_cast<size_t>(i), static_cast<size_t>(wordEnd - i));
  if (strcasecmp(word.c_str(), "LIMIT") != 0 && strcasecmp(word.c_str(), "MAXROWS") != 0) return -1;
  int64_t n = 0;
  std::string digits = s.substr(static_cast<size_t>(digitsStart), static_cast<size_t>(digitsEnd - digitsStart));
  // A number too large for 64 bits leaves the text as it was, so the server sees the clause.
  if (CliParseInt64(&n, digits.c_str()) != 1) return -1;
  // Cutting at the keyword also drops whatever stood after the number, a closing ";" included.
  text->resize(static_cast<size_t>(i));
  return n;
}

// The number of descriptions that may be read. sqld can be larger than sqln when an area is too
// small for its statement, so the smaller counts; a null area or a negative count gives 0.
int32_t entries(const sqlda* area) { return area ? std::max(0, std::min(area->sqld, area->sqln)) : 0; }

// The statement's descriptions into the caller's area, behind an index entry.
void describeInto(sqlda* target, const sqlda* source, int32_t index) {
  if (!target) return;
  int32_t at = 0;
  // The index column takes slot 0 and moves the statement's own columns up by one, which is why
  // fields() adds 1 to the counts it reports.
  if (index && target->sqln > 0) {
    std::memset(static_cast<void*>(&target->sqlvar[0]), 0, sizeof(sqlvar));
    std::snprintf(target->sqlvar[0].sqlname, sizeof target->sqlvar[0].sqlname, ".index.");
    target->sqlvar[0].sqltype = CORVANE_TYPE_BIGINT;
    target->sqlvar[0].sqllen = 8;
    at = 1;
  }
  // Columns that do not fit the caller's area are left out, and sqld then tells how many were
  // written, not how many the statement has.
  for (int32_t i = 0; i < entries(source) && at < target->sqln; ++i, ++at) {
    target->sqlvar[at] = source->sqlvar[i];
    // The copied entry still points to the source's data and indicator. Both are cleared so that
    // the caller does not write into buffers it does not own.
    target->sqlvar[at].sqldata = nullptr;
    target->sqlvar[at].sqlind = nullptr;
  }
  target->sqld = at;
}

// The 1-based number of the row the cursor stands on, or 0 when it stands on none. takeOver sets
// RowsFetched to -1 for a statement that is prepared but not executed.
int64_t currentRow(const CliStatement* s) {
  if (s->RowsFetched < 0 || s->CurrentRow <= 0) return 0;
  // RowsFetched minus RowsInBuffer is the number of rows before the current block. With 300 rows
  // fetched, 100 of them in the buffer and CurrentRow 5, the cursor is on row 205.
  return s->RowsFetched - s->RowsInBuffer + s->CurrentRow;
}

// A query of COMMAND keeps its text and can run again after a new login.
bool reopenable(const CliStatement* statement) {
  // Prepared statements are excluded by the PrepareCommand that Request::after records, since
  // running their text anew would lack the parameter values.
  return !statement->text.empty() && statement->PrepareCommand == 0 && statement->CatalogKind == 0;
}

int32_t reopen(engapica* ca, CliSession* session, CliStatement* statement) {
  // The request gets its own copy, so the statement's text stays as it is for a later reopening.
  std::string text = statement->text;
  CliQueryValues q{};
  q.Command = EngApiCommandCmd;
  q.szString1 = text.data();
  int32_t result = CliRequest(ca, session, statement, &q);
  if (result < 0) return result;
  int64_t rows = ca->nRows;
  // The limit is taken before CliDescribe and written back after it, because the new run must obey
  // the same limit as the first.
  int64_t limit = statement->RowLimit;
  result = CliDescribe(ca, session, statement, 0, ca->nColumns, limit > 0 ? limit : 0, rows);
  if (result < 0) return result;
  statement->RowLimit = limit;
  statement->RowsFetched = 0;
  statement->CurrentRow = 0;
  statement->RowsInBuffer = 0;
  statement->TotalRows = rows >= 0 && statement->Output ? rows : -1;
  // -1 means that the total is unknown and must not enter the minimum. With 500 rows reported and
  // a limit of 10 the total becomes 10.
  if (statement->TotalRows >= 0 && limit >= 0) statement->TotalRows = std::min(statement->TotalRows, limit);
  return 0;
}

int32_t fetch(engapica* ca, CliSession* session, CliStatement* statement, CliQueryValues* q) {
  sqlda* target = q->sqlda1;
  if (!target) return refuse(ca, "Invalid sqlda");
  int64_t wanted = q->Integer1;
  // The switch turns the direction into an absolute first row and, where the range would begin
  // before row 1, a smaller count. The loop below then asks for that position once and reads on
  // from there.
  int64_t current = currentRow(statement);
  int64_t total = statement->TotalRows;
  int64_t first = 0;  // 0: the next row
  switch (q->iInteger2) {
    case 0: break;
    case 1: {
      int64_t base = current > 0 ? current : total;
      if (base < 0) return refuse(ca, "Unknown number of rows in resultset");
      // The rows before the current one: on row 205 with 10 wanted, rows 195 to 204 are served. On
      // row 3 the start would be -7, so the range shrinks to rows 1 and 2.
      first = base - wanted;
      if (first < 1) {
        wanted = base - 1;
        first = 1;
      }
      break;
    }
    case 2: first = 1; break;
    case 3:
      // The last rows can only be placed when the total is known. With 100 rows and 10 wanted the
      // range starts at row 91; if more are wanted than exist it starts at row 1.
      if (total < 0) return refuse(ca, "Unknown number of rows in resultset");
      // The last `wanted` rows end with the last row.
      first = std::max<int64_t>(total - wanted + 1, 1);
      break;
    case 4:
      if (q->lLong1 < 1) return refuse(ca, "Position starts at 1");
      first = q->lLong1;
      break;
    case 5: {
      // Relative to the current row. If the sum is -2 and 5 rows are wanted, the range covers -2
      // to 2, of which rows 1 and 2 exist: -2 + 5 - 1 = 2.
      int64_t sum = q->lLong1 + current;
      if (sum > 0) {
        first = sum;
      } else {
        // Only the rows from row 1 on exist.
        wanted = std::max<int64_t>(sum + wanted - 1, 0);
        first = 1;
      }
      break;
    }
    default: return refuse(ca, "Invalid direction");
  }
  // A position right behind the current row is the same as "next". Turning it into 0 also lets the
  // export fetch below accept it.
  if (first == current + 1) first = 0;
  if (statement->bExportFetch) {
    // An export fetch can move on to the next row or repeat the current one, nothing else. The
    // whole count goes to CliFetchRow in one call, not row by row.
    if (first != 0 && first != current) return refuse(ca, "Invalid direction or position for export fetch");
    int32_t result = CliFetchRow(ca, session, statement, target, static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX)), first);
    q->Retcode = result;
    return result;
  }
  target->sqlrows = 0;
  // Nothing is left of the range, for example when a step backwards from row 1 was asked for: 100
  // stands for no row.
  if (wanted < 1) return 100;
  int32_t delivered = 0;
  int32_t result = 0;
  int64_t position = first;
  bool reopened = false;
  for (int64_t i = 0; i < wanted; ++i) {
    // i is the slot in the caller's area, while position matters for the first call only. After it
    // 0 is passed, so each further call takes the row that follows.
    int32_t r = CliFetchRow(ca, session, statement, target, static_cast<int32_t>(i), position);
    position = 0;
    if (r == 0) {
      ++delivered;
      continue;
    }
    // One reopening per fetch call: if the connection fails again, the second -10513 is returned
    // instead of looping.
    if (r == -10513 && !reopened && reopenable(statement)) {
      // The session logged in again: the query runs anew and the rows are
      // served again from the first one asked for.
      reopened = true;
      r = reopen(ca, session, statement);
      if (r >= 0) {
        ca->szError[0] = 0;
        delivered = 0;
        position = first;
        // The loop's increment turns this into 0, so the caller's slots are filled from the first
        // one again.
        i = -1;
        continue;
      }
    }
    if (r == 99) {
      // Reaching the limit is an error only when this call has no row to give. After at least one
      // row it returns 99, and the rows in the area remain valid.
      if (delivered == 0) {
        refuse(ca, "Rows limit has been reached");
        result = -1;
      } else {
        result = 99;
      }
    } else if (r < 0) {
      result = r;
    }
    break;
  }
  target->sqlrows = delivered;
  // A short block is a success: with 10 wanted and 4 left the result is 0 and sqlrows is 4. A call
  // that delivers nothing returns 100.
  if (result >= 0 && result != 99) result = delivered == 0 ? 100 : 0;
  q->Retcode = result;
  return result;
}

// PREPARE with markers: each "?" and each ":" with the name after it.
std::vector<std::string> markers(const char* text) {
  // One entry per marker in the order of the text, empty for a marker without a name. A = ? AND B
  // = :X gives an empty entry and X. The size of the list decides how many parameter slots are
  // allocated.
  std::vector<std::string> names;
  int32_t position = 0;
  char word[kCliTokenTextSize];
  for (;;) {
    int32_t kind = CliSqlNextToken(word, text, &position);
    if (kind <= 0) break;
    if (kind == kCliTokenQuestion) {
      names.emplace_back();
    } else if (kind == kCliTokenColon) {
      // The token after the colon is consumed as part of the marker. If it is not a name, or the
      // text ends there, the marker still counts and stays unnamed.
      int32_t next = CliSqlNextToken(word, text, &position);
      if (next <= 0) {
        names.emplace_back();
        break;
      }
      bool named = next == kCliTokenIdentifier || next == kCliTokenQuotedIdentifier;
      names.emplace_back(named ? std::string(word).substr(0, 128) : std::string());
    }
  }
  return names;
}

// Empties the list but does not free the list itself, which belongs to the caller and can be
// filled again afterwards.
void freeCatalogList(CatalogList* list) {
  if (!list) return;
  CatalogNode* node = list->pFirst;
  while (node) {
    CatalogNode* next = node->pNext;
    CliMemFree(node);
    node = next;
  }
  list->pFirst = nullptr;
  list->nCatalogs = 0;
}

int32_t copyCatalogs(engapica* ca, const CliDatabaseName* names, CatalogList* list) {
  if (!list) return 0;
  // New nodes go behind those already present. A caller that wants a fresh list must empty it with
  // freeCatalogList first.
  CatalogNode** tail = &list->pFirst;
  while (*tail) tail = &(*tail)->pNext;
  for (const CliDatabaseName* n = names; n; n = n->next) {
    // The nodes come from CliMemAlloc because freeCatalogList returns them with CliMemFree. If an
    // allocation fails, the nodes linked so far stay in the list and are counted, so they can
    // still be released.
    auto* node = static_cast<CatalogNode*>(CliMemAlloc(static_cast<int32_t>(sizeof(CatalogNode))));
    if (!node) {
      CliSessionMessageSet(ca, "Memory allocation error");
      return -10001;
    }
    // Zeroing also sets pNext to null, which keeps the list terminated after each node.
    std::memset(node, 0, sizeof *node);
    std::snprintf(node->szCatalog, sizeof node->szCatalog, "%s", n->name);
    *tail = node;
    tail = &node->pNext;
    ++list->nCatalogs;
  }
  return 0;
}

// GETCATALOGS with a connection name: a connection of its own for the list.
int32_t catalogsOf(engapica* ca, CliQueryValues* q) {
  // The flag tells the caller whether the list comes from an on-demand connection. It starts at 0
  // and becomes 1 only once the names have been copied, so it is also defined after a failure.
  auto* flag = static_cast<int32_t*>(q->Data2);
  if (flag) *flag = 0;
  NETINFO n;
  std::memset(&n, 0, sizeof n);
  std::snprintf(n.szConnection, sizeof n.szConnection, "%s", q->szString1);
  n.bSSL = q->Integer1 ? 1 : 0;
  CliSession* session = nullptr;
  if (CliSessionCreate(&session) < 0) return refuse(ca, "Memory allocation error") - 1;
  int32_t result = CliSessionConnectSettings(ca, session, &n);
  if (result >= 0) {
    // The section name is built from the session's szConnection, so CliSessionConnectSettings has
    // to run before this.
    char section[160];
    std::snprintf(section, sizeof section, "CONNECTION %s", session->szConnection);
    session->FetchBufferSize = CliSessionFetchBufferSize(section);
    CliTlsSettingsRead(session, section);
    session->bTlsWanted = session->bSSL;
    result = CliHello(ca, session, 0, nullptr, nullptr);
  }
  if (result >= 0 && session->bOnDemand) {
    CliDatabaseName* names = nullptr;
    int32_t count = 0;
    CliSessionOnDemandList(ca, session, &names, &count);
    result = copyCatalogs(ca, names, static_cast<CatalogList*>(q->Data1));
    CliDatabaseListFree(&names);
    if (flag && result >= 0) *flag = 1;
  }
  // This session exists just for the one list and was never handed to the caller, so it is
  // released on success and failure alike.
  CliSessionFree(session);
  return result < 0 ? result : 0;
}

// Commands whose positive result means something to the caller, such as a cursor number or 100 for
// no row. Request::finish turns a positive result of other commands into 0.
bool passesPositive(int32_t command) {
  switch (command) {
    case 4: case 23: case 25: case 38: case 50: case 51: case 52: case 58: case 59: return true;
    default: return false;
  }
}

// The gate in CliInterpret: a command that is not listed and was not handled before the gate is
// answered with -10002, without locking a session.
bool onSessionPath(int32_t c) {
  return c == 1 || c == 2 || c == 4 || c == 8 || (c >= 23 && c <= 25) || c == 27 || (c >= 38 && c <= 51) ||
         c == 53 || c == 54 || c == 56 || c == 58 || c == 59 || (c >= 61 && c <= 63) || c == 98 || c == 99;
}

// These commands work on an existing statement, which Request::run looks up by the caller's
// QueryID. A command added to route() that uses statement_ must be listed here or have a statement
// created for it.
bool needsStatement(int32_t c) {
  return c == 1 || c == 4 || c == 24 || c == 27 || (c >= 48 && c <= 51) || c == 53 || c == 58 || c == 61 ||
         c == 63;
}

// One request on a locked session.
class Request {
 public:
  // The session is borrowed and must stay locked while the object lives. An object serves one
  // request: run() first, then finish() with its result, even when run() failed, because finish()
  // fills the caller's area.
  Request(engapica* ca, CliQueryValues* q, CliSession* session) : ca_(ca), q_(q), s_(session) {}
  // Frees a marker area that no statement took over, for example when the prepare failed. takeOver
  // clears the pointer once the statement owns the area.
  ~Request() { CliSqldaFree(markerArea_, 0); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  int32_t run();
  int32_t finish(int32_t result);
  // Set by a logout when no one else shares the session. The session is still locked at that
  // point, so CliInterpret frees it after unlocking.
  bool freeSession = false;

 private:
  int32_t prepareText();
  int32_t deferredEnd();
  int32_t transactionRules();
  int32_t route();
  int32_t takeOver(int32_t result);
  void after(int32_t result);
  void fields();

  engapica* ca_;
  CliQueryValues* q_;
  CliSession* s_;
  // The command being carried out, which can differ from q_->Command: the text COMMIT becomes
  // EngApiCommitCmd, and a prepare with markers becomes EngApiPrepvarCmd.
  int32_t command_ = 0;
  // The text to be sent, without a query's trailing limit. The caller's own buffer is left
  // unchanged.
  std::string text_;
  std::vector<Token> tokens_;
  bool complete_ = false;
  Form form_ = Form::Other;
  // Set for prepared queries too, while form_ is only worked out for EngApiCommandCmd.
  bool query_ = false;
  // 0 means no limit here; a statement stores the same thing as -1 in RowLimit.
  int64_t rowLimit_ = 0;
  bool served_ = false;  // answered on the client: nothing sent
  // Whether the connection was open when the request began. finish() compares this with the socket
  // afterwards to detect a connection lost on the way.
  bool wasOpen_ = false;
  // Set when the server answers 10040 to a command; a closed socket is then not reported as a lost
  // connection.
  bool shutdown_ = false;
  CliStatement* statement_ = nullptr;
  bool newStatement_ = false;
  sqlda* markerArea_ = nullptr;
  std::vector<std::string> markerNames_;
  // The server's answer to an EngApiCommandCmd, kept because run() may replace the result by a
  // cursor number or 0 while fields() still needs the code.
  int32_t serverCode_ = 0;
  // The error text and SQL state are already complete, and finish() must not run CliErrorSet over
  // them.
  bool keepDiagnostics_ = false;
};

int32_t Request::prepareText() {
  if (!q_->szString1) return 0;
  text_ = q_->szString1;
  int32_t end = 0;
  tokens_ = readTokens(text_.c_str(), &complete_, &end);
  if (command_ == EngApiCommandCmd) form_ = classify(tokens_, complete_);
  const std::string first = !tokens_.empty() && tokens_[0].kind == kCliTokenIdentifier ? tokens_[0].text : "";
  query_ = first == "SELECT" || first == "WITH";
  // Only a query's trailing LIMIT is the client's: any other statement
  // (DELETE ... LIMIT 10) means what it says on the server.
  if (complete_ && query_) {
    int64_t limit = trailingLimit(&text_, end);
    // A limit written in the query replaces the one that run() took from the session or the
    // caller's area.
    if (limit >= 0) rowLimit_ = limit;
  }
  bool old = (s_->ServerType == 4 && s_->ServerVersion[0] <= 1 && s_->ServerVersion[1] <= 2) ||
             ((s_->ServerType == 1 || s_->ServerType == 2) && s_->ServerVersion[0] <= 3);
  if (old) {
    // The compacted text is a buffer of its own that has to be freed. If none comes back, the text
    // is sent as it is.
    if (char* compact = CliSqlCompact(text_.c_str())) {
      text_ = compact;
      CliMemFree(compact);
    }
  }
  if (command_ == EngApiPrepareCmd && first != "SELECT" && first != "WITH" && first != "INSERT" &&
      first != "DELETE" && first != "UPDATE") {
    CliSessionMessageSet(ca_, "PREPARE only support DML commands");
    std::snprintf(ca_->szSQLState, sizeof ca_->szSQLState, "37000");
    keepDiagnostics_ = true;
    return -1;
  }
  return 0;
}

int32_t Request::deferredEnd() {
  int32_t end = s_->DeferredCommand;
  // With AutoRefresh on, a query ends the transaction even if nothing was deferred: no deferred
  // command and AutoRefresh at rollback give a rollback before the query.
  if (query_ && s_->AutoRefresh)
    end = end == EngApiCommitCmd || s_->AutoRefresh == EngApiCommitCmd ? EngApiCommitCmd
                                                                             : EngApiRollbakCmd;
  if (!end || (command_ == EngApiLogoutCmd && end != EngApiCommitCmd)) return 0;
  // The transaction cannot end under an active load or an open statement. The command stays
  // deferred, and the next request tries again.
  if (s_->bLoadActive || s_->bLoad3Active || CliStatementCount(s_) > 0) return 0;
  // Read before the transaction ends, so that the message depends on how the command was deferred,
  // whatever the call does to the flag.
  bool takenOver = s_->bDeferredTakenOver;
  int32_t result = CliSessionEndTransaction(ca_, s_, end);
  if (result >= 0) {
    if (takenOver) std::snprintf(ca_->szMessage, sizeof ca_->szMessage, "%s",
                                 CliMessageTranslate("Deferred transaction command executed"));
    return 0;
  }
  // The work it should have made durable may be gone: the caller must know
  // before anything else reaches the server.
  return end == EngApiCommitCmd ? result : 0;
}

int32_t Request::transactionRules() {
  bool plain = command_ == EngApiCommitCmd || command_ == EngApiRollbakCmd;
  // On a shared connection an immediate commit or rollback would also hit the statements still
  // open on it. The first one is remembered, the same one again is accepted, and a conflicting one
  // or a SET TRANSACTION is only reported as ignored. All return 0 with served_ set, so nothing is
  // sent.
  if (s_->ShareCount >= 2 && CliStatementCount(s_) > 0 && command_ != EngApiLogoutCmd) {
    std::string message = CliMessageTranslate("Transaction command on a funnel connection");
    if (plain && (s_->DeferredCommand == 0 || s_->DeferredCommand == command_)) {
      s_->DeferredCommand = command_;
      s_->bDeferredTakenOver = 1;
      message += CliMessageTranslate(": command deferred");
    } else {
      message += CliMessageTranslate(": command ignored");
    }
    std::snprintf(ca_->szMessage, sizeof ca_->szMessage, "%s", message.c_str());
    served_ = true;
    return 0;
  }
  if (s_->DeferredCommand && s_->DeferredCommand != command_ && command_ != EngApiLogoutCmd) {
    size_t n = strnlen(ca_->szError, sizeof ca_->szError);
    std::snprintf(ca_->szError + n, sizeof ca_->szError - n, "%s",
                  CliMessageTranslate("Transaction command conflicts with deferred command"));
    return -10000;
  }
  if (plain || command_ == EngApiLogoutCmd) {
    // The requests that end a load report into an area of their own and leave the caller's
    // diagnostics alone.
    engapica own{};
    CliQueryValues end{};
    if ((s_->bLoadActive || s_->bLoad3Active) && command_ == EngApiRollbakCmd) {
      // Their ends (40, 47) would commit the load: the server's rollback
      // ends it uncommitted.
      s_->bLoadActive = 0;
      s_->bLoad3Active = 0;
    } else if (s_->bLoadActive) {
      end.Command = EngApiLoadindexCmd;
      CliRequest(&own, s_, nullptr, &end);
    } else if (s_->bLoad3Active) {
      end.Command = EngApi3PhazeEndCmd;
      CliRequest(&own, s_, nullptr, &end);
    }
    CliStatementCloseAll(s_, 0);
  }
  // SET and START TRANSACTION close nothing above, so they meet these checks directly: a running
  // load or an open query refuses them. Logout is never refused here.
  if (command_ != EngApiLogoutCmd) {
    if (s_->bLoadActive || s_->bLoad3Active) return refuse(ca_, "Invalid transaction sequence: load active");
    if (CliStatementCount(s_) > 0) return refuse(ca_, "Invalid transaction sequence: queries are opened");
  }
  return 0;
}

// The statement takes the reply over: its description, fetch buffer and position.
int32_t Request::takeOver(int32_t result) {
  // The counts of the reply are set aside and put back after CliDescribe, so that the caller's
  // area keeps them whatever the describing does to it.
  int64_t rows = ca_->nRows;
  int32_t columns = ca_->nColumns;
  int32_t parameters = ca_->nParameters;
  CliStatement* st = statement_;
  st->RowLimit = rowLimit_ > 0 ? rowLimit_ : -1;
  int32_t described = 0;
  // A statement without a query on the server, such as one that only changes data, has nothing to
  // describe.
  if (st->QueryID >= 0) {
    bool prepared = command_ == EngApiPrepareCmd || command_ == EngApiPrepvarCmd;
    // A prepared statement's later executions may answer any number of rows.
    described = CliDescribe(ca_, s_, st, markerArea_ ? 0 : (prepared ? parameters : 0), columns, rowLimit_,
                            prepared ? -1 : rows);
  }
  ca_->nRows = rows;
  ca_->nColumns = columns;
  ca_->nParameters = parameters;
  if (described < 0) return described;
  if (markerArea_) {
    // The server described the markers into the area it was sent with.
    if (markerArea_->sqld <= 0) markerArea_->sqld = markerArea_->sqln;
    // The statement owns the area from here on. Clearing markerArea_ keeps the destructor from
    // freeing it a second time.
    CliSqldaFree(st->Parameters, 0);
    st->Parameters = markerArea_;
    st->PreparedParameters = entries(markerArea_);
    markerArea_ = nullptr;
    for (size_t i = 0; i < markerNames_.size() && static_cast<int32_t>(i) < st->Parameters->sqln; ++i)
      if (!markerNames_[i].empty())
        std::snprintf(st->Parameters->sqlvar[i].sqlname, sizeof st->Parameters->sqlvar[i].sqlname, "%s",
                      markerNames_[i].c_str());
  }
  bool cursor = command_ != EngApiPrepareCmd && command_ != EngApiPrepvarCmd;
  // A prepared statement has no cursor yet and gets -1. Its first execution with columns sets
  // RowsFetched to 0 in route().
  st->RowsFetched = cursor ? 0 : -1;
  st->CurrentRow = 0;
  st->RowsInBuffer = 0;
  st->TotalRows = rows >= 0 && st->Output ? rows : -1;
  if (st->TotalRows >= 0 && st->RowLimit >= 0) st->TotalRows = std::min(st->TotalRows, st->RowLimit);
  return result;
}

// The switch holds the commands the client carries out through its own functions. Whatever leaves
// it through default is sent with CliRequest, and a reply that opens or prepares a statement then
// passes through takeOver.
int32_t Request::route() {
  CliQueryValues* q = q_;
  CliStatement* st = statement_;
  switch (command_) {
    case EngApiQendCmd: {
      int32_t result = CliStatementClose(s_, st);
      // The statement is freed even if closing it failed. The pointer is cleared because fields()
      // and after() still look at it.
      CliStatementFree(s_, st);
      statement_ = nullptr;
      return result;
    }
    case EngApiFetchCmd: return fetch(ca_, s_, st, q);
    case EngApiExecvarCmd:
    case EngApiDCExecCmd: {
      int32_t result = CliExecuteParamSets(ca_, s_, st, command_, q->sqlda1, nullptr);
      // Each execution starts a new result set, so the position and the totals of the previous one
      // are reset.
      if (result >= 0 && st->Output) {
        st->RowsFetched = 0;
        st->CurrentRow = 0;
        st->RowsInBuffer = 0;
        st->RowLimit = rowLimit_ > 0 ? rowLimit_ : -1;
        st->TotalRows = ca_->nRows >= 0 ? ca_->nRows : -1;
        if (st->TotalRows >= 0 && st->RowLimit >= 0) st->TotalRows = std::min(st->TotalRows, st->RowLimit);
      }
      return result;
    }
    case EngApiDescribCmd:
      describeInto(q->sqlda1, st->Catalog ? st->Catalog : st->Output, st->bIndex);
      return 0;
    case EngApiDescvarCmd:
      describeInto(q->sqlda1, st->Parameters, st->bIndex);
      return 0;
    case EngApiLoadbeginCmd: return CliLoadBegin(ca_, s_, q->szString1, q->sqlda1, q->sqlda2);
    case EngApi3PhazeBeginCmd: return CliLoadBegin3(ca_, s_, q->szString1, q->sqlda1, q->sqlda2);
    case EngApiLoaddataCmd: return CliLoadData(ca_, s_, q->sqlda1, q->sqlda2);
    case EngApiLoadcolumnCmd:
      return CliLoadColumn(ca_, s_, static_cast<int32_t>(q->iInteger2), q->sqlda1, static_cast<int32_t>(q->Integer1));
    case EngApiLogoutCmd: {
      CliSessionLogout(ca_, s_);
      // A shared session loses one user and stays alive. Logout reports success in both cases,
      // with the diagnostics cleared.
      if (s_->ShareCount < 2) freeSession = true;
      else --s_->ShareCount;
      ca_->szError[0] = 0;
      ca_->szSQLState[0] = 0;
      return 0;
    }
    case EngApiCatalogCmd: {
      CliCatalogInfo info{};
      info.Function = static_cast<int32_t>(q->lLong1);
      info.bMetadata = ca_->bMetadata;
      info.iParam1 = static_cast<int32_t>(q->Integer1);
      info.iParam2 = static_cast<int32_t>(q->iInteger2);
      info.iParam3 = static_cast<int32_t>(q->iInteger3);
      char* texts[6] = {q->szString1, q->szString2, q->szString3, q->szString4, q->szString5, q->szString6};
      for (int i = 0; i < 6; ++i) info.szParam[i] = texts[i];
      int32_t result = CliCatalogQuery(ca_, s_, st, &info);
      return result < 0 ? result : takeOver(result);
    }
    case 98: {
      // The old nodes go first, because copyCatalogs appends to what is there.
      freeCatalogList(static_cast<CatalogList*>(q->Data1));
      int32_t result = copyCatalogs(ca_, s_->databases, static_cast<CatalogList*>(q->Data1));
      if (auto* flag = static_cast<int32_t*>(q->Data2)) *flag = s_->bOnDemand ? 1 : 0;
      return result;
    }
    case 99: return CliSessionNetinfoGet(ca_, s_, static_cast<NETINFO*>(q->Data1));
    case EngApiSuperFetchCmd: {
      int64_t rows = CliSuperFetch(ca_, s_, st, reinterpret_cast<CliRowCallback>(q->Data1), q->szString1);
      if (rows < 0) return static_cast<int32_t>(rows);
      // The number of rows is 64 bits wide and does not fit the return value, so it is handed back
      // in lLong1.
      q->lLong1 = rows;
      return 0;
    }
    default: break;
  }
  CliQueryValues send = *q;
  send.Command = static_cast<uint32_t>(command_);
  if (command_ == EngApiCommandCmd || command_ == EngApiPrepareCmd) send.szString1 = text_.data();
  // A COMMIT or ROLLBACK given as text is sent as the plain command, which carries no text.
  if (form_ == Form::Commit || form_ == Form::Rollback) send.szString1 = nullptr;
  if (markerArea_) {
    send.Command = EngApiPrepvarCmd;
    send.sqlda1 = markerArea_;
    // command_ changes as well, so that takeOver and after() treat the statement as prepared with
    // markers and a later new preparation uses the same command.
    command_ = EngApiPrepvarCmd;
  }
  int32_t result = CliRequest(ca_, s_, st, &send);
  // The caller's record gets the results, never our working copy of its text.
  char* given = q->szString1;
  // Other fields of the record are overwritten with the results, but the command must survive:
  // finish() decides by q_->Command whether a positive result is passed on.
  uint32_t asked = q->Command;
  *q = send;
  q->szString1 = given;
  q->Command = asked;
  if (command_ == EngApiCommandCmd) {
    serverCode_ = result;
    CliCommandFunction(ca_, s_, command_, result, 0);
    if (result == 10040) shutdown_ = true;
  }
  if (result >= 0 && st &&
      (command_ == EngApiCommandCmd || command_ == EngApiPrepareCmd || command_ == EngApiPrepvarCmd ||
       command_ == EngApiQelPrepareFetchCmd))
    result = takeOver(result);
  if (command_ == EngApiSyntaxCmd && result == -10002 && (s_->ServerType == 1 || s_->ServerType == 2) &&
      s_->ServerVersion[0] < 4)
    result = 0;
  return result;
}

void Request::after(int32_t result) {
  if (result < 0) return;
  bool changed = false;
  int32_t c = command_;
  if (c == EngApiCommandCmd || c == EngApiExecvarCmd) {
    // A statement with result columns is a query, and its nRows counts rows to fetch, not rows
    // changed. An UPDATE that hits no row leaves the transaction unmarked.
    bool noColumns = !statement_ || !statement_->Output;
    if (form_ == Form::Ddl) changed = true;
    else if ((form_ == Form::Change || form_ == Form::Query || c == EngApiExecvarCmd) && noColumns &&
             ca_->nRows >= 1)
      changed = true;
  }
  if (c == EngApiLoaddataCmd || c == EngApi3PhazeDomainCmd || c == EngApi3PhazeTokensCmd ||
      c == EngApiLoadcolumnCmd)
    changed = true;
  if (changed) {
    s_->bUncommitted = 1;
    // The commit is only noted here. finish() carries it out within the same call, after the
    // results have been filled in.
    if (s_->bAutoCommit) s_->DeferredCommand = EngApiCommitCmd;
  }
  if (statement_ && newStatement_) {
    // The text is kept for running the query again or preparing it again after a new login.
    // statement_ is already null when no cursor was handed out.
    statement_->text = text_;
    if (c == EngApiPrepareCmd || c == EngApiPrepvarCmd) statement_->PrepareCommand = c;
  }
}

void Request::fields() {
  CliStatement* st = statement_;
  const sqlda* columns = st ? (st->Catalog ? st->Catalog : st->Output) : nullptr;
  int32_t index = st && st->bIndex ? 1 : 0;
  int32_t c = command_;
  if (st) {
    ca_->nColumns = entries(columns) + (columns ? index : 0);
    ca_->nParameters = entries(st->Parameters) + (st->Parameters ? index : 0);
  } else if (c != EngApiCommandCmd && c != EngApiLogoutCmd) {
    ca_->nColumns = 0;
    ca_->nParameters = 0;
  }
  int32_t code = serverCode_;
  // The cases in which nRows holds a count from the server that the caller should see. Otherwise
  // it is set to -1, so that no old count remains.
  bool keepsCount = form_ == Form::Query || form_ == Form::Change || c == EngApiExecvarCmd ||
                    c == EngApiDCExecCmd || c == EngApiQelPrepareFetchCmd || c == EngApiFetchCmd ||
                    code == 10001 || code == 10002 || (code >= 10007 && code <= 10009) || code == 10090;
  if (st && columns) {
    // A describe reports the rows per block here, other commands the total number of rows.
    ca_->nRows = c == EngApiDescribCmd ? st->RowsPerBlock : st->TotalRows;
  } else if (st) {
    if (!keepsCount) ca_->nRows = -1;
  } else if (c != EngApiCatalogCmd && c != EngApiExecvarCmd && c != EngApiDCExecCmd) {
    if (code != 10009 && !(c == EngApiCommandCmd && keepsCount)) ca_->nRows = -1;
  }
  // The area uses codes that start at 1: Autocommit is 1 for on and 2 for off, AutoRefresh 1 for
  // off, 2 for commit and 3 for rollback.
  ca_->Autocommit = s_->bAutoCommit ? 1 : 2;
  ca_->AutoRefresh = s_->AutoRefresh == EngApiCommitCmd ? 2 : s_->AutoRefresh == EngApiRollbakCmd ? 3 : 1;
  ca_->ReadOnly = s_->ReadOnly;
  ca_->Isolation = s_->Isolation;
  ca_->Duration = s_->Duration;
}

int32_t Request::run() {
  command_ = static_cast<int32_t>(q_->Command);
  // A recycled session without a connection logs in again before any other work, using a scratch
  // area for diagnostics. Logout is left out because it needs no new connection.
  if (s_->Connection.Socket < 0 && s_->bRecycled && command_ != EngApiLogoutCmd) {
    engapica own{};
    if (CliLoginFailOver(&own, 0, nullptr, nullptr, s_) < 0) {
      ca_->szError[0] = 0;
      ca_->szSQLState[0] = 0;
      return -10514;
    }
  }
  wasOpen_ = s_->Connection.Socket >= 0;
  s_->RunningCommand.store(command_);
  // The session's MaxRows comes before the caller's, and a negative value counts as no limit.
  // prepareText may replace the result, so this has to come first.
  if (command_ == 23 || command_ == 24 || command_ == 59 || command_ == 61)
    rowLimit_ = std::max<int64_t>(s_->MaxRows > 0 ? s_->MaxRows : ca_->MaxRows, 0);
  int32_t result = 0;
  if (command_ == EngApiCommandCmd || command_ == EngApiPrepareCmd) {
    result = prepareText();
    if (result < 0) return result;
  }
  // The statement forms the client serves itself.
  if (form_ == Form::Commit) command_ = EngApiCommitCmd;
  if (form_ == Form::Rollback) command_ = EngApiRollbakCmd;
  if (form_ == Form::NoOp) {
    served_ = true;
    return 0;
  }
  bool alsoSend = false;
  if (form_ == Form::Session) {
    result = pictureOption(ca_, s_, tokens_, text_.c_str());
    if (result == kNotServed) result = sessionOption(ca_, s_, tokens_, &alsoSend);
    // The option was stored or refused on the client, and nothing goes to the server.
    if (result != kNotServed && !alsoSend) {
      served_ = true;
      return result;
    }
    if (result == kNotServed) form_ = Form::Other;
    if (result < 0 && result != kNotServed) return result;
  }
  bool plainEnd = command_ == EngApiCommitCmd || command_ == EngApiRollbakCmd;
  // Whatever was deferred is carried out before other work reaches the server. A commit or
  // rollback skips this, because transactionRules compares it with the deferred command.
  if (!plainEnd) {
    result = deferredEnd();
    if (result < 0) return result;
  }
  bool transactional = plainEnd || command_ == EngApiLogoutCmd || form_ == Form::Transaction;
  if (transactional) {
    result = transactionRules();
    if (result < 0 || served_) return result;
  }
  if ((command_ == 23 || command_ == 24 || command_ == 49 || command_ == 59) && ca_->Duration != s_->Duration)
    CliSessionSetTxTimeout(s_, ca_->Duration);
  if (needsStatement(command_)) {
    statement_ = CliStatementFind(s_, static_cast<int32_t>(q_->QueryID));
    if (!statement_) return refuse(ca_, "Invalid query");
    // The server no longer has a query for this statement. Closing, fetching and describing go on
    // regardless; an EXECVAR with a stored text prepares it again with the original command, and
    // the rest end with -10802.
    if (statement_->QueryID < 0 && command_ != EngApiQendCmd && command_ != EngApiFetchCmd &&
        command_ != EngApiDescribCmd && command_ != EngApiDescvarCmd) {
      if (command_ != EngApiExecvarCmd || statement_->text.empty()) return -10802;
      CliQueryValues again{};
      again.Command = static_cast<uint32_t>(statement_->PrepareCommand ? statement_->PrepareCommand
                                                                       : EngApiPrepareCmd);
      again.szString1 = statement_->text.data();
      again.sqlda1 = statement_->PrepareCommand == EngApiPrepvarCmd ? statement_->Parameters : nullptr;
      result = CliRequest(ca_, s_, statement_, &again);
      if (result < 0) return result;
    }
  } else if (command_ == EngApiCommandCmd || command_ == EngApiPrepareCmd || command_ == EngApiCatalogCmd) {
    if (CliStatementCreate(s_, &statement_) < 0) return refuse(ca_, "Memory allocation error") - 1;
    statement_->bIndex = ca_->bIndex;
    newStatement_ = true;
  }
  if (command_ == EngApiPrepareCmd) {
    markerNames_ = markers(text_.c_str());
    if (!markerNames_.empty()) {
      markerArea_ = CliSqldaAlloc(static_cast<int32_t>(markerNames_.size()));
      if (!markerArea_) return refuse(ca_, "Memory allocation error") - 1;
      // Marks every slot as used, one for each marker found in the text.
      markerArea_->sqld = markerArea_->sqln;
    }
  }
  result = route();
  if (newStatement_ && statement_) {
    if (result < 0 || (command_ == EngApiCommandCmd && !statement_->Output && !statement_->Catalog)) {
      // No cursor to hand out: the server keeps no query for it either.
      statement_->QueryID = -1;
      CliStatementFree(s_, statement_);
      statement_ = nullptr;
      // The server's completion code (10006 for CREATE TABLE ...) stays in
      // Function; handed back, a caller would take it for a cursor.
      if (result > 0) result = 0;
    } else {
      // The caller receives the statement's number as its cursor and passes it back as QueryID in
      // later requests.
      result = statement_->Number;
    }
  }
  if (result >= 0 && transactional && !served_) CliSessionResetTransaction(s_);
  after(result);
  return result;
}

int32_t Request::finish(int32_t result) {
  fields();
  bool login = command_ == EngApiLoginCmd || command_ == EngApiLogoutCmd;
  // A failure that also closed the socket is reported as a lost connection, except for login,
  // logout, a shutdown and -10107, which keeps its own code.
  if (wasOpen_ && s_->Connection.Socket < 0 && !login && !shutdown_ && result != -10107 && result < 0)
    result = -10511;
  if (!freeSession && !keepDiagnostics_) CliErrorSet(ca_, s_, result);
  if (result >= 0 && form_ == Form::SetSchema) {
    std::string name = schemaText(tokens_[2]);
    // The name is kept for a new login. One that does not fit is dropped rather than cut, because
    // a shortened name could denote another schema.
    if (name.size() < sizeof s_->szSchema) std::snprintf(s_->szSchema, sizeof s_->szSchema, "%s", name.c_str());
    else s_->szSchema[0] = 0;
  }
  // Carries out the commit that after() noted, so with autocommit on a change is committed before
  // the call returns. Open statements are closed first.
  if (!freeSession && s_->bAutoCommit && s_->DeferredCommand == EngApiCommitCmd) {
    CliStatementCloseAll(s_, 0);
    bool takenOver = s_->bDeferredTakenOver;
    int32_t committed = CliSessionEndTransaction(ca_, s_, EngApiCommitCmd);
    if (committed >= 0) {
      if (takenOver && result >= 0 && !ca_->szMessage[0])
        std::snprintf(ca_->szMessage, sizeof ca_->szMessage, "%s",
                      CliMessageTranslate("Deferred transaction command executed"));
    } else if (result >= 0) {
      // The change did not become durable: the call that made it fails.
      result = committed;
    }
  }
  // Tests the command the caller gave, not command_, which may have been replaced on the way.
  if (result > 0 && !passesPositive(static_cast<int32_t>(q_->Command))) result = 0;
  return result;
}

bool loadBusy(const engapica* ca) {
  // This state alone identifies the case. The two states below also cover other errors, so they
  // count only together with one of the two message texts.
  if (std::strcmp(ca->szSQLState, "Q0101") == 0) return true;
  if (std::strcmp(ca->szSQLState, "0A000") != 0 && std::strcmp(ca->szSQLState, "S0101") != 0) return false;
  return std::strstr(ca->szError, "Load initialization failure due to active applications") ||
         std::strstr(ca->szError, "Application not supported while loading");
}

}  // namespace

int32_t CliInterpret(engapica* ca, CliQueryValues* q, CliRetryInfo* retry) {
  int32_t command = static_cast<int32_t>(q->Command);
  // Login, cancel, freeing a catalog list and listing the catalogs of a named connection are
  // handled before the session lookup, since none of them locks a session through the receipt.
  if (command == EngApiLoginCmd) {
    if (!q->Data1) return refuse(ca, "Missing NETINFO buffer");
    int32_t result = CliLoginFailOver(ca, static_cast<int32_t>(q->Integer1), static_cast<NETINFO*>(q->Data1),
                                      static_cast<const int32_t*>(q->Data2), nullptr);
    CliErrorFillMissing(ca, result, true);
    return result > 0 ? 0 : result;
  }
  if (command == EngApiCancelCmd) {
    int32_t result = CliCancel(ca, static_cast<int32_t>(q->QueryID));
    return result > 0 ? 0 : result;
  }
  if (command == 97) {
    freeCatalogList(static_cast<CatalogList*>(q->Data1));
    return 0;
  }
  if (command == 98 && q->szString1 && q->szString1[0]) return catalogsOf(ca, q);
  if (!onSessionPath(command)) return -10002;
  // A statement must have a text: a missing one never reaches the server as
  // an empty statement.
  bool statementText = command == EngApiCommandCmd || command == EngApiPrepareCmd ||
                       command == EngApiPrepvarCmd || command == EngApiSyntaxCmd;
  if (statementText && (!q->szString1 || !q->szString1[0]))
    return refuse(ca, command == EngApiSyntaxCmd ? "No string for EngApiRDBAFunction or EngApiSyntax"
                                                    : "No string for EngApiCommand or EngApiPrepare");

  CliSession* session = CliSessionLock(static_cast<int32_t>(ca->Receipt));
  if (!session) return refuseAsIs(ca, "Invalid receipt");
  // Filled in only once the session is found. After an earlier return the value stays as the
  // caller set it, and 0 means no retry.
  if (retry) retry->seconds = session->RetryOnBusy;
  char* given = q->szString1;
  int32_t result;
  bool freeSession;
  {
    // The block ends the Request while the session is still locked and exists; only then is the
    // session unlocked and, after a last logout, freed.
    Request request(ca, q, session);
    result = request.finish(request.run());
    freeSession = request.freeSession;
  }
  q->szString1 = given;
  session->RunningCommand.store(0);
  CliSessionUnlock(session);
  if (freeSession) CliSessionFree(session);
  return result;
}

int32_t CliInterpretRetry(engapica* ca, CliQueryValues* request) {
  // A call writes its results into the request, so each new attempt starts from this copy of the
  // original fields.
  CliQueryValues copy = *request;
  CliRetryInfo info{0};
  int32_t result = CliInterpret(ca, request, &info);
  bool started = false;
  int64_t deadline = 0;
  while (result < 0 && loadBusy(ca)) {
    CliTimeb now{};
    CliFtime(&now);
    int64_t ms = static_cast<int64_t>(now.time) * 1000 + now.millitm;
    if (!started) {
      // The time allowed starts with the first busy answer, not with the request. With 3 seconds
      // and quick answers there are attempts after about 1, 2 and 3 seconds, and then the last
      // error is returned. Without a setting or a usable clock there is no retry.
      if (info.seconds <= 0 || now.time <= 0) break;
      deadline = ms + static_cast<int64_t>(info.seconds) * 1000;
      started = true;
    }
    if (ms >= deadline) break;
    *request = copy;
    CliSleep(1000);
    // The deadline is fixed by now, so the setting is not read again and a repeated failure cannot
    // extend it.
    result = CliInterpret(ca, request, nullptr);
  }
  return result;
}
