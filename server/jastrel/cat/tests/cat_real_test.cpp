// Catalog queries compiled by the real parser, analysis, rewriting,
// optimizer and generator, mapped by the real mapper and run by the real
// executor over the catalog of a database made by the real creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/heap.h"

namespace {

using CatReal = RealCatalogTest;

std::string text(const RealValue& v) { return v.null ? "NULL" : v.text; }

TEST_F(CatReal, QueryFiveTwoNinetyAnswersTheTablesRowOfAnId) {
  int64_t tableId = -1, byId = -1, schemaId = -1, creator = -2, tupleSize = -1;
  char name[200] = {}, type[8] = {};
  ASSERT_EQ(run([&](envblock* env) {
              const char* t = "TABLES";
              const char* s = "SYSTEM";
              ASSERT_NE(catRunQuery(env, 5240, 2, characterT | 6u, t, characterT | 6u, s, 1, integerT, &tableId, 8), 0u);
              ASSERT_EQ(catRunQuery(env, 5290, 1, integerT, &tableId, 8, 6, characterT, name, integerT, &byId, 8,
                                    integerT, &schemaId, 8, integerT, &creator, 8, characterT, type, integerT,
                                    &tupleSize, 8),
                        1u);
            }),
            "");
  std::vector<RealRow> rows;
  ASSERT_EQ(query("SELECT Name, TableId, SchemaId, Creator, Type, TupleSize FROM system.tables WHERE TableId = " +
                      std::to_string(tableId),
                  &rows),
            "");
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<std::string> want{"TABLES", std::to_string(tableId), std::to_string(schemaId),
                                      std::to_string(creator), "S", std::to_string(tupleSize)};
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(text(rows[0][i]), want[i]) << "column " << i;
  EXPECT_STREQ(name, "TABLES");
  EXPECT_STREQ(type, "S");
  EXPECT_EQ(byId, tableId);

  // An id no table has: no row, the targets untouched.
  int64_t none = -5;
  strcpy(name, "kept");
  ASSERT_EQ(run([&](envblock* env) {
              EXPECT_EQ(catRunQuery(env, 5290, 1, integerT, &none, 8, 6, characterT, name, integerT, &byId, 8, integerT,
                                    &schemaId, 8, integerT, &creator, 8, characterT, type, integerT, &tupleSize, 8),
                        0u);
            }),
            "");
  EXPECT_STREQ(name, "kept");
}

// ---- Every id of the table ------------------------------------------------------------

bool isInteger(WdbDataType t) { return t == smallintT || t == integerT || t == unsignedT; }

// The arguments of one run as the argument list reads them: each word is
// read back as the unsigned, int or pointer it stands for (one register or
// stack word each on this platform).
struct Args {
  std::vector<intptr_t> words;
  std::vector<std::vector<char>> buffers;  // inputs' and targets' storage
  char* buffer(size_t n) {
    buffers.emplace_back(n, '\0');
    return buffers.back().data();
  }
  void typed(WdbDataType t, const void* p, bool width) {
    words.push_back(static_cast<intptr_t>(t));
    words.push_back(reinterpret_cast<intptr_t>(p));
    if (width) words.push_back(8);
  }
};

// An input of the declared type that matches no catalog row: -7 for
// numbers, "zq" for texts, a three-byte blob, zeros for the others.
void addInput(Args& a, WdbDataType t) {
  const WdbDataType cls = TypeType(t);
  if (isInteger(t)) {
    auto* v = reinterpret_cast<int64_t*>(a.buffer(8));
    *v = -7;
    a.typed(integerT, v, true);
  } else if (t == double_floatT || t == floatT) {
    auto* v = reinterpret_cast<double*>(a.buffer(8));
    *v = -7;
    a.typed(double_floatT, v, false);
  } else if (t == binaryT) {
    auto* b = reinterpret_cast<CapBlobData*>(a.buffer(sizeof(CapBlobData)));
    b->liBytes = 3;
    b->pcData = a.buffer(4);
    memcpy(b->pcData, "abc", 3);
    a.typed(t, b, false);
  } else if (cls == characterT || cls == varcharT || cls == binaryT || cls == varbinaryT) {
    char* s = a.buffer(8);
    strcpy(s, "zq");
    a.typed(characterT | 2u, s, false);
  } else {
    a.typed(t, a.buffer(32), false);
  }
}

// A target of the declared type.
void addOutput(Args& a, WdbDataType t) {
  const WdbDataType cls = TypeType(t);
  if (isInteger(t))
    a.typed(integerT, a.buffer(8), true);
  else if (t == double_floatT)
    a.typed(t, a.buffer(8), false);
  else if (t == binaryT)
    a.typed(t, a.buffer(sizeof(CapBlobData)), false);
  else if (cls == characterT || cls == varcharT || cls == binaryT || cls == varbinaryT)
    a.typed(characterT, a.buffer(WdbTypeLength(t) + 8), false);
  else
    a.typed(t, a.buffer(32), false);
}

constexpr size_t kWords = 48;

TID runWords(envblock* env, int64_t id, int64_t nIn, const std::vector<intptr_t>& in) {
  std::vector<intptr_t> w(in);
  w.resize(kWords, 0);
  return catRunQuery(env, id, nIn, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                     w[13], w[14], w[15], w[16], w[17], w[18], w[19], w[20], w[21], w[22], w[23], w[24], w[25], w[26],
                     w[27], w[28], w[29], w[30], w[31], w[32], w[33], w[34], w[35], w[36], w[37], w[38], w[39], w[40],
                     w[41], w[42], w[43], w[44], w[45], w[46], w[47]);
}

// Whether the declared output type is one the catalog copies out.
bool copiedOut(WdbDataType t) {
  const WdbDataType cls = TypeType(t);
  return isInteger(t) || t == double_floatT || cls == characterT || cls == varcharT || cls == binaryT ||
         cls == varbinaryT || t == dateT || t == timeT || t == timestampT || t == booleanT;
}

// The declared types of the plain columns a one-table query's select list
// names (nullT for any other item, or for every item of another query).
std::vector<WdbDataType> declaredOutputs(const char* text, int64_t outs) {
  std::vector<WdbDataType> types(static_cast<size_t>(outs), nullT);
  std::string t = text;
  for (char& c : t) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  const size_t from = t.find(" FROM SYSTEM.");
  if (t.rfind("SELECT ", 0) != 0 || from == std::string::npos) return types;
  size_t nameEnd = from + 13;
  while (nameEnd < t.size() && (isalnum(static_cast<unsigned char>(t[nameEnd])) || t[nameEnd] == '_')) nameEnd++;
  const std::string table = t.substr(from + 13, nameEnd - from - 13);
  if (nameEnd < t.size() && t[nameEnd] == ',') return types;  // a join
  const CatTableDef* def = catTableDef(table.c_str());
  if (!def) return types;
  std::string list = t.substr(7, from - 7);
  if (list.rfind("DISTINCT ", 0) == 0) list = list.substr(9);
  size_t i = 0, start = 0;
  for (size_t k = 0; k <= list.size() && i < types.size(); k++) {
    if (k < list.size() && list[k] != ',') continue;
    std::string item = list.substr(start, k - start);
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (const size_t dot = item.find('.'); dot != std::string::npos) item = item.substr(dot + 1);
    const int64_t col = item.find_first_of("() *+-") == std::string::npos ? catColumnIndex(def, item.c_str()) : -1;
    if (col >= 0) types[i] = def->cols[col].type;
    i++;
    start = k + 1;
  }
  return types;
}

// The ids of the table in a quarter: [part/4, (part+1)/4) of the entries.
class CatRealEveryId : public RealCatalogTest, public ::testing::WithParamInterface<int> {};

TEST_P(CatRealEveryId, CompilesMapsAndRunsOverAFreshCatalog) {
  const int64_t from = CatQueriesCount * GetParam() / 4, to = CatQueriesCount * (GetParam() + 1) / 4;
  int64_t typed = 0;  // outputs compared with their column's declared type
  for (int64_t i = from; i < to; i++) {
    const CatQuery& q = CatQueries[i];
    SCOPED_TRACE("query " + std::to_string(q.QueryId));
    std::vector<WdbDataType> ins, outs;
    bool stored = q.QueryId <= CAT_BOOTSTRAP_QUERIES;
    ASSERT_EQ(run([&](envblock* env) {
                int64_t qepId = 0, id = q.QueryId;
                if (!stored) stored = catRunQuery(env, 4, 1, integerT, &id, 8, 1, integerT, &qepId, 8) != 0;
                CachedCatQep* qep = catLookupCatQep(env, q.QueryId);
                for (int64_t k = 0; k < qep->pstHdr->sNins; k++)
                  ins.push_back(static_cast<WdbDataType>(qep->pstHdr->plstIns[k].lDatatype));
                for (int64_t k = 0; k < qep->pstHdr->sNouts; k++)
                  outs.push_back(static_cast<WdbDataType>(qep->pstHdr->plstOuts[k].lDatatype));
                caUnpin(env, qep, false);
              }),
              "");
    EXPECT_TRUE(stored) << "the creation stored no plan";
    ASSERT_EQ(static_cast<int64_t>(ins.size()), q.shIn);
    ASSERT_EQ(static_cast<int64_t>(outs.size()), q.shOut);
    Args a;
    for (WdbDataType t : ins) addInput(a, t);
    if (q.shOut > 0) {
      a.words.push_back(q.shOut);
      const std::vector<WdbDataType> declared = declaredOutputs(q.pcQuery, q.shOut);
      for (size_t k = 0; k < outs.size(); k++) {
        EXPECT_TRUE(copiedOut(outs[k])) << "output type " << outs[k];
        if (declared[k] != nullT) {
          EXPECT_EQ(outs[k], declared[k]) << "output " << k << " against its column";
          typed++;
        }
        addOutput(a, outs[k]);
      }
    }
    ASSERT_LE(a.words.size(), kWords);
    EXPECT_EQ(run([&](envblock* env) { runWords(env, q.QueryId, q.shIn, a.words); }), "");
  }
  EXPECT_GT(typed, 10);
  RecordProperty("typed", typed);
}
INSTANTIATE_TEST_SUITE_P(Quarters, CatRealEveryId, ::testing::Range(0, 4));

// ---- The temporary pool across runs of one request ----------------------------------

int64_t held(const TempPoolCounts& c) {
  return c.domsInUse + c.domsFree + c.relsInUse + c.relsFree + c.attsInUse + c.attsFree + c.selsInUse + c.selsFree;
}
int64_t inUse(const TempPoolCounts& c) { return c.domsInUse + c.relsInUse + c.attsInUse + c.selsInUse; }

// Catalog creation and DDL make thousands of runs in one request: each run's
// engine temporaries go back to the pool for the next, so the pool neither
// grows nor keeps any in use, while a multi-row run still being read keeps
// its own.
TEST_F(CatReal, RunsOfOneRequestLeaveThePoolFlat) {
  ASSERT_EQ(run([&](envblock* env) {
              struct Row {
                int64_t view, exec, size;
              } rows[] = {{7, 70, 72}, {7, 71, 72}, {8, 81, 82}};
              for (Row& r : rows)
                ASSERT_EQ(catRunQuery(env, 5810, 3, integerT, &r.view, 8, integerT, &r.exec, 8, integerT, &r.size, 8), 1u);
            }),
            "");
  ASSERT_EQ(commit(), "");
  ASSERT_EQ(run([&](envblock* env) {
              int64_t id = 1, qep = 0;
              ASSERT_NE(catRunQuery(env, 4, 1, integerT, &id, 8, 1, integerT, &qep, 8), 0u);
              const TempPoolCounts before = TempPoolCount(env);
              ASSERT_GT(held(before), 0) << "the run took nothing from the pool";
              for (int i = 0; i < 50; i++) {
                int64_t key = 8, a = 0, b = 0;
                ASSERT_NE(catRunQuery(env, 4, 1, integerT, &id, 8, 1, integerT, &qep, 8), 0u);
                ASSERT_EQ(catRunQuery(env, 5820, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8), 1u);
                ASSERT_EQ(a, 81);
              }
              const TempPoolCounts after = TempPoolCount(env);
              EXPECT_EQ(inUse(after), inUse(before));
              EXPECT_LE(held(after), held(before) + 8) << "only the second query's own objects are new";

              // A multi-row run keeps what it reads while single-row runs come
              // and go between its rows.
              int64_t key = 7, a = 0, b = 0;
              QUERYH h = catRunQueryMultRows(env, 5820, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8);
              ASSERT_NE(h, nullptr);
              std::vector<int64_t> seen;
              while (catGetNextRow(env, h)) {
                seen.push_back(a * 100 + b);
                int64_t other = 8, oa = 0, ob = 0;
                for (int i = 0; i < 3; i++)
                  ASSERT_EQ(catRunQuery(env, 5820, 1, integerT, &other, 8, 2, integerT, &oa, 8, integerT, &ob, 8), 1u);
                EXPECT_EQ(oa * 100 + ob, 8182);
              }
              std::sort(seen.begin(), seen.end());
              EXPECT_EQ(seen, (std::vector<int64_t>{7072, 7172}));
              hpFreeAll(env, x_CallHeap);
            }),
            "");
}

}  // namespace
