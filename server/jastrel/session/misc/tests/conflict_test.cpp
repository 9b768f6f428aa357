// The conversion of constraint conflicts over a scripted conflict relation
// (the fake engine) and the catalog's double: every kind, including those
// no engine run produces.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/session/misc/misc.h"

namespace {

using bridge_test::Bridge;
using bridge_test::Raised;

// The conflict relation's objects as the engine names them.
constexpr EID kRel = 700, kTypesRel = 710, kEnforceRel = 720;
constexpr CID kTypesCol = 711, kEnforceCol = 721, kMask = 701;
constexpr int64_t kTable = 42, kCons = 900, kEnforce = 77;

bool tableNames(envblock*, int64_t table, int64_t, char*, char* name, char* schema) {
  if (table != kTable) return false;
  snprintf(name, DIAG_TEXT_SIZE, "ORDERS");
  snprintf(schema, DIAG_TEXT_SIZE, "SALES");
  return true;
}
// The catalog's constraint names (query 1495) through the real reader.
constexpr diagServices kReaders{nullptr, diagGetConstName, tableNames, nullptr, nullptr, nullptr, nullptr};

class Conflict : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    user_.lIsoLevel = 1001;
    user_.trncor = 7;  // the statement's engine transaction is open
    env_.defaultDomains = defaultSoupDomains;
    catFakeInit(&env_);
    catMakeBootstrapQeps(&env_);
    user_.pstDiag = nullptr;
    diagStart(&env_, 2);
    diagSetServices(&kReaders);
    fakeSetRelInfo(0, 387, static_cast<int64_t>(kRel));
    fakeSetRelInfo(0, 390, static_cast<int64_t>(kTypesRel));
    fakeSetRelInfo(kTypesRel, 306, static_cast<int64_t>(kTypesCol));
    fakeSetRelInfo(0, 388, static_cast<int64_t>(kEnforceRel));
    fakeSetRelInfo(kEnforceRel, 306, static_cast<int64_t>(kEnforceCol));
    fakeSetRelInfo(kRel, 276, static_cast<int64_t>(kMask));
    catFakeDefine(1495, {{integerT}, {varcharT | 128}, false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult r;
                           if (in[0].i == kCons) r.rows.push_back({catFakeBytes("FK_ORDERS_CUST")});
                           return r;
                         }});
  }
  void TearDown() override {
    diagSetServices(nullptr);
    catFakeFini(&env_);
    Bridge::TearDown();
  }
  // The conflict rows (type, enforcement id) and the constraint query 1532
  // answers for kEnforce (none: no row).
  void script(std::vector<std::pair<int64_t, int64_t>> rows, std::optional<std::string> consType) {
    fakeSetInfo(kMask, 39, static_cast<int64_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); i++) {
      fakeSetEntry(kTypesCol, static_cast<TID>(i + 1), rows[i].first);
      fakeSetEntry(kEnforceCol, static_cast<TID>(i + 1), rows[i].second);
    }
    catFakeDefine(1532, {{integerT}, {integerT, characterT | 2, integerT}, false,
                         [consType](envblock*, const CatFakeRow& in) {
                           CatFakeResult r;
                           if (consType && in[0].i == kEnforce)
                             r.rows.push_back({catFakeInt(kCons), catFakeBytes(*consType), catFakeInt(kTable)});
                           return r;
                         }});
  }
  // "SQLSTATE|table|schema|constraint|message" of the first condition.
  std::string condition() {
    const diagCond* c = diagFirstCondition(&env_);
    if (!c) return "none";
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    return std::string(c->acReturnedSqlstate) + "|" + text(c->pszTableName) + "|" + text(c->pszSchemaName) + "|" +
           text(c->pszConstraintName) + "|" + text(c->pszMessageText);
  }
};

TEST_F(Conflict, EachKindBecomesItsConditionAndCode) {
  const std::string boot = DIAG_BOOTSTRAP_TEXT;
  struct Case {
    const char* name;
    int64_t opcode;
    std::vector<std::pair<int64_t, int64_t>> rows;
    std::optional<std::string> consType;
    int64_t code;
    std::string condition;
  };
  const Case cases[] = {
      {"duplicate key on insert", 277, {{491, kEnforce}}, "PK", -18, "23500|ORDERS|SALES||" + boot},
      {"unique key on update", 279, {{491, kEnforce}}, "UK", -18, "23500|ORDERS|SALES||" + boot},
      {"NULL into the primary key", 277, {{490, kEnforce}}, "PK", -86, "22002|ORDERS|SALES||" + boot},
      {"NULL into a NOT NULL column", 279, {{490, kEnforce}}, "NN", -86, "22002|ORDERS|SALES||" + boot},
      {"delete of a referenced parent", 278, {{489, kEnforce}}, "FK", -146, "23601|||FK_ORDERS_CUST|" + boot},
      {"update under a foreign key", 279, {{489, kEnforce}}, "FK", -146, "23602|||FK_ORDERS_CUST|" + boot},
      {"insert without its parent", 277, {{489, kEnforce}}, "FK", -146, "23603|||FK_ORDERS_CUST|" + boot},
      // Only the first row of a known type counts.
      {"unknown rows before a known one", 277, {{12, 1}, {491, kEnforce}}, "PK", -18,
       "23500|ORDERS|SALES||" + boot},
      {"adding a key with duplicates", 2026, {{491, kEnforce}}, std::nullopt, -169,
       "J0203||||" + boot + "\nFailed to add a proposed constraint"},
      {"adding a key over NULL values", 2026, {{490, kEnforce}}, std::nullopt, -86,
       "J0304||||" + boot + "\nFailed to add a proposed constraint"},
      {"adding a foreign key with orphans", 2026, {{489, kEnforce}}, std::nullopt, -169,
       "J0113||||" + boot + "\nFailed to add a proposed constraint"},
      {"no known conflict type", 277, {{12, kEnforce}}, "PK", -169,
       "0H000||||" + boot + "\nAn integrity constraint was violated"},
      {"no conflict row at all", 277, {}, "PK", -169, "0H000||||" + boot + "\nAn integrity constraint was violated"},
      {"an enforcement id the catalog does not know", 277, {{491, kEnforce}}, std::nullopt, -169,
       "0H000||||" + boot + "\nAn integrity constraint with an unknown key was violated"},
      {"a constraint of an unknown type", 277, {{491, kEnforce}}, "CK", -169,
       "0H000||||" + boot + "\nAn integrity constraint with an unknown type was violated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XResInitDiag(&env_);
    script(c.rows, c.consType);
    const Raised r = run([&] { diagConflictRead(&env_, c.opcode); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(condition(), c.condition);
  }
}

// A duplicate key's line names the key (the catalog) and then the value the
// engine noted; an engine without a note for the key, a note of fewer
// attributes than the key has, a column lookup that cannot answer (the
// catalog's double has no table) or a lookup that fails with a condition of
// its own leaves the value out: the key line stays, and the violation is the
// only condition.
TEST_F(Conflict, ADuplicateKeysValueIsLeftOutWhenItCannotBeTold) {
  catFakeDefine(1495, {{integerT}, {varcharT | 128}, false, [](envblock*, const CatFakeRow& in) {
                         CatFakeResult r;
                         if (in[0].i == kCons) r.rows.push_back({catFakeBytes("PK_ORDERS")});
                         return r;
                       }});
  catFakeDefine(1200, {{integerT}, {varcharT | 128}, false, [](envblock*, const CatFakeRow& in) {
                         CatFakeResult r;
                         if (in[0].i == kCons) r.rows = {{catFakeBytes("ID")}, {catFakeBytes("CODE")}};
                         return r;
                       }});
  const std::string line = "23500|ORDERS|SALES||" + std::string(DIAG_BOOTSTRAP_TEXT) + "\n  Key: PK_ORDERS (ID, CODE)";
  fakeOnFill([](const std::string& name, const std::vector<uint64_t>& args, void* out) {
    if (name != "rel_conflict_value" || !out) return;
    auto* v = static_cast<RPU_CONFLICT_VALUE*>(out);
    *v = RPU_CONFLICT_VALUE{};
    v->att = 1000 + args[1];
    v->len = 1;
    v->text[0] = '7';
  });
  struct Case {
    const char* name;
    std::vector<int64_t> answers;  // rel_conflict_value's, call by call
    bool fails;                    // the lookup raises after adding a condition
  };
  const Case cases[] = {
      {"nothing noted", {0}, false},
      {"fewer attributes noted than the key has", {1}, false},
      {"both noted, the columns unknown", {2, 2, 2}, false},
      {"the lookup fails", {2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XResInitDiag(&env_);
    script({{491, kEnforce}}, "PK");
    for (int64_t a : c.answers) fakeQueue("rel_conflict_value", a);
    fakeOnCall([&](const std::string& name) {
      if (!c.fails || name != "rel_conflict_value") return;
      diagAddCond(&env_, "22003", diagObjectTypes::Message, 0, nullptr, nullptr, 0, "invalid number");
      excJump(env_.exceptions, excError(&env_, -4, "invalid number"));
    });
    const Raised r = run([&] { diagConflictRead(&env_, 277); });
    fakeOnCall(nullptr);
    EXPECT_EQ(r.code, -18);
    EXPECT_EQ(condition(), line);
    EXPECT_EQ(user_.pstDiag->sNumber, 1);
  }
  fakeOnFill(nullptr);
}

}  // namespace
