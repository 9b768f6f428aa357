// The diagnostics area over the session heap, with readers of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace {

// Calls seen by the readers below. The counters are plain integers, so only tests that record from
// one thread may use these readers.
int64_t g_runs = 0, g_locks = 0, g_unlocks = 0;
// The blanks after the first text are deliberate: the tests expect the message without them.
const std::unordered_map<std::string, std::string> kMessages = {
    {"0A000", "Feature not supported   "}, {"23500", "Unique constraint violated"}, {"T0803", "Timed out"},
    {"42100", "Name not found"}};

void message(envblock* env, const char* sqlstate, char* out, size_t size) {
  g_runs++;
  auto it = kMessages.find(sqlstate);
  if (it == kMessages.end()) {
    snprintf(env->errvl1, sizeof env->errvl1, "%s", sqlstate);
    // The jump leaves the function, so the end iterator is never dereferenced below.
    excJump(env->exceptions, excError(env, -280, "Error message not found"));
  }
  snprintf(out, size, "%s", it->second.c_str());
}
void constName(envblock*, int64_t cons, int64_t, const char*, char* out, size_t size) {
  // For any other id the buffer stays untouched and nothing is reported, as this reader has no
  // result value.
  if (cons == 900) snprintf(out, size, "PK_ORDERS");
}
// False means the table is unknown and the buffers are unchanged. The column buffer may be null
// when only the table is wanted, and each buffer must hold DIAG_TEXT_SIZE bytes.
bool tableNames(envblock*, int64_t table, int64_t colNo, char* column, char* name, char* schema) {
  if (table != 42) return false;
  snprintf(name, DIAG_TEXT_SIZE, "ORDERS");
  snprintf(schema, DIAG_TEXT_SIZE, "SALES");
  if (column && colNo == 3) snprintf(column, DIAG_TEXT_SIZE, "AMOUNT");
  return true;
}
bool schemaName(envblock*, int64_t id, char* schema) {
  if (id != 7) return false;
  snprintf(schema, DIAG_TEXT_SIZE, "HR");
  return true;
}
void lock(envblock*) { g_locks++; }
void unlock(envblock*) { g_unlocks++; }
// The initializers go by position, so their order must follow the members of diagServices.
constexpr diagServices kReaders{message, constName, tableNames, schemaName, nullptr, lock, unlock};

class Diag : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    // The area hangs off the active user, so the user must be in place before diagStart stores the
    // new area in user_.pstDiag.
    env_.xactive = &user_;
    diagSetServices(&kReaders);
    g_runs = g_locks = g_unlocks = 0;
    d_ = diagStart(&env_, 1);
  }
  void TearDown() override {
    // The readers are shared by the whole process and would otherwise stay installed for the next
    // test.
    diagSetServices(nullptr);
    RequestTest::TearDown();
  }
  // Records one condition; the code it raised, 0 when none.
  int64_t add(const char* state, int64_t type, int64_t id = 0, const char* name = nullptr,
              const char* schema = nullptr, int64_t optid = 0, const char* text = nullptr) {
    int64_t code = 0;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { diagAddCond(&env_, state, type, id, name, schema, optid, text); },
        [&](excStatus_t& s) {
          // The cast holds only for excERROR records, the kind that the message reader raises. The
          // word struct is needed because an enumerator has the same name.
          code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        excNoFinally);
    return code;
  }
  userctrl user_{};
  diagHeader* d_ = nullptr;
};

// Every text of a condition by field name (null ones left out).
std::map<std::string, std::string> texts(const diagCond* c) {
  // A text field missing from this table would escape the comparisons, so a new one in diagCond
  // belongs here too.
  const std::pair<const char*, char* const diagCond::*> fields[] = {
      {"constraintSchema", &diagCond::pszConstraintSchema}, {"constraint", &diagCond::pszConstraintName},
      {"domain", &diagCond::pszDomainName},                 {"domainSchema", &diagCond::pszDomainSchema},
      {"triggerSchema", &diagCond::pszTriggerSchema},       {"trigger", &diagCond::pszTriggerName},
      {"authorization", &diagCond::pszAuthorization},       {"schema", &diagCond::pszSchemaName},
      {"table", &diagCond::pszTableName},                   {"column", &diagCond::pszColumnName},
      {"cursor", &diagCond::pszCursorName},                 {"routineSchema", &diagCond::pszRoutineSchema},
      {"routine", &diagCond::pszRoutineName},               {"message", &diagCond::pszMessageText},
      {"parameter", &diagCond::pszParameterName},           {"database", &diagCond::pszDatabaseName},
  };
  std::map<std::string, std::string> out;
  for (const auto& [name, field] : fields)
    if (c->*field) out[name] = c->*field;
  return out;
}



TEST_F(Diag, AFullAreaKeepsItsConditionsAndSaysSo) {
  // SetUp made an area of one record. The first condition fills it; the second is dropped without
  // raising and only sets acMore.
  EXPECT_EQ(add("0A000", 6), 0);
  EXPECT_EQ(add("23500", 6), 0);
  EXPECT_EQ(d_->sNumber, 1);
  EXPECT_STREQ(d_->acMore, "Y");
  EXPECT_STREQ(diagFirstCondition(&env_)->acReturnedSqlstate, "0A000");

  d_ = diagStart(&env_, 3);
  g_locks = g_unlocks = 0;
  EXPECT_EQ(user_.pstDiag, d_);
  EXPECT_EQ(diagFirstCondition(&env_), nullptr);
  // Four conditions go into three records, so T0803 is the one left out.
  for (const char* s : {"0A000", "23500", "42100", "T0803"}) add(s, 6);
  EXPECT_EQ(d_->sNumber, 3);
  EXPECT_STREQ(d_->acMore, "Y");
  int64_t n = 0;
  std::string states;
  for (const diagCond* c = d_->pstFirstCond; c; c = c->pstNext) {
    EXPECT_EQ(c->sConditionNumber, ++n);
    states += c->acReturnedSqlstate;
  }
  EXPECT_EQ(states, "0A00023500" "42100");
  // The dropped condition takes and releases the lock as well, hence four of each and not three.
  EXPECT_EQ(g_locks, 4);
  EXPECT_EQ(g_unlocks, 4);
}

TEST_F(Diag, ObjectTypesFillTheirNames) {
  const std::string m = "Unique constraint violated";
  // Each row holds the arguments of add() and the texts they must produce. A name passed in wins
  // over the reader: type 9 with id 7 gives HR alone but X when X is passed. Types 0 and 5 turn
  // names into capitals, and a missing name becomes a placeholder. The extra text usually follows
  // the message on a new line, but for type 1 it is the table name, and for type -1 it is ignored
  // along with the names.
  const struct {
    int64_t type, id;
    const char *name, *schema;
    int64_t optid;
    const char* text;
    std::map<std::string, std::string> want;  // besides the message when it is the plain one
    std::string message;
  } cases[] = {
      {0, 0, "smith", nullptr, 0, nullptr, {{"authorization", "SMITH"}}, m},
      {0, 0, nullptr, nullptr, 0, nullptr, {{"authorization", "<Authorization>"}}, m},
      {1, 42, nullptr, nullptr, 3, nullptr, {{"column", "AMOUNT"}, {"table", "ORDERS"}, {"schema", "SALES"}}, m},
      {1, 0, "C", "S", 0, "T", {{"column", "C"}, {"table", "T"}, {"schema", "S"}}, m},
      {1, 0, nullptr, nullptr, 0, nullptr, {{"column", "<Column>"}, {"table", "<Table>"}, {"schema", "<Schema>"}}, m},
      {2, 900, nullptr, nullptr, 42, nullptr, {{"constraint", "PK_ORDERS"}}, m},
      {2, 0, "FK1", nullptr, 0, nullptr, {{"constraint", "FK1"}}, m},
      {3, 0, nullptr, nullptr, 0, nullptr, {{"cursor", "<Cursor>"}}, m},
      {4, 0, "DB1", nullptr, 0, "more", {{"database", "DB1"}}, m + "\nmore"},
      {5, 0, "money", "S", 0, nullptr, {{"domain", "MONEY"}, {"domainSchema", "S"}}, m},
      {5, 0, nullptr, nullptr, 0, nullptr, {{"domain", "<Domain>"}, {"domainSchema", "<Domain Schema>"}}, m},
      {6, 0, "ignored", "ignored", 0, "extra", {}, m + "\nextra"},
      {7, 0, "P", "S", 0, "PARM", {{"routine", "P"}, {"routineSchema", "S"}, {"parameter", "PARM"}}, m + "\nPARM"},
      {7, 0, nullptr, nullptr, 0, nullptr,
       {{"routine", "<Routine>"}, {"routineSchema", "<Schema>"}, {"parameter", "UNKNOWN"}}, m},
      {8, 0, "R", "S", 0, "txt", {{"routine", "R"}, {"routineSchema", "S"}}, m + "\ntxt"},
      {9, 7, nullptr, nullptr, 0, nullptr, {{"schema", "HR"}}, m},
      {9, 7, "X", nullptr, 0, nullptr, {{"schema", "X"}}, m},
      {9, 0, nullptr, nullptr, 0, nullptr, {{"schema", "UNKNOWN"}}, m},
      {10, 42, "orders", nullptr, 0, nullptr, {{"table", "ORDERS"}, {"schema", "SALES"}}, m},
      {10, 42, "T", "S", 0, nullptr, {{"table", "T"}, {"schema", "S"}}, m},
      {10, 99, "T", nullptr, 0, nullptr, {{"table", "T"}, {"schema", "<Schema>"}}, m},
      {10, 0, nullptr, nullptr, 0, nullptr, {{"table", "<Table>"}, {"schema", "<Schema>"}}, m},
      {11, 0, nullptr, nullptr, 0, nullptr, {{"trigger", "UNKNOWN"}}, m},
      {-1, 42, "X", "Y", 3, "Z", {}, m},
  };
  for (const auto& c : cases) {
    // The area holds one record, so it must be emptied before each row or the new condition would
    // be dropped.
    XResInitDiag(&env_);
    ASSERT_EQ(add("23500", c.type, c.id, c.name, c.schema, c.optid, c.text), 0) << c.type;
    const diagCond* d = diagFirstCondition(&env_);
    ASSERT_NE(d, nullptr);
    auto want = c.want;
    want["message"] = c.message;
    // Whole maps are compared, so a text that should have stayed null fails the row just as a
    // wrong one does.
    EXPECT_EQ(texts(d), want) << "type " << c.type << " id " << c.id;
    EXPECT_EQ(d->lMessageLength, static_cast<int64_t>(c.message.size()));
  }
  // A routine timing out carries no names at all.
  XResInitDiag(&env_);
  // The same arguments with state 23500 fill routine, schema and extra text; here the state alone
  // suppresses them.
  add("T0803", 8, 0, "R", "S", 0, "txt");
  EXPECT_EQ(texts(diagFirstCondition(&env_)), (std::map<std::string, std::string>{{"message", "Timed out"}}));
}

TEST_F(Diag, MessagesComeFromTheReaderUnlessFixed) {
  // The last column is how often the reader must be asked. S1234 and T0901 have fixed texts and
  // need no call, while T0803 is read although it also starts with T. Flag 0x1 overrides both
  // ways.
  const struct {
    const char* state;
    int64_t flags;
    const char* message;
    int64_t runs;
  } cases[] = {
      {"0A000", 0, "Feature not supported", 1},
      {"S1234", 0, "Relation subsystem error", 0},
      {"T0901", 0, "Column subsystem error", 0},
      {"T0803", 0, "Timed out", 1},
      {"0A000", 0x1, "Error text unavailable (bootstrapping).", 0},
      {"S1234", 0x1, "Error text unavailable (bootstrapping).", 0},
  };
  for (const auto& c : cases) {
    XResInitDiag(&env_);
    g_runs = 0;
    env_.lFlagsMask = c.flags;
    ASSERT_EQ(add(c.state, 6), 0) << c.state;
    EXPECT_STREQ(diagFirstCondition(&env_)->pszMessageText, c.message) << c.state;
    EXPECT_EQ(g_runs, c.runs) << c.state;
  }
  // With the flag left on, the next condition would get the bootstrap text and never reach the
  // reader that has to raise.
  env_.lFlagsMask = 0;
  // A missing row raises through diagAddCond with the lock given back; the
  // condition stays counted without a message.
  XResInitDiag(&env_);
  g_locks = g_unlocks = 0;
  // The state is not in kMessages, so the reader raises -280 from inside diagAddCond and leaves
  // the state in errvl1.
  EXPECT_EQ(add("99999", 6), -280);
  EXPECT_STREQ(env_.errvl1, "99999");
  EXPECT_EQ(g_unlocks, g_locks);
  EXPECT_EQ(d_->sNumber, 1);
  EXPECT_EQ(d_->pstFirstCond->pszMessageText, nullptr);
  // Without readers every message is the bootstrap text.
  diagSetServices(nullptr);
  XResInitDiag(&env_);
  add("0A000", 6, 0, nullptr, nullptr, 0, "why");
  EXPECT_STREQ(diagFirstCondition(&env_)->pszMessageText, "Error text unavailable (bootstrapping).\nwhy");
}

TEST_F(Diag, ResetFreesEveryTextAndKeepsTheChain) {
  d_ = diagStart(&env_, 3);
  diagInit(&env_, 2014);
  EXPECT_STREQ(d_->acCommandFunction, "QUERY");
  EXPECT_EQ(d_->lCommandFunctionCode, 1);
  EXPECT_STREQ(d_->acMore, "N");
  // Taken after diagStart and diagInit, so the balance covers only what the conditions allocate.
  const uint64_t freeBefore = x_SessHeap->stats.msTotalFree;
  // The three object types fill different text fields, so the reset has to free more than the
  // message.
  add("23500", 10, 42, nullptr, nullptr, 0, nullptr);
  add("0A000", 1, 0, "C", "S", 0, "T");
  add("42100", 7, 0, "P", "S", 0, "PARM");
  EXPECT_LT(x_SessHeap->stats.msTotalFree, freeBefore);
  XResInitDiag(&env_);
  // Exact equality shows that no text is left behind; the records themselves are kept for reuse.
  EXPECT_EQ(x_SessHeap->stats.msTotalFree, freeBefore);
  EXPECT_EQ(d_->sNumber, 0);
  EXPECT_STREQ(d_->acMore, "");
  EXPECT_STREQ(d_->acCommandFunction, "");
  EXPECT_EQ(d_->pstLastCond, d_->pstFirstCond);
  // The chain records again; diagInit keeps conditions already recorded.
  for (const char* s : {"0A000", "23500", "42100"}) add(s, 6);
  diagInit(&env_, 2015);
  // The name stays empty because the kind is not set while conditions are recorded; even an
  // unknown kind would have left UNSUPPORTED here.
  EXPECT_STREQ(d_->acCommandFunction, "");
  EXPECT_EQ(d_->sNumber, 3);
  EXPECT_EQ(d_->pstFirstCond->pstNext->pstNext->sConditionNumber, 3);
  XResInitDiag(&env_);
  diagInit(&env_, 7777);
  EXPECT_STREQ(d_->acCommandFunction, "UNSUPPORTED");
  diagInit(&env_, -1);  // nothing recorded yet: the kind is set again
  EXPECT_STREQ(d_->acCommandFunction, "SYNTAXERROR");
  // A user without an area gets one of a single record.
  user_.pstDiag = nullptr;
  // Without an area, reset and record do nothing and create none. Only diagInit makes one.
  XResInitDiag(&env_);
  diagAddCond(&env_, "0A000", 6, 0, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(user_.pstDiag, nullptr);
  diagInit(&env_, 2509);
  ASSERT_NE(user_.pstDiag, nullptr);
  EXPECT_STREQ(user_.pstDiag->acCommandFunction, "START_TRANSACTION");
  EXPECT_EQ(user_.pstDiag->lCommandFunctionCode, -1);
  EXPECT_EQ(user_.pstDiag->pstFirstCond->pstNext, nullptr);
}

TEST_F(Diag, SyntaxErrorMessages) {
  // The bad token is marked with angle brackets, text too long on either side is cut with dots,
  // and line breaks and tabs become single blanks. Code 177 shows the first ten characters of the
  // identifier, and code 0 prints the token without the statement.
  const struct {
    const char* stmt;
    int64_t end;  // -1: the end of the statement
    // The end offset may lie beyond the token: in the CREATE TABLE row it is 16, while the "("
    // stands at offset 13. A token that is not in the text at all is still shown, at the end.
    int64_t code, pos;
    const char* token;
    const char* message;
  } cases[] = {
      {"select a frm t", -1, 1, 0, "t", "Syntax error: 'select a frm <t>;'"},
      {"select\ta\r\nfrm t\n", -1, 1, 0, "t", "Syntax error: 'select a frm <t>;'"},
      {"select a frm t where x = 1", 12, 1, 13, "frm", "Syntax error: 'select a <frm> t where x = 1;'"},
      {"select a frm t where x = 1 and y = 2", 12, 1, 13, "frm",
       "Syntax error: 'select a <frm> t where x = 1 and ...'"},
      {"select aaaaaaaaaa, bbbbbbbbbb, cccccccccc frm", -1, 1, 0, "frm",
       "Syntax error: '...bbbbbbb, cccccccccc <frm>;'"},
      {"select aaaaaaaaaa, bbbbbbbbbb, cccccccccc frm t", 45, 1, 45, "frm",
       "Syntax error: '...bbbbb, cccccccccc <frm> t;'"},
      // The token where it stands, nothing of the text lost: the final ';'
      // itself, a token with more than the ';' after it, the first token.
      {"SELECT 1;", 9, 1, 9, ";", "Syntax error: 'SELECT 1<;>'"},
      {"SELECT 1", -1, 1, 8, ";", "Syntax error: 'SELECT 1<;>'"},
      {"SELECT * FROM orders WHERE;", 27, 1, 27, ";", "Syntax error: '... * FROM orders WHERE<;>'"},
      {"SELECT id FROM t WHERE id IN (1 2);", 35, 1, 35, "2", "Syntax error: '... t WHERE id IN (1 <2> );'"},
      {"CREATE TABLE (a int);", 16, 1, 16, "(", "Syntax error: 'CREATE TABLE <(> a int);'"},
      {"select abcdefghijklmnopqrstuvwxyz from t", -1, 177, 0, "x",
       "Syntax error: 'select abcdefghij...;' - identifier too long"},
      {"select abcdefghijklmnopqrstuvwxyz from t", 33, 177, 33, "x",
       "Syntax error: 'select abcdefghij... from t;' - identifier too long"},
      {"select", -1, 1, 0, "a very long token indeed", "Syntax error: '<a very long token indeed>;'"},
      {"select a frm t", -1, 0, 0, "bad\ttoken\r\nhere", "Syntax error: bad token here"},
  };
  for (const auto& c : cases) {
    // The builder takes code, position and token from the request, so all three must be set before
    // each call.
    env_.error = c.code;
    env_.errpos = c.pos;
    snprintf(env_.errvl1, sizeof env_.errvl1, "%s", c.token);
    const int64_t end = c.end < 0 ? static_cast<int64_t>(strlen(c.stmt)) : c.end;
    EXPECT_EQ(diagBuildSyntaxErrorMessage(&env_, c.stmt, end), c.message) << c.stmt;
  }
  // Through the area: the object name marks the error end in the statement.
  XResInitDiag(&env_);
  env_.error = 1;
  env_.errpos = 13;
  snprintf(env_.errvl1, sizeof env_.errvl1, "frm");
  const char* stmt = "select a frm t where x = 1";
  // The name is a pointer into the statement itself, and its distance from the start, 12, is the
  // end offset. Both must point into the same buffer.
  add("42000", -1, -1, stmt + 12, nullptr, -1, stmt);
  EXPECT_STREQ(diagFirstCondition(&env_)->pszMessageText, "Syntax error: 'select a <frm> t where x = 1;'");
  // The grammar's error (code 20) names what could have come, on a line of its own.
  env_.error = 20;
  env_.errpos = 9;
  snprintf(env_.errvl1, sizeof env_.errvl1, ";");
  // errvl2 lists the expected tokens. It is emptied again below so that the list does not stay in
  // the request.
  snprintf(env_.errvl2, sizeof env_.errvl2, "',', FROM");
  EXPECT_EQ(diagBuildSyntaxErrorMessage(&env_, "SELECT 1;", 9), "Syntax error: 'SELECT 1<;>'\n  expected: ',', FROM");
  env_.errvl2[0] = 0;
  // Syntax error texts are built without the message reader, even when recorded through
  // diagAddCond.
  EXPECT_EQ(g_runs, 0);
}

TEST(DiagClean, LiteralsAndCommentsStayAndPositionsFollow) {
  const std::string in = "select  'a  b'\n\t from /* c /* d */ */ t -- x\n";
  // Both offsets are passed in for the original text and come back for the cleaned one. Here
  // "from" moves from 17 to 14 and "t" from 38 to 35, since three blank characters are dropped
  // before them.
  int64_t end = static_cast<int64_t>(in.find(" t ")) + 1, pos = static_cast<int64_t>(in.find("from"));
  const std::string out = diagCleanStatement(in.c_str(), &end, &pos);
  EXPECT_EQ(out, "select 'a  b' from /* c /* d */ */ t -- x;");
  EXPECT_EQ(out.substr(static_cast<size_t>(end), 2), "t ");
  EXPECT_EQ(out.substr(static_cast<size_t>(pos), 4), "from");
  // Doubled quotes stay inside the literal; the end of the text lands on the ";".
  const std::string q = "  x = 'it''s  a'  \t\r\n";
  // An offset of 1000 lies far past the text and is pulled back to the final ";", at 14 in the
  // cleaned statement.
  int64_t qend = static_cast<int64_t>(q.size()), qpos = 1000;
  EXPECT_EQ(diagCleanStatement(q.c_str(), &qend, &qpos), "x = 'it''s  a';");
  EXPECT_EQ(qend, 14);
  EXPECT_EQ(qpos, 14);
  // Both offsets may be null. A final ";" is not doubled, and an empty statement becomes a lone
  // ";".
  EXPECT_EQ(diagCleanStatement("a;", nullptr, nullptr), "a;");
  EXPECT_EQ(diagCleanStatement("", nullptr, nullptr), ";");
}

// Two workers of one request record into the user's one area at once, as
// parallel members do; the parallel-execution lock keeps the chain whole.
std::mutex g_paraLock;
// The mutex is not recursive, so a thread must not take this lock again while holding it.
void paraLock(envblock*) { g_paraLock.lock(); }
void paraUnlock(envblock*) { g_paraLock.unlock(); }
void plainMessage(envblock*, const char* sqlstate, char* out, size_t size) {
  // The text repeats the state, so a message stored in the wrong record can be told apart.
  snprintf(out, size, "message of %s", sqlstate);
}
// The name readers can be null because the workers pass id 0 and give both names themselves.
constexpr diagServices kLockingReaders{plainMessage, nullptr, nullptr, nullptr, nullptr, paraLock, paraUnlock};

TEST_F(Diag, TwoWorkersRecordIntoOneArea) {
  diagSetServices(&kLockingReaders);
  // The tests' recorder keeps one last condition of its own, for one thread.
  const diagRecorder* recorder = diagCurrentRecorder();
  diagSetRecorder(nullptr);
  // Two workers make 80 conditions for 64 records, so 16 are dropped and acMore must say so.
  constexpr int kEach = 40, kRecords = 64;
  d_ = diagStart(&env_, kRecords);
  auto worker = [&](const char* prefix) {
    ThreadRequest w(kUser);
    // Each worker has a request of its own but shares this user, and with it the one area.
    w.env.xactive = &user_;
    for (int i = 0; i < kEach; i++) {
      char state[6];
      // Two letters and three digits, as in AA007, fill the five characters plus the terminator
      // and make each state unique across both workers.
      snprintf(state, sizeof state, "%s%03d", prefix, i);
      diagAddCond(&w.env, state, diagObjectTypes::Table, 0, "T", "S", 0, nullptr);
    }
  };
  std::thread a(worker, "AA"), b(worker, "BB");
  // Both workers must have finished before the chain is walked, because the walk takes no lock.
  a.join();
  b.join();
  EXPECT_EQ(d_->sNumber, kRecords);
  EXPECT_STREQ(d_->acMore, "Y");
  std::set<std::string> states;
  int64_t number = 0;
  for (const diagCond* c = d_->pstFirstCond; c && number < d_->sNumber; c = c->pstNext) {
    // The numbers must run from 1 to 64 in chain order, which a lost link or a number given twice
    // would break.
    EXPECT_EQ(c->sConditionNumber, ++number);
    EXPECT_EQ(std::string(c->pszMessageText), std::string("message of ") + c->acReturnedSqlstate);
    EXPECT_STREQ(c->pszTableName, "T");
    states.insert(c->acReturnedSqlstate);
  }
  EXPECT_EQ(number, kRecords);
  EXPECT_EQ(states.size(), static_cast<size_t>(kRecords));  // no record written twice
  XResInitDiag(&env_);
  EXPECT_EQ(d_->sNumber, 0);
  // Puts back the recorder taken out above, as the setting outlives this test.
  diagSetRecorder(recorder);
}

}  // namespace
