// The rewrite works on the parse tree before analysis, so it resolves names
// itself: qualifiers against the FROM items, unqualified columns through
// WITH entries, derived tables' select lists and the dictionary.
#include "server/jastrel/prs/prsouter.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/sem/tree/semreferr.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"

namespace {

// The only join kind the rewrite builds: the table whose columns carry the operator becomes the
// right side, the other the left.
constexpr int64_t kLeftOuter = 2205;
// WITH entries may name one another; a chain longer than the blocks a
// statement may hold is a self-reference and is no longer followed.
constexpr int kMaxWithDepth = 64;

// Tree links are plain addresses held in 64-bit words; these helpers only reinterpret them and
// check nothing, so a link must be tested for 0 before it is followed.
const int64_t* words(int64_t link) { return reinterpret_cast<const int64_t*>(link); }
int64_t* mwords(int64_t link) { return reinterpret_cast<int64_t*>(link); }
int64_t addr(const void* p) { return reinterpret_cast<int64_t>(p); }
const char* text(int64_t link) { return reinterpret_cast<const char*>(link); }
// Null matches nothing, not even another null, so items without a name are never found by name.
bool same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Callers rely on this not returning: prsJoinTables, for one, uses L right after refusing a null
// L.
void refuse(envblock* envptr, const char* msg) {
  diagAddCond(envptr, SQLSTATE_NOT_SUPPORTED, 6, -1, nullptr, nullptr, -1, msg);
  excJump(envptr->exceptions, excError(envptr, -64, msg));
}

// A dictionary description pinned for the scope.
struct Pinned {
  // Each object is unpinned exactly once, so a Pinned must not be copied; a null obj is left
  // alone.
  envblock* env;
  void* obj;
  ~Pinned() {
    if (obj) caUnpin(env, obj, false);
  }
};

struct Find {
  int64_t base = 0;
  bool found = false;
};

semWalkDir_t prsFindOuterOp(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                            void* pInfo) {
  auto* f = static_cast<Find*>(pInfo);
  // Bit 0x80 of typesymb marks a column written with the outer join operator. One is enough, so
  // the walk stops descending once it is found.
  if (eType == field_name && (reinterpret_cast<const tnode*>(pcNode)->typesymb & 0x80)) f->found = true;
  return f->found ? semStopDescent : semContinue;
}

// Reads the tag of any kind of FROM item, which works only while all kinds keep it in the same
// word.
int64_t itemTag(int64_t item) { return words(item)[table_name_tag]; }

// A correlation name hides the table name. Whatever is neither a table nor a derived table is read
// as a remote table, so a joined table must not be passed.
const char* exposedName(int64_t item) {
  const int64_t* n = words(item);
  if (n[table_name_tag] == semTAG_TABLE_NAME)
    return n[table_name_rpszCorrName] ? text(n[table_name_rpszCorrName]) : text(n[table_name_rpszTableName]);
  if (n[table_name_tag] == semTAG_SUBQ_TABLE) return text(n[subq_table_rpszCorrName]);
  return text(n[remote_table_rpszCorrName]);
}

// lookupColumn, subqColumn and tabColumn call one another. Only entering a WITH entry raises
// depth, as that is the one step that can lead back to itself.
bool lookupColumn(envblock* envptr, int64_t item, const char* col, int64_t with, int depth);

bool subqColumn(envblock* envptr, int64_t item, const char* col, int64_t with, int depth) {
  const int64_t* s = words(item);
  // An explicit column list decides alone: the names inside the query are then no longer visible.
  if (s[subq_table_rpNames]) {
    for (int64_t n = s[subq_table_rpNames]; n; n = words(n)[1])
      if (same(reinterpret_cast<const tnode*>(words(n)[2])->symbol, col)) return true;
    return false;
  }
  // A union is followed down its right operands to a plain block, whose select list supplies the
  // names.
  int64_t q = s[subq_table_rpQuery];
  while (q && (words(q)[0] == semTAG_UNION || words(q)[0] == semTAG_UNION_ALL)) q = words(q)[union_op_rpRight];
  if (!q) return false;
  const int64_t* block = words(q);
  int64_t list = words(block[query_rpSelectList])[select_item_rpProjList];
  // An empty projection list stands for a bare star, so every column of the FROM items counts.
  if (!list) {
    for (int64_t r = block[query_rpFromList]; r; r = words(r)[table_ref_next])
      if (lookupColumn(envptr, words(r)[table_ref_rpItem], col, with, depth)) return true;
    return false;
  }
  for (int64_t it = list; it; it = words(it)[sel_setname_next]) {
    const int64_t* n = words(it);
    if (n[sel_setname_tag] == semTAG_SEL_SETNAME_EXPR) {
      // A heading replaces the column's own name: "a AS b" answers to b and not to a. Without a
      // heading only a plain column has a name; other expressions are passed over.
      if (n[sel_setname_rpszHeading]) {
        if (same(text(n[sel_setname_rpszHeading]), col)) return true;
      } else if (n[sel_setname_rpExpr] && words(n[sel_setname_rpExpr])[0] == semTAG_FIELD_NAME) {
        if (same(reinterpret_cast<const tnode*>(words(n[sel_setname_rpExpr])[1])->symbol, col)) return true;
      }
    } else if (n[sel_setname_tag] == semTAG_SEL_SETNAME_STAR) {
      const char* name = text(n[sel_setname_star_rpszName]);
      for (int64_t r = block[query_rpFromList]; r; r = words(r)[table_ref_next]) {
        int64_t from = words(r)[table_ref_rpItem];
        // Only the first FROM item that exposes the star's name is searched.
        if (prsIsAlltab(from, name)) {
          if (lookupColumn(envptr, from, col, with, depth)) return true;
          break;
        }
      }
    }
  }
  return false;
}

bool tabColumn(envblock* envptr, int64_t item, const char* col, int64_t with, int depth) {
  const int64_t* t = words(item);
  const char* name = text(t[table_name_rpszTableName]);
  // The parser gave a one-part name the current schema; with none set it is
  // looked up under "".
  const char* schema = t[table_name_rpszAuthId] ? text(t[table_name_rpszAuthId]) : "";
  // WITH entries hide dictionary tables of the same name, so they come first. At the depth limit
  // the name goes to the dictionary instead, which ends a chain of entries that refer to
  // themselves.
  if (with && depth < kMaxWithDepth)
    for (int64_t r = with; r; r = words(r)[table_ref_next]) {
      int64_t sub = words(r)[table_ref_rpItem];
      if (same(text(words(sub)[subq_table_rpszCorrName]), name)) return subqColumn(envptr, sub, col, with, depth + 1);
    }
  Pinned table{envptr, semCheckTable(envptr, text(t[table_name_rpszLocationName]), schema, name)};
  // The zeroed buffer and the copy of at most 135 bytes guarantee a terminated name.
  char colName[136] = {};
  std::strncpy(colName, col, sizeof colName - 1);
  // Declared after the table, so it is unpinned first, while the table is still pinned. Only the
  // fact that the column exists leaves this function.
  Pinned column{envptr, ddLookupColumnByName(envptr, static_cast<ddTable*>(table.obj)->Obid, colName)};
  return column.obj != nullptr;
}

// Joined tables nest as deep as the text makes them: their sides are
// visited from a list, not by recursion.
bool lookupColumn(envblock* envptr, int64_t item, const char* col, int64_t with, int depth) {
  std::vector<int64_t> todo{item};
  while (!todo.empty()) {
    int64_t n = todo.back();
    todo.pop_back();
    switch (itemTag(n)) {
      case semTAG_TABLE_NAME:
        if (tabColumn(envptr, n, col, with, depth)) return true;
        break;
      case semTAG_JOINED_TABLE:
        // The right side is pushed first so that the left one is popped first, which keeps the
        // search in the order of the text.
        todo.push_back(words(words(n)[joined_table_rpRight])[table_ref_rpItem]);
        todo.push_back(words(words(n)[joined_table_rpLeft])[table_ref_rpItem]);
        break;
      case semTAG_SUBQ_TABLE:
        if (subqColumn(envptr, n, col, with, depth)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// pTins starts at the inline array inside the entry itself, so copying an entry by value would
// leave the copy pointing into the old one.
prsTableList* newEntry(envblock* envptr, MOB Mob) {
  auto* e = static_cast<prsTableList*>(mobAlloc(envptr, Mob, sizeof(prsTableList)));
  std::memset(e, 0, sizeof *e);
  e->pTins = e->aTins;
  return e;
}

// Type 0 means an entry was already absorbed into a join. A tin of -1 accepts any entry still
// live.
prsTableList* firstCovering(prsTableList* list, int64_t tin) {
  for (prsTableList* t = list; t; t = t->pstNext)
    if (t->Type && (tin == -1 || TableHasTin(t, tin))) return t;
  return nullptr;
}

}  // namespace

bool prsHasOuterOp(envblock* envptr, int64_t pcExpr) {
  if (!pcExpr) return false;
  Find f;
  semWalkTree(envptr, reinterpret_cast<char*>(pcExpr), semEXPR2, prsFindOuterOp, &f, semPreOrder, semBasedPtr,
              nullptr);
  return f.found;
}

// Appends to the given list and returns its head; an empty tree returns the list unchanged.
prsPredList* prsBuildPredList(envblock* envptr, int64_t pcTree, prsPredList* pstPredList, MOB Mob) {
  prsPredList* tail = pstPredList;
  while (tail && tail->pstNext) tail = tail->pstNext;
  // The grammar chains ANDs left-deep, one level per conjunct.
  std::vector<int64_t> todo;
  if (pcTree) todo.push_back(pcTree);
  while (!todo.empty()) {
    int64_t n = todo.back();
    todo.pop_back();
    const int64_t* w = words(n);
    if (w[0] == semTAG_AND) {
      // Left is pushed last and so handled first: AND(AND(a, b), c) is listed as a, b, c.
      todo.push_back(w[3]);
      todo.push_back(w[2]);
      continue;
    }
    bool marked = prsHasOuterOp(envptr, n);
    // Type stays 0 for a conjunct without the operator, which keeps it in WHERE. A nonzero type
    // sends it into a join condition; marked nodes of other kinds, which cannot be split between
    // tables, are refused.
    int64_t type = 0;
    if (w[0] == semTAG_PREDICATE || w[0] == semTAG_NOT) {
      type = marked ? w[0] : 0;
    } else if (marked) {
      refuse(envptr, "Unsupported use of an outer join operator in a predicate.");
    }
    // Both table numbers start at -1, meaning no column seen yet; prsClassifyPreds fills them in.
    auto* e = static_cast<prsPredList*>(mobAlloc(envptr, Mob, sizeof(prsPredList)));
    *e = prsPredList{type, n, -1, -1, nullptr};
    if (tail) {
      tail->pstNext = e;
    } else {
      pstPredList = e;
    }
    tail = e;
  }
  return pstPredList;
}

prsTableList* prsBuildTabList(envblock* envptr, int64_t pcFrom, prsTableList* pstTabList, MOB Mob) {
  prsTableList* tail = pstTabList;
  while (tail && tail->pstNext) tail = tail->pstNext;
  // A table's number is its position in FROM, counted from 0: FROM a, b gives a the number 0 and b
  // the number 1. Predicates refer to tables by these numbers.
  int64_t position = 0;
  for (int64_t r = pcFrom; r; r = words(r)[table_ref_next], ++position) {
    int64_t item = words(r)[table_ref_rpItem];
    int64_t tag = itemTag(item);
    if (tag != semTAG_TABLE_NAME && tag != semTAG_SUBQ_TABLE)
      refuse(envptr, "Outer join operator not allowed when FROM clause join syntax is used.");
    prsTableList* e = newEntry(envptr, Mob);
    e->Tins = 1;
    e->aTins[0] = position;
    e->Type = tag;
    e->pcTabNode = item;
    if (tail) {
      tail->pstNext = e;
    } else {
      pstTabList = e;
    }
    tail = e;
  }
  return pstTabList;
}

// Called for each node of one side of a predicate. Marked columns settle RightTin, plain ones
// LeftTin, and each may name only one table.
semWalkDir_t prsCheckOneTabRef(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                               void* pInfo) {
  if (eType != field_name) return semContinue;
  auto* c = static_cast<prsCheckInfo*>(pInfo);
  const auto* t = reinterpret_cast<const tnode*>(pcNode);
  bool marked = (t->typesymb & 0x80) != 0;
  // Within one side all columns must agree: a plain column beside a marked one is refused,
  // whichever is expected.
  if (marked != *c->pbOuterOp) refuse(c->envptr, "Outer join operator in a predicate where it is not supported.");
  int64_t tin = prsResolveRef(c->envptr, t, c->pstTabList, c->pcWith);
  if (tin < 0) semFoundFieldRefError(c->envptr, t);
  int64_t& slot = marked ? c->pstPred->RightTin : c->pstPred->LeftTin;
  // The first column sets the slot, and later ones must resolve to the same table.
  if (slot == -1) {
    slot = tin;
  } else if (slot != tin) {
    refuse(c->envptr, marked ? "Outer join operators in a predicate on columns from more than one table."
                             : "Outer join operator in a predicate with columns in more than two tables.");
  }
  return semContinue;
}

void prsClassifyPreds(envblock* envptr, prsPredList* pstPredList, prsTableList* pstTabList, int64_t pcWith) {
  for (prsPredList* p = pstPredList; p; p = p->pstNext) {
    if (!p->Type) continue;
    bool expected = true;
    // The callback reads expected through a pointer, so the flag that walk sets takes effect for
    // the very next walk.
    prsCheckInfo info{nullptr, envptr, pstTabList, &expected, p, pcWith};
    auto walk = [&](int64_t node, bool mark) {
      expected = mark;
      semWalkTree(envptr, reinterpret_cast<char*>(node), semEXPR2, prsCheckOneTabRef, &info, semPreOrder,
                  semBasedPtr, nullptr);
    };
    const int64_t* w = words(p->pcPred);
    // Only predicates with operators 5 to 10 are split into two sides. For others, and for NOT,
    // every column must be marked, and LeftTin stays -1.
    if (w[0] != semTAG_PREDICATE || w[predicate_op] < 5 || w[predicate_op] > 10) {
      walk(p->pcPred, true);  // a filter on the optional table
      continue;
    }
    int64_t marked = w[predicate_rpRightExpr];
    int64_t plain = w[predicate_rpLeftExpr];
    bool leftMarked = prsHasOuterOp(envptr, plain);
    if (leftMarked && prsHasOuterOp(envptr, marked)) refuse(envptr, "Outer join operator on both sides of join.");
    // The operator may stand on either side. With FROM a, b and b.y marked, both "a.x = b.y" and
    // "b.y = a.x" end with LeftTin 0 and RightTin 1.
    if (leftMarked) std::swap(marked, plain);
    // A side without columns, such as a constant, leaves LeftTin at -1, so the predicate acts as a
    // filter on the marked table.
    walk(plain, false);
    walk(marked, true);
    if (p->LeftTin == p->RightTin) refuse(envptr, "Outer join operator could indicate a self join.");
  }
}

// Each round takes the first predicate still live, gathers all others on the same marked table and
// replaces two table entries by one join. At least one predicate is used up per round, so the loop
// ends. If b is optional to a and c to b, the rounds produce entries covering {0, 1} and then {0,
// 1, 2}.
prsTableList* prsJoinTables(envblock* envptr, prsPredList* pstPredList, prsTableList* pstTabList, parsecb* pcb) {
  for (;;) {
    prsPredList* P = pstPredList;
    while (P && !P->Type) P = P->pstNext;
    if (!P) return pstTabList;
    int64_t C = P->pcPred;
    P->Type = 0;
    for (prsPredList* Q = P->pstNext; Q; Q = Q->pstNext) {
      if (!Q->Type || Q->RightTin != P->RightTin) continue;
      // A filter has no left table of its own and takes it from a later predicate on the same
      // marked table; two different left tables are refused.
      if (P->LeftTin == -1) {
        P->LeftTin = Q->LeftTin;
      } else if (Q->LeftTin != -1 && Q->LeftTin != P->LeftTin) {
        refuse(envptr, "Outer join operators on one table reference more than one other table.");
      }
      C = addr(xbuildnode(envptr, pcb, 4, semTAG_AND, 2, C, Q->pcPred));
      Q->Type = 0;
    }
    // The marked table may already sit inside a join, in which case that whole join becomes the
    // right side.
    prsTableList* R = firstCovering(pstTabList, P->RightTin);
    XASSERT(R != nullptr);
    // R is retired before L is sought, so that L is a different entry. If the left table already
    // lies in R's join, no entry is found and the hierarchy is circular.
    R->Type = 0;
    prsTableList* L = firstCovering(pstTabList, P->LeftTin);
    if (!L) refuse(envptr, "Outer join operators result in an invalid hierarchy.");
    L->Type = 0;
    // With filters alone nothing names the left side, so it is accepted only when L is the single
    // live entry left.
    if (P->LeftTin == -1 && firstCovering(L->pstNext, -1))
      refuse(envptr, "Outer join operator on a filter is ambiguous.");
    auto ref = [&](prsTableList* x) {
      return addr(prsBuildNode(envptr, pcb, table_ref, 3, itemTag(x->pcTabNode), 0, x->pcTabNode));
    };
    int64_t J = addr(prsBuildNode(envptr, pcb, joined_table, 5, ref(L), ref(R), kLeftOuter, C, semTAG_JOINED_TABLE));
    prsTableList* e = newEntry(envptr, pcb->Mob);
    e->Tins = L->Tins + R->Tins;
    // Up to 16 numbers fit in the inline array; larger joins get their own block, and this must
    // happen before the copies below.
    if (e->Tins > 16) e->pTins = static_cast<int64_t*>(mobAlloc(envptr, pcb->Mob, e->Tins * 8));
    std::memcpy(e->pTins, L->pTins, static_cast<size_t>(L->Tins) * 8);
    std::memcpy(e->pTins + L->Tins, R->pTins, static_cast<size_t>(R->Tins) * 8);
    e->Type = semTAG_JOINED_TABLE;
    e->pcTabNode = J;
    // The join goes to the front while the absorbed entries stay in the list with Type 0, where
    // firstCovering passes over them.
    e->pstNext = pstTabList;
    pstTabList = e;
  }
}

// Changes the query block in place: the select list if it was a bare star, then WHERE and FROM.
// Without the operator in WHERE the block is left untouched.
void TransformOuterJoinOp(envblock* envptr, int64_t pcRoot, int64_t pcWith) {
  // The node builders use only the memory object of a control block, so nothing else is filled in.
  parsecb pcb{};
  pcb.Mob = mobInstantiate(envptr, 4000, 2000, x_CallHeap);
  int64_t* root = mwords(pcRoot);
  if (!prsHasOuterOp(envptr, root[query_rpWhere])) return;
  prsPredList* preds = prsBuildPredList(envptr, root[query_rpWhere], nullptr, pcb.Mob);
  prsTableList* tabs = prsBuildTabList(envptr, root[query_rpFromList], nullptr, pcb.Mob);

  int64_t* sel = mwords(root[query_rpSelectList]);
  // Must run before the tables are joined, as exposedName cannot name a joined table. New nodes go
  // in front: FROM a, b yields b.* followed by a.*.
  if (!sel[select_item_rpProjList]) {
    // Each table's columns keep their table once joins nest them.
    int64_t list = 0;
    for (prsTableList* t = tabs; t; t = t->pstNext)
      list = addr(prsBuildNode(envptr, &pcb, sel_setname_star, 4, semTAG_SEL_SETNAME_STAR, list, 0,
                               addr(exposedName(t->pcTabNode))));
    sel[select_item_rpProjList] = list;
  }

  // Names are resolved while each entry still stands for one FROM item, so this has to precede the
  // joining.
  prsClassifyPreds(envptr, preds, tabs, pcWith);

  // Collected before prsJoinTables, which sets the type of every predicate it uses to 0;
  // afterwards the join conditions would land in WHERE too. With no plain conjunct WHERE becomes
  // 0.
  int64_t where = 0;
  for (prsPredList* p = preds; p; p = p->pstNext)
    if (!p->Type) where = where ? addr(xbuildnode(envptr, &pcb, 4, semTAG_AND, 2, where, p->pcPred)) : p->pcPred;
  root[query_rpWhere] = where;

  tabs = prsJoinTables(envptr, preds, tabs, &pcb);

  int64_t from = 0;
  int64_t* last = &from;
  // Live entries are chained in list order, so joins come before tables no predicate touched. Each
  // gets a new table_ref whose zeroed next word ends the list.
  for (prsTableList* t = tabs; t; t = t->pstNext) {
    if (!t->Type) continue;
    int64_t* r = prsBuildNode(envptr, &pcb, table_ref, 3, itemTag(t->pcTabNode), 0, t->pcTabNode);
    *last = addr(r);
    last = &r[table_ref_next];
  }
  root[query_rpFromList] = from;
}

// An unqualified column goes to the first table in list order that has it, even if a later one has
// it too; -1 means no table does.
int64_t prsResolveRef(envblock* envptr, const tnode* pstTnode, prsTableList* pstTabList, int64_t pcWith) {
  if (pstTnode->corrname) return prsResolveTableRef(envptr, pstTnode->corrname, pstTnode->uSchemaName, pstTabList);
  for (prsTableList* t = pstTabList; t; t = t->pstNext)
    if (prsLookupColumn(envptr, t->pcTabNode, pstTnode->symbol, pcWith)) return t->pTins[0];
  return -1;
}

// A schema-qualified name matches only a table without a correlation name: with FROM s.t x, the
// qualifier x is found but s.t and t are not. The number returned is the FROM position.
int64_t prsResolveTableRef(envblock*, const char* pszName, const char* pszAuthId, prsTableList* pstTabList) {
  for (prsTableList* t = pstTabList; t; t = t->pstNext) {
    const int64_t* n = words(t->pcTabNode);
    bool match;
    if (n[table_name_tag] == semTAG_SUBQ_TABLE) {
      match = !pszAuthId && same(pszName, text(n[subq_table_rpszCorrName]));
    } else if (n[table_name_tag] == semTAG_TABLE_NAME && n[table_name_rpszCorrName]) {
      match = !pszAuthId && same(pszName, text(n[table_name_rpszCorrName]));
    } else if (n[table_name_tag] == semTAG_TABLE_NAME) {
      match = same(pszName, text(n[table_name_rpszTableName])) &&
              (!pszAuthId || same(pszAuthId, text(n[table_name_rpszAuthId])));
    } else {
      match = false;
    }
    if (match) return t->pTins[0];
  }
  return -1;
}

// Starts at depth 0, so each lookup gets the full allowance for following WITH entries.
bool prsLookupColumn(envblock* envptr, int64_t pcTabNode, const char* pszColName, int64_t pcWith) {
  return lookupColumn(envptr, pcTabNode, pszColName, pcWith, 0);
}

// The item must be a plain table node, since its words are read without a look at the tag.
bool prsGetTabColumn(envblock* envptr, int64_t pcTabNode, const char* pszColName, int64_t pcWith) {
  return tabColumn(envptr, pcTabNode, pszColName, pcWith, 0);
}

// Likewise, this expects a derived table or a WITH entry's item.
bool prsGetSubqColumn(envblock* envptr, int64_t pcTabNode, const char* pszColName, int64_t pcWith) {
  return subqColumn(envptr, pcTabNode, pszColName, pcWith, 0);
}

// For a joined table, one table inside it that exposes the name is enough. A null name matches
// nothing.
bool prsIsAlltab(int64_t pcTable, const char* pszName) {
  std::vector<int64_t> todo{pcTable};
  while (!todo.empty()) {
    int64_t n = todo.back();
    todo.pop_back();
    switch (itemTag(n)) {
      case semTAG_TABLE_NAME:
      case semTAG_SUBQ_TABLE:
      case semTAG_REMOTE_TABLE:
        if (same(exposedName(n), pszName)) return true;
        break;
      case semTAG_JOINED_TABLE:
        todo.push_back(words(words(n)[joined_table_rpRight])[table_ref_rpItem]);
        todo.push_back(words(words(n)[joined_table_rpLeft])[table_ref_rpItem]);
        break;
      default:
        break;
    }
  }
  return false;
}

// Takes no notice of Type, so absorbed entries still answer true; firstCovering does that
// filtering.
bool TableHasTin(const prsTableList* pstTabList, int64_t Tin) {
  for (int64_t i = 0; i < pstTabList->Tins; ++i)
    if (pstTabList->pTins[i] == Tin) return true;
  return false;
}
