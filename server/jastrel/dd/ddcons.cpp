// Constraint sets: a table's foreign keys, its referenced keys with the
// foreign keys referencing them, its checks, its primary and unique keys,
// and single keys. A set is built in relocatable work areas, whose
// references are virtual addresses while it grows, then copied into one
// cache object and its references turned into addresses inside it.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

// Answers constraint lookups from the dictionary caches and, on a miss, runs numbered catalog
// queries and builds one contiguous object. The public functions at the end try ddLookup, then
// call a loader. The foreign key and check loaders go through loadSet, gather rows in work areas
// and pass them to finishSet, which picks the cache, copies and relocates. The unique key loaders
// size their object from a count query and fill it in place, the set copying each key from that
// key's own cached object. A query's output columns must match, in order and type, the variables
// bound at its call.
constexpr int64_t kFkOfTable = 1425;       // ConstraintId, RefConstraintId
constexpr int64_t kTableOfCons = 1525;     // TableId
constexpr int64_t kOrphanOfFk = 2840;      // orphanQepId
constexpr int64_t kNameOfCons = 1495;      // name
constexpr int64_t kColCount = 1300;        // COUNT(*) of constraintcols
constexpr int64_t kColsInOrder = 1280;     // ColNo by KeySeq
constexpr int64_t kFkOnKeysOfTable = 2800; // the referencing foreign keys, by referenced key
constexpr int64_t kTableEnforce = 1527;    // TableId, EnforceId
constexpr int64_t kChecksOfTable = 1455;   // ConstraintId, EnforceId
constexpr int64_t kKeyCount = 1490;        // COUNT(*) of PK and UK
constexpr int64_t kKeysOfTable = 1460;     // ConstraintId, EnforceId, Enabled
constexpr int64_t kCatalogBuild = 0x1;     // lFlagsMask: the catalog is being created

// A work area on the call heap, freed on every way out of the load.
struct WorkArea {
  envblock* env;
  MOB mob;
  WorkArea(envblock* e, int64_t initial, int64_t step) : env(e), mob(mobInstantiate(e, initial, step, x_CallHeap)) {}
  ~WorkArea() { mobFree(env, mob, false); }
  // A copy would free the same mob a second time.
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  void* alloc(int64_t size) { return mobAlloc(env, mob, size); }
  RP rp(const void* addr) { return mobVirtualAddr(env, mob, addr); }
  int64_t size() { return mobVirtualSize(mob); }
};

// A reference holds its target's virtual address until the set is copied.
template <class T>
void setRp(T*& field, RP rp) {
  field = reinterpret_cast<T*>(static_cast<intptr_t>(rp));
}
template <class T>
void relocate(T*& field, char* base) {
  // Adds the area's final address to the stored offset, so it must run exactly once per field.
  // With base at 1000, a stored 40 becomes 1040.
  field = reinterpret_cast<T*>(base + reinterpret_cast<intptr_t>(field));
}

[[noreturn]] void badCatalog(envblock* env, int64_t id, const char* systable, const char* what) {
  excJump(env->exceptions, excCatalog(env, static_cast<uint64_t>(id), systable, what));
  excTerminate(nullptr, nullptr);
}

CACHEID tableCache(envblock* env, const int64_t* TableId) {
  // System tables' sets go to the shared cache and other tables' sets to the user's, the two
  // places ddLookup searches.
  return ddUp().IsTableSystem(env, TableId[0], TableId[1]) ? x_DDCache : ddUserCache(env);
}

int64_t colCount(envblock* env, int64_t consId) {
  int64_t n = 0;
  catRunQuery(env, kColCount, 1, integerT, &consId, 8, 1, integerT, &n, 8);
  return n;
}

// The first n key columns of the constraint, in key order.
void readColumns(envblock* env, int64_t consId, int64_t n, int64_t* out) {
  // With no columns wanted, out may have no room behind it and no query is opened.
  if (n <= 0) return;
  int64_t colNo = 0;
  QUERYH h = catRunQueryMultRows(env, kColsInOrder, 1, integerT, &consId, 8, 1, integerT, &colNo, 8);
  for (int64_t i = 0; i < n; i++) {
    // A null handle counts as too few rows, so ddEndQuery below gets a real one. Rows past the
    // n-th stay unread.
    if (!h || !catGetNextRow(env, h)) badCatalog(env, consId, "system.constraintcols", "fewer key columns than counted");
    out[i] = colNo;
  }
  ddEndQuery(env, h);
}

int64_t singleInt(envblock* env, int64_t queryId, int64_t id) {
  int64_t out = 0;
  catRunQuery(env, queryId, 1, integerT, &id, 8, 1, integerT, &out, 8);
  return out;
}

struct SetHeader {  // the layout every set header shares
  int64_t TableId[2];
  int64_t NumConstraints;
  void* apConstraints;
};
// The shared helpers write these sets through SetHeader. The assertion compares sizes alone, so
// the order of the fields has to be kept the same by hand.
static_assert(sizeof(SetHeader) == sizeof(ddChildConstraintsOnTable) &&
              sizeof(SetHeader) == sizeof(ddParentConstraintsOnTable) &&
              sizeof(SetHeader) == sizeof(ddCheckConstraintsOnTable) &&
              sizeof(SetHeader) == sizeof(ddUniqConstraintsOnTable));

// A set with no constraint, in cache.
void* emptySet(ddLoadState& load, CACHEID cache, CAOBJ kind, const int64_t* TableId) {
  bool isNew = false;
  void* obj = ddNewObject(load, cache, sizeof(SetHeader), kind, 2 * sizeof(int64_t), TableId, 0, 1, &isNew);
  if (!isNew) return obj;
  auto* h = static_cast<SetHeader*>(obj);
  h->NumConstraints = 0;
  // This is the end of the object: the pointer is not null, but nothing may be read through it
  // while the count is 0.
  h->apConstraints = h + 1;
  ddValidate(load, obj);
  return obj;
}

// In catalog-build mode every child, parent and check set is empty and
// shared, and nothing is read.
template <class Body>
void* loadSet(envblock* env, const int64_t* TableId, CAOBJ kind, Body&& body) {
  if (env->lFlagsMask & kCatalogBuild)
    return ddLoad(env, -1, false, [&](ddLoadState& load) { return emptySet(load, x_DDCache, kind, TableId); });
  return ddLoad(env, TableId[1], false, body);
}

// The cache object of the filled work areas (the header area first), copied
// one after the other; reloc(obj, bases) then turns the references into
// addresses. No constraint gives an empty set.
template <class Reloc>
void* finishSet(ddLoadState& load, const int64_t* TableId, CAOBJ kind, int64_t count,
                std::initializer_list<WorkArea*> areas, Reloc&& reloc) {
  envblock* env = load.env;
  const CACHEID cache = tableCache(env, TableId);
  if (count == 0) return emptySet(load, cache, kind, TableId);
  int64_t total = 0;
  for (WorkArea* a : areas) total += a->size();
  bool isNew = false;
  void* obj = ddNewObject(load, cache, total, kind, 2 * sizeof(int64_t), TableId, 0, 1, &isNew);
  // The key already has an object, so that one is returned untouched and the work areas are simply
  // freed by their destructors.
  if (!isNew) return obj;
  std::vector<char*> bases;
  char* at = static_cast<char*>(obj);
  // After the loop bases[i] is the address of area i inside the object. With a 48-byte header area
  // (32 for the header, two references of 8) and a 120-byte record area, the bases are obj and obj
  // + 48, and a third area would start at obj + 168.
  for (WorkArea* a : areas) {
    const int64_t size = a->size();
    if (at == obj) {
      // The header's table id is the key, in place already.
      std::vector<char> first(static_cast<size_t>(size));
      mobCopy(env, a->mob, first.data());
      ddCopyAroundKey(at, first.data(), first.size(), 0, 2 * sizeof(int64_t));
    } else {
      mobCopy(env, a->mob, at);
    }
    bases.push_back(at);
    at += size;
  }
  // The references have to be turned into addresses before ddValidate, which ends the filling of
  // the object.
  reloc(static_cast<SetHeader*>(obj), bases);
  ddValidate(load, obj);
  return obj;
}

// Starts the header area: the table key and count 0.
SetHeader* startHeader(WorkArea& a, const int64_t* TableId) {
  // The loaders keep this pointer and count through it while the area grows, so they rely on
  // mobAlloc leaving earlier blocks where they are.
  auto* h = static_cast<SetHeader*>(a.alloc(sizeof(SetHeader)));
  *h = SetHeader{{TableId[0], TableId[1]}, 0, nullptr};
  return h;
}
// Counts one more constraint whose record is at rp of its area.
void addReference(WorkArea& a, SetHeader* h, RP rp) {
  *static_cast<RP*>(a.alloc(sizeof(RP))) = rp;
  h->NumConstraints++;
}
// The header area holds exactly the header and its references.
void checkHeader(WorkArea& a, const SetHeader* h) {
  // relocateHeader reads the references as an array right behind the header, so no other block or
  // padding may come between. Two constraints give 32 + 2 * 8 = 48 bytes.
  XASSERT(a.size() == static_cast<int64_t>(sizeof(SetHeader)) + h->NumConstraints * static_cast<int64_t>(sizeof(RP)));
}
// The header's references, which follow it, into the records at base.
template <class T>
T** relocateHeader(SetHeader* h, char* base) {
  // The slots were written as RP and are read here as pointers, so both types must have the same
  // width.
  auto** refs = reinterpret_cast<T**>(h + 1);
  h->apConstraints = refs;
  for (int64_t i = 0; i < h->NumConstraints; i++) relocate(refs[i], base);
  return refs;
}

// A letter outside the four known actions gives -1. loadParents tests for it before combining the
// flags, since -1 would set every bit.
int64_t onUpdateFlag(char c) {
  switch (c) {
    case 'C': return ddCONS_UPD_CASCADE;
    case 'R': return ddCONS_UPD_RESTRICT;
    case 'N': return ddCONS_UPD_SETNULL;
    case 'D': return ddCONS_UPD_SETDEFAULT;
    default: return -1;
  }
}
// The letters are those of onUpdateFlag, but the constants are separate ones, because loadParents
// ORs both results into one Flags value.
int64_t onDeleteFlag(char c) {
  switch (c) {
    case 'C': return ddCONS_DEL_CASCADE;
    case 'R': return ddCONS_DEL_RESTRICT;
    case 'N': return ddCONS_DEL_SETNULL;
    case 'D': return ddCONS_DEL_SETDEFAULT;
    default: return -1;
  }
}

// Collects all the table's foreign keys first, then runs the further queries for each. Every
// foreign key becomes one record in recs and one reference to it in hdr.
void* loadChildren(envblock* env, const int64_t* TableId) {
  return loadSet(env, TableId, ddCONSTRAINT_RICHILD_OBJ, [&](ddLoadState& load) -> void* {
    WorkArea hdr(env, 184, 64), recs(env, 4800, 1440);
    SetHeader* h = startHeader(hdr, TableId);
    struct Fk {
      int64_t cons, ref;
    };
    std::vector<Fk> fks;
    // Each fetch overwrites this one bound buffer, so the loop copies it into fks before fetching
    // again.
    Fk fk{};
    int64_t tableId = TableId[0];
    QUERYH q = catRunQueryMultRows(env, kFkOfTable, 1, integerT, &tableId, 8, 2, integerT, &fk.cons, 8, integerT,
                                   &fk.ref, 8);
    while (q && catGetNextRow(env, q)) fks.push_back(fk);
    for (const Fk& f : fks) {
      const int64_t refTable = singleInt(env, kTableOfCons, f.ref);
      const int64_t orphan = singleInt(env, kOrphanOfFk, f.cons);
      char name[129] = {};
      int64_t cons = f.cons;
      // The varchar length is part of the type, so no size follows the buffer. 128 characters and
      // a terminator fit name[129].
      catRunQuery(env, kNameOfCons, 1, integerT, &cons, 8, 1, varcharT | 128, name);
      const int64_t n = colCount(env, f.cons);
      if (n < 0) badCatalog(env, f.cons, "system.constraintcols", "a negative column count");
      // The record and its column numbers are one block, so a single reference reaches both. Three
      // columns add 24 bytes.
      auto* r = static_cast<ddChildConstraint*>(recs.alloc(static_cast<int64_t>(sizeof(ddChildConstraint)) + n * 8));
      *r = ddChildConstraint{};
      r->ConstraintId[0] = f.cons;
      r->ConstraintId[1] = TableId[1];
      r->OrphanId = orphan;
      ddCatalogName(r->acConstName, name);
      // The catalog gives the referenced constraint, not its table, so the table is looked up
      // separately to recognize a foreign key that refers to its own table.
      r->Flags = refTable == TableId[0] ? ddCONS_SELF_REF : 0;
      r->NumColumns = n;
      readColumns(env, f.cons, n, r->aColumnNumbers());
      addReference(hdr, h, recs.rp(r));
    }
    checkHeader(hdr, h);
    return finishSet(load, TableId, ddCONSTRAINT_RICHILD_OBJ, h->NumConstraints, {&hdr, &recs},
                     [](SetHeader* set, const std::vector<char*>& bases) {
                       // This loader stores no references inside the child records, so shifting
                       // the header's is enough. bases[1] is where recs was copied.
                       relocateHeader<ddChildConstraint>(set, bases[1]);
                     });
  });
}

// Turns one row per referencing foreign key into three levels: a record per referenced key, an
// array of child infos per key and a column list per child. Each level grows in its own area, so
// that a key's infos stay next to each other although column lists are added between them.
void* loadParents(envblock* env, const int64_t* TableId) {
  return loadSet(env, TableId, ddCONSTRAINT_RIPARENT_OBJ, [&](ddLoadState& load) -> void* {
    WorkArea hdr(env, 88, 64), keys(env, 2080, 624), infos(env, 1600, 480), cols(env, 2048, 512);
    SetHeader* h = startHeader(hdr, TableId);
    struct Row {
      int64_t cons, ref;
      char onUpd[2], onDel[2];
      int64_t updQep, delQep, orphQep;
    };
    std::vector<Row> rows;
    Row r{};
    int64_t tableId = TableId[0];
    QUERYH q = catRunQueryMultRows(env, kFkOnKeysOfTable, 1, integerT, &tableId, 8, 7, integerT, &r.cons, 8,
                                   integerT, &r.ref, 8, characterT | 1, r.onUpd, characterT | 1, r.onDel, integerT,
                                   &r.updQep, 8, integerT, &r.delQep, 8, integerT, &r.orphQep, 8);
    while (q && catGetNextRow(env, q)) rows.push_back(r);
    ddParentConstraint* key = nullptr;
    int64_t n = 0;
    for (size_t i = 0; i < rows.size(); i++) {
      const Row& row = rows[i];
      // Rows of one referenced key must arrive next to each other. Referenced keys 7, 7, 9 start
      // records at rows 0 and 2, with NumChildren 2 and 1; the order 7, 9, 7 would give key 7 two
      // records.
      const bool newKey = i == 0 || row.ref != rows[i - 1].ref;
      if (newKey) {
        n = colCount(env, row.ref);
        if (n < 0) badCatalog(env, row.ref, "system.constraintcols", "a negative column count");
        key = static_cast<ddParentConstraint*>(keys.alloc(static_cast<int64_t>(sizeof(ddParentConstraint)) + n * 8));
        *key = ddParentConstraint{{row.ref, TableId[1]}, 1, nullptr, n};
        readColumns(env, row.ref, n, key->aColumnNumbers());
        addReference(hdr, h, keys.rp(key));
      } else {
        key->NumChildren++;
      }
      const int64_t upd = onUpdateFlag(row.onUpd[0]);
      const int64_t del = onDeleteFlag(row.onDel[0]);
      if (upd < 0 || del < 0) badCatalog(env, row.cons, "system.foreignkeys", "an unknown referential action");
      auto* info = static_cast<ddParentsChildInfo*>(infos.alloc(sizeof(ddParentsChildInfo)));
      // Just the first child's address is stored. The key's other infos follow it in the area, and
      // aChildren[c] reaches them by index.
      if (newKey) setRp(key->aChildren, infos.rp(info));
      *info = ddParentsChildInfo{};
      info->ChildConstraintId[0] = row.cons;
      info->ChildConstraintId[1] = TableId[1];
      info->Flags = upd | del;
      int64_t childTable = 0, enforce = 0, cons = row.cons;
      catRunQuery(env, kTableEnforce, 1, integerT, &cons, 8, 2, integerT, &childTable, 8, integerT, &enforce, 8);
      info->ChildTableId[0] = childTable;
      info->ChildTableId[1] = TableId[1];
      info->ChildEnforceId = enforce;
      if (childTable == TableId[0]) info->Flags |= ddCONS_SELF_REF;
      // n is the column count of the referenced key, so a foreign key with fewer columns raises in
      // readColumns. Position i in this list pairs with column i of the key.
      if (n > 0) {
        auto* colNos = static_cast<int64_t*>(cols.alloc(n * 8));
        setRp(info->pColumnNumbers, cols.rp(colNos));
        readColumns(env, row.cons, n, colNos);
      } else {
        // Relocation shifts this field whatever the column count, so it gets the current end of
        // the area, an offset that stays in range and is never read through.
        setRp(info->pColumnNumbers, cols.size());
      }
      info->OnDelId = row.delQep;
      info->OnUpdId = row.updQep;
      info->OrphanId = row.orphQep;
    }
    checkHeader(hdr, h);
    return finishSet(load, TableId, ddCONSTRAINT_RIPARENT_OBJ, h->NumConstraints, {&hdr, &keys, &infos, &cols},
                     [](SetHeader* set, const std::vector<char*>& bases) {
                       // The order is top down: a key record must be reachable before its
                       // aChildren is shifted, and aChildren before the column list of each info.
                       // The bases follow the order of the areas: 1 is keys, 2 is infos, 3 is
                       // cols.
                       ddParentConstraint** refs = relocateHeader<ddParentConstraint>(set, bases[1]);
                       for (int64_t i = 0; i < set->NumConstraints; i++) {
                         relocate(refs[i]->aChildren, bases[2]);
                         for (int64_t c = 0; c < refs[i]->NumChildren; c++)
                           relocate(refs[i]->aChildren[c].pColumnNumbers, bases[3]);
                       }
                     });
  });
}

void* loadChecks(envblock* env, const int64_t* TableId) {
  return loadSet(env, TableId, ddCONSTRAINT_CHECK_OBJ, [&](ddLoadState& load) -> void* {
    // Check records have a fixed size and follow the header in the same area, so there are no
    // references to relocate. apConstraints therefore points at the first record itself, not at an
    // array of pointers as in the foreign key sets.
    WorkArea area(env, 504, 192);
    SetHeader* h = startHeader(area, TableId);
    int64_t cons = 0, enforce = 0, tableId = TableId[0];
    QUERYH q = catRunQueryMultRows(env, kChecksOfTable, 1, integerT, &tableId, 8, 2, integerT, &cons, 8, integerT,
                                   &enforce, 8);
    while (q && catGetNextRow(env, q)) {
      *static_cast<ddCheckConstraint*>(area.alloc(sizeof(ddCheckConstraint))) =
          ddCheckConstraint{{cons, TableId[1]}, enforce};
      h->NumConstraints++;
    }
    return finishSet(load, TableId, ddCONSTRAINT_CHECK_OBJ, h->NumConstraints, {&area},
                     [](SetHeader* set, const std::vector<char*>&) { set->apConstraints = set + 1; });
  });
}

void* loadUniqConstraint(envblock* env, const int64_t* ConstraintId, int64_t QepId, const int64_t* TableId) {
  return ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    // The column count fixes the size of the object, so it is read before ddNewObject.
    const int64_t k = colCount(env, ConstraintId[0]);
    if (k < 1) badCatalog(env, ConstraintId[0], "system.constraintcols", "a key without columns");
    bool isNew = false;
    void* obj = ddNewObject(load, tableCache(env, TableId), static_cast<int64_t>(sizeof(ddUniqConstraint)) + k * 8,
                            ddCONSTRAINT_UNIQ_OBJ, 2 * sizeof(int64_t), ConstraintId, 0, 1, &isNew);
    if (!isNew) return obj;
    auto* u = static_cast<ddUniqConstraint*>(obj);
    u->QepId = QepId;
    u->sNumKeyCols = k;
    // The enabled state is not read here. loadUniqSet sets it in its own copy of the key, so the
    // single-key object always says 0.
    u->bEnabled = 0;
    readColumns(env, ConstraintId[0], k, u->aKeyColIds());
    ddValidate(load, obj);
    return obj;
  });
}

// Each slot has room for ddUNIQ_SLOT_COLS columns, so key i sits at slots + i * kUniqSlot whatever
// its real column count.
constexpr int64_t kUniqSlot = static_cast<int64_t>(sizeof(ddUniqConstraint)) + ddUNIQ_SLOT_COLS * 8;

void* loadUniqSet(envblock* env, const int64_t* TableId) {
  return ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    const CACHEID cache = tableCache(env, TableId);
    // The empty set goes to the table's own cache here, while loadSet puts its catalog-build sets
    // in the shared one.
    if (env->lFlagsMask & kCatalogBuild) return emptySet(load, cache, ddCONSTRAINTSONTABLE_UNIQ_OBJ, TableId);
    const int64_t n = singleInt(env, kKeyCount, TableId[0]);
    if (n <= 0) return emptySet(load, cache, ddCONSTRAINTSONTABLE_UNIQ_OBJ, TableId);
    bool isNew = false;
    // The layout is header, n pointers, n slots. With n = 2 the pointers take bytes 32 to 47 and
    // the first slot starts at 48.
    void* obj = ddNewObject(load, cache, static_cast<int64_t>(sizeof(SetHeader)) + n * (8 + kUniqSlot),
                            ddCONSTRAINTSONTABLE_UNIQ_OBJ, 2 * sizeof(int64_t), TableId, 0, 1, &isNew);
    if (!isNew) return obj;
    auto* set = static_cast<ddUniqConstraintsOnTable*>(obj);
    set->sNumConstraints = n;
    set->astConstraints = reinterpret_cast<ddUniqConstraint**>(set + 1);
    char* slots = reinterpret_cast<char*>(set->astConstraints + n);
    for (int64_t i = 0; i < n; i++) set->astConstraints[i] = reinterpret_cast<ddUniqConstraint*>(slots + i * kUniqSlot);
    struct Key {
      int64_t cons, enforce;
      bool enabled;
    };
    std::vector<Key> keys;
    int64_t cons = 0, enforce = 0, tableId = TableId[0];
    char enabled[2] = {};
    QUERYH q = catRunQueryMultRows(env, kKeysOfTable, 1, integerT, &tableId, 8, 3, integerT, &cons, 8, integerT,
                                   &enforce, 8, characterT | 1, enabled);
    // Stops at n keys, the number of slots reserved, even if the query has more rows. A null
    // handle leaves keys short and raises below.
    while (static_cast<int64_t>(keys.size()) < n && q && catGetNextRow(env, q))
      keys.push_back(Key{cons, enforce, enabled[0] == 'Y'});
    if (static_cast<int64_t>(keys.size()) < n) badCatalog(env, TableId[0], "system.constraints", "fewer keys than counted");
    // The query ends before the lookups below, which may run queries of their own on a miss.
    ddEndQuery(env, q);
    for (int64_t i = 0; i < n; i++) {
      const Key& k = keys[static_cast<size_t>(i)];
      const int64_t key[2] = {k.cons, TableId[1]};
      ddUniqConstraint* u = ddLookupUniqConstraint(env, key, k.enforce, TableId);
      XASSERT(u != nullptr);
      const int64_t cols = u->sNumKeyCols;
      // This has to come before the memcpy, because more columns would run over into the next
      // slot. u is unpinned first since badCatalog does not return.
      if (cols > ddUNIQ_SLOT_COLS) {
        caUnpin(env, u, false);
        badCatalog(env, key[0], "system.constraintcols", "a key of more columns than a key may have");
      }
      // Copies just the columns the key has. The rest of the slot is not written, so readers must
      // stop at sNumKeyCols.
      memcpy(set->astConstraints[i], u, sizeof(ddUniqConstraint) + static_cast<size_t>(cols) * 8);
      set->astConstraints[i]->bEnabled = k.enabled ? 1 : 0;
      caUnpin(env, u, false);
    }
    ddValidate(load, obj);
    return obj;
  });
}

// The constraints of a set with a key column among the given ones.
template <class Set, class Cons>
Set* onColumns(envblock* env, Set* full, int64_t NumColumns, const int64_t* aColumns) {
  XASSERT(full != nullptr);
  // An empty set comes back as the cache object itself, a filtered one as a call heap block, so
  // what a caller holds depends on the count.
  if (full->NumConstraints == 0) return full;
  // There is room for every reference, as all constraints may match. The entries point at records
  // of the cached set, which must therefore stay in the cache while the result is in use.
  auto* out = static_cast<Set*>(
      hpAlloc(env, x_CallHeap, static_cast<int64_t>(sizeof(Set)) + full->NumConstraints * static_cast<int64_t>(sizeof(Cons*))));
  out->TableId[0] = full->TableId[0];
  out->TableId[1] = full->TableId[1];
  out->NumConstraints = 0;
  out->apConstraints = reinterpret_cast<Cons**>(out + 1);
  for (int64_t i = 0; i < full->NumConstraints; i++) {
    Cons* c = full->apConstraints[i];
    const int64_t* colNos = c->aColumnNumbers();
    bool hit = false;
    // One common column is enough. For key columns 2, 5 and given columns 5, 7, column 2 misses
    // both, column 5 hits and both loops stop. With no given columns nothing matches and the
    // result has a count of 0.
    for (int64_t k = 0; k < c->NumColumns && !hit; k++)
      for (int64_t g = 0; g < NumColumns && !hit; g++) hit = colNos[k] == aColumns[g];
    if (hit) out->apConstraints[out->NumConstraints++] = c;
  }
  return out;
}

}  // namespace

ddChildConstraintsOnTable* ddLookupChildConstraintsOnTable(envblock* env, const int64_t* TableId) {
  if (void* obj = ddLookup(env, 2 * sizeof(int64_t), TableId, ddCONSTRAINT_RICHILD_OBJ, 0))
    return static_cast<ddChildConstraintsOnTable*>(obj);
  return static_cast<ddChildConstraintsOnTable*>(loadChildren(env, TableId));
}

ddParentConstraintsOnTable* ddLookupParentConstraintsOnTable(envblock* env, const int64_t* TableId) {
  if (void* obj = ddLookup(env, 2 * sizeof(int64_t), TableId, ddCONSTRAINT_RIPARENT_OBJ, 0))
    return static_cast<ddParentConstraintsOnTable*>(obj);
  return static_cast<ddParentConstraintsOnTable*>(loadParents(env, TableId));
}

ddCheckConstraintsOnTable* ddLookupCheckConstraintsOnTable(envblock* env, const int64_t* TableId) {
  if (void* obj = ddLookup(env, 2 * sizeof(int64_t), TableId, ddCONSTRAINT_CHECK_OBJ, 0))
    return static_cast<ddCheckConstraintsOnTable*>(obj);
  return static_cast<ddCheckConstraintsOnTable*>(loadChecks(env, TableId));
}

ddUniqConstraintsOnTable* ddLookupUniqConstraintsOnTable(envblock* env, const int64_t* TableId) {
  if (void* obj = ddLookup(env, 2 * sizeof(int64_t), TableId, ddCONSTRAINTSONTABLE_UNIQ_OBJ, 0))
    return static_cast<ddUniqConstraintsOnTable*>(obj);
  return static_cast<ddUniqConstraintsOnTable*>(loadUniqSet(env, TableId));
}

// ConstraintId alone is the cache key. QepId and TableId matter on a miss only, so after a hit the
// object still carries the QepId it was loaded with.
ddUniqConstraint* ddLookupUniqConstraint(envblock* env, const int64_t* ConstraintId, int64_t QepId,
                                         const int64_t* TableId) {
  if (void* obj = ddLookup(env, 2 * sizeof(int64_t), ConstraintId, ddCONSTRAINT_UNIQ_OBJ, 0))
    return static_cast<ddUniqConstraint*>(obj);
  return static_cast<ddUniqConstraint*>(loadUniqConstraint(env, ConstraintId, QepId, TableId));
}

// Compares the table's own foreign key columns. The filtered list is not cached, so each call goes
// through the full set again.
ddChildConstraintsOnTable* ddLookupChildConstraintsOnColumns(envblock* env, const int64_t* TableId,
                                                             int64_t NumColumns, const int64_t* aColumns) {
  return onColumns<ddChildConstraintsOnTable, ddChildConstraint>(env, ddLookupChildConstraintsOnTable(env, TableId),
                                                                  NumColumns, aColumns);
}

// The columns compared are those of this table's referenced keys, not those of the foreign keys
// that refer to them.
ddParentConstraintsOnTable* ddLookupParentConstraintsOnColumns(envblock* env, const int64_t* TableId,
                                                               int64_t NumColumns, const int64_t* aColumns) {
  return onColumns<ddParentConstraintsOnTable, ddParentConstraint>(
      env, ddLookupParentConstraintsOnTable(env, TableId), NumColumns, aColumns);
}

// One unpin covers the whole set, since its keys are copies inside the same object. The single-key
// objects were unpinned while the set was built.
void ddUnpinUniqConstraints(envblock* env, ddUniqConstraintsOnTable* pstUniqConstInfo) {
  caUnpin(env, pstUniqConstInfo, false);
}
