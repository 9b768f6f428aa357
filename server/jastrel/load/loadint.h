// Shared pieces of the row-wise and column-wise loads (loadrow.cpp, loadend.cpp, loadcol.cpp).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <functional>
#include <vector>

#include "server/jastrel/load/load.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace corload {

constexpr EID kBadEntity = 0x7FFFFFFFFFFFFFFFull;
constexpr ARG kRowLoadPairs = 272, kDomainPairs = 274, kValueArray = 257;
constexpr ARG kRemoveAttribute = 34;

constexpr uint8_t kNullByte = 0x7F;

inline uint64_t align8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }
inline size_t valsBytes(int64_t values) { return offsetof(VALS, u) + static_cast<size_t>(values) * sizeof(VAL); }

// The user types whose texts the engine reads as numbers, and turns into
// NULL when it cannot.
inline bool numberType(int64_t type) {
  switch (type) {
    case 1: case 2: case 3: case 8: case 15: case 21: return true;
    default: return false;
  }
}

// The class of a date, time or timestamp user type, whose texts the engine
// turns into NULL when it cannot read them; 0 for every other type.
inline WdbDataType dateTimeClass(int64_t type) {
  switch (type) {
    case 4: return dateT;
    case 7: return timeT;
    case 11: return timestampT;
    default: return 0;
  }
}

// The column-wise part of the load end (command 40 with bColumnLoad), after
// endMembers (whose answer is rc): parallel execution ended, then each
// column checked ("Table not square") or filled. >= 0, or rc when it is a
// failure, or -292 (text in errvl1).
int64_t endColumnLoad(envblock* env, LoadGlobals* g, int64_t rc);
// The first part of every load end: the end begins (no joined connection
// enters the load again) and waits for joined connections inside a request
// or their close; then, when any joined, stops every flush thread, ends the
// idle joined connections' engine connections and load state, and frees the
// columns' buffers. >= 0, or the first column's error (text in errvl1).
int64_t endMembers(envblock* env, LoadGlobals* g);
// The connection's load record forgotten, under the join mutex.
void LoadForget(userctrl* u);
// Frees a column's value arrays and data buffers (uiNumVals 0).
void freeColumnBuffers(LoadColInfo* c);

// An engine identifier that carries a failure.
inline bool badId(uint64_t id) { return id >= kBadEntity; }

// The request's error text (errvl1).
void setText(envblock* env, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Frees the value arrays (capacity 0), or the whole record with its columns.
void freeValues(LoadGlobals* g);
void freeLoad(LoadGlobals* g);

// A zeroed pair list of count pairs, or null.
RPAIRS* newPairs(ARG count, ARG what);
// The domains indexed in one engine call: its answer, or -10 without memory.
int64_t indexDomainList(envblock* env, const std::vector<DID>& doms);

// The extents the request decoder found for the variables of area k (0 or
// 1): (offset, bytes) pairs, or null.
inline const int64_t* extentsOf(envblock* env, int k) {
  return env->pstThisThread ? env->pstThisThread->plValueExtents[k] : nullptr;
}

// Text width of a column's values in a block, by user type and length.
int64_t fieldWidth(int64_t type, int64_t len);

// Switches the connection into load mode (its open transaction rolled back
// first); raises -292 "S0101" beside ordinary users.
void enterLoadMode(envblock* env);

// The table of a load start and its column list, pinned until release.
struct LoadTable {
  envblock* env;
  ddTable* table = nullptr;
  ddColumnsOfTable* star = nullptr;
  int64_t TableId[2] = {};
  int64_t ncols = 0;
  ~LoadTable() { release(); }
  void release();
};
// The start's steps up to the column list: the name split, the look-up, the
// table kind, the rights (env->sysman 1, the schema right checked under
// savedSysman) and the constraint count. 0, or a negative code with its
// condition.
int64_t openLoadTable(envblock* env, const char* text, int64_t savedSysman, LoadTable* lt);
// A condition naming the load's table.
void loadTableCondition(envblock* env, const char* sqlstate, const int64_t* tableId, const ddTable* t);
// Matches the named columns (cols, the first named of them), then the others
// in table order: each(k, column, position in the table from 0, default
// entity) for k below lt->ncols. "K0400", "0H000" and "22002" refusals -9, or
// the first negative answer of each.
using LoadColumnFn = std::function<int64_t(int64_t k, ddColumn* c, int64_t position, EID dflt)>;
int64_t matchLoadColumns(envblock* env, LoadTable* lt, const sqlda* cols, int64_t named, const LoadColumnFn& each);

}  // namespace corload
