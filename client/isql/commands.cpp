// The command loop, the console commands and the program's start.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/isql/isql.h"

// Reads statements from a terminal, pipe or script and dispatches them: words with a leading dot
// change settings, run scripts, handle cursors or reach the shell, while other text goes to the
// session commands or to SQL execution, depending on gConsole.mode. IsqlMain parses the arguments,
// logs in if asked to and enters RunCommandLoop; a script command enters that loop again, so loops
// nest. Settings, the current session index and the exit status live in the shared gConsole and
// gSessions, so what a script changes outlasts it. ReadArgument and ReadNumber move the caller's
// position past what they accept.
extern char** environ;

namespace {

constexpr const char* kVersion = "1.0.0";
// The name shown in the banner, usage and version texts. IsqlMain replaces it with the last path
// component of argv[0], so "/opt/bin/corvisql" becomes "corvisql"; this value stays if there is no
// argv[0].
std::string gProgram = "corvisql";

const char* OnOff(bool b) { return b ? "ON" : "OFF"; }

// The line after a refused login and after SQL typed at the SESS prompt.
void NoSessionHint() {
  ConsoleWrite("  ", "No session is open: CONNECT connection database user[/password]; logs in, .exit leaves.\n", -1,
               kWriteError, 2);
}
// Status 0 prints the message and leaves the exit status alone; any other value is passed to
// SetExitStatus, which matters to RunCommandLoop when quitOnError is on.
void Error(const char* text, int32_t status) {
  ConsoleWrite(nullptr, text, -1, kWriteError, 2);
  if (status) SetExitStatus(status);
}
void Usage(const char* text) {
  ConsoleWrite(nullptr, text, -1, kWriteUsage, 2);
  SetExitStatus(6);
}

// Works on a copy of the position, so a caller can test for trailing text and still read from the
// same place afterwards.
bool AtEnd(const char* text, int32_t pos) {
  char token[kCliTokenTextSize];
  int32_t p = pos;
  return CliSqlNextToken(token, text, &p) == kCliTokenEnd;
}

// ReadCommandArgument: 1 read, 0 nothing there, -1 too long or unclosed quote.
enum ArgKind { kArgName, kArgUser, kArgPassword, kArgFile };
// On 0 and 1 the position moves past what was read; with an unclosed quote it stays where it was.
// An argument that is too long also returns -1, but by then the position has moved and out holds
// the text. An empty quoted argument counts as read and returns 1, unlike a missing one.
int32_t ReadArgument(const char* text, int32_t* pos, std::string* out, size_t maximum, ArgKind kind) {
  out->clear();
  int32_t p = *pos;
  while (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n') ++p;
  // Accepts a password typed apart from the user name with its slash, as in "dba /secret"; the
  // slash is a separator and not part of the password.
  if (kind == kArgPassword && text[p] == '/') ++p;
  if (!text[p] || text[p] == ';') {
    *pos = p;
    return 0;
  }
  // Quoted text skips the upper-casing below, so "dba" in quotes stays lower case while a bare dba
  // becomes DBA. Quotes also let an argument hold blanks, ';' or '/'.
  if (text[p] == '\'' || text[p] == '"') {
    if (ReadQuotedText(text, &p, out) < 0) {
      out->assign(1, '\xff');
      return -1;
    }
  } else {
    // A user name stops at '/' as well: for dba/secret this reads DBA and leaves the position on
    // the slash, where SessionCommand looks for it. Other kinds keep the slash, which file paths
    // need.
    while (text[p] && text[p] != ' ' && text[p] != '\t' && text[p] != '\r' && text[p] != '\n' && text[p] != ';' &&
           !(kind == kArgUser && text[p] == '/'))
      out->push_back(text[p++]);
    if (kind == kArgName || kind == kArgUser)
      for (char& c : *out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  *pos = p;
  // The limit applies to quoted and bare text alike and counts bytes, not characters.
  return out->size() > maximum ? -1 : 1;
}

// A number with an optional sign: 1 read, 0 none.
int32_t ReadNumber(const char* text, int32_t* pos, int64_t* value) {
  char token[kCliTokenTextSize];
  // The position is written back only after the whole number has parsed, so a caller that gets 0
  // can try another reading from the same place.
  int32_t p = *pos;
  int32_t kind = CliSqlNextToken(token, text, &p);
  bool negative = false;
  // The sign is a token of its own: "-5" arrives as a minus and then the number 5, and is negated
  // after parsing. A sign with no number after it returns 0.
  if (kind == kCliTokenMinus || kind == kCliTokenPlus) {
    negative = kind == kCliTokenMinus;
    kind = CliSqlNextToken(token, text, &p);
  }
  if (kind != kCliTokenNumber) return 0;
  if (CliParseInt64(value, token) < 0) return 0;
  if (negative) *value = -*value;
  *pos = p;
  return 1;
}

// Runs the command through sh -c, or an interactive shell when command is null, and waits for it.
// Returns -1 if the process could not be started, otherwise the raw status from waitpid, which
// needs the W macros to be read.
int32_t RunShell(const char* command) {
  // Output still held by the console goes out first; otherwise it could appear after what the
  // child prints.
  ConsoleFlush();
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A spawned process inherits the signal mask and ignored signals. The empty mask and the default
  // action for SIGINT let Ctrl-C end the child, whatever the console has set up for itself.
  sigset_t none, def;
  sigemptyset(&none);
  sigemptyset(&def);
  sigaddset(&def, SIGINT);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc;
  if (command) {
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
    rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
  } else {
    // An unset SHELL and an empty one are treated the same: both fall back to /bin/sh.
    const char* shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    char* argv[] = {const_cast<char*>(shell), nullptr};
    rc = posix_spawn(&pid, shell, nullptr, &attr, argv, environ);
  }
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  // Marks the time in which a child runs, and is undone after the wait. It comes after the check
  // of rc, so a failed start leaves the mark untouched.
  ConsoleChildRunning(true);
  int status = 0;
  // A signal can interrupt waitpid before the child ends; on EINTR the wait is taken up again, so
  // the child is reaped and status is filled in.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ConsoleChildRunning(false);
  return status;
}

// Stops at the null pointer, so each table passed here has to end with nullptr. An empty string is
// still printed and does not end the list.
void HelpLines(const char* const* lines) {
  for (; *lines; ++lines) ConsoleWrite(nullptr, *lines, -1, kWritePlain, 2);
}

const char* const kSystemHelp[] = {
    "AVAILABLE SYSTEM COMMANDS:\n",
    "\tCLOSE <cursor> ------ destroy a declared cursor\n",
    "\tBLOBEXTENSION  ------ extension of BLOB files\n",
    "\tCLOBEXTENSION  ------ extension of CLOB files\n",
    "\tDATA     ------------ toggle data printing on/off\n",
    "\tDECLARE <cursor> ---- create a cursor for export/fetch\n",
    "\tECHO     ------------ toggle echoing of commands on/off\n",
    "\tEXIT     ------------ return to operating system\n",
    "\tEXPORT   ------------ type EXPORT for more information\n",
    "\tFETCH    ------------ type FETCH for more information\n",
    "\tHELP     ------------ display this screen\n",
    "\tHEX      ------------ toggle blob data in hex on/off\n",
    "\tINDEX    ------------ display row index column\n",
    "\tINTERVAL [ REPEAT | NO REPEAT ] [<rows>] [<statement>]\n",
    "\t         ------------ execute and fetch by intervals\n",
    "\tMAXLENGTH ----------- display entire piece of data or truncate to\n",
    "\t                      40 characters (default)\n",
    "\tMAXROWS <row> ------- maximum number of rows to fetch.  0 is all\n",
    "\tMEASURE  ------------ toggle query timing on/off.\n",
    "\tNULLS [string]  ----- set display string for NULL values\n",
    "\tOUTPUT   ------------ toggle file recording on/off\n",
    "\tPROMPT   ------------ toggle prompt on/off\n",
    "\tQUIET    ------------ toggle data fetching on/off\n",
    "\tRUN <file>  --------- run SQL script in <file>\n",
    "\tSTARTROW <row> ------ row in resultset where to start fetching\n",
    "\tSTATS    ------------ display current CORVISQL variables\n",
    "\tSYSTEM [command]  --- invoke operating system temporarily\n",
    "\tTIME     ------------ print current/elapsed time\n",
    "\tTITLES   ------------ toggle title list on/off\n",
    "\tWARNINGS ------------ toggle SQL warning on/off\n",
    "\tWRITELOB ------------ toggle on/off the writing of BLOB\n",
    "\t                      and CLOB data files\n",
    "\n",
    "(all other commands are passed through to operating system)\n",
    // Beside the list as it stands: how the commands are typed, and where
    // a new user finds the tables.
    "\n",
    "Type these commands with a leading dot (.exit, .maxrows 10); any other .word\n",
    "runs as an operating system command. SQL statements end with ';'.\n",
    "The tables: SELECT * FROM SYSTEM.TABLES;  HELP; lists the SQL statements.\n",
    nullptr};

const char* const kSessHelp[] = {"AVAILABLE SESS COMMANDS:\n",
                                 "\tCONNECT connection database user[/password];\n",
                                 "\t        ------------- connect to database on connection\n",
                                 "\tDISCONNECT [session# | ALL ];\n",
                                 "\t        ------------- disconnect current or specified session\n",
                                 "\tDURATION minutes; --- number of minutes before statement timeout\n",
                                 "\tUSE session#; ------- reattach to existing session by number\n",
                                 nullptr};

const char* const kSqlHelp[] = {
    "AVAILABLE SQL COMMANDS:\n",
    "   ALTER AUTHORIZATION <user>\n"
    "      { SET PASSWORD <password> | SET DEFAULT SCHEMA <schema> };\n"
    "   -- modify a user authorization definition\n",
    "\n",
    "   ALTER SESSION ALTER DIVISION;\n"
    "   -- intercept divide-by-zero errors, return NULL\n",
    "\n",
    "   ALTER TABLE <table> <alter action>;  -- modify a table and its definition\n",
    "\n",
    "   COMMIT [ WORK ];  -- end transaction with COMMIT\n",
    "\n",
    "   CREATE AUTHORIZATION <user> [ /<password> ] [ DEFAULT SCHEMA <schema> ];\n"
    "   -- define a user authorization\n",
    "\n",
    "   CREATE DOMAIN <domain> [ AS ] <data type> [ COLLATE <collation table> ];\n"
    "   -- define a domain\n",
    "\n",
    "   CREATE SCHEMA { <schema>\n"
    "                 | AUTHORIZATION <user>\n"
    "                 | <schema> AUTHORIZATION <user> }\n"
    "                      [ <DDL or GRANT privilege list> ];  -- define a schema\n",
    "\n",
    "   CREATE TABLE <table> { ( <columns or table constraints list> )\n"
    "                        | <query expression> };  -- define a table\n",
    "\n",
    "   CREATE VIEW <view> [ ( <column list> ) ] AS <query expression>;\n"
    "   -- define a view\n",
    "\n",
    "   DELETE FROM <table> [ WHERE <search conditions> ];\n"
    "   -- remove rows from a table\n",
    "\n",
    "   DROP AUTHORIZATION <user>;  -- remove a user authorization\n",
    "\n",
    "   DROP DOMAIN <domain>;  -- remove a domain\n",
    "\n",
    "   DROP SCHEMA <schema>;  -- remove a schema\n",
    "\n",
    "   DROP TABLE <table>;  -- remove a table\n",
    "\n",
    "   DROP VIEW <view>;  -- remove a view\n",
    "\n",
    "   GRANT <privilege> ON <database object> TO { <user> | PUBLIC }\n"
    "      [ WITH GRANT OPTION ];  -- grant a privilege to a user authorization\n",
    "\n",
    "   INSERT INTO <table> [ ( <column list> ) ]\n"
    "      { VALUES ( <value list> ) | <query expression> };\n"
    "   -- insert values into a table\n",
    "\n",
    "   RENAME DOMAIN <domain> [ TO ] <new name>;  -- change the name of a domain\n",
    "\n",
    "   RENAME TABLE <table> [ TO ] <new name>;  -- change the name of a table\n",
    "\n",
    "   REVOKE <privilege> ON <database object> FROM { <user> | PUBLIC };\n"
    "   -- revoke a privilege from a user authorization\n",
    "\n",
    "   ROLLBACK [ WORK ];  -- end transaction with ROLLBACK\n",
    "\n",
    "   SELECT [ ALL | DISTINCT ] <search list> FROM <table expression list>\n"
    "      [ WHERE <search conditions> ]\n"
    "         [ GROUP BY <column list> ]\n"
    "            [ HAVING <search conditions> ]\n"
    "               [ WITH SAMPLE OF <number> [ IN <factor> ] ]\n"
    "                  [ ORDER BY <column list> [ ASC | DESC ] ]\n"
    "                     [ UNION [ ALL ] <select statement> ];\n"
    "   -- query one or more tables/views\n",
    "\n",
    "   SET SCHEMA <schema>;  -- change the current schema\n",
    "\n",
    "   SET TRANSACTION READ { ONLY | WRITE } [ ISOLATION LEVEL EXCLUSIVE ];\n"
    "   -- set transaction state\n",
    "\n",
    "   SHUTDOWN { IMMEDIATE | DEFERRED } [ KEEP CHANGE [ '<change file>' ] ];\n"
    "   -- shut down the database instance\n",
    "\n",
    "   UPDATE <table> SET <set list> [ WHERE <search conditions> ];\n"
    "   -- update the contents of a table\n",
    nullptr};

// A nonzero Receipt marks a slot in use; the slot search in CONNECT relies on the same rule.
bool AnySession() {
  for (const ConsoleSession& s : gSessions)
    if (s.Receipt) return true;
  return false;
}

// Runs one command of the SESS mode; pos stands just after word. Reached from the loop in that
// mode and from ".sess" followed by a command. Session numbers typed by the user start at 1, slots
// at 0, so "USE 3" selects gSessions[2].
void SessionCommand(const char* text, const char* word, int32_t pos) {
  std::string w = word;
  for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (w == "CONNECT") {
    std::string conn, db, user, pwd;
    static const char* kUsage = "CONNECT <connection> <database> <username> [/<password>] ;";
    int32_t r = ReadArgument(text, &pos, &conn, 128, kArgName);
    if (r < 0) return Error("Invalid connection name", 6);
    if (r == 0) return Usage(kUsage);
    r = ReadArgument(text, &pos, &db, 128, kArgName);
    if (r < 0) return Error("Invalid database name", 6);
    if (r == 0) return Usage(kUsage);
    r = ReadArgument(text, &pos, &user, 128, kArgUser);
    if (r < 0) return Error("Invalid user name", 6);
    if (r == 0) return Usage(kUsage);
    // Reading the user name stopped on this slash. The rest is read as kArgFile, which neither
    // changes case nor skips another slash, so for "dba//x" the password is "/x".
    if (text[pos] == '/') {
      ++pos;
      if (ReadArgument(text, &pos, &pwd, 128, kArgFile) < 0) return Error("Invalid password", 6);
    } else if (!AtEnd(text, pos)) {
      if (ReadArgument(text, &pos, &pwd, 128, kArgPassword) < 0) return Error("Invalid password", 6);
    }
    // Checked before a slot is taken or a login is tried, so a line with surplus words changes
    // nothing.
    if (!AtEnd(text, pos)) return Usage(kUsage);
    int32_t slot = -1;
    // Takes the lowest free slot, so a number freed by DISCONNECT is given out again: with
    // sessions 1 and 3 open, the next one becomes 2.
    for (int32_t i = 0; i < kIsqlSessions && slot < 0; ++i)
      if (gSessions[i].Receipt == 0) slot = i;
    if (slot < 0) return Error("Too many active sessions", 6);
    std::string password = pwd;
    // Writes through a volatile pointer have to be carried out; plain writes to a string that is
    // not read again could be dropped by the optimizer. The copy in password is cleared the same
    // way after the login.
    volatile char* wipe = pwd.data();
    for (size_t i = 0; i < pwd.size(); ++i) wipe[i] = 0;
    // The current session changes only after a successful login; a refused one leaves the user in
    // the session that was current before.
    if (LoginSession(slot, conn.c_str(), "", 0, db.c_str(), user.c_str(), password.data())) {
      gConsole.current = slot;
      PrintSessionLine(slot, nullptr, false, "SESSION");
    }
    wipe = password.data();
    for (size_t i = 0; i < password.size(); ++i) wipe[i] = 0;
    return;
  }
  if (w == "DISCONNECT") {
    static const char* kUsage = "DISCONNECT [<session number> | ALL] ;";
    // With no argument the current session is closed. gConsole.current is not moved here to
    // another open session.
    if (AtEnd(text, pos)) return LogoutSession(gConsole.current);
    char token[kCliTokenTextSize];
    int32_t p = pos;
    // CliStrUpper changes token in place before the comparison, so "all" matches too. The position
    // is a copy, which lets the number below be read from the same word if this test fails.
    if (CliSqlNextToken(token, text, &p) == kCliTokenIdentifier && CliStrUpper(token) &&
        std::strcmp(token, "ALL") == 0 && AtEnd(text, p)) {
      // Goes over free slots too, as the end of IsqlMain does, so LogoutSession has to cope with a
      // slot that has no session.
      for (int32_t i = 0; i < kIsqlSessions; ++i) LogoutSession(i);
      return;
    }
    int64_t n = 0;
    p = pos;
    if (ReadNumber(text, &p, &n) && AtEnd(text, p) && n >= 1 && n <= 10) {
      if (gSessions[n - 1].Receipt == 0) {
        char m[64];
        std::snprintf(m, sizeof m, "SESSION %lld does not exist", static_cast<long long>(n));
        return Error(m, 6);
      }
      return LogoutSession(static_cast<int32_t>(n - 1));
    }
    // An argument that is neither ALL nor a number from 1 to 10 ends here. The usage text is shown
    // only if there is a session it could apply to.
    if (AnySession()) return Usage(kUsage);
    return Error("No active sessions", 6);
  }
  if (w == "DURATION") {
    int64_t n = 0;
    int32_t p = pos;
    if (!ReadNumber(text, &p, &n) || n < 0 || !AtEnd(text, p)) return Usage("DURATION <time in minutes> ;");
    // Status 0: the message appears, but the exit status is not touched, unlike the other errors
    // of this function.
    if (gSessions[gConsole.current].Receipt == 0) return Error("Session not active", 0);
    char sql[64];
    // Minutes are typed and seconds are sent: "DURATION 5;" becomes SET TRANSACTION TIMEOUT 300.
    // Zero is accepted and sent as 0.
    std::snprintf(sql, sizeof sql, "SET TRANSACTION TIMEOUT %ld", static_cast<long>(n * 60));
    ExecuteStatement(gConsole.current, sql, 0, 0, 0);
    return;
  }
  if (w == "HELP") return HelpLines(kSessHelp);
  if (w == "USE") {
    int64_t n = 0;
    int32_t p = pos;
    if (ReadNumber(text, &p, &n) && AtEnd(text, p) && n >= 1 && n <= 10) {
      if (gSessions[n - 1].Receipt == 0) {
        char m[64];
        std::snprintf(m, sizeof m, "SESSION %lld does not exist", static_cast<long long>(n));
        return Error(m, 6);
      }
      // Switching is local: only the index changes, and the session left behind stays open for a
      // later USE.
      gConsole.current = static_cast<int32_t>(n - 1);
      PrintSessionLine(gConsole.current, " now current", false, "SESSION");
      return;
    }
    return Usage("USE <session number> ;");
  }
  char m[400];
  // The buffer is bounded, so a long word is cut in the message rather than written past the end.
  std::snprintf(m, sizeof m, "unrecognized SESSION command: '%s'", word);
  Error(m, 6);
  // SQL typed where no session is open: what opens one.
  NoSessionHint();
}

// First words that are passed on for execution. SqlStatement compares them with an upper-cased
// token, so entries have to be in upper case; a statement whose first word is not listed is
// refused here without reaching ExecuteStatement.
const char* const kSqlWords[] = {"ALTER",   "CLOSE",    "COMMIT",    "COMPILE", "CONNECT",  "CREATE", "DELETE",
                                 "DISABLE", "DROP",     "ENABLE",    "EXECUTE", "EXPLAIN",  "GRANT",  "INSERT",
                                 "OPEN",    "REFRESH",  "RENAME",    "REVOKE",  "ROLLBACK", "SAVEPOINT",
                                 "SELECT",  "WITH",     "SET",       "SHUTDOWN", "START",   "STARTUP", "UPDATE"};

// An SQL statement of mode SQL, `.sql` or `.interval`: kind 0 or 1.
void SqlStatement(const char* text, int32_t kind, int32_t rows, int32_t repeat) {
  int32_t start = 0;
  while (text[start] == ' ' || text[start] == '\t' || text[start] == '\n' || text[start] == '\r') ++start;
  // The tokenizer takes such a text for empty, so it has to be recognised before the first token
  // is read, or it would be dropped without a message.
  if (std::strncmp(text + start, "/*!", 3) == 0) {
    ExecuteStatement(gConsole.current, text + start, kind, rows, repeat);
    return;
  }
  char token[kCliTokenTextSize];
  int32_t p = start;
  int32_t k = CliSqlNextToken(token, text, &p);
  if (k == kCliTokenEnd) return;
  // Keeps the word as typed for the error message, since the next line changes token in place.
  std::string word = token;
  CliStrUpper(token);
  for (const char* w : kSqlWords) {
    if (k == kCliTokenIdentifier && std::strcmp(token, w) == 0) {
      // Passes the text from its first non-blank character, with the user's own case and layout;
      // only the comparison used the upper-cased word.
      ExecuteStatement(gConsole.current, text + start, kind, rows, repeat);
      return;
    }
  }
  if (k == kCliTokenIdentifier && std::strcmp(token, "HELP") == 0) return HelpLines(kSqlHelp);
  char m[400];
  std::snprintf(m, sizeof m, "unrecognized SQL command: '%s'", word.c_str());
  Error(m, 6);
}

// Shows the shared settings and then one line for each open session, with a star before the
// current one. The values are read straight from gConsole, so changes made inside a script show up
// here too.
void PrintStats() {
  ConsoleWritef(kWritePlain, "current status\n");
  ConsoleWritef(kWritePlain, "   NULL string:     %s\n", gConsole.nullText.c_str());
  ConsoleWritef(kWritePlain, "   OUTPUT flag:     %s\n", OnOff(gConsole.output));
  ConsoleWritef(kWritePlain, "   PROMPT flag:     %s\n", OnOff(gConsole.prompt));
  ConsoleWritef(kWritePlain, "   TITLES flag:     %s\n", OnOff(gConsole.titles));
  ConsoleWritef(kWritePlain, "   DATA flag:       %s\n", OnOff(gConsole.data));
  ConsoleWritef(kWritePlain, "   WARNINGS flag:   %s\n", OnOff(gConsole.warnings));
  ConsoleWritef(kWritePlain, "   QUIET flag:      %s\n", OnOff(gConsole.quiet));
  ConsoleWritef(kWritePlain, "   INDEX flag:      %s\n", OnOff(gConsole.index));
  ConsoleWritef(kWritePlain, "   MEASURE flag:    %s\n", OnOff(gConsole.measure));
  ConsoleWritef(kWritePlain, "   MAXLENGTH flag:  %s\n", OnOff(gConsole.maxlength));
  ConsoleWritef(kWritePlain, "   HEX flag:        %s\n", OnOff(gConsole.hex));
  // Zero means no limit, so it is shown as DISABLED and not as a number.
  if (gConsole.maxrows <= 0) {
    ConsoleWritef(kWritePlain, "   MAXROWS:         DISABLED\n");
  } else {
    ConsoleWritef(kWritePlain, "   MAXROWS:         %lld\n", static_cast<long long>(gConsole.maxrows));
  }
  ConsoleWritef(kWritePlain, "   INTERVAL REPEAT: %s\n", gConsole.intervalRepeat ? "TRUE" : "FALSE");
  ConsoleWritef(kWritePlain, "   INTERVAL rows:   %ld\n", static_cast<long>(gConsole.intervalRows));
  ConsoleWritef(kWritePlain, "   STARTROW:        %lld\n", static_cast<long long>(gConsole.startrow));
  if (!AnySession()) {
    ConsoleWritef(kWritePlain, "   CONNECTIONS:    none\n");
    return;
  }
  ConsoleWritef(kWritePlain, "   CONNECTIONS:\n");
  for (int32_t i = 0; i < kIsqlSessions; ++i)
    if (gSessions[i].Receipt) PrintSessionLine(i, nullptr, true, i == gConsole.current ? "   * " : "     ");
}

// Ties a dot command to a flag of ConsoleSettings by a member pointer. Adding a plain on/off
// command takes just one row in kToggles, with word in upper case and with its dot, since
// DotCommand compares it that way.
struct Toggle {
  const char* word;
  bool ConsoleSettings::*flag;
  const char* name;
};
const Toggle kToggles[] = {
    {".DATA", &ConsoleSettings::data, "DATA"},           {".ECHO", &ConsoleSettings::echo, "ECHO"},
    {".HEX", &ConsoleSettings::hex, "HEX"},              {".INDEX", &ConsoleSettings::index, "INDEX"},
    {".MAXLENGTH", &ConsoleSettings::maxlength, "MAXLENGTH"}, {".MEASURE", &ConsoleSettings::measure, "MEASURE"},
    {".OUTPUT", &ConsoleSettings::output, "OUTPUT"},     {".PROMPT", &ConsoleSettings::prompt, "PROMPT"},
    {".QUIET", &ConsoleSettings::quiet, "QUIET"},        {".TITLES", &ConsoleSettings::titles, "TITLES"},
    {".WARNINGS", &ConsoleSettings::warnings, "WARNINGS"}, {".WRITELOB", &ConsoleSettings::writelob, "WRITELOB"},
};

// The text after the command word, leading blanks skipped (and, unless
// keepBlanks, trailing ';' and blanks dropped).
std::string RestOfLine(const char* text, int32_t pos, bool keepBlanks) {
  // Takes ".nulls  - ;" as an example: the rest is "  - ;". With keepBlanks it becomes "- ", the
  // blank before ';' being part of the value; without it the result is "-".
  std::string rest = text + pos;
  size_t a = 0;
  if (!keepBlanks || (!rest.empty() && rest[0] == ' ')) {
    while (a < rest.size() && (rest[a] == ' ' || rest[a] == '\t')) ++a;
  }
  rest = rest.substr(a);
  while (!rest.empty() && (rest.back() == ';' || (!keepBlanks && (rest.back() == ' ' || rest.back() == '\t'))))
    rest.pop_back();
  return rest;
}

// kQuit ends the current reader and kExit ends all of them. RunCommandLoop turns these into 1 and
// 0, and RunScript turns 0 back into kExit but 1 into kGoOn, so .quit in a script returns to
// whoever ran it.
enum Outcome { kGoOn, kQuit, kExit };

// Declared ahead because the two call each other in a circle: DotCommand runs a script, whose
// RunCommandLoop calls DotCommand for the script's own commands.
Outcome RunScript(const char* text, int32_t pos, bool* noPrompt);

// One dot-command; kGoOn unless .quit/.exit.
Outcome DotCommand(const char* text, const char* wordIn, int32_t pos, bool* noPrompt) {
  // The comparisons below use this upper-cased copy with its dot, so .Exit and .EXIT are the same.
  // The text itself keeps its case for file names, values and shell commands.
  std::string word = wordIn;
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (word == ".EXIT") return kExit;
  if (word == ".QUIT") return kQuit;
  for (const Toggle& t : kToggles) {
    if (word != t.word) continue;
    char usage[64];
    std::snprintf(usage, sizeof usage, "%s ;", t.name);
    // Trailing text gives the usage message and leaves the flag as it was; ".echo on" therefore
    // does not switch anything.
    if (!AtEnd(text, pos)) {
      Usage(usage);
      return kGoOn;
    }
    bool& flag = gConsole.*(t.flag);
    flag = !flag;
    ConsoleWritef(kWritePlain, "%s flag is %s\n", t.name, OnOff(flag));
    return kGoOn;
  }
  if (word == ".NULLS" || word == ".BLOBEXTENSION" || word == ".CLOBEXTENSION") {
    std::string rest = RestOfLine(text, pos, word == ".NULLS");
    // Values are cut to 256 bytes without a message. An empty rest is stored as well, so the bare
    // command clears the setting.
    if (rest.size() > 256) rest.resize(256);
    if (word == ".NULLS") gConsole.nullText = rest;
    if (word == ".BLOBEXTENSION") gConsole.blobExtension = rest;
    if (word == ".CLOBEXTENSION") gConsole.clobExtension = rest;
    return kGoOn;
  }
  if (word == ".HELP") {
    if (!AtEnd(text, pos)) {
      Usage("HELP");
      return kGoOn;
    }
    HelpLines(kSystemHelp);
    return kGoOn;
  }
  if (word == ".STATS") {
    if (!AtEnd(text, pos)) {
      Usage("STATS ;");
      return kGoOn;
    }
    PrintStats();
    return kGoOn;
  }
  if (word == ".TIME") {
    if (!AtEnd(text, pos)) {
      Usage("TIME ;");
      return kGoOn;
    }
    CliTimestampUs now;
    CliTimestampNowUs(&now);
    char buf[kCliTimestampTextSize];
    CliTimestampFormatUs(buf, &now, -6);
    ConsoleWritef(kWritePlain, "time: %s\n", buf);
    int64_t us = CliTimestampUsToMicros(&now);
    // The first .time has nothing to compare with and prints no elapsed line. Later ones show the
    // distance to the previous .time: 1,500,000 microseconds are shown as 1.5 seconds.
    if (gConsole.timeNoted)
      ConsoleWritef(kWritePlain, " elapsed seconds: %g\n", static_cast<double>(us - gConsole.lastTimeUs) / 1000000.0);
    gConsole.timeNoted = true;
    gConsole.lastTimeUs = us;
    return kGoOn;
  }
  if (word == ".MAXROWS" || word == ".STARTROW") {
    int64_t n = 0;
    int32_t p = pos;
    // The number must be the whole argument, so "10 20" is refused. The lower bounds differ: 0 is
    // valid for .maxrows and means all rows, while .startrow counts from 1.
    bool ok = ReadNumber(text, &p, &n) && AtEnd(text, p);
    if (word == ".MAXROWS") {
      if (!ok || n < 0) {
        Usage("MAXROWS <rows> ;");
        return kGoOn;
      }
      gConsole.maxrows = n;
    } else {
      if (!ok || n < 1) {
        Usage("STARTROW <row> ;   --- row starts at 1");
        return kGoOn;
      }
      gConsole.startrow = n;
    }
    return kGoOn;
  }
  if (word == ".INTERVAL") {
    char token[kCliTokenTextSize];
    int32_t p = pos;
    bool repeat = gConsole.intervalRepeat;
    int32_t q = p;
    int32_t k = CliSqlNextToken(token, text, &q);
    // This condition also upper-cases token, and the REPEAT test in the else branch depends on
    // that. NO without REPEAT after it leaves p alone, so the word stays part of the statement
    // text.
    if (k == kCliTokenIdentifier && CliStrUpper(token) && std::strcmp(token, "NO") == 0) {
      int32_t q2 = q;
      if (CliSqlNextToken(token, text, &q2) == kCliTokenIdentifier && CliStrUpper(token) &&
          std::strcmp(token, "REPEAT") == 0) {
        repeat = false;
        p = q2;
      }
    } else if (k == kCliTokenIdentifier && std::strcmp(token, "REPEAT") == 0) {
      repeat = true;
      p = q;
    }
    int64_t rows = gConsole.intervalRows;
    bool hadRows = false;
    int64_t n = 0;
    // The number is optional. If there is none, p does not move and rows keeps the stored value,
    // which then serves the statement that may follow.
    if (ReadNumber(text, &p, &n)) {
      if (n > 1073741824) {
        Error("Maximum row number is 1 billion", 6);
        return kGoOn;
      }
      rows = n;
      hadRows = true;
    }
    if (!AtEnd(text, p)) {
      // With a statement, rows and repeat apply to this run alone: ".interval no repeat 50 select
      // ..." executes with 50 and 0, and the stored settings stay as they were.
      SqlStatement(text + p, 1, static_cast<int32_t>(rows), repeat ? 1 : 0);
      return kGoOn;
    }
    // Without a statement the values are stored. A row count of 0 or less stores 100, and a
    // command without a number, such as ".interval repeat", leaves the count alone.
    if (hadRows) gConsole.intervalRows = rows <= 0 ? 100 : static_cast<int32_t>(rows);
    gConsole.intervalRepeat = repeat;
    return kGoOn;
  }
  if (word == ".SESS" || word == ".SQL") {
    // Alone, the command switches the mode for the statements to come. Followed by text, it runs
    // that one command in the other mode and gConsole.mode stays unchanged.
    if (AtEnd(text, pos)) {
      gConsole.mode = word == ".SESS" ? kIsqlModeSess : kIsqlModeSql;
      return kGoOn;
    }
    if (word == ".SQL") {
      SqlStatement(text + pos, 0, 0, 0);
      return kGoOn;
    }
    char token[kCliTokenTextSize];
    int32_t p = pos;
    // Reads the command word first, since SessionCommand expects pos to stand behind it. Anything
    // but an identifier is passed over without a message.
    if (CliSqlNextToken(token, text, &p) == kCliTokenIdentifier) SessionCommand(text, token, p);
    return kGoOn;
  }
  if (word == ".RUN") return RunScript(text, pos, noPrompt);
  if (word == ".DECLARE") {
    DeclareCommand(text, pos);
    return kGoOn;
  }
  if (word == ".CLOSE") {
    CloseCommand(text, pos);
    return kGoOn;
  }
  if (word == ".EXPORT") {
    ExportCommand(text, pos);
    return kGoOn;
  }
  if (word == ".FETCH") {
    FetchCommand(text, pos);
    return kGoOn;
  }
  if (word == ".PREPAREFETCH") {
    PrepareFetchCommand(text, pos);
    return kGoOn;
  }
  if (word == ".SYSTEM") {
    std::string rest = RestOfLine(text, pos, false);
    // An empty rest becomes a null pointer, which RunShell takes as a request for an interactive
    // shell: ".system" opens one, ".system ls;" runs ls.
    RunShell(rest.empty() ? nullptr : rest.c_str());
    return kGoOn;
  }
  // Any other word goes to the shell: the text after the '.'.
  const char* dot = std::strchr(text, '.');
  // Taken from the original text and not from the tokens, so case, quotes and spacing reach the
  // shell as typed: ".ls -l Docs;" runs "ls -l Docs".
  std::string rest = dot ? dot + 1 : "";
  while (!rest.empty() && (rest.back() == ';' || rest.back() == ' ' || rest.back() == '\n')) rest.pop_back();
  RunShell(rest.empty() ? nullptr : rest.c_str());
  return kGoOn;
}

// Runs a nested command loop over a file, or over standard input under the name STDIN in any case.
// A result of 0 from the loop is handed up as kExit, so .exit in a script ends the outer readers
// as well; end of input and .quit return to the caller.
Outcome RunScript(const char* text, int32_t pos, bool* noPrompt) {
  std::string name;
  if (ReadArgument(text, &pos, &name, 258, kArgFile) <= 0) {
    Error("invalid file name", 8);
    return kGoOn;
  }
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "STDIN") {
    // The same input goes on from where the outer reader stands (bytes it
    // has read ahead included); only the encoding is detected anew.
    ConsoleInput* outer = ConsoleGetStdin();
    // A reader of its own on descriptor 0, which belongs to the process and so is not closed when
    // this reader is deleted.
    auto* in = new ConsoleInput;
    in->fd = 0;
    in->terminal = CliIsTerminal(0) != 0;
    // The outer reader may have taken more bytes from descriptor 0 than it has used, and those
    // cannot be read again. Buffer, offsets, end mark and carry therefore move together, since the
    // offsets mean something only with that buffer.
    if (outer) {
      std::memcpy(in->buffer, outer->buffer, sizeof in->buffer);
      in->bufPos = outer->bufPos;
      in->bufLen = outer->bufLen;
      in->atEnd = outer->atEnd;
      in->carry.swap(outer->carry);
    }
    ConsoleSetStdin(in);
    int32_t r = RunCommandLoop(in);
    // The outer reader is registered again before the nested one is deleted, so the registered
    // pointer does not refer to freed memory.
    ConsoleSetStdin(outer);
    // The way back of the transfer above: bytes the nested loop read ahead but did not use go on
    // to the outer reader, which continues right after the nested .quit.
    if (outer) {
      std::memcpy(outer->buffer, in->buffer, sizeof in->buffer);
      outer->bufPos = in->bufPos;
      outer->bufLen = in->bufLen;
      outer->atEnd = in->atEnd;
      outer->carry.swap(in->carry);
    }
    delete in;
    return r == 0 ? kExit : kGoOn;
  }
  struct stat st;
  int32_t fd = -1;
  // Opens regular files only. A directory, a pipe or a missing name leaves fd at -1 and ends in
  // the same "cannot open" message.
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fd = CliOpen(name.c_str(), 0, 1);
  if (fd < 0) {
    char m[400];
    std::snprintf(m, sizeof m, "cannot open '%s'", name.c_str());
    Error(m, 8);
    return kGoOn;
  }
  ConsoleWritef(kWritePlain, "input file: %s\n", name.c_str());
  auto* in = new ConsoleInput;
  in->fd = fd;
  int32_t r = RunCommandLoop(in);
  delete in;
  CliClose(fd);
  // The reader and the descriptor are released before this test, so both are freed on the .exit
  // path too. Otherwise noPrompt makes the calling loop leave out one prompt.
  if (r == 0) return kExit;
  *noPrompt = true;
  return kGoOn;
}

}  // namespace

// Returns 0 when the whole console is to end and 1 when only this input is finished. Callers must
// keep the two apart: RunScript ends the outer loops on 0 and lets them go on after 1.
int32_t RunCommandLoop(ConsoleInput* input) {
  bool noPrompt = false;
  for (;;) {
    // Tested before each statement, so the first failure stops the input. The 0 travels through
    // RunScript as kExit and stops the enclosing scripts too.
    if (gConsole.exitStatus != 0 && gConsole.quitOnError) return 0;
    // No prompt while input is already waiting, nor just after a script that asked for none; that
    // request holds for one round and is cleared on the next line.
    if (!noPrompt && !ConsoleInputHasPending(input)) ShowPrompt(nullptr);
    noPrompt = false;
    ConsoleSession* session = gConsole.mode == kIsqlModeSql ? &gSessions[gConsole.current] : nullptr;
    if (!ReadStatement(session, input)) return 1;
    // A copy of its own: text points into it until the command is done, while a .run in between
    // reads further statements through a nested loop.
    std::string statement = CurrentStatement();
    const char* text = statement.c_str();
    char token[kCliTokenTextSize];
    int32_t pos = 0;
    int32_t kind = CliSqlNextToken(token, text, &pos);
    // A statement of only a "/*!" text looks empty to the tokenizer.
    if (kind == kCliTokenEnd && std::strncmp(text, "/*!", 3) != 0) continue;
    std::string word = token;
    // A dot and the identifier after it become one word: ".run a.sql" gives ".run" with pos before
    // the file name. If no identifier follows, the word is "." alone, pos stays behind the dot,
    // and DotCommand sends the rest to the shell.
    if (kind == kCliTokenDot) {
      int32_t p = pos;
      if (CliSqlNextToken(token, text, &p) == kCliTokenIdentifier) {
        word.assign(1, '.');
        word.append(token);
        pos = p;
      } else {
        word.assign(1, '.');
      }
    } else if (kind == kCliTokenIdentifier && text[0] == '.') {
      word = token;
    }
    // Dot commands work in both modes, so they are handled before the mode decides who gets the
    // text.
    if (!word.empty() && word[0] == '.') {
      Outcome o = DotCommand(text, word.c_str(), pos, &noPrompt);
      if (o == kExit) return 0;
      if (o == kQuit) return 1;
      continue;
    }
    if (gConsole.mode == kIsqlModeSess) {
      SessionCommand(text, word.c_str(), pos);
    } else {
      SqlStatement(text, 0, 0, 0);
    }
  }
}

namespace {

// Said where a new user looks: a change not committed is gone at .exit.
constexpr const char* kAutocommitNote =
    "Autocommit is off: COMMIT; keeps your changes, .exit without it rolls them back.\n";

// Writes with dprintf straight to the descriptor, past the stdio buffers: 2 for -h and 1 after an
// unknown option. The texts are format strings themselves, so a percent sign added to them has to
// be doubled.
void PrintUsage(int fd) {
  const char* p = gProgram.c_str();
  dprintf(fd, "Usage: %s [options] [connection database user[/password]]\n", p);
  dprintf(fd,
          "\n"
          "Options:\n"
          "-h or -? =  help: display this screen\n"
          "-b{0/1}  =  toggle display of banner; 0=off, 1=on (default)\n"
          "-c{0/1}  =  toggle command echo; 0=off, 1=on (default)\n"
          "-d{0/1}  =  toggle data display; 0=off, 1=on (default)\n"
          "-f<file> =  set file name to use for recording session output \n"
          "            (default= inter.out)\n"
          "-l       =  list on-demand databases available for connection\n"
          "-o{0/1}  =  toggle session recording; 0=off (default), 1=on\n"
          "-p{0/1}  =  toggle command prompt; 0=off, 1=on (default)\n"
          "-t{0/1}  =  toggle title list display; 0=off, 1=on (default)\n");
  dprintf(fd, "-v       =  display version of %s\n", p);
  dprintf(fd,
          "-u{0/1}  =  toggle forcing UTF8 input; 0=off (default), 1=on\n"
          "-w{0/1}  =  toggle warning message display; 0=off (default), 1=on\n"
          "-e{0/1/2} = exit with the status of the first failure; 0=off (default),\n"
          "            1=on (3: no login, 4: connection lost, 10: a statement failed),\n"
          "            2=on, a few expected states left out\n"
          "\n%s\n",
          kAutocommitNote);
}

void PrintBanner() {
  std::printf("%s [%s]  Corvane interactive SQL console\n%s\n", gProgram.c_str(), kVersion, kAutocommitNote);
}

// Overwrites the argument in the process's own argv memory, which is where tools such as ps read
// the command line from. The length stays until the memset, so the whole text is covered.
void WipeArgument(char* arg) { std::memset(arg, 0, std::strlen(arg)); }

// Needs to run between CliInitialize and CliTerminate, as IsqlMain calls it. A negative result
// prints the SQLSTATE and message from ca on stderr; zero catalogs are reported as a plain result.
// The list is freed once its nodes have been printed, since the loop walks through them.
int32_t ListCatalogs(const char* connection) {
  engapica ca{};
  CatalogList list{};
  int32_t oddb = 0;
  int32_t rc = EngApiGetCatalogs(&ca, connection, 0, &list, &oddb);
  if (rc < 0) {
    std::fprintf(stderr, "[%s] %s\n", ca.szSQLState, ca.szError);
  } else if (list.nCatalogs == 0) {
    std::printf("No on-demand database was returned by the server\n");
  } else {
    std::printf("%ld on-demand database(s) returned by the server:\n", static_cast<long>(list.nCatalogs));
    for (CatalogNode* n = list.pFirst; n; n = n->pNext) std::printf("\t%s\n", n->szCatalog);
    EngApiFreeCatalogs(&ca, &list);
  }
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int32_t IsqlMain(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // A reader that leaves a pipe ends the export with an error, not the program.
  signal(SIGPIPE, SIG_IGN);
  if (argc > 0 && argv[0]) {
    const char* slash = std::strrchr(argv[0], '/');
    gProgram = slash ? slash + 1 : argv[0];
    if (gProgram.empty()) gProgram = "corvisqlm";
  }
  // bannerGiven tells an explicit -b from the default: -h and -v show the banner only if -b1 came
  // before them, though a normal start shows it unasked.
  bool banner = true, list = false, defaultDb = false, bannerGiven = false;
  int i = 1;
  // Options are handled in order and end at the first argument without a leading '-'. -h and -v
  // return at once, so options after them are not looked at.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    // Options are compared in lower case, so -E1 equals -e1. Values that follow as separate
    // arguments are read from argv and keep their case.
    std::string o = argv[i];
    for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto flag = [&](char letter, bool* value) {
      // Matches exactly three characters, such as "-c0". On any other input the value is left
      // alone and false is returned, so the caller can try the next letter.
      if (o.size() == 3 && o[1] == letter && (o[2] == '0' || o[2] == '1')) {
        *value = o[2] == '1';
        return true;
      }
      return false;
    };
    if (o == "-h" || o == "-?") {
      if (bannerGiven && banner) PrintBanner();
      // The banner sits in the stdio buffer while PrintUsage writes directly; without the flush
      // the banner could come out after the usage text.
      std::fflush(stdout);
      PrintUsage(2);
      return 0;
    }
    if (o == "-v" || o == "-version") {
      if (bannerGiven && banner) {
        PrintBanner();
      } else {
        std::printf("%s [%s]\n", gProgram.c_str(), kVersion);
      }
      return 0;
    }
    if (o == "-f") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ERROR: Output filename not specified.\n");
        return 1;
      }
      // Steps over the file name too, so the loop does not take it for an option or for the
      // connection.
      gConsole.recordingName = std::string(argv[++i]).substr(0, 256);
      continue;
    }
    if (o == "-l") {
      list = true;
      continue;
    }
    if (o == "-defaultdb") {
      defaultDb = true;
      continue;
    }
    if (o == "-stderr" || o == "-stderror") {
      gConsole.errorsToStderr = true;
      continue;
    }
    if (o.size() == 3 && o[1] == 'e' && o[2] >= '0' && o[2] <= '2') {
      gConsole.reportStatus = o[2] - '0';
      continue;
    }
    if (flag('b', &banner)) {
      bannerGiven = true;
      continue;
    }
    // The || stops at the first letter that matches, so one option sets one flag and the rest are
    // not tried.
    if (flag('c', &gConsole.echo) || flag('d', &gConsole.data) || flag('i', &gConsole.index) ||
        flag('o', &gConsole.output) || flag('p', &gConsole.prompt) || flag('q', &gConsole.quitOnError) ||
        flag('t', &gConsole.titles) || flag('u', &gConsole.forceUtf8) || flag('w', &gConsole.warnings))
      continue;
    std::fprintf(stderr, "ERROR: Unknown option: %s.\n", argv[i]);
    PrintUsage(1);
    return 2;
  }
  std::string connection, host, database, user;
  std::string password;
  int32_t port = 0;
  bool haveConnection = false, haveUser = false;
  if (i < argc) {
    haveConnection = true;
    connection = std::string(argv[i]).substr(0, 128);
    size_t colon = connection.find(':');
    // Splits a "name:port" form. "box:1521" gives host "box" and port 1521; "box:70000" has five
    // digits but is out of range, and ":1521" has no name, so both leave host empty and port 0.
    // The connection string itself keeps the full text in each case.
    if (colon != std::string::npos && colon > 0 && colon <= 256) {
      std::string digits = connection.substr(colon + 1);
      bool numeric = !digits.empty() && digits.size() <= 5;
      for (char c : digits) numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
      long v = numeric ? std::strtol(digits.c_str(), nullptr, 10) : 0;
      if (numeric && v >= 1 && v <= 65535) {
        host = connection.substr(0, colon);
        port = static_cast<int32_t>(v);
      }
    }
    ++i;
    // -defaultdb takes the database out of the positional arguments, so the second one is then
    // read as the user.
    if (!defaultDb && i < argc) database = std::string(argv[i++]).substr(0, 128);
    if (i < argc) {
      haveUser = true;
      std::string u = argv[i];
      size_t slash = u.find('/');
      // Without a slash, find returns npos and the minimum is 128, so the name is the whole
      // argument cut to 128 bytes. For "dba/secret" it is 3, which gives "dba".
      user = u.substr(0, std::min<size_t>(slash, 128));
      bool pwdGiven = slash != std::string::npos;
      if (pwdGiven) password = u.substr(slash + 1);
      // The copy in u is cleared along with the argument itself; both held the password if it was
      // given after a slash.
      volatile char* v = u.data();
      for (size_t k = 0; k < u.size(); ++k) v[k] = 0;
      WipeArgument(argv[i++]);
      // A separate password argument is read only if the user argument had no slash. "dba/"
      // therefore means an empty password, and a further argument counts as surplus and gives the
      // usage line.
      if (!pwdGiven && i < argc) {
        password = argv[i][0] == '/' ? argv[i] + 1 : argv[i];
        WipeArgument(argv[i++]);
      }
    }
    if (i < argc) {
      std::printf("Usage: %s [options] [connection database user[/password]]\n\n", gProgram.c_str());
      return 2;
    }
  }
  // Handled after the positional arguments, since the connection name is needed. It ends the
  // program before the banner, the command loop and any login.
  if (list) {
    if (!haveConnection) {
      std::fprintf(stderr, "ERROR: Connection name is required.\n");
      return 2;
    }
    CliInitialize();
    ListCatalogs(connection.c_str());
    CliTerminate();
    return 0;
  }
  // With -defaultdb only the connection and the user are required; otherwise the database has to
  // come in between. No arguments at all is accepted and starts without a session.
  if (haveConnection && !haveUser) {
    std::fprintf(stderr, "ERROR: Required connection information missing.\n");
    return 1;
  }
  if (banner) {
    PrintBanner();
    std::fflush(stdout);
  }
  CliInitialize();
  ConsoleCancelSetup();
  gConsole.stdoutIsTerminal = CliIsTerminal(1) != 0;
  auto* in = new ConsoleInput;
  in->fd = 0;
  in->terminal = CliIsTerminal(0) != 0;
  // Registered before the login and the loop, so that .run STDIN finds this reader and can take
  // over the bytes it has read ahead.
  ConsoleSetStdin(in);
  if (haveConnection) {
    if (LoginSession(0, connection.c_str(), host.c_str(), port, database.c_str(), user.c_str(), password.data())) {
      PrintSessionLine(0, nullptr, false, "SESSION");
      // Set only after a successful login. A refused login does not end the program: the loop
      // still starts, and the hint tells how to connect.
      gConsole.mode = kIsqlModeSql;
    } else {
      const std::string settings = CliSettingsHint();
      // The settings hint is added only for exit status 3, the no-login status, and only if it
      // does not say that settings were read.
      if (gConsole.exitStatus == 3 && settings.find("were read from") == std::string::npos)
        ConsoleWrite("", settings.c_str(), -1, kWriteError, 2);
      NoSessionHint();
    }
    // Cleared as soon as the login has been tried, whether it worked or not, so the password does
    // not stay in this string while the loop runs.
    volatile char* v = password.data();
    for (size_t k = 0; k < password.size(); ++k) v[k] = 0;
  }
  RunCommandLoop(in);
  // The order matters: sessions are closed while the client library is still initialised, and
  // pending output is flushed before the recording file is closed.
  for (int32_t s = 0; s < kIsqlSessions; ++s) LogoutSession(s);
  ConsoleFlush();
  if (gConsole.recordingFd >= 0) ::close(gConsole.recordingFd);
  CliTerminate();
  // Unregistered before the delete, so no pointer to the freed reader remains registered.
  ConsoleSetStdin(nullptr);
  delete in;
  // Without -e1 or -e2 the program returns 0 whatever failed; with them it returns the status that
  // was recorded.
  return gConsole.reportStatus ? gConsole.exitStatus : 0;
}
