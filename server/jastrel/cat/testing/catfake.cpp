// The catalog's test double; see catfake.h.
#include "server/jastrel/cat/testing/catfake.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

// Answers the catalog's service calls from tables in memory. A query text is reduced to its id,
// the id's plan is written out as a blob of words, the blob is mapped to a header, and opening a
// slot runs a C++ row function whose result is then fetched row by row. builtinPlan supplies types
// and row functions by query id, and a test can put its own in their place. The state sits in one
// Double object with a recursive mutex. catFakeInit has to run first, as it installs the services
// and builds the slots; catFakeRestart keeps the tables, and catFakeFini unhooks the fake engine.
constexpr int64_t kBlobMagic = 0x31454B4146544143;  // "CATFAKE1"
// Slot numbers run from 0 to 15. With all sixteen taken, qepQdGetAvailSlot raises an error instead
// of waiting, so queries that are opened and not freed show up on the seventeenth open.
constexpr int64_t kSlots = 16;
// The fake blob's root behind its header words: an N2QL without columns for a
// query, a delete without foreign keys for a data-change plan, mapped by the
// real node mapper.
constexpr int64_t kQueryRoot[] = {QEP_OP_N2QL, 0, 0, 0, 0, 0, 0};
// Eight words against the seven of kQueryRoot. catFakePlanWords appends one of the two and
// qepProcHdr adds the size of the same one, 64 or 56 bytes, to find the data segment, so both must
// go by the same change flag.
constexpr int64_t kChangeRoot[] = {QEP_OP_DEL, 0, 0, 0, 0, 0, 0, 0};
constexpr int64_t kObidsAhead = 8;     // ids queued in the fake engine ahead of use
constexpr int64_t kFirstObid = 5000;   // first tuple of the object-id sequence

// What an open query keeps between its open and its fetches. QEP_OPEN fills result once and
// QEP_EXECUTE only walks over it, so a change to the tables after the open doesn't alter the rows
// the query still has to return.
struct SlotState {
  bool used = false;
  int64_t queryId = 0;
  CatFakeResult result;
  // Index in result.rows of the row handed out last. QEP_FETCH_FIRST sets it to 0, any other
  // orientation adds 1.
  size_t cursor = 0;
  int64_t directRows = -1;  // rows of a direct plan; -1 for the others
};

// The mutex is recursive because locking calls nest: a row function runs while QepAction holds the
// lock, and it may call catFakeCounts or another entry that takes the lock again on the same
// thread.
struct Double {
  std::recursive_mutex mutex;
  // Keyed by the lower-cased table name. A row holds one value per column of the table's
  // definition, in definition order, which is what lets col() give an index into it.
  std::map<std::string, std::vector<CatFakeRow>> tables;
  // Plans given by the test. planOf looks here before it asks builtinPlan, so an entry wins over
  // the built-in plan of the same id.
  std::map<int64_t, CatFakePlan> defined;
  std::map<int64_t, CatFakeDirect> directs;
  std::function<void(envblock*, int64_t)> onCompile;
  std::function<void(envblock*, int64_t)> onRun;
  CatFakeCounts counts{};
  std::map<int64_t, int64_t> compilesOf;
  std::vector<int64_t> runIds;
  std::vector<std::string> lastInputs;
  std::vector<std::string> userStatements;
  int64_t userRows = 0;
  std::vector<std::vector<std::string>> internalRows;  // rows new_internal_xmoveget hands out
  // Owns the strings whose addresses new_internal_xmoveget puts into the caller's values. Moving
  // the next row in ends the life of the previous row's strings.
  std::vector<std::string> fetched;                    // the row handed out last
  int64_t nextObid = kFirstObid;
  qepSo handles[kSlots];
  // The pointers fakeQdGet hands out; resetSlots sets table[i] to the address of handles[i].
  qepSo* table[kSlots];
  SlotState slots[kSlots];
};

// Atomic, since QepAction reads it before taking the mutex. Relaxed order is enough because no
// other data is published through it.
std::atomic<bool> lean{false};

// Built on first use, so it doesn't depend on the order in which static objects of different files
// are constructed. C++ lets one thread build it while others wait.
Double& dbl() {
  static Double d;
  return d;
}

// Changes A to Z by plain arithmetic, so the result doesn't depend on the locale, and leaves other
// bytes as they are: "Table_1" becomes "table_1".
std::string lower(const char* s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// The map creates an empty table at the first mention of a name, so a query on a table without
// rows finds nothing instead of failing. References into a std::map stay valid when other keys are
// added, so a caller may hold this one while it touches further tables.
std::vector<CatFakeRow>& rowsOf(const char* table) { return dbl().tables[lower(table)]; }

// Turns a column's name into its index in a row. Both names must be in the catalog's definitions.
// Because the plans go through this lookup instead of fixed numbers, columns can move within a
// definition without a change to the plans.
int64_t col(const char* table, const char* column) {
  const CatTableDef* t = catTableDef(table);
  XASSERT(t);
  int64_t i = catColumnIndex(t, column);
  XASSERT(i >= 0);
  return i;
}

// Follows SQL equality: null equals nothing, not even another null, so a WHERE on a null input
// finds no rows. If either side has text, both are compared as text; otherwise the integers
// decide. The d member isn't compared, so keys have to be integers or text.
bool equal(const CatFakeValue& a, const CatFakeValue& b) {
  if (a.null || b.null) return false;
  if (!a.s.empty() || !b.s.empty()) {
    // Without trailing blanks, compared in place (no copies: tables are scanned).
    const size_t na = a.s.find_last_not_of(' ') + 1, nb = b.s.find_last_not_of(' ') + 1;
    // For an empty or all-blank string find_last_not_of gives npos, and npos + 1 wraps to 0. So
    // "AB  " counts as length 2 and equals "AB", and a string of three blanks equals the empty
    // one.
    return na == nb && a.s.compare(0, na, b.s, 0, nb) == 0;
  }
  return a.i == b.i;
}

// Plans written from the queries' texts: SELECT ... WHERE key = :in, INSERT
// of every input, DELETE WHERE key = :in.
CatFakeRows selectWhere(const char* table, const char* key, std::vector<const char*> outs) {
  // The lambda captures by value because the plan outlives this call. The table and column names
  // are captured as pointers, though, so they have to be literals or live at least as long as the
  // plan.
  return [=](envblock*, const CatFakeRow& in) {
    CatFakeResult r;
    // A null key means there is no WHERE: k stays at -1, the comparison is skipped for each row,
    // and in isn't read, which is how allColumns uses it. Otherwise the key column is compared
    // with the first input.
    int64_t k = key ? col(table, key) : -1;
    for (const CatFakeRow& row : rowsOf(table)) {
      if (k >= 0 && !equal(row[k], in[0])) continue;
      CatFakeRow out;
      for (const char* c : outs) out.push_back(row[col(table, c)]);
      r.rows.push_back(out);
    }
    return r;
  };
}

// Makes a row as wide as the table's definition and fills it by position, cols[i] from in[i];
// columns not named keep a default CatFakeValue. The row goes to the end of the table, and plans
// such as 5910 and 3410 count on that when they patch rowsOf(...).back() afterwards. No key is
// checked for duplicates, so the same insert run twice leaves two rows.
CatFakeRows insertInto(const char* table, std::vector<const char*> cols) {
  return [=](envblock*, const CatFakeRow& in) {
    const CatTableDef* t = catTableDef(table);
    CatFakeRow row(static_cast<size_t>(t->count));
    for (size_t i = 0; i < cols.size(); i++) row[col(table, cols[i])] = in[i];
    rowsOf(table).push_back(row);
    return CatFakeResult{{}, 1};
  };
}

CatFakeRows deleteWhere(const char* table, const char* key) {
  return [=](envblock*, const CatFakeRow& in) {
    auto& rows = rowsOf(table);
    int64_t k = col(table, key);
    auto end = std::remove_if(rows.begin(), rows.end(), [&](const CatFakeRow& r) { return equal(r[k], in[0]); });
    // Has to be counted before the erase, while the tail still exists: with 5 rows and 2 hits, end
    // stands at index 3 and n becomes 2.
    auto n = static_cast<int64_t>(rows.end() - end);
    rows.erase(end, rows.end());
    return CatFakeResult{{}, n};
  };
}

// UPDATE ... SET cols = the first inputs WHERE key = the last input.
CatFakeRows updateWhere(const char* table, std::vector<const char*> cols, const char* key) {
  // With one column, in[0] is the new value and in[1] the key; with four columns the key is in[4].
  // A row's key is compared before its columns are set, so a plan may set the very column it
  // searches by, as 327 does with DefaultPartn and 1605 with DbId.
  return [=](envblock*, const CatFakeRow& in) {
    int64_t n = 0;
    for (CatFakeRow& r : rowsOf(table))
      if (equal(r[static_cast<size_t>(col(table, key))], in[cols.size()])) {
        for (size_t i = 0; i < cols.size(); i++) r[static_cast<size_t>(col(table, cols[i]))] = in[i];
        n++;
      }
    return CatFakeResult{{}, n};
  };
}

// SELECT ... WHERE key = :in ORDER BY an integer column.
CatFakeRows orderedWhere(const char* table, const char* key, std::vector<const char*> outs, const char* order) {
  return [=](envblock*, const CatFakeRow& in) {
    // The order value is kept beside the output row because the order column needn't be among the
    // outputs: plan 5596 sorts by PartSeq but returns TableId and Value.
    std::vector<std::pair<int64_t, CatFakeRow>> hit;
    for (const CatFakeRow& row : rowsOf(table)) {
      if (!equal(row[col(table, key)], in[0])) continue;
      CatFakeRow out;
      for (const char* c : outs) out.push_back(row[col(table, c)]);
      hit.emplace_back(row[col(table, order)].i, out);
    }
    // Stable, so rows with the same order value keep the order in which they were inserted.
    std::stable_sort(hit.begin(), hit.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    CatFakeResult r;
    for (auto& h : hit) r.rows.push_back(std::move(h.second));
    return r;
  };
}

// Sorts by output position 1, which is ColNo in the list given to selectWhere, so that list can't
// be reordered without changing the comparison too. The null environment does no harm, since
// selectWhere's lambda ignores that argument.
CatFakeResult columnsOfTable(envblock*, const CatFakeRow& in) {
  CatFakeResult r = selectWhere("columns", "TableId",
                                {"Name", "ColNo", "Storeno", "Datatype", "Length", "Scale", "DomainId"})(nullptr, in);
  std::stable_sort(r.rows.begin(), r.rows.end(), [](const CatFakeRow& a, const CatFakeRow& b) { return a[1].i < b[1].i; });
  return r;
}

// Sorts by TableId and then ColNo, positions 1 and 2 of the output, so that a table's columns come
// out together. Rows with (TableId, ColNo) of (7,2), (5,3), (7,1) come back as (5,3), (7,1),
// (7,2).
CatFakeResult allColumns(envblock*, const CatFakeRow& in) {
  CatFakeResult r = selectWhere("columns", nullptr, {"Name", "TableId", "ColNo"})(nullptr, in);
  std::stable_sort(r.rows.begin(), r.rows.end(), [](const CatFakeRow& a, const CatFakeRow& b) {
    return a[1].i != b[1].i ? a[1].i < b[1].i : a[2].i < b[2].i;
  });
  return r;
}

// Plans of the privilege queries of REVOKE: the rows whose columns cols
// equal the inputs in order, counted, deleted or set not grantable.
std::vector<CatFakeRow*> matching(const char* table, const std::vector<const char*>& cols, const CatFakeRow& in) {
  // Pairs columns with inputs and stops at the shorter list. Plan 810 names five columns but binds
  // four inputs, so Grantor isn't compared; plan 815 binds five and compares it. The column
  // positions are looked up once here, not again for each row.
  std::vector<size_t> at;
  for (size_t i = 0; i < cols.size() && i < in.size(); i++) at.push_back(static_cast<size_t>(col(table, cols[i])));
  std::vector<CatFakeRow*> out;
  for (CatFakeRow& r : rowsOf(table)) {
    bool all = true;
    for (size_t i = 0; i < at.size() && all; i++) all = equal(r[at[i]], in[i]);
    // Points into the table's own vector, so callers can edit rows in place. The pointers hold
    // only until a row is added to or removed from that table.
    if (all) out.push_back(&r);
  }
  return out;
}
// The count is the one value of one row, as with SQL's COUNT, so no match gives a row holding 0
// and not an empty result.
CatFakeRows countMatching(const char* table, std::vector<const char*> cols) {
  return [=](envblock*, const CatFakeRow& in) {
    return CatFakeResult{{{catFakeInt(static_cast<int64_t>(matching(table, cols, in).size()))}}, -1};
  };
}
CatFakeRows deleteMatching(const char* table, std::vector<const char*> cols) {
  return [=](envblock*, const CatFakeRow& in) {
    auto& rows = rowsOf(table);
    const std::vector<CatFakeRow*> hit = matching(table, cols, in);
    // Rows are picked by address, not by value. This works because remove_if tests the element at
    // a position before anything is moved there; it writes only to earlier positions, which have
    // been tested already. After the erase the pointers in hit are stale, and only its size is
    // read.
    auto end = std::remove_if(rows.begin(), rows.end(),
                              [&](const CatFakeRow& r) { return std::find(hit.begin(), hit.end(), &r) != hit.end(); });
    rows.erase(end, rows.end());
    return CatFakeResult{{}, static_cast<int64_t>(hit.size())};
  };
}
// The rows stay in the table and lose only the right to pass the privilege on. The number returned
// is of rows matched, including those that held N already.
CatFakeRows notGrantable(const char* table, std::vector<const char*> cols) {
  return [=](envblock*, const CatFakeRow& in) {
    const std::vector<CatFakeRow*> hit = matching(table, cols, in);
    for (CatFakeRow* r : hit) (*r)[static_cast<size_t>(col(table, "Grantable"))] = catFakeBytes("N");
    return CatFakeResult{{}, static_cast<int64_t>(hit.size())};
  };
}

// Plans of the authorization statements: the rows whose column equals the
// input get a null column; the distinct values of columns of matching rows.
CatFakeRows nullWhere(const char* table, const char* column) {
  // The searched column is the one set to null. As null matches nothing, a second run with the
  // same input changes 0 rows, and the counts over that column no longer see those rows.
  return [=](envblock*, const CatFakeRow& in) {
    const std::vector<CatFakeRow*> hit = matching(table, {column}, in);
    for (CatFakeRow* r : hit) (*r)[static_cast<size_t>(col(table, column))] = catFakeNull();
    return CatFakeResult{{}, static_cast<int64_t>(hit.size())};
  };
}
CatFakeRows distinctWhere(const char* table, const char* key, std::vector<const char*> outs) {
  return [=](envblock*, const CatFakeRow& in) {
    CatFakeResult r;
    for (CatFakeRow* row : matching(table, {key}, in)) {
      CatFakeRow out;
      for (const char* o : outs) out.push_back((*row)[static_cast<size_t>(col(table, o))]);
      // Compares the projected row with those kept so far and adds it only if it differs from all
      // of them, so values come out in the order first met: TableIds 4, 9, 4 give 4, 9.
      bool seen = false;
      for (const CatFakeRow& x : r.rows) {
        bool same = true;
        for (size_t i = 0; i < out.size() && same; i++) same = equal(x[i], out[i]);
        seen = seen || same;
      }
      if (!seen) r.rows.push_back(out);
    }
    return r;
  };
}

// The query binds no input, so the schema's name is supplied here as the key that selectWhere
// expects in in[0].
CatFakeResult systemSchema(envblock*, const CatFakeRow&) {
  CatFakeRow key{catFakeBytes("SYSTEM")};
  return selectWhere("schemas", "Name", {"SchemaId"})(nullptr, key);
}

// A declared type is a type class combined with a length. For varcharT | 128, writeSlot cuts text
// longer than 128 bytes.
constexpr WdbDataType kName = varcharT | 128;
constexpr WdbDataType kLine = varcharT | 80;
// Declared types written as the queries' columns are typed in catcols.cpp.

// Declared types of every entry of the query table, and the rows of those
// the tests run so far; each dictionary loader adds the rows of its ids.
CatFakePlan builtinPlan(int64_t id) {
  // A plan lists its input types, its output types, whether it changes data, and its row function.
  // The type lists set the number, size and offset of the slots, so they have to follow the
  // query's own binding and select order. A row function must return at least as many values per
  // row as there are output types. With nullptr in its place the query can still be compiled, but
  // opening it raises an error unless the test has defined a plan or a direct function.
  switch (id) {
    case 1:
      return {{integerT, integerT}, {}, true, insertInto("catalogqeps", {"QueryId", "CatQepId"})};
    case 2:
      return {{integerT, integerT, binaryT}, {}, true, insertInto("blobs", {"BlobId", "BlobSize", "BlobData"})};
    case 3:
      // Returns the plan bytes stored by case 2 or by catFakePrecompile. They travel with an
      // explicit length, so zero bytes inside a blob survive.
      return {{integerT}, {binaryT}, false, selectWhere("blobs", "BlobId", {"BlobData"})};
    case 4:
      return {{integerT}, {integerT}, false, selectWhere("catalogqeps", "QueryId", {"CatQepId"})};
    case 400:
      return {{integerT}, {}, true, deleteWhere("blobs", "BlobId")};
    case 1080:
      return {{integerT}, {kName, integerT, integerT, integerT, integerT, integerT, integerT}, false, columnsOfTable};
    case 1095:
      return {{}, {kName, integerT, integerT}, false, allColumns};
    case 260:
      return {{integerT}, {integerT, integerT, integerT}, false,
              selectWhere("authorizations", "AuthId", {"DefaultDb", "DefaultSchema", "DefaultPartn"})};
    case 1630:
      return {{integerT}, {kName}, false, selectWhere("databases", "DbId", {"Name"})};
    case 2600:
      return {{smallintT, characterT | 5, kName}, {}, true, insertInto("errors", {"ErrorCode", "SqlState", "Message"})};
    case 2610:
      return {{characterT | 5}, {kName}, false, selectWhere("errors", "SqlState", {"Message"})};
    case 5110:
      return {{}, {integerT}, false, systemSchema};
    // Authentication plug-ins.
    case 5900:
      return {{}, {integerT}, false, [](envblock*, const CatFakeRow&) {
                CatFakeResult r;
                // Works as SQL's MAX does: null ids are skipped, and one row comes back even from
                // an empty table, holding null. For ids 3, null and 7 the answer is 7.
                CatFakeValue largest = catFakeNull();
                for (const CatFakeRow& row : rowsOf("plugins")) {
                  const CatFakeValue& v = row[col("plugins", "PLUGINID")];
                  if (!v.null && (largest.null || v.i > largest.i)) largest = v;
                }
                r.rows.push_back({largest});
                return r;
              }};
    case 5910:
      return {{integerT, integerT, kName, varcharT | 2048, double_floatT, double_floatT, integerT, kName,
               double_floatT, double_floatT},
              {},
              true,
              [](envblock* env, const CatFakeRow& in) {
                CatFakeResult r = insertInto("plugins", {"PLUGINID", "INTERFACE_VERSION", "NAME", "DESC", "VERSION_HIGH",
                                                         "VERSION_LOW", "CAPACITIES", "OS", "OS_VER_BASE",
                                                         "OS_VER_TOP"})(env, in);
                // DATASIZE isn't among the ten inputs, so it is set on the row just appended. Plan
                // 6000 later replaces DATA and DATASIZE together.
                rowsOf("plugins").back()[col("plugins", "DATASIZE")] = catFakeInt(0);
                return r;
              }};
    case 5920:
      return {{integerT}, {kName, binaryT, integerT}, false,
              selectWhere("plugins", "PLUGINID", {"NAME", "DATA", "DATASIZE"})};
    case 5950:
      return {{kName}, {integerT, integerT, kName}, false, [](envblock*, const CatFakeRow& in) {
                CatFakeResult r;
                for (const CatFakeRow& a : rowsOf("pluginparams")) {
                  // The first half of a join. It keeps the parameter rows that carry the input as
                  // an object's name; the loop below then looks up the plug-in of each by
                  // PLUGINID. A parameter row without a matching plug-in yields nothing.
                  if (!equal(a[col("pluginparams", "PARAM")], catFakeBytes("OBJECT_NAME")) ||
                      !equal(a[col("pluginparams", "PARAMVALUE")], in[0]))
                    continue;
                  for (const CatFakeRow& p : rowsOf("plugins"))
                    if (equal(p[col("plugins", "PLUGINID")], a[col("pluginparams", "PLUGINID")]))
                      r.rows.push_back({p[col("plugins", "PLUGINID")], a[col("pluginparams", "OBJECTID")],
                                        p[col("plugins", "NAME")]});
                }
                return r;
              }};
    case 5960:
      return {{integerT, integerT}, {kName, varcharT | 2048}, false, [](envblock*, const CatFakeRow& in) {
                CatFakeResult r;
                for (const CatFakeRow& a : rowsOf("pluginparams"))
                  if (equal(a[col("pluginparams", "PLUGINID")], in[0]) && equal(a[col("pluginparams", "OBJECTID")], in[1]))
                    r.rows.push_back({a[col("pluginparams", "PARAM")], a[col("pluginparams", "PARAMVALUE")]});
                return r;
              }};
    case 6000:
      return {{binaryT, integerT, integerT}, {}, true, [](envblock*, const CatFakeRow& in) {
                // The WHERE value is bound last: in[0] is the data, in[1] its size and in[2] the
                // plug-in's id.
                int64_t n = 0;
                for (CatFakeRow& row : rowsOf("plugins"))
                  if (equal(row[col("plugins", "PLUGINID")], in[2])) {
                    row[col("plugins", "DATA")] = in[0];
                    row[col("plugins", "DATASIZE")] = in[1];
                    n++;
                  }
                return CatFakeResult{{}, n};
              }};
    case 5230: case 5235:
      return {{}, {kName, kName, integerT}, false, nullptr};
    // The session layer's DBA count and domain list.
    case 1820:
      return {{integerT}, {integerT}, false, nullptr};
    case 2455:
      return {{}, {kName, integerT}, false, nullptr};
    case 5800:
      return {{integerT}, {}, true, nullptr};
    case 5820:
      return {{integerT}, {integerT, integerT}, false, nullptr};
    case 5850:
      return {{integerT}, {integerT}, false, nullptr};
    case 5860:
      return {{integerT}, {kLine}, false, [](envblock*, const CatFakeRow& in) {
                // Sorts pointers, so the rows in the table keep their places. The text can be
                // stored in any order: lines inserted as 2, 1, 3 come back as 1, 2, 3.
                std::vector<const CatFakeRow*> lines;
                for (CatFakeRow* row : matching("viewtext", {"ViewID"}, in)) lines.push_back(row);
                std::stable_sort(lines.begin(), lines.end(), [](const CatFakeRow* a, const CatFakeRow* b) {
                  return (*a)[col("viewtext", "lineNo")].i < (*b)[col("viewtext", "lineNo")].i;
                });
                CatFakeResult r;
                for (const CatFakeRow* l : lines) r.rows.push_back({(*l)[col("viewtext", "Text")]});
                return r;
              }};
    // A snapshot's schema: its name, its id, and the viewsem row naming it.
    case 5060:
      return {{integerT}, {kName}, false, selectWhere("schemas", "SchemaId", {"Name"})};
    case 5080:
      return {{kName}, {integerT}, false, selectWhere("schemas", "Name", {"SchemaId"})};
    case 5821:
      return {{integerT, integerT}, {}, true, [](envblock* env, const CatFakeRow& in) {
                // The query binds two values but the row takes three, so a fixed execSize is
                // supplied here.
                return insertInto("viewsem", {"ViewId", "exec", "execSize"})(env, {in[0], in[1], catFakeInt(42)});
              }};
    case 5822:
      return {{integerT}, {integerT}, false, selectWhere("viewsem", "ViewId", {"exec"})};
    // Remote connections and remote tables.
    case 500:
      return {{kName}, {integerT}, false, selectWhere("connections", "Name", {"ConnectionId"})};
    case 505:
      return {{integerT}, {kName, kName, kName, binaryT, timestampT}, false,
              selectWhere("connections", "ConnectionId", {"HostName", "DbName", "AuthName", "Password", "Created"})};
    case 510:
      return {{kName, integerT, kName, kName, kName, binaryT, timestampT}, {}, true, nullptr};
    case 520:
      return {{integerT}, {}, true, nullptr};
    case 550: case 730:
      return {{integerT}, {integerT}, false, nullptr};
    case 560:
      return {{integerT, integerT, kName, kName}, {}, true, nullptr};
    case 570:
      return {{integerT}, {integerT, kName, kName}, false, nullptr};
    case 705:
      return {{integerT, integerT}, {kName, kName}, false, nullptr};
    case 710:
      return {{integerT}, {integerT}, false, nullptr};
    case 880:
      return {{integerT, smallintT, integerT}, {characterT | 1, characterT | 1}, false, nullptr};
    case 881:
      return {{integerT, integerT}, {characterT | 1, characterT | 1}, false, nullptr};
    case 1050:
      return {{integerT}, {integerT}, false, nullptr};
    case 1400:
      return {{integerT}, {integerT}, false, nullptr};
    case 1840:
      return {{integerT}, {characterT | 1}, false, selectWhere("dbaprivs", "Grantee", {"Grantable"})};
    case 1810:
      return {{integerT, integerT, characterT | 1}, {}, true, insertInto("dbaprivs", {"Grantor", "Grantee", "Grantable"})};
    // Authorization identifiers.
    case 200:
      return {{integerT}, {}, true, deleteWhere("authorizations", "AuthId")};
    case 240:
      return {{kName, integerT, integerT, timestampT}, {}, true,
              insertInto("authorizations", {"Name", "AuthId", "Creator", "Created"})};
    case 280:
      return {{kName}, {kName}, false, selectWhere("authorizations", "Name", {"Name"})};
    case 305:
      return {{integerT, integerT}, {}, true, updateWhere("authorizations", {"DefaultPartn"}, "AuthId")};
    case 590:
      return {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                // Counts the distinct connections behind a partition's tables. A table without a
                // remotetabs row adds nothing, and one connection used by several tables counts
                // once: connections 3, 3 and 8 give 2.
                std::vector<CatFakeValue> seen;
                for (CatFakeRow* p : matching("partitiontabs", {"PartitionId"}, in))
                  for (const CatFakeRow& r : rowsOf("remotetabs"))
                    if (equal(r[col("remotetabs", "TableId")], (*p)[col("partitiontabs", "TableId")])) {
                      const CatFakeValue& c = r[col("remotetabs", "ConnectionId")];
                      if (std::none_of(seen.begin(), seen.end(), [&](const CatFakeValue& v) { return equal(v, c); }))
                        seen.push_back(c);
                    }
                return CatFakeResult{{{catFakeInt(static_cast<int64_t>(seen.size()))}}, -1};
              }};
    case 595:
      return {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                // The same walk as in plan 590, but it returns the connection ids themselves in
                // the order first met, so the number of rows here equals the count given there.
                CatFakeResult res;
                for (CatFakeRow* p : matching("partitiontabs", {"PartitionId"}, in))
                  for (const CatFakeRow& r : rowsOf("remotetabs"))
                    if (equal(r[col("remotetabs", "TableId")], (*p)[col("partitiontabs", "TableId")])) {
                      const CatFakeValue& c = r[col("remotetabs", "ConnectionId")];
                      if (std::none_of(res.rows.begin(), res.rows.end(), [&](const CatFakeRow& v) { return equal(v[0], c); }))
                        res.rows.push_back({c});
                    }
                return res;
              }};
    case 715:
      return {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                // One table can have several dimensions rows on the same connection; each
                // connection id is returned once.
                CatFakeResult res;
                for (CatFakeRow* d : matching("dimensions", {"TableId"}, in)) {
                  const CatFakeValue& c = (*d)[col("dimensions", "ConnectionId")];
                  if (std::none_of(res.rows.begin(), res.rows.end(), [&](const CatFakeRow& v) { return equal(v[0], c); }))
                    res.rows.push_back({c});
                }
                return res;
              }};
    case 700:
      return {{integerT, integerT, kName, kName}, {}, true,
              insertInto("dimensions", {"TableId", "ConnectionId", "RemoteSchema", "RemoteTable"})};
    case 1105:
      return {{integerT}, {integerT, integerT}, false, selectWhere("columns", "Storeno", {"TableId", "ColNo"})};
    case 5590:
      return {{integerT}, {integerT}, false, countMatching("partitiontabs", {"PartitionId"})};
    case 1610: return {{integerT}, {integerT}, false, countMatching("databases", {"Creator"})};
    case 5040: return {{integerT}, {integerT}, false, countMatching("schemas", {"AuthId"})};
    case 5250: return {{integerT}, {integerT}, false, countMatching("tables", {"Creator"})};
    case 2440: return {{integerT}, {integerT}, false, countMatching("domains", {"Creator"})};
    case 4650: return {{integerT}, {integerT}, false, countMatching("routines", {"Creator"})};
    case 1475: return {{integerT}, {integerT}, false, countMatching("constraints", {"Creator"})};
    case 1030: return {{integerT}, {integerT}, false, countMatching("columns", {"Creator"})};
    case 4860: return {{integerT}, {integerT}, false, countMatching("schemaprivs", {"Grantor"})};
    case 5440: return {{integerT}, {integerT}, false, countMatching("tabprivs", {"Grantor"})};
    case 850: return {{integerT}, {integerT}, false, countMatching("colprivs", {"Grantor"})};
    case 2250: return {{integerT}, {integerT}, false, countMatching("domainprivs", {"Grantor"})};
    case 4260: return {{integerT}, {integerT}, false, countMatching("routineprivs", {"Grantor"})};
    // Works together with the counts above. After 5340 has run for an id, 5250 answers 0 for it,
    // because the tables are still there but their Creator is null.
    case 5340: return {{integerT}, {}, true, nullWhere("tables", "Creator")};
    case 1120: return {{integerT}, {}, true, nullWhere("columns", "Creator")};
    case 2490: return {{integerT}, {}, true, nullWhere("domains", "Creator")};
    case 4700: return {{integerT}, {}, true, nullWhere("routines", "Creator")};
    case 1535: return {{integerT}, {}, true, nullWhere("constraints", "Creator")};
    case 1860: return {{integerT}, {}, true, nullWhere("dbaprivs", "Grantor")};
    case 4910: return {{integerT}, {}, true, nullWhere("schemaprivs", "Grantor")};
    case 5490: return {{integerT}, {}, true, nullWhere("tabprivs", "Grantor")};
    case 910: return {{integerT}, {}, true, nullWhere("colprivs", "Grantor")};
    case 2300: return {{integerT}, {}, true, nullWhere("domainprivs", "Grantor")};
    case 4310: return {{integerT}, {}, true, nullWhere("routineprivs", "Grantor")};
    case 890:
      return {{integerT}, {integerT, integerT}, false, distinctWhere("colprivs", "Grantee", {"TableId", "ColNo"})};
    case 4890: return {{integerT}, {integerT}, false, distinctWhere("schemaprivs", "Grantee", {"schemaId"})};
    case 5470: return {{integerT}, {integerT}, false, distinctWhere("tabprivs", "Grantee", {"TableId"})};
    case 2270: return {{integerT}, {integerT}, false, distinctWhere("domainprivs", "Grantee", {"DomainId"})};
    case 4290: return {{integerT}, {integerT}, false, distinctWhere("routineprivs", "Grantee", {"RoutineId"})};
    case 800: return {{integerT}, {}, true, deleteMatching("colprivs", {"Grantee"})};
    case 4800: return {{integerT}, {}, true, deleteMatching("schemaprivs", {"Grantee"})};
    case 5370: return {{integerT}, {}, true, deleteMatching("tabprivs", {"Grantee"})};
    case 2210: return {{integerT}, {}, true, deleteMatching("domainprivs", {"Grantee"})};
    case 4210: return {{integerT}, {}, true, deleteMatching("routineprivs", {"Grantee"})};
    // GRANT.
    case 250:
      return {{kName}, {integerT}, false, selectWhere("authorizations", "Name", {"AuthId"})};
    case 4740:
      return {{integerT}, {integerT}, false, selectWhere("routines", "RoutineId", {"Creator"})};
    case 840:
      return {{integerT, integerT, characterT | 1}, {integerT}, false, nullptr};
    case 830:
      return {{integerT, integerT, integerT, smallintT, characterT | 1, characterT | 1}, {}, true,
              insertInto("colprivs", {"Grantor", "Grantee", "TableId", "ColNo", "Privilege", "Grantable"})};
    case 5430:
      return {{integerT, integerT, integerT, characterT | 1, characterT | 1}, {}, true,
              insertInto("tabprivs", {"Grantor", "Grantee", "TableId", "Privilege", "Grantable"})};
    case 4250:
      return {{integerT, integerT, integerT, characterT | 1, characterT | 1}, {}, true,
              insertInto("routineprivs", {"Grantor", "Grantee", "RoutineId", "Privilege", "Grantable"})};
    case 4850:
      return {{integerT, integerT, integerT, characterT | 1, characterT | 1}, {}, true,
              insertInto("schemaprivs", {"Grantor", "Grantee", "schemaId", "Privilege", "Grantable"})};
    // REVOKE: counts of what a revokee passed on, and its rows deleted or
    // set not grantable, with the grantor compared or not.
    case 5450: case 860: case 4270: case 4870: case 2260: {
      // The five queries differ only in the table and its object column, both picked by id: 4870
      // counts in schemaprivs by schemaId, while 5450 and 860 both fall through to TableId. The
      // inputs are compared in the order privilege, grantor, object.
      const char* t = id == 5450 ? "tabprivs" : id == 860 ? "colprivs" : id == 4270 ? "routineprivs"
                      : id == 4870 ? "schemaprivs" : "domainprivs";
      const char* obj = id == 4270 ? "RoutineId" : id == 4870 ? "schemaId" : id == 2260 ? "DomainId" : "TableId";
      return {{characterT | 1, integerT, integerT}, {integerT}, false, countMatching(t, {"Privilege", "Grantor", obj})};
    }
    case 1870:
      return {{integerT}, {integerT}, false, countMatching("dbaprivs", {"Grantor"})};
    case 1800:
      return {{integerT}, {}, true, deleteMatching("dbaprivs", {"Grantee"})};
    case 1850:
      return {{integerT}, {}, true, notGrantable("dbaprivs", {"Grantee"})};
    case 810: case 815: case 900: case 905: {
      // The grantor forms bind it fifth; the others stop at the column.
      std::vector<WdbDataType> ins = {characterT | 1, integerT, integerT, smallintT};
      if (id % 10 == 5) ins.push_back(integerT);
      const std::vector<const char*> cols = {"Privilege", "Grantee", "TableId", "ColNo", "Grantor"};
      // 900 and 905 keep the rows and clear their Grantable flag; 810 and 815 delete them.
      return {ins, {}, true, id >= 900 ? notGrantable("colprivs", cols) : deleteMatching("colprivs", cols)};
    }
    case 5400: case 5405: case 5480: case 5485: case 4230: case 4235: case 4300: case 4305: case 4820: case 4825:
    case 4900: case 4905: case 2230: case 2235: case 2290: case 2295: {
      // Dropping the last digit brings the two forms of a query together: 4305 / 10 * 10 is 4300.
      // So 4305 works on routineprivs by RoutineId and sets the rows not grantable, and its last
      // digit 5 adds the comparison with the grantor. A new pair of ids has to follow the same
      // scheme of 0 and 5.
      const int64_t base = id / 10 * 10;
      const char* t = base == 5400 || base == 5480 ? "tabprivs" : base == 4230 || base == 4300 ? "routineprivs"
                      : base == 4820 || base == 4900 ? "schemaprivs" : "domainprivs";
      const char* obj = base == 4230 || base == 4300 ? "RoutineId" : base == 4820 || base == 4900 ? "schemaId"
                        : base == 2230 || base == 2290 ? "DomainId" : "TableId";
      const bool update = base == 5480 || base == 4300 || base == 4900 || base == 2290;
      std::vector<const char*> cols = {"Privilege", "Grantee", obj};
      // Where the grantor is compared, both the column here and the input type below have to be
      // added. matching stops at the shorter list, so with just one of them the grantor wouldn't
      // be compared.
      if (id % 10 == 5) cols.push_back("Grantor");
      std::vector<WdbDataType> ins = {characterT | 1, integerT, integerT};
      if (id % 10 == 5) ins.push_back(integerT);
      return {ins, {}, true, update ? notGrantable(t, cols) : deleteMatching(t, cols)};
    }
    // The routine statements: a routine's rows deleted, its text lines
    // counted and read in line order, its blob id and type.
    case 3010:
      return {{integerT}, {}, true, deleteMatching("functions", {"RoutineId"})};
    case 3810:
      return {{integerT}, {}, true, deleteMatching("routdeps", {"RoutineId"})};
    case 4010:
      return {{integerT}, {}, true, deleteMatching("routineparms", {"RoutineId"})};
    case 4410:
      return {{integerT}, {}, true, deleteMatching("routinestmts", {"RoutineId"})};
    case 4610:
      return {{integerT}, {}, true, deleteMatching("routines", {"RoutineId"})};
    case 4430:
      return {{integerT}, {integerT}, false, countMatching("routinestmts", {"RoutineId"})};
    case 4440:
      return {{integerT}, {varcharT | 80}, false, [](envblock*, const CatFakeRow& in) {
                // Text lines have to come back in line order however they were inserted, so the
                // matching rows are sorted by lineno before their text is copied out.
                std::vector<CatFakeRow*> hit = matching("routinestmts", {"RoutineId"}, in);
                const auto line = static_cast<size_t>(col("routinestmts", "lineno"));
                std::stable_sort(hit.begin(), hit.end(),
                                 [&](const CatFakeRow* a, const CatFakeRow* b) { return (*a)[line].i < (*b)[line].i; });
                CatFakeResult r;
                for (const CatFakeRow* h : hit) r.rows.push_back({(*h)[static_cast<size_t>(col("routinestmts", "Text"))]});
                return r;
              }};
    case 4690:
      return {{integerT}, {integerT, characterT | 1}, false, selectWhere("routines", "RoutineId", {"exec", "Type"})};
    case 2240:
      return {{integerT, integerT, integerT, characterT | 1, characterT | 1}, {}, true,
              insertInto("domainprivs", {"Grantor", "Grantee", "DomainId", "Privilege", "Grantable"})};
    case 290:
      return {{kName},
              {kName, integerT, integerT, integerT, integerT, timestampT, binaryT, timestampT, integerT},
              false,
              selectWhere("authorizations", "Name",
                          {"Name", "AuthId", "DefaultDb", "DefaultSchema", "Creator", "Created", "Password",
                           "PasswordChange", "DefaultPartn"})};
    case 300:
      return {{integerT, integerT}, {}, true, updateWhere("authorizations", {"DefaultSchema"}, "AuthId")};
    // Schemas: a name in a database, what a schema holds, its removal.
    case 5050:
      return {{integerT, kName}, {kName}, false, [](envblock*, const CatFakeRow& in) {
                CatFakeResult r;
                // Finding the row is the answer here. The name returned is the stored one, and an
                // empty result means the database has no schema of that name.
                for (CatFakeRow* row : matching("schemas", {"DbId", "Name"}, in)) r.rows.push_back({(*row)[col("schemas", "Name")]});
                return r;
              }};
    case 5260:
      return {{integerT}, {integerT}, false, countMatching("tables", {"SchemaId"})};
    case 2450:
      return {{integerT}, {integerT}, false, countMatching("domains", {"SchemaId"})};
    case 4660:
      return {{integerT}, {integerT}, false, countMatching("routines", {"SchemaId"})};
    case 4830:
      return {{integerT}, {}, true, deleteWhere("schemaprivs", "schemaId")};
    case 5000:
      return {{integerT}, {}, true, deleteWhere("schemas", "SchemaId")};
    case 320:
      return {{integerT}, {}, true, [](envblock*, const CatFakeRow& in) {
                int64_t n = 0;
                for (CatFakeRow* r : matching("authorizations", {"DefaultSchema"}, in)) {
                  (*r)[static_cast<size_t>(col("authorizations", "DefaultSchema"))] = catFakeNull();
                  n++;
                }
                return CatFakeResult{{}, n};
              }};
    case 5010:
      return {{kName, integerT, integerT, integerT}, {}, true,
              insertInto("schemas", {"Name", "DbId", "SchemaId", "AuthId"})};
    // Catalog creation.
    case 230:
      return {{kName, integerT}, {}, true, insertInto("authorizations", {"Name", "AuthId"})};
    case 340:
      return {{binaryT, integerT}, {}, true, updateWhere("authorizations", {"Password"}, "AuthId")};
    case 350:
      return {{binaryT, timestampT, integerT}, {}, true,
              updateWhere("authorizations", {"Password", "PasswordChange"}, "AuthId")};
    case 1600:
      return {{kName, integerT, varcharT | 255, integerT}, {}, true,
              insertInto("databases", {"Name", "DbId", "Path", "Creator"})};
    case 1605:
      // The five inputs are the four new values followed by the id to search for: in[1] is the new
      // DbId and in[4] the one compared, so a row can be given another id.
      return {{kName, integerT, varcharT | 255, integerT, integerT}, {}, true,
              updateWhere("databases", {"Name", "DbId", "Path", "Creator"}, "DbId")};
    case 1606:
      return {{}, {}, true, [](envblock*, const CatFakeRow&) {
                return CatFakeResult{{}, static_cast<int64_t>(rowsOf("schemas").size())};
              }};
    case 1650:
      return {{integerT, varcharT | 9}, {}, true, insertInto("datatypes", {"Datatype", "Type"})};
    case 2020:
      return {{integerT}, {integerT}, false, nullptr};
    case 2030:
      return {{integerT, integerT}, {integerT, integerT}, false, nullptr};
    case 2280:
      return {{integerT, integerT}, {characterT | 1, characterT | 1}, false, nullptr};
    case 2420:
      return {{kName, kName}, {integerT, kName, kName, varcharT | 9, integerT, smallintT, integerT, integerT, integerT, integerT, integerT, integerT}, false, nullptr};
    case 2430:
      return {{integerT}, {integerT, kName, kName, varcharT | 9, integerT, smallintT, integerT, integerT, integerT, integerT, integerT, integerT}, false, nullptr};
    case 3020:
      return {{integerT, integerT, integerT, integerT}, {}, true, nullptr};
    case 3030:
      return {{integerT}, {integerT, integerT, integerT}, false, nullptr};
    case 3210:
      return {{integerT}, {}, true, nullptr};
    case 3220:
      return {{integerT, characterT | 1}, {}, true, nullptr};
    case 3230:
      return {{integerT, characterT | 1, integerT}, {}, true, nullptr};
    case 3410:
      return {{integerT, characterT | 1, integerT, integerT}, {}, true, [](envblock* env, const CatFakeRow& in) {
                CatFakeResult r = insertInto("qeps", {"QepId", "Type", "exec", "execSize"})(env, in);
                // insertInto has just appended this row, so back() is the new one. state and
                // semSize aren't inputs of the query and are filled in here.
                CatFakeRow& row = rowsOf("qeps").back();
                row[static_cast<size_t>(col("qeps", "state"))] = catFakeBytes("A");
                row[static_cast<size_t>(col("qeps", "semSize"))] = catFakeInt(0);
                return r;
              }};
    case 3430:
      return {{integerT}, {integerT, characterT | 1}, false, nullptr};
    case 3440:
      return {{integerT}, {integerT, integerT}, false, nullptr};
    case 3450:
      return {{integerT, integerT, integerT}, {}, true, nullptr};
    case 3460:
      return {{integerT, integerT, integerT}, {}, true, nullptr};
    case 3470:
      return {{characterT | 1, integerT, characterT | 1}, {}, true, nullptr};
    case 3480:
      return {{integerT, characterT | 1}, {}, true, nullptr};
    case 4020:
      return {{integerT, smallintT, integerT, characterT | 1, smallintT, smallintT}, {}, true, nullptr};
    case 4030:
      return {{integerT}, {integerT}, false, nullptr};
    case 4040:
      return {{integerT}, {integerT, smallintT, smallintT, characterT | 1, integerT, integerT}, false, nullptr};
    case 4050:
      return {{integerT, integerT, integerT, smallintT}, {}, true, [](envblock*, const CatFakeRow& in) {
                int64_t n = 0;
                // The new values are bound ahead of the key: in[0] and in[1] go into the row,
                // while in[2] and in[3] are the routine and position that select it.
                for (CatFakeRow* r : matching("routineparms", {"RoutineId", "Position"}, {in[2], in[3]})) {
                  (*r)[static_cast<size_t>(col("routineparms", "ExprSize"))] = in[0];
                  (*r)[static_cast<size_t>(col("routineparms", "Expr"))] = in[1];
                  n++;
                }
                return CatFakeResult{{}, n};
              }};
    case 4280:
      return {{integerT, integerT}, {characterT | 1, characterT | 1}, false, nullptr};
    case 4620:
      return {{kName, integerT, integerT, characterT | 1, integerT}, {}, true, nullptr};
    case 4630:
      return {{kName, kName}, {integerT}, false, nullptr};
    case 4640:
      return {{kName, kName}, {integerT, characterT | 1}, false, nullptr};
    case 4670:
      return {{integerT}, {integerT, integerT}, false, nullptr};
    case 4710:
      return {{integerT, integerT, integerT}, {}, true, nullptr};
    case 4880:
      return {{integerT, integerT}, {characterT | 1, characterT | 1}, false, nullptr};
    case 5020:
      return {{integerT}, {integerT, kName}, false, nullptr};
    case 5070:
      return {{kName}, {integerT, integerT}, false, selectWhere("schemas", "Name", {"SchemaId", "AuthId"})};
    case 5280:
      return {{kName, integerT}, {kName, integerT, integerT, characterT | 1, integerT}, false, nullptr};
    case 5290:
      return {{integerT}, {kName, integerT, integerT, integerT, characterT | 1, integerT}, false, nullptr};
    case 5240:
      return {{kName, kName}, {integerT}, false, nullptr};
    case 5320:
      return {{kName, integerT}, {integerT, integerT}, false, nullptr};
    case 5460:
      return {{integerT, integerT}, {characterT | 1, characterT | 1}, false, nullptr};
    case 1425:
      return {{integerT}, {integerT, integerT}, false, nullptr};
    case 1525:
      return {{integerT}, {integerT}, false, nullptr};
    case 2840:
      return {{integerT}, {integerT}, false, nullptr};
    case 1495:
      return {{integerT}, {kName}, false, nullptr};
    case 1300:
      return {{integerT}, {integerT}, false, nullptr};
    case 1280:
      return {{integerT}, {integerT}, false, nullptr};
    case 2800:
      return {{integerT}, {integerT, integerT, characterT | 1, characterT | 1, integerT, integerT, integerT}, false, nullptr};
    case 1527:
      return {{integerT}, {integerT, integerT}, false, nullptr};
    case 1440:
      return {{integerT, integerT}, {characterT | 3, characterT | 129, characterT | 129, integerT}, false, nullptr};
    case 1455:
      return {{integerT}, {integerT, integerT}, false, nullptr};
    case 1490:
    case 1485:
      return {{integerT}, {integerT}, false, nullptr};
    case 1460:
      return {{integerT}, {integerT, integerT, characterT | 1}, false, nullptr};
    case 1260:
      return {{integerT, integerT, integerT, integerT}, {}, true,
              insertInto("constraintcols", {"ConstraintId", "TableId", "ColNo", "KeySeq"})};
    case 2820:
      return {{integerT, integerT, characterT | 1, characterT | 1, integerT, integerT, integerT}, {}, true,
              insertInto("foreignkeys", {"constraintId", "refConstraintId", "OnUpdate", "OnDelete", "updateQEPId",
                                         "deleteQEPId", "orphanQEPId"})};
    case 1540:
      return {{characterT | 1, integerT}, {}, true, nullptr};
    case 1492:
      return {{integerT}, {kName, characterT | 1}, false, nullptr};
    case 1493:
      return {{integerT}, {kName, characterT | 1}, false, nullptr};
    case 1200:
      return {{integerT}, {kName}, false, nullptr};
    case 1210:
      return {{integerT}, {kName, integerT}, false, nullptr};
    case 1270:
      return {{integerT, integerT}, {integerT}, false, nullptr};
    case 1465:
      return {{kName}, {integerT}, false, nullptr};
    case 1466:
      return {{integerT, kName}, {integerT}, false, nullptr};
    case 1470:
      return {{integerT}, {integerT}, false, nullptr};
    case 1515:
      return {{integerT, integerT}, {kName}, false, nullptr};
    case 1522:
      return {{integerT}, {characterT | 1}, false, nullptr};
    case 1530:
      return {{integerT}, {characterT | 2, integerT}, false, nullptr};
    case 1505:
      return {{integerT}, {kName}, false, nullptr};
    case 1532:
      return {{integerT}, {integerT, characterT | 2, integerT}, false, nullptr};
    case 2845:
      return {{integerT}, {integerT}, false, nullptr};
    case 2850:
      return {{integerT}, {integerT}, false, nullptr};
    case 1430:
      return {{kName, characterT | 2, integerT, integerT, integerT, integerT, integerT}, {}, true,
              [](envblock* env, const CatFakeRow& in) {
                CatFakeResult r = insertInto("constraints", {"Name", "Type", "ConstraintId", "SchemaId", "TableId",
                                                             "EnforceId", "Creator"})(env, in);
                // Enabled isn't bound by the query, so a new constraint gets Y here, on the row
                // that insertInto has just appended.
                rowsOf("constraints").back()[static_cast<size_t>(col("constraints", "Enabled"))] = catFakeBytes("Y");
                return r;
              }};
    case 5220:
      return {{kName, integerT, integerT, characterT | 1, integerT, integerT}, {}, true,
              insertInto("tables", {"Name", "TableId", "SchemaId", "Type", "TupleSize", "Creator"})};
    case 1020:
      return {{kName, integerT, integerT, integerT, integerT, integerT, integerT, integerT, integerT}, {}, true,
              insertInto("columns", {"Name", "ColNo", "Storeno", "Datatype", "Length", "Scale", "TableId", "DomainId",
                                     "Creator"})};
    case 1250:
      return {{integerT, integerT, integerT}, {}, true, insertInto("constraintcols", {"ConstraintId", "TableId", "ColNo"})};
    case 2010:
      return {{integerT, integerT, integerT, integerT}, {}, true,
              insertInto("defaults", {"TableId", "ColNo", "Expr", "ExprSize"})};
    case 3240:
      return {{integerT, integerT}, {}, true, [](envblock* env, const CatFakeRow& in) {
                // The dependency type is a constant of the query, not an input. It goes between
                // the two bound values so that the list lines up with the three column names.
                return insertInto("qepdeps", {"QepId", "Type", "objectId"})(env, {in[0], catFakeBytes("C"), in[1]});
              }};
    case 1500:
      return {{integerT, kName}, {kName}, false, [](envblock*, const CatFakeRow& in) {
                CatFakeResult r;
                for (const CatFakeRow& row : rowsOf("constraints"))
                  if (equal(row[col("constraints", "TableId")], in[0]) && equal(row[col("constraints", "Name")], in[1]))
                    r.rows.push_back({row[col("constraints", "Name")]});
                return r;
              }};
    case 610:
      return {{integerT, integerT, kLine}, {}, true, insertInto("checktext", {"ConstraintId", "lineno", "text"})};
    case 450:
      return {{kName, integerT, integerT}, {}, true, nullptr};
    case 455:
      return {{integerT, integerT}, {}, true, nullptr};
    case 460:
      return {{kName, integerT}, {integerT}, false, nullptr};
    case 462:
      return {{integerT}, {kName}, false, nullptr};
    case 465:
      return {{integerT}, {integerT}, false, nullptr};
    case 470:
      return {{integerT}, {}, true, nullptr};
    case 475:
      return {{integerT}, {}, true, nullptr};
    case 1426:
      return {{integerT}, {kName}, false, nullptr};
    case 12020:
      return {{}, {integerT, integerT, integerT, characterT | 2}, false, nullptr};
    case 12030:
      return {{integerT, integerT}, {integerT}, false, nullptr};
    case 12031:
      return {{integerT, integerT}, {}, true, nullptr};
    // ALTER TABLE's dropping and renaming, RENAME TABLE.
    case 825: case 920: case 1010: case 1110: case 1320: case 2048: case 2050: case 5360:
      return {{integerT, integerT}, {}, true, nullptr};
    case 740: case 5350:
      return {{kName, integerT}, {}, true, nullptr};
    case 1130:
      return {{kName, integerT, kName}, {}, true, nullptr};
    case 1240: case 1290: case 1310: case 2046: case 2830:
      return {{integerT, integerT}, {integerT}, false, nullptr};
    case 5597:
      return {{integerT, integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                CatFakeResult res;
                for (CatFakeRow* r : matching("partitioncols", {"ViewId", "Colno"}, in))
                  res.rows.push_back({(*r)[col("partitioncols", "PartitionId")]});
                return res;
              }};
    case 720:
      return {{integerT}, {}, true, deleteWhere("dimensions", "TableId")};
    case 1450:
      return {{integerT, kName}, {characterT | 3, characterT | 129, characterT | 129, integerT}, false, nullptr};
    case 3250:
      return {{integerT}, {integerT}, false, nullptr};
    // The removal of tables, constraints and their dependants.
    case 580: case 600: case 820: case 1000: case 1230: case 1405: case 2000: case 2810: case 3000:
    case 3800: case 4000: case 4200: case 4400: case 4600: case 4720: case 4730: case 5200: case 5210: case 5420: case 5620:
    case 5330: case 5630:
      // These removals share one shape, an id in and nothing out. As they carry no row function, a
      // test that runs one of them has to define the plan itself.
      return {{integerT}, {}, true, nullptr};
    case 3200: case 3400: case 3600:
      return {{integerT, characterT | 1}, {}, true, nullptr};
    case 1427: case 2040: case 4680: case 5580: case 5587: case 5660: case 5670:
      return {{integerT}, {integerT}, false, nullptr};
    case 1462:
      return {{integerT}, {integerT, integerT}, false, nullptr};
    case 5595:
      return {{integerT}, {integerT, integerT}, false, [](envblock*, const CatFakeRow& in) {
                std::vector<CatFakeRow*> members = matching("partitiontabs", {"PartitionId"}, in);
                const size_t seq = static_cast<size_t>(col("partitiontabs", "PartSeq"));
                // The members are sorted through pointers, by PartSeq, so that the caller gets the
                // tables in partition order and the stored rows stay where they are.
                std::stable_sort(members.begin(), members.end(),
                                 [&](const CatFakeRow* a, const CatFakeRow* b) { return (*a)[seq].i < (*b)[seq].i; });
                CatFakeResult res;
                for (CatFakeRow* p : members) {
                  const CatFakeValue& table = (*p)[col("partitiontabs", "TableId")];
                  // Works as an outer join: conn stays null for a table that has no remotetabs
                  // row, so a local table still gives an output row. With several remotetabs rows
                  // for one table the last one wins.
                  CatFakeValue conn = catFakeNull();
                  for (const CatFakeRow& r : rowsOf("remotetabs"))
                    if (equal(r[col("remotetabs", "TableId")], table)) conn = r[col("remotetabs", "ConnectionId")];
                  res.rows.push_back({table, conn});
                }
                return res;
              }};
    case 1415:
      return {{integerT}, {kName}, false, nullptr};
    case 1420:
      return {{integerT, integerT}, {kName}, false, nullptr};
    case 1435: case 1445:
      return {{integerT}, {characterT | 3, kName, kName, integerT}, false, nullptr};
    case 3260: case 3830:
      return {{characterT | 1, integerT}, {integerT}, false, nullptr};
    case 3420:
      return {{integerT, characterT | 1}, {integerT, integerT}, false, nullptr};
    // The view statements.
    case 5640:
      return {{integerT, integerT}, {}, true, insertInto("viewdeps", {"ViewId", "objectId"})};
    case 5810:
      return {{integerT, integerT, integerT}, {}, true, insertInto("viewsem", {"ViewId", "exec", "execSize"})};
    case 5840:
      return {{integerT, integerT, kLine}, {}, true, insertInto("viewtext", {"ViewID", "lineNo", "Text"})};
    case 5830:
      return {{integerT}, {}, true, deleteWhere("viewtext", "ViewID")};
    case 5600:
      return {{integerT}, {}, true, deleteWhere("viewcols", "viewId")};
    // The partition views.
    case 285:
      return {{integerT}, {integerT}, false, countMatching("authorizations", {"DefaultPartn"})};
    case 327:
      return {{integerT, integerT}, {}, true, updateWhere("authorizations", {"DefaultPartn"}, "DefaultPartn")};
    case 506:
      return {{integerT}, {kName}, false, selectWhere("connections", "ConnectionId", {"Name"})};
    case 5510:
      return {{integerT, characterT | 2, integerT, integerT}, {}, true,
              insertInto("partitions", {"ViewId", "Type", "PartitionId", "Creator"})};
    case 5520:
      return {{integerT, integerT, integerT, integerT}, {}, true,
              insertInto("partitioncols", {"PartitionId", "ViewId", "Colno", "KeySeq"})};
    case 5530:
      return {{integerT, integerT, integerT}, {}, true, insertInto("partitiontabs", {"PartitionId", "TableId", "PartSeq"})};
    case 5540:
      return {{varcharT | 4056, integerT, integerT}, {}, true, [](envblock*, const CatFakeRow& in) {
                int64_t n = 0;
                // Value is the first input, so the key is made of the second and third, the
                // partition and the table's place in it.
                for (CatFakeRow* r : matching("partitiontabs", {"PartitionId", "PartSeq"}, {in[1], in[2]})) {
                  (*r)[static_cast<size_t>(col("partitiontabs", "Value"))] = in[0];
                  n++;
                }
                return CatFakeResult{{}, n};
              }};
    case 5585:
      return {{integerT}, {characterT | 2}, false, selectWhere("partitions", "PartitionId", {"Type"})};
    case 5596:
      return {{integerT}, {integerT, varcharT | 4056}, false,
              orderedWhere("partitiontabs", "PartitionId", {"TableId", "Value"}, "PartSeq")};
    case 5598:
      return {{integerT}, {integerT}, false, countMatching("partitioncols", {"PartitionId"})};
    case 5599:
      return {{integerT}, {integerT}, false, orderedWhere("partitioncols", "PartitionId", {"Colno"}, "KeySeq")};
    case 5550:
      return {{integerT}, {}, true, deleteWhere("partitions", "PartitionId")};
    case 5560:
      return {{integerT}, {}, true, deleteWhere("partitioncols", "PartitionId")};
    case 5570:
      return {{integerT}, {}, true, deleteWhere("partitiontabs", "PartitionId")};
    case 325:
      return {{integerT}, {}, true, [](envblock*, const CatFakeRow& in) {
                int64_t n = 0;
                for (CatFakeRow& r : rowsOf("authorizations"))
                  if (equal(r[static_cast<size_t>(col("authorizations", "DefaultPartn"))], in[0])) {
                    r[static_cast<size_t>(col("authorizations", "DefaultPartn"))] = catFakeNull();
                    n++;
                  }
                return CatFakeResult{{}, n};
              }};
    // The domain statements.
    case 1040: case 2475:
      return {{integerT}, {integerT}, false, nullptr};
    case 1660: case 2460:
      return {{kName}, {integerT}, false, nullptr};
    case 2200: case 2481:
      return {{integerT}, {}, true, nullptr};
    case 2400: case 2510:
      return {{kName, integerT}, {}, true, nullptr};
    case 2410:
      return {{kName, integerT, integerT, smallintT, integerT, integerT, integerT}, {}, true, nullptr};
    case 2470:
      return {{kName, integerT}, {integerT}, false, nullptr};
    case 2480: case 2520:
      return {{integerT, integerT}, {}, true, nullptr};
    case 2500:
      return {{integerT, integerT, integerT}, {}, true, nullptr};
    default:
      // A catalog query needs a case above or a plan from catFakeDefine before it can be compiled,
      // as catFakePlanWords gets its types through planOf.
      XASSERT(0 && "catalog double: no plan declared for the query");
      return {};
  }
}

// Callers hold the mutex, since the map is read here without taking it. The reference to a defined
// plan lasts until that id is defined again or catFakeInit clears the map. The one to a built-in
// plan is good only until the next built-in lookup on the same thread.
const CatFakePlan& planOf(int64_t id) {
  Double& d = dbl();
  auto it = d.defined.find(id);
  if (it != d.defined.end()) return it->second;
  // Gives the returned reference something to refer to after the call. One object per thread keeps
  // two threads from overwriting each other's plan.
  static thread_local CatFakePlan builtin;
  builtin = builtinPlan(id);
  return builtin;
}

// Compares the whole text byte for byte, so a change of one blank in a query makes it unknown
// here. The first match wins, with CatQueries searched before ConversionQueries. 0 means not
// found, so it can't serve as a query's id.
int64_t queryIdOfText(const char* sql) {
  for (int64_t i = 0; i < CatQueriesCount; i++)
    if (strcmp(CatQueries[i].pcQuery, sql) == 0) return CatQueries[i].QueryId;
  for (int64_t i = 0; i < ConversionQueriesCount; i++)
    if (strcmp(ConversionQueries[i].pcQuery, sql) == 0) return ConversionQueries[i].QueryId;
  return 0;
}

// Mapped form: the header and the value-slot descriptors in one piece.
struct MappedPlan {
  // Has to stay the first member. QepAction casts the slot's qepHdr pointer back to MappedPlan,
  // which works only while the two share an address.
  qepHdr hdr;
  int64_t queryId;
  // The first of a run of descriptors, inputs and then outputs. qepProcHdr allocates the room
  // behind the struct for the others, so nothing may be declared after this member.
  qepInt ints[1];
};

// Control leaves through excJump, and the callers count on that: apiParseAndSem goes on as if the
// id were valid once it has got past this call.
void raise(envblock* env, const char* message) { excJump(env->exceptions, excError(env, -1, message)); }

// Reads the null flag first and, if it is set, leaves the value bytes alone, as they mean nothing
// then. memcpy is used throughout, so the slot needs no particular alignment and no aliasing rule
// is broken.
CatFakeValue readSlot(const char* slot, WdbDataType t) {
  NULLFLG flag;
  memcpy(&flag, slot, sizeof flag);
  if (flag) return catFakeNull();
  const char* v = slot + WDB_SLOT_VALUE;
  WdbDataType cls = TypeType(t);
  if (t == smallintT) {
    int16_t x;
    memcpy(&x, v, 2);
    return catFakeInt(x);
  }
  if (t == integerT || t == unsignedT) {
    int64_t x;
    memcpy(&x, v, 8);
    return catFakeInt(x);
  }
  if (t == double_floatT) {
    double x;
    memcpy(&x, v, 8);
    return catFakeDouble(x);
  }
  if (t == binaryT) {
    CapBlobData b;
    memcpy(&b, v, sizeof b);
    // The slot holds just a length and a pointer. Copying the bytes here lets a stored row live on
    // after the caller's buffer is gone.
    return catFakeBytes(std::string(b.pcData, static_cast<size_t>(b.liBytes)));
  }
  if (cls == varcharT || cls == varbinaryT) {
    // A variable-length value is a 4-byte count followed by that many bytes, without a terminator:
    // "ABC" takes 7 bytes.
    uint32_t n;
    memcpy(&n, v, 4);
    return catFakeBytes(std::string(v + 4, n));
  }
  // Other types come back at their full width, padding included. equal ignores trailing blanks, so
  // a five-character "AB   " still finds a stored "AB".
  return catFakeBytes(std::string(v, WdbTypeBytes(t)));
}

// The counterpart of readSlot, and the two have to agree on the layout for each type. The whole
// slot is zeroed first, so nothing from the row before is left behind a null or a shorter value.
void writeSlot(envblock* env, char* slot, WdbDataType t, const CatFakeValue& val) {
  memset(slot, 0, static_cast<size_t>(qepValueSlotSize(t)));
  NULLFLG flag = val.null ? 1 : 0;
  memcpy(slot, &flag, sizeof flag);
  if (val.null) return;
  char* v = slot + WDB_SLOT_VALUE;
  WdbDataType cls = TypeType(t);
  if (t == smallintT) {
    // Only the low 16 bits are kept, so a row function has to supply values from -32768 to 32767
    // for such a column.
    auto x = static_cast<int16_t>(val.i);
    memcpy(v, &x, 2);
  } else if (t == integerT || t == unsignedT) {
    memcpy(v, &val.i, 8);
  } else if (t == double_floatT) {
    memcpy(v, &val.d, 8);
  } else if (t == binaryT) {
    // Stays valid until the request ends, beyond the next row.
    auto* p = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(val.s.size()) + 1));
    memcpy(p, val.s.data(), val.s.size());
    // Uses the one byte allocated beyond the data. liBytes doesn't count it, and the extra byte
    // also keeps the request above zero for an empty value.
    p[val.s.size()] = '\0';
    CapBlobData b{static_cast<int64_t>(val.s.size()), p};
    memcpy(v, &b, sizeof b);
  } else if (cls == varcharT || cls == varbinaryT) {
    // Cuts the value at the declared length, so the copy can't run past the slot: 200 bytes
    // written to a kName column are stored as 128, with 128 as the count.
    auto n = static_cast<uint32_t>(std::min<size_t>(val.s.size(), WdbTypeLength(t)));
    memcpy(v, &n, 4);
    memcpy(v + 4, val.s.data(), n);
  } else if (cls == characterT || cls == binaryT) {
    size_t n = std::min<size_t>(val.s.size(), WdbTypeLength(t));
    // Fixed-length text is padded with blanks, not zeros. In a characterT | 5 column "AB" becomes
    // "AB" and three blanks, and a longer value is cut to 5.
    memset(v, ' ', WdbTypeLength(t));
    memcpy(v, val.s.data(), n);
  } else {
    // Types without a branch of their own are copied as raw bytes, so the row function has to
    // supply the stored form. A shorter value leaves the zeros of the memset behind it.
    memcpy(v, val.s.data(), std::min<size_t>(val.s.size(), WdbTypeBytes(t)));
  }
}

// Gives the fake engine one more answer for rel_allocate. The counter rises with each call, so no
// id is queued twice.
void queueObid() {
  Double& d = dbl();
  fakeQueue("rel_allocate", d.nextObid++);
}

// Brings slots, handles and the pointers to them back to their first state together. openSlots
// goes to 0 with them, which keeps it equal to the number of slots marked used.
void resetSlots() {
  Double& d = dbl();
  for (int64_t i = 0; i < kSlots; i++) {
    d.handles[i] = qepSo{};
    d.table[i] = &d.handles[i];
    d.slots[i] = SlotState{};
  }
  d.counts.openSlots = 0;
}

// The slots are reset before catGlobalAlloc, so a query opened from there would find them ready.
void startServer(envblock* env) {
  resetSlots();
  catGlobalAlloc(env);
}

}  // namespace

// The hook the fake engine runs with the name of a call. For each rel_allocate it adds one id in
// place of the one being used, which keeps the queue at the depth it started with; other names are
// ignored. The mutex makes taking the next number and queueing it one step.
void catFakeEngineCall(const std::string& name) {
  if (name == "rel_allocate") {
    std::lock_guard<std::recursive_mutex> g(dbl().mutex);
    queueObid();
  }
}

namespace {

// The object-id sequence of the fake engine: kept kObidsAhead ids ahead of
// use, so that two threads never see the fake's default answer. It runs on
// across restarts and fresh catalogs.
void startObidSequence() {
  // Queues 5000 to 5007 on the first start, before the hook is set. The first rel_allocate after
  // that adds 5008, so a second thread asking at the same moment still finds an id waiting.
  for (int64_t i = 0; i < kObidsAhead; i++) queueObid();
  fakeOnCall(catFakeEngineCall);
}

}  // namespace

namespace {
// A number outside the table, such as -1, gives null instead of a read past the array. A slot
// within range gives its handle whether or not it is in use.
qepSo* fakeQdGet(int64_t slot) { return slot >= 0 && slot < kSlots ? dbl().table[slot] : nullptr; }
}  // namespace

namespace {
// Declared ahead because catFakeInit calls it, while the table it installs lists functions that
// are defined further down.
void installServices();
}  // namespace

// Gives a test an empty catalog: tables, the test's plans and hooks, records and counters are
// cleared. The object-id sequence runs on, and the lean switch stays as it was, so a test that
// turned it on has to turn it off itself.
void catFakeInit(envblock* env) {
  installServices();
  Double& d = dbl();
  {
    std::lock_guard<std::recursive_mutex> g(d.mutex);
    d.tables.clear();
    d.defined.clear();
    d.directs.clear();
    d.onCompile = nullptr;
    d.onRun = nullptr;
    d.counts = CatFakeCounts{};
    d.compilesOf.clear();
    d.runIds.clear();
    d.lastInputs.clear();
    d.userStatements.clear();
    d.userRows = 0;
    d.internalRows.clear();
    d.fetched.clear();
  }
  // An existing cache marks a repeated call. The old cache is then freed, and the id sequence is
  // left alone, since starting it again would queue eight more ids on top of those waiting. With
  // no cache the sequence is started.
  if (x_QEPCache) {
    catGlobalFree(env);
  } else {
    startObidSequence();
  }
  startServer(env);
}

// Acts as a server restart on the same database: the plan cache and the slots are built anew,
// while the tables, the test's plans and the counters other than openSlots stay. catFakeInit has
// to come before, as the cache is freed here without a check.
void catFakeRestart(envblock* env) {
  installServices();
  catGlobalFree(env);
  startServer(env);
}

// Unhooks first, so engine calls made while the cache is freed queue no further ids. The tables
// keep their rows until the next catFakeInit.
void catFakeFini(envblock* env) {
  fakeOnCall(nullptr);
  catGlobalFree(env);
}

// Gives the live rows, so a test can fill or edit the catalog directly. Rows put in this way need
// one value per column of the definition, because the plans index them by position. No lock is
// taken, so no other thread may be running catalog queries meanwhile.
std::vector<CatFakeRow>& catFakeTable(const char* name) { return rowsOf(name); }

// Replaces an earlier plan of the same id. The types are copied into the blob when the query is
// compiled, but the row function is looked up at each open. So a new row function works at once,
// while new types need a new compile.
void catFakeDefine(int64_t queryId, CatFakePlan plan) {
  std::lock_guard<std::recursive_mutex> g(dbl().mutex);
  dbl().defined[queryId] = std::move(plan);
}

// The direct function gets the slot's handle, works on its memory itself and returns a row count.
// The plan is still needed for its types, which go into the blob; its row function isn't called
// while the direct one is there. A later catFakeDefine replaces only the plan, so the direct
// function stays in force.
void catFakeDefineDirect(int64_t queryId, CatFakePlan plan, CatFakeDirect direct) {
  std::lock_guard<std::recursive_mutex> g(dbl().mutex);
  dbl().defined[queryId] = std::move(plan);
  dbl().directs[queryId] = std::move(direct);
}

// In lean mode, opening a query that has a direct function skips the run counter, the recorded
// inputs and the onRun hook. Queries without one behave as before.
void catFakeLean(bool on) { lean.store(on, std::memory_order_relaxed); }

void catFakeOnCompile(std::function<void(envblock*, int64_t)> hook) { dbl().onCompile = std::move(hook); }
void catFakeOnRun(std::function<void(envblock*, int64_t)> hook) { dbl().onRun = std::move(hook); }

// Returns a copy made under the lock, so its figures all belong to one moment.
CatFakeCounts catFakeCounts() {
  std::lock_guard<std::recursive_mutex> g(dbl().mutex);
  return dbl().counts;
}
int64_t catFakeCompilesOf(int64_t queryId) {
  std::lock_guard<std::recursive_mutex> g(dbl().mutex);
  // The lookup adds a zero entry for an id it doesn't hold, so a query that was not compiled gives
  // 0.
  return dbl().compilesOf[queryId];
}
const std::vector<int64_t>& catFakeRunIds() { return dbl().runIds; }
// The raw bytes of the inputs at the last recorded open, one string per slot with its null flag
// included, so a test can check the layout and not just the values.
const std::vector<std::string>& catFakeLastInputSlots() { return dbl().lastInputs; }
const std::vector<std::string>& catFakeUserStatements() { return dbl().userStatements; }
void catFakeSetUserRows(int64_t rows) { dbl().userRows = rows; }
void catFakeSetInternalRows(std::vector<std::vector<std::string>> rows) { dbl().internalRows = std::move(rows); }

// ---- The neighbours' names --------------------------------------------------------

namespace {
// Nothing is parsed. The text is looked up, and the memory object handed back holds a single word,
// the query's id, in the place of a parsed statement. A text outside the two query tables raises
// an error.
void apiParseAndSem(envblock* env, const char* sql, void* /*unused*/, MOB* out) {
  int64_t id = queryIdOfText(sql);
  if (id == 0) raise(env, "catalog double: not a catalog query text");
  std::function<void(envblock*, int64_t)> hook;
  {
    Double& d = dbl();
    std::lock_guard<std::recursive_mutex> g(d.mutex);
    // Records under which user and domain setting the catalog started its last compile. 0 is noted
    // when the environment has no active transaction.
    d.counts.lastCompileUser = env->xactive ? env->xactive->userID : 0;
    d.counts.lastCompileDomains = env->defaultDomains;
    hook = d.onCompile;
  }
  // Copied under the lock but called after its release, so a hook can wait for another thread that
  // uses the double without blocking it.
  if (hook) hook(env, id);
  MOB mob = mobInstantiate(env, 64, 64, x_CallHeap);
  auto* p = static_cast<int64_t*>(mobAlloc(env, mob, sizeof(int64_t)));
  *p = id;
  *out = mob;
}
}  // namespace

// Writes a plan as words: the mark, the plan id, the query id, the change flag and the two counts,
// then the types from word 6 on, zeros up to the header's full size, and last the root. For plan
// 4, with one input and one output, the types are in words 6 and 7. qepProcHdr reads the same
// positions, so a change here needs the same change there.
std::vector<int64_t> catFakePlanWords(int64_t queryId, int64_t qepid) {
  Double& d = dbl();
  std::lock_guard<std::recursive_mutex> g(d.mutex);
  const CatFakePlan& plan = planOf(queryId);
  std::vector<int64_t> words{kBlobMagic, qepid, queryId, plan.change ? 1 : 0, static_cast<int64_t>(plan.ins.size()),
                             static_cast<int64_t>(plan.outs.size())};
  for (WdbDataType t : plan.ins) words.push_back(t);
  for (WdbDataType t : plan.outs) words.push_back(t);
  // The code segment starts where a real header of these lists ends.
  words.resize(static_cast<size_t>(
      qepHeaderSize(static_cast<int64_t>(plan.ins.size()), static_cast<int64_t>(plan.outs.size()), 0, 0) / 8));
  // The root comes directly behind the padded header, at the byte offset by which qepProcHdr
  // advances the read position. The padding above must therefore stay equal to qepHeaderSize for
  // the same counts.
  if (plan.change)
    words.insert(words.end(), std::begin(kChangeRoot), std::end(kChangeRoot));
  else
    words.insert(words.end(), std::begin(kQueryRoot), std::end(kQueryRoot));
  return words;
}

// Counting is separate from writing the blob, so catFakePrecompile can store plans without their
// showing up as compiles.
void catFakeCountCompile(int64_t queryId) {
  Double& d = dbl();
  std::lock_guard<std::recursive_mutex> g(d.mutex);
  d.counts.compiles++;
  d.compilesOf[queryId]++;
}

// Stores a plan for each id without going through a compile: a catalogqeps row leads from the
// query to a new plan id, and a blobs row holds the plan's bytes under that id. Calling it again
// for the same id adds a second pair of rows.
void catFakePrecompile(envblock* env, const std::vector<int64_t>& queryIds) {
  for (int64_t id : queryIds) {
    const int64_t qepId = utlCorObid(env, nullptr, nullptr);
    std::vector<int64_t> words = catFakePlanWords(id, qepId);
    std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(int64_t));
    std::lock_guard<std::recursive_mutex> g(dbl().mutex);
    insertInto("catalogqeps", {"QueryId", "CatQepId"})(env, {catFakeInt(id), catFakeInt(qepId)});
    insertInto("blobs", {"BlobId", "BlobSize", "BlobData"})(
        env, {catFakeInt(qepId), catFakeInt(static_cast<int64_t>(bytes.size())), catFakeBytes(bytes)});
  }
}

namespace {
// Turns the words of catFakePlanWords into a header in the caller's memory object. On return the
// read position stands at the code segment, so the caller can go on to map the root from there.
// The first word is checked so that other bytes aren't taken for a plan.
qepHdr* qepProcHdr(envblock* env, char** pos, MOB mob) {
  auto word = [&](int64_t i) {
    int64_t w;
    // Copied because the blob's address needn't be a multiple of 8.
    memcpy(&w, *pos + i * 8, 8);
    return w;
  };
  XASSERT(word(0) == kBlobMagic && "not a plan blob");
  int64_t nIn = word(4), nOut = word(5);
  int64_t n = nIn + nOut;
  // MappedPlan has room for one descriptor, so n - 1 more are added: 3 inputs and 2 outputs need
  // 4. The test on n keeps a plan without inputs and outputs from asking for less than the struct
  // itself.
  auto* m = static_cast<MappedPlan*>(
      mobAlloc(env, mob, static_cast<int64_t>(sizeof(MappedPlan) + (n > 0 ? n - 1 : 0) * sizeof(qepInt))));
  m->hdr = qepHdr{};
  m->hdr.lQepId = word(1);
  m->hdr.lVersion = 1;
  m->queryId = word(2);
  m->hdr.Mob = mob;
  m->hdr.sNins = nIn;
  m->hdr.sNouts = nOut;
  m->hdr.plstIns = m->ints;
  m->hdr.plstOuts = m->ints + nIn;
  int64_t offset = 8;  // the thread segment begins with one word
  for (int64_t i = 0; i < n; i++) {
    auto t = static_cast<WdbDataType>(word(6 + i));
    m->ints[i] = qepInt{t, qepValueSlotSize(t), offset};
    // Lays the slots one after another, inputs first and then outputs, each taking its size as
    // given by qepWordSize. After the loop offset is the end of the last slot, which becomes the
    // size of the thread segment.
    offset += qepWordSize(qepValueSlotSize(t));
  }
  m->hdr.lThrSize = offset;
  // The same call that set the padding in catFakePlanWords, so both agree on where the root
  // starts. The data segment follows the root: code + 64 bytes for a data change, code + 56 for a
  // query.
  const int64_t code = qepHeaderSize(nIn, nOut, 0, 0);
  m->hdr.lDataSegment = code + static_cast<int64_t>(word(3) ? sizeof kChangeRoot : sizeof kQueryRoot);
  *pos += code;
  return &m->hdr;
}
}  // namespace

namespace {
// The zeroed memory means that null flags start out as not null. The handle keeps the pointer, and
// qepQdFreeQep uses it to return the memory to the same heap.
char* qepThreadMemAlloc(envblock* env, int64_t size, qepSo* so) {
  auto* mem = static_cast<char*>(hpAlloc(env, x_CallHeap, size));
  memset(mem, 0, static_cast<size_t>(size));
  so->pcThrmem = mem;
  return mem;
}
}  // namespace

namespace {
void qepQdGetAvailSlot(envblock* env, int64_t* slot) {
  Double& d = dbl();
  {
    std::lock_guard<std::recursive_mutex> g(d.mutex);
    for (int64_t i = 0; i < kSlots; i++) {
      if (d.slots[i].used) continue;
      // Both the state and the handle are cleared on taking the slot, so no cursor, row count or
      // plan pointer of an earlier query is left in it. The lowest free number is used, so a slot
      // freed early is soon taken again.
      d.slots[i] = SlotState{};
      d.slots[i].used = true;
      d.handles[i] = qepSo{};
      d.counts.openSlots++;
      *slot = i;
      return;
    }
  }
  // Stands outside the block, so the mutex has already been released when control leaves through
  // excJump.
  raise(env, "no free query slot");
}
}  // namespace

namespace {
// The slot has to be in use, so freeing it twice trips the assertion. The two pointers are copied
// out before the handle is cleared, since nothing else would remember them.
void qepQdFreeQep(envblock* env, int64_t slot, int64_t /*client*/) {
  Double& d = dbl();
  void* cached = nullptr;
  char* thrmem = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(d.mutex);
    XASSERT(slot >= 0 && slot < kSlots && d.slots[slot].used);
    cached = d.handles[slot].pQepCache;
    thrmem = d.handles[slot].pcThrmem;
    d.slots[slot] = SlotState{};
    d.handles[slot] = qepSo{};
    d.counts.openSlots--;
  }
  // Done after the lock is released, as the slot no longer refers to either. Both can be null:
  // new_internal_WdbPrepareVar takes a slot and puts nothing in it.
  if (thrmem) hpFree(env, x_CallHeap, thrmem);
  if (cached) caUnpin(env, cached, false);
}
}  // namespace

namespace {
// QEP_OPEN does all the work: it reads the inputs, runs the row function and keeps the whole
// result. QEP_EXECUTE then steps through that result and copies one row into the thread segment.
// Other actions do nothing and return 0. The handle's header, root and thread memory have to be
// set before the call.
int64_t QepAction(envblock* env, int64_t slot, int64_t action) {
  Double& d = dbl();
  qepSo* so = &d.handles[slot];
  SlotState& state = d.slots[slot];
  auto* m = reinterpret_cast<MappedPlan*>(so->pstHdr);
  // Goes by the opcode of the mapped root. catFakePlanWords chose that root by the plan's change
  // flag, so this is how the flag comes through the blob.
  bool change = so->pstRoot->sOpcode > QEP_LAST_QUERY_OPCODE;
  // This path takes no lock, so the direct functions have to be defined before queries run in lean
  // mode. A query without one drops through to the normal open below.
  if (action == QEP_OPEN && lean.load(std::memory_order_relaxed)) {
    auto it = d.directs.find(m->queryId);
    if (it != d.directs.end()) {
      state.directRows = it->second(env, so);
      return 0;
    }
  }
  // A direct plan delivers at most one row, and its function has already written the outputs. With
  // directRows 3, the first fetch reports a row and 3 in env->rows, and the next reports neither;
  // with 0 the first fetch already finds the end.
  if (action == QEP_EXECUTE && state.directRows >= 0) {
    bool row = so->sOrientation == QEP_FETCH_FIRST && state.directRows > 0;
    so->sState = row ? QEP_STATE_ROW : 0;
    env->rows = row ? static_cast<uint64_t>(state.directRows) : 0;
    return 0;
  }
  if (action == QEP_OPEN) {
    std::function<void(envblock*, int64_t)> hook;
    CatFakeRow in;
    {
      std::lock_guard<std::recursive_mutex> g(d.mutex);
      d.counts.runs++;
      d.runIds.push_back(m->queryId);
      d.lastInputs.clear();
      for (int64_t i = 0; i < m->hdr.sNins; i++) {
        const qepInt& q = m->hdr.plstIns[i];
        d.lastInputs.emplace_back(so->pcThrmem + q.lOffset, static_cast<size_t>(q.lSize));
        // The inputs are read out before the hook runs, so a hook that changes memory or tables
        // doesn't change the values the query is run with.
        in.push_back(readSlot(so->pcThrmem + q.lOffset, static_cast<WdbDataType>(q.lDatatype)));
      }
      hook = d.onRun;
    }
    if (hook) hook(env, m->queryId);
    // Taken again for the run itself. The row function reads and changes the tables under this
    // lock, so another thread's open sees them either before or after it.
    std::lock_guard<std::recursive_mutex> g(d.mutex);
    auto direct = d.directs.find(m->queryId);
    if (direct != d.directs.end()) {
      state.directRows = direct->second(env, so);
      return 0;
    }
    const CatFakePlan& plan = planOf(m->queryId);
    if (!plan.rows) raise(env, "catalog double: no rows function for the query");
    state.queryId = m->queryId;
    state.result = plan.rows(env, in);
    if (change) env->rows = static_cast<uint64_t>(state.result.changed);
    return 0;
  }
  if (action == QEP_EXECUTE) {
    if (change) {
      // The change was made at the open; this only reports its count once more. Executing again
      // doesn't insert or delete a second time.
      env->rows = static_cast<uint64_t>(state.result.changed);
      so->sState = 0;
      return 0;
    }
    bool first = so->sOrientation == QEP_FETCH_FIRST;
    // With 2 rows, the first fetch sets the cursor to 0, the next to 1 and the one after to 2,
    // which is past the end and reports no row. A new first fetch starts over on the stored result
    // without running the query again.
    state.cursor = first ? 0 : state.cursor + 1;
    if (state.cursor >= state.result.rows.size()) {
      so->sState = 0;
      env->rows = 0;
      return 0;
    }
    const CatFakeRow& row = state.result.rows[state.cursor];
    for (int64_t i = 0; i < m->hdr.sNouts; i++) {
      const qepInt& q = m->hdr.plstOuts[i];
      // Takes the types and offsets from the mapped header, not from the plan, so the bytes land
      // where the header says, even if the plan has been defined anew since the compile.
      writeSlot(env, so->pcThrmem + q.lOffset, static_cast<WdbDataType>(q.lDatatype), row[static_cast<size_t>(i)]);
    }
    so->sState = QEP_STATE_ROW;
    // The first fetch reports the size of the whole result, later ones just the row delivered.
    env->rows = first ? state.result.rows.size() : 1;
    return 0;
  }
  return 0;
}
}  // namespace

namespace {
// A user's statement isn't parsed. Its text is recorded and a slot is taken, with an empty handle,
// so the caller gets a number that it can later pass to qepQdFreeQep.
int64_t new_internal_WdbPrepareVar(envblock* env, const char* sql, void* /*unused*/) {
  {
    std::lock_guard<std::recursive_mutex> g(dbl().mutex);
    dbl().userStatements.emplace_back(sql);
  }
  int64_t slot = -1;
  qepQdGetAvailSlot(env, &slot);
  return slot;
}
}  // namespace

namespace {
// Runs nothing and reports the count set with catFakeSetUserRows, the same for each statement
// until it is set again.
int64_t new_internal_xexecvar(envblock* env, int64_t /*slot*/, void* /*unused*/, int64_t /*flags*/) {
  env->rows = static_cast<uint64_t>(dbl().userRows);
  return 0;
}
}  // namespace

namespace {
int64_t new_internal_xmoveget(envblock* /*env*/, int64_t /*slot*/, int64_t /*orientation*/, int64_t count,
                              values* row) {
  Double& d = dbl();
  std::lock_guard<std::recursive_mutex> g(d.mutex);
  if (d.internalRows.empty()) return 0;
  // Moved into the shared state before the queue entry is erased, because the caller receives
  // pointers to these strings. They stay good until another row is fetched or catFakeInit clears
  // them.
  d.fetched = std::move(d.internalRows.front());
  d.internalRows.erase(d.internalRows.begin());
  for (int64_t i = 0; i < count; i++) {
    // Fills as many values as the caller asks for. If it asks for 3 columns and the row has 2, the
    // third gets type 0, length 0 and a null pointer.
    const bool present = i < static_cast<int64_t>(d.fetched.size());
    row[i] = present ? values{characterT, static_cast<int64_t>(d.fetched[i].size()), d.fetched[i].data()}
                     : values{0, 0, nullptr};
  }
  return 1;
}
}  // namespace

namespace {

// The doubles above, as the catalog's service table.
const catServices kServices{qepQdGetAvailSlot, qepQdFreeQep, QepAction, apiParseAndSem, new_internal_WdbPrepareVar,
                            new_internal_xexecvar, new_internal_xmoveget, catFakeGenerateQep, qepProcHdr,
                            qepThreadMemAlloc, fakeQdGet};

// Only the address is stored, so the table has to outlive its use; as a constant at namespace
// scope it does.
void installServices() { catSetServices(&kServices); }

}  // namespace
