// The row-wise bulk load: the start with its name split and defaults, and
// the blocks.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/jastrel/load/loadint.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

using namespace corload;

namespace {

// The value of sLoadFlag that marks a connection as being in load mode. enterLoadMode sets it, and
// reads it back to learn whether the switch held.
constexpr int64_t kLoadFlag = 90;
constexpr int64_t kConstraintCountQuery = 1485;
constexpr int16_t kCharType = 6;  // user type of a fixed character value

void message(envblock* env, const char* sqlstate, const char* text) {
  diagAddCond(env, sqlstate, diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
}

// Types whose text is refused when it runs past the field width, since cutting it would load a
// different value. Texts of other types are cut at the width instead. This is a wider set than
// numberType, which picks the texts checked as numbers.
bool numericText(int64_t type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 11: case 15: case 21: return true;
    default: return false;
  }
}

// The check pass stores LOAD_ROW_BAD_VALUE in the client's status array, so it has to stay equal
// to the engine's own code for a text it cannot convert.
static_assert(LOAD_ROW_BAD_VALUE == CORVANE_BAD_VALUE_TEXT);

// The name of column variable k: its sqlname when set (in-process callers),
// else its CHAR value, which is how a request over the wire carries it (a
// request's descriptor areas have no names). Read up to the first NUL, within
// sqllen and the bytes the decoder gave the value.
void namedColumn(envblock* env, const sqlda* cols, int64_t k, char* name, size_t room) {
  const sqlvar* v = sqlda_var(cols, static_cast<int>(k));
  if (v->sqlname && v->sqlname[0]) {
    snprintf(name, room, "%s", v->sqlname);
    return;
  }
  // On this return the buffer is left as it was, so the caller must pass it zeroed;
  // matchLoadColumns does.
  if (v->sqltype != kCharType || !v->sqldata || v->sqllen <= 0 || (v->sqlind && *v->sqlind < 0)) return;
  int64_t bytes = v->sqllen;
  // Extents come as (offset, bytes) pairs, so the byte count of variable k is at 2 * k + 1. A
  // negative count is taken as 0, and room - 1 below keeps a byte for the closing NUL.
  if (const int64_t* ext = extentsOf(env, 0)) bytes = std::min(bytes, std::max<int64_t>(ext[2 * k + 1], 0));
  const size_t len = strnlen(v->sqldata, std::min(static_cast<size_t>(bytes), room - 1));
  memcpy(name, v->sqldata, len);
  name[len] = '\0';
}

// A block fits the load and its own bytes: the walks of the check and fill
// passes stay inside what the request carries.
bool blockFits(envblock* env, const LoadGlobals* g, int64_t rows, const sqlda* data, const sqlda* status) {
  const int64_t vars = data ? data->sqln : 0;
  if (rows < 0 || vars < 0 || vars > g->iNamedCols) return false;
  // A block without rows needs neither data nor status, and XApiLoadData then leaves its status
  // pointer null.
  if (rows == 0) return true;
  if (!status || status->sqln < 1 || !sqlda_var(status, 0)->sqldata) return false;
  // Each row's status takes two bytes. Dividing the extent instead of multiplying rows keeps a
  // huge row count from overflowing: 20 bytes serve at most 10 rows.
  if (const int64_t* ext = extentsOf(env, 1); ext && ext[1] / 2 < rows) return false;
  const int64_t* ext = extentsOf(env, 0);
  for (int64_t c = 0; c < vars; c++) {
    const sqlvar* v = sqlda_var(data, static_cast<int>(c));
    if (!v->sqldata) return false;
    if (g->pstLoadInfo[c].siSqlType == LOAD_TYPE_LONG_BINARY) {
      if (!ext) continue;
      // Long binary values lie one after another, each an 8-byte length and its bytes, padded to a
      // multiple of 8. With len 5 a value takes align8(13) = 16 bytes. The walk needs the whole
      // padded step inside the extent, because the later passes advance by the same step.
      const uint64_t room = static_cast<uint64_t>(ext[2 * c + 1] < 0 ? 0 : ext[2 * c + 1]);
      uint64_t at = 0;
      for (int64_t r = 0; r < rows; r++) {
        if (room - at < 8 || at > room) return false;
        uint64_t len;
        memcpy(&len, v->sqldata + at, sizeof len);
        // Bounding len by room before it is added keeps align8(8 + len) from wrapping round to a
        // small step.
        if (len > room) return false;
        at += align8(8 + len);
        if (at > room) return false;
      }
    } else {
      if (v->sqllen <= 0) return false;
      // Fixed-width values sit sqllen bytes apart; the division again avoids an overflowing
      // product. The check on sqllen above rules out a division by zero.
      if (ext && ext[2 * c + 1] / v->sqllen < rows) return false;
    }
  }
  return true;
}

}  // namespace

// ---- Names -------------------------------------------------------------------------

int64_t FixLoadName(envblock* env, char* name) {
  // Expects the text after the opening quote, which the caller has skipped. Trailing blanks go
  // first, then one closing quote, and each doubled quote becomes a single one, all in place:
  // A""B" followed by blanks ends as A"B. A quote left standing alone inside the name gives -28.
  size_t n = strlen(name);
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t')) n--;
  if (n > 0 && name[n - 1] == '"') n--;
  name[n] = '\0';
  size_t out = 0;
  for (size_t i = 0; i < n; i++) {
    if (name[i] == '"') {
      if (i + 1 < n && name[i + 1] == '"') {
        i++;
      } else {
        diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, diagObjectTypes::Table, -1, name, nullptr, -1, nullptr);
        return -28;
      }
    }
    name[out++] = name[i];
  }
  name[out] = '\0';
  return 0;
}

// Splits a name at its first dot outside quotes, so "A.B".T gives schema A.B and table T. Without
// such a dot the schema is the connection's current one, or empty when there is no connection
// record. Both output buffers need 129 bytes, as each part is cut at 128 and closed with a NUL.
int64_t FindLoadNames(envblock* env, char* schema, char* table, const char* name) {
  constexpr size_t kMax = 128;
  const char* dot = nullptr;
  bool quoted = false;
  for (const char* p = name; *p; p++) {
    if (*p == '"') {
      // A doubled quote inside a quoted part stands for one quote character and does not end the
      // part, so both are stepped over.
      if (quoted && p[1] == '"') {
        p++;
        continue;
      }
      quoted = !quoted;
    } else if (*p == '.' && !quoted && !dot) {
      dot = p;
    }
  }
  // An odd quote is still open at the end of the text, so no split can be relied on.
  if (quoted) {
    diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, diagObjectTypes::Table, -1, name, nullptr, -1, nullptr);
    return -28;
  }
  const char* rest = name;
  if (dot) {
    const bool q = name[0] == '"';
    const char* from = q ? name + 1 : name;
    const size_t len = std::min(static_cast<size_t>(dot - from), kMax);
    memcpy(schema, from, len);
    schema[len] = '\0';
    if (q && FixLoadName(env, schema) < 0) return -28;
    rest = dot + 1;
  } else {
    snprintf(schema, kMax + 1, "%s", env->xactive ? env->xactive->achCurrentSqlid : "");
  }
  while (*rest == ' ' || *rest == '\t') rest++;
  const bool q = *rest == '"';
  snprintf(table, kMax + 1, "%s", q ? rest + 1 : rest);
  if (q && FixLoadName(env, table) < 0) return -28;
  return 0;
}

// ---- Defaults and empty columns ------------------------------------------------------

EID LoadSetDefaultValue(envblock* env, ddColumn* col) {
  // Yields the entity of the column's default: 0 when there is none or it is NULL, and kBadEntity
  // on failure. The result starts as kBadEntity, so an early return or an exception inside the
  // block counts as a failure without further code. matchLoadColumns turns that into its own
  // condition.
  if (!(col->sFlags & ddCOL_DEFAULT)) return 0;
  EID entity = kBadEntity;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        semResult_t r{};
        semSetDefaultValue(env, nullptr, col, &r, nullptr);
        const XLONG* c = r.pcExpr;
        // A constant NULL is recognised from the expression itself, with no need to evaluate it.
        if (c[semPCON_tag] == semTAG_PCON && c[semPCON_type] == nullT) {
          entity = 0;
          return;
        }
        const auto type = static_cast<WdbDataType>(col->stype);
        d_type value{};
        // Evaluation reports trouble by changing env->error. The old value is put back so that the
        // failure travels only through the returned kBadEntity.
        const int64_t before = env->error;
        expCalcExpr(env, reinterpret_cast<const char*>(c), nullptr, &value, type);
        if (env->error != before) {
          env->error = before;
          return;
        }
        if (value.lIsNull) {
          entity = 0;
          return;
        }
        const int64_t size = expSlotSize(type);
        auto* slot = static_cast<char*>(hpAlloc(env, x_CallHeap, size));
        memset(slot, 0, static_cast<size_t>(size));
        expCreateEngVal(env, &value, slot, type);
        const int64_t room = std::max(size, utlGetDispSize(type)) + 16;
        auto* form = static_cast<char*>(hpAlloc(env, x_CallHeap, room));
        memset(form, 0, static_cast<size_t>(room));
        const int64_t n = utlQlVal2N(env, type, form, slot);
        VAL v{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(form)};
        // For a binary type of length 0 the converted form holds a pointer to a block, not the
        // bytes. The block's first 8 bytes give its size, and the value handed on is the block
        // with that header, the same shape the fill pass of XApiLoadData builds.
        if (TypeType(type) == binaryT && WdbTypeLength(type) == 0) {
          const uint8_t* block;
          memcpy(&block, form, sizeof block);
          uint64_t len;
          memcpy(&len, block, sizeof len);
          v = VAL{len, block};
        }
        // The column's own domain is used when it has one, otherwise the domain is found through
        // the attribute.
        const EID dom = col->lDomainId > 0 ? static_cast<EID>(col->lDomainId) : ld_rel_info(env, col->lAid, WHAT_ATT_REL_DOMS);
        const EID domcol = ld_rel_info(env, dom, WHAT_DOM_REL_COLS);
        if (badId(dom) || badId(domcol)) return;
        entity = al_dom_ent1(env, domcol, DOM_ENT_ENTER, &v);
      },
      [](excStatus_t& s) { s.peType = nullptr; }, excNoFinally);
  return entity;
}

// Gives every row in selcol the same entity in target. A temporary attribute holds the entity as a
// one-row column, which is then assigned across the selection. An empty selection returns 0 before
// the attribute is made.
int64_t FillEmptyColumn(envblock* env, CID target, CID selcol, EID entity) {
  const EID card = col_info(selcol, COL_INFO_SET);
  if (badId(card)) {
    setText(env, "col_info (CARD_T %" PRIu64 ")", selcol);
    return -292;
  }
  if (card == 0) return 0;
  const AID lit = rel_create_att(0, 0, REL_ATT_FUNCTION);
  if (badId(lit)) {
    setText(env, "rel_create_att (ATT_LITE)");
    return -292;
  }
  int64_t rc = 0;
  const CID litcol = ld_rel_info(env, lit, WHAT_ATT_REL_COLS);
  if (badId(litcol)) {
    setText(env, "rel_info (sel %" PRIu64 " ATT_COLID)", lit);
    rc = -292;
  } else if (const int r = col_assign1(litcol, 0, 1, entity); r < 0) {
    setText(env, "col_assign1 (Column %" PRIu64 ") (%ld)", litcol, static_cast<long>(r));
    rc = -292;
  } else if (const int r2 = col_assign(target, selcol, litcol, 0); r2 < 0) {
    setText(env, "col_assign (Column %" PRIu64 ") (%ld)", target, static_cast<long>(r2));
    rc = -292;
  }
  // Reached by success and by the failures after the attribute was created, so the temporary
  // attribute is removed on each of these paths.
  ld_rel_remove(env, lit, kRemoveAttribute);
  return rc;
}

// ---- Load start ------------------------------------------------------------------------

namespace corload {

int64_t fieldWidth(int64_t type, int64_t len) {
  switch (type) {
    case 1: return 6;
    case 2: return 11;
    case 3: return 24;
    case 4: return 9;
    // Here len is packed: its second-lowest byte, plus 3, gives the width. A len of 0x0A02 gives
    // 10 + 3 = 13.
    case 5:
    case 8: return ((len >> 8) & 0xFF) + 3;
    case 7: return 17;
    case 11: return 28;
    case 15: return 16;
    case 21: return 21;
    default: return len;
  }
}

void enterLoadMode(envblock* env) {
  userctrl* u = env->xactive;
  // A connection already in load mode keeps its transaction, so a second call changes nothing.
  if (u->sLoadFlag == kLoadFlag) return;
  if (u->trncor) {
    al_rel_rollback(env, 0);
    u->trncor = 0;
    utlCacheFlush(env);
  }
  // The flag has to be set before the transaction is created. If it no longer holds the value
  // afterwards, load mode was refused and the call leaves by excJump instead of returning.
  u->sLoadFlag = kLoadFlag;
  al_rel_create_tran(env, 0, u->lIsoLevel);
  if (u->sLoadFlag != kLoadFlag) {
    static constexpr char kRefused[] = "Load initialization failure due to active applications";
    message(env, SQLSTATE_RELATION_REFUSED, kRefused);
    excJump(env->exceptions, excError(env, -292, kRefused));
  }
}

void LoadTable::release() {
  if (star) caUnpin(env, star, false);
  if (table) caUnpin(env, table, false);
  // Cleared so that the destructor, which calls this too, does not unpin a second time after an
  // explicit release.
  star = nullptr;
  table = nullptr;
}

int64_t openLoadTable(envblock* env, const char* text, int64_t savedSysman, LoadTable* lt) {
  char schema[129] = {}, table[129] = {};
  if (int64_t rc = FindLoadNames(env, schema, table, text); rc < 0) return rc;
  // Copies for the error condition, because the look-up is handed the writable originals.
  char schemaName[129], tableName[129];
  memcpy(schemaName, schema, sizeof schema);
  memcpy(tableName, table, sizeof table);
  ddTable* t = ddLookupTableByName(env, nullptr, schema, table);
  if (!t) {
    diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, diagObjectTypes::Table, -1, tableName, schemaName, -1, nullptr);
    return -28;
  }
  // From here lt owns the pin, so the returns below need no unpinning of their own.
  lt->table = t;
  lt->TableId[0] = t->Obid[0];
  lt->TableId[1] = t->Obid[1];
  switch (t->cType) {
    case ddTABLE_BASE: break;
    case ddTABLE_SYSTEM: message(env, SQLSTATE_NOT_IMPLEMENTED, "  Cannot insert into a system table"); return -124;
    case ddTABLE_SNAPSHOT: message(env, SQLSTATE_NOT_IMPLEMENTED, "  Cannot insert into a snapshot table"); return -119;
    case ddTABLE_VIEW_READONLY:
    case ddTABLE_VIEW_UPDATABLE:
    case ddTABLE_DERIVED: message(env, SQLSTATE_NOT_IMPLEMENTED, "  Cannot insert into a view"); return -138;
    default: message(env, SQLSTATE_NOT_IMPLEMENTED, "  Cannot load into a table of this kind"); return -138;
  }
  // The row count is kept at 1 or more: a table with a stored count of 0 sets 1.
  env->rows = t->lCard ? t->lCard : 1;

  // The insert right on the table is tried first; the schema right matters only when it is
  // lacking. With secuoff set neither is checked.
  if (!env->secuoff && !semFindPriv(env, ddPRIV_INSERT, semTableObj, lt->TableId[0], 0)) {
    env->sysman = savedSysman;
    const bool schemaRight = ddlCheckPrivOnSchema(env, t->pszSchema, nullptr);
    env->sysman = 1;
    if (!schemaRight) {
      diagAddCond(env, SQLSTATE_BAD_PRIVILEGE, diagObjectTypes::Table, lt->TableId[0], t->pszName, t->pszSchema, -1,
                  "Cannot load into table");
      return -91;
    }
  }
  int64_t tableId = lt->TableId[0], constraints = 0;
  catRunQuery(env, kConstraintCountQuery, 1, static_cast<unsigned>(integerT), &tableId, 8, 1,
              static_cast<unsigned>(integerT), &constraints, 8);
  if (constraints != 0) return -146;
  lt->star = ddLookupColumnsOfTable(env, lt->TableId);
  lt->ncols = lt->star ? lt->star->sColCount : 0;
  return 0;
}

void loadTableCondition(envblock* env, const char* sqlstate, const int64_t* tableId, const ddTable* t) {
  diagAddCond(env, sqlstate, diagObjectTypes::Table, tableId[0], t ? t->pszName : nullptr,
              t ? t->pszSchema : nullptr, -1, nullptr);
}

int64_t matchLoadColumns(envblock* env, LoadTable* lt, const sqlda* cols, int64_t named, const LoadColumnFn& each) {
  const int64_t ncols = lt->ncols;
  ddColumnsOfTable* star = lt->star;
  ddTable* t = lt->table;
  std::vector<int64_t> scratch;
  // Identifiers of the columns not yet matched, in table order. Erasing keeps that order, so the
  // front is the next column for the unnamed part. With columns A, B, C and only C named, the
  // calls come as C, A, B with positions 2, 0, 1.
  for (int64_t i = 0; i < ncols; i++) scratch.push_back(star->apstColumn[i]->TableId[0]);
  for (int64_t k = 0; k < ncols; k++) {
    ddColumn* c = nullptr;
    struct Unpin {
      envblock* env;
      void* obj;
      ~Unpin() {
        if (obj) caUnpin(env, obj, false);
      }
    } pinC{env, nullptr};
    int64_t position = -1;
    if (k < named) {
      char name[136] = {};
      char shown[136] = {};
      namedColumn(env, cols, k, name, sizeof name);
      memcpy(shown, name, sizeof name);
      c = ddLookupColumnByName(env, lt->TableId, name);
      // Only a column found by name is pinned here. One taken from the column list belongs to
      // star, which lt keeps pinned, so pinC stays empty for it.
      pinC.obj = c;
      auto at = c ? std::find(scratch.begin(), scratch.end(), c->TableId[0]) : scratch.end();
      // A column named twice is refused here as well, since its identifier left scratch the first
      // time.
      if (at == scratch.end()) {
        diagAddCond(env, SQLSTATE_COLUMN_NOT_FOUND, diagObjectTypes::Column, lt->TableId[0], shown, t->pszName, -1,
                    nullptr);
        return -9;
      }
      scratch.erase(at);
    } else {
      for (int64_t i = 0; i < ncols && !c; i++)
        if (!scratch.empty() && star->apstColumn[i]->TableId[0] == scratch.front()) c = star->apstColumn[i];
      if (!c) {
        message(env, SQLSTATE_COLUMN_NOT_FOUND, "Column not found");
        return -9;
      }
      scratch.erase(scratch.begin());
    }
    for (int64_t i = 0; i < ncols && position < 0; i++)
      if (star->apstColumn[i]->TableId[0] == c->TableId[0]) position = i;
    const EID dflt = LoadSetDefaultValue(env, c);
    if (dflt >= kBadEntity) {
      message(env, SQLSTATE_OPERATION_FAILED, "Default expression evaluation failure");
      return -9;
    }
    // Only unnamed columns are tested: a NOT NULL column that gets no values and whose default is
    // NULL could not be filled. For named columns the rows are checked block by block.
    if (k >= named && !(c->sFlags & ddCOL_NULLABLE) && dflt == 0) {
      loadTableCondition(env, SQLSTATE_NULL_IN_NOT_NULL, lt->TableId, t);
      return -9;
    }
    if (const int64_t rc = each(k, c, position, dflt); rc < 0) return rc;
  }
  return 0;
}

}  // namespace corload

namespace {

// Steps after the name split: the table, its kind, rights, constraints and
// column matching into g. A negative code with its condition, or 0.
int64_t openLoad(envblock* env, LoadGlobals* g, const char* text, const sqlda* cols, sqlda* out, int64_t savedSysman) {
  // The pins end with this function on every return, so g takes copies of what later blocks need
  // and keeps no pointer to the table or its columns.
  LoadTable lt{env};
  if (const int64_t rc = openLoadTable(env, text, savedSysman, &lt); rc < 0) return rc;
  g->TableId[0] = lt.TableId[0];
  g->TableId[1] = lt.TableId[1];
  g->ulRel = static_cast<RID>(lt.TableId[0]);
  const int64_t named = cols ? cols->sqln : 0;
  const int64_t outs = out ? out->sqln : 0;
  const int64_t ncols = lt.ncols;
  // Each named column is described in the variable of out with the same index, so the two counts
  // must agree.
  if (named != outs || named > ncols) {
    loadTableCondition(env, SQLSTATE_COLUMN_LIST_MISMATCH, g->TableId, lt.table);
    return -54;
  }
  g->iNumCols = ncols;
  g->iNamedCols = named;
  // At least one record is requested, because calloc of zero bytes may return null and would look
  // like a lack of memory.
  g->pstLoadInfo = static_cast<LoadColInfo*>(std::calloc(static_cast<size_t>(std::max<int64_t>(ncols, 1)), sizeof(LoadColInfo)));
  if (!g->pstLoadInfo) return -10;
  // Records are stored by k, not by table position. Variable c of a later data block therefore
  // belongs to pstLoadInfo[c], with the unnamed columns after them.
  return matchLoadColumns(env, &lt, cols, named, [&](int64_t k, ddColumn* c, int64_t, EID dflt) -> int64_t {
    LoadColInfo& info = g->pstLoadInfo[k];
    info.ulAttr = static_cast<AID>(c->lAid);
    int64_t len = 0;
    info.siSqlType = utlEngToUserType(env, static_cast<WdbDataType>(c->stype), &len);
    info.siSqlLen = len;
    info.siNullable = (c->sFlags & ddCOL_NULLABLE) ? 1 : 0;
    info.Default = dflt;
    info.ulFldLen = fieldWidth(info.siSqlType, info.siSqlLen);
    if (k < named) {
      sqlvar* o = sqlda_var(out, static_cast<int>(k));
      o->sqltype = static_cast<int16_t>(info.siSqlType);
      o->sqllen = static_cast<int32_t>(info.siSqlLen);
      // The client's answer pairs its entries with described columns by name.
      if (o->sqlname && o->sqlnamecap > 0) snprintf(o->sqlname, static_cast<size_t>(o->sqlnamecap), "%s", c->acName);
    }
    // Lets FlushLoadData reach the load from the column array alone.
    info.pstCorLoad = g;
    info.hCtx = -1;
    return 0;
  });
}

}  // namespace

int64_t XApiLoadBegin(envblock* env, int64_t, int64_t, QueryValues* q) {
  userctrl* u = env->xactive;
  // As every command without the text it needs: nothing changes.
  if (!q->pcString1) {
    FillLoadDiags(env, -16);
    return -16;
  }
  // Done before g is allocated, because a refusal jumps out of this function and would leave the
  // record behind.
  enterLoadMode(env);
  if (u->p2Phaze) {
    FillLoadDiags(env, -16);
    return -16;
  }
  const int64_t saved = env->sysman;
  auto* g = static_cast<LoadGlobals*>(std::calloc(1, sizeof(LoadGlobals)));
  if (!g) {
    FillLoadDiags(env, -10);
    return -10;
  }
  g->curusr = env->curusr;
  int64_t rc = 0;
  bool kept = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        // Catalog work runs with sysman 1; the finally part restores the caller's value even when
        // an exception passes through.
        env->sysman = 1;
        rc = openLoad(env, g, q->pcString1, q->pstSqlda, q->pstSqlda2, saved);
        if (rc >= 0) {
          rc = utlLoadRegisterRid(env, g->ulRel);
          if (rc >= 0) {
            // Ownership moves to the connection only once the table is registered. Until then kept
            // is false and the finally part frees g with its columns.
            u->p2Phaze = g;
            kept = true;
          }
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        env->sysman = saved;
        if (!kept) freeLoad(g);
      });
  if (rc < 0) {
    FillLoadDiags(env, rc);
    return rc;
  }
  // The answer is the smaller of the CPU count and maxusers - 1, but at least 0: with 8 CPUs and
  // maxusers 5 it is 4.
  const int64_t users = x_startup.maxusers - 1;
  return std::max<int64_t>(0, std::min(x_CpuCount, users));
}

// ---- Blocks ------------------------------------------------------------------------------

int64_t FlushLoadData(envblock* env, LoadColInfo* cols) {
  LoadGlobals* g = cols[0].pstCorLoad;
  // The first column's count stands for the whole block, so callers must have filled the columns
  // to equal length. No arrays or no accepted rows means there is nothing to load.
  if (!g->pstVals || g->pstVals[0]->argc == 0) return 0;
  const TID rows = g->pstVals[0]->argc;
  RPAIRS* pairs = newPairs(static_cast<ARG>(g->iNumCols), kRowLoadPairs);
  if (!pairs) return -10;
  // Both halves of a pair name the same attribute, and pair i goes with value array i.
  for (int64_t i = 0; i < g->iNumCols; i++) pairs->pairs[i].fst = pairs->pairs[i].snd = cols[i].ulAttr;
  int64_t rc = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { rc = al_rel_load(env, pairs, const_cast<const VALS**>(g->pstVals), rows); },
      excNoHandler, [&](excStatus_t&) { std::free(pairs); });
  if (rc == -901) {
    setText(env, "rel_load");
    return -112;
  }
  if (rc < 0) {
    setText(env, "rel_load (%" PRId64 ")", rc);
    return -292;
  }
  // Counted only after the engine took the block, so refused rows and failed blocks do not enter
  // the total.
  g->TotalCount += rows;
  return rc;
}

// Takes one block in two passes. The first marks refused rows in the client's status array; the
// second collects the values of the rows still marked OK, so a row refused for one column is left
// out of all of them. Refused rows do not make the call fail.
int64_t XApiLoadData(envblock* env, int64_t, int64_t, QueryValues* q) {
  LoadGlobals* g = env->xactive->p2Phaze;
  if (!g) {
    FillLoadDiags(env, -16);
    return -16;
  }
  const int64_t rows = q->lLong1;
  sqlda* data = q->pstSqlda;
  if (!blockFits(env, g, rows, data, q->pstSqlda2)) {
    ddTable* t = ddLookupTableById(env, g->TableId);
    loadTableCondition(env, SQLSTATE_COLUMN_LIST_MISMATCH, g->TableId, t);
    if (t) caUnpin(env, t, false);
    return -54;
  }
  const int64_t vars = data ? data->sqln : 0;
  auto* status = rows > 0 ? reinterpret_cast<int16_t*>(sqlda_var(q->pstSqlda2, 0)->sqldata) : nullptr;
  // The check pass writes refusals only, so each row must start as accepted.
  for (int64_t r = 0; r < rows; r++) status[r] = LOAD_ROW_OK;

  // Check pass.
  for (int64_t c = 0; c < vars; c++) {
    const LoadColInfo& info = g->pstLoadInfo[c];
    sqlvar* v = sqlda_var(data, static_cast<int>(c));
    const WdbDataType dated = dateTimeClass(info.siSqlType);
    const bool numeric = numberType(info.siSqlType);
    char* p = v->sqldata;
    for (int64_t r = 0; r < rows; r++) {
      if (info.siSqlType == LOAD_TYPE_LONG_BINARY) {
        uint64_t len;
        memcpy(&len, p, sizeof len);
        // Length 0 stands for NULL in a long binary column.
        if (len == 0 && !info.siNullable) status[r] = LOAD_ROW_NULL;
        p += align8(8 + len);
        continue;
      }
      const bool null = static_cast<uint8_t>(p[0]) == kNullByte;
      if (null && !info.siNullable) status[r] = LOAD_ROW_NULL;
      bool tooLong = false;
      // The byte at ulFldLen lies inside the value only when sqllen is larger. For type 2, width
      // 11, with sqllen 20, a non-NUL byte at p[11] refuses the row. A type 6 value of width 5 in
      // 8 bytes gets a NUL at p[5], so the fill pass reads at most 5 characters.
      if (info.ulFldLen < v->sqllen) {
        if (numericText(info.siSqlType)) {
          tooLong = !null && p[info.ulFldLen] != '\0';
          if (tooLong) status[r] = LOAD_ROW_TOO_LONG;
        } else {
          p[info.ulFldLen] = '\0';
        }
      }
      // A text the engine cannot read would be loaded as NULL: the row is
      // refused with the engine's conversion error instead.
      if (!null && !tooLong) {
        const size_t width = static_cast<size_t>(v->sqllen);
        if (dated ? utlChkDateTimeText(dated, p, width) : numeric && utlChkNumberText(p, width))
          status[r] = LOAD_ROW_BAD_VALUE;
      }
      p += v->sqllen;
    }
  }

  // Arrays are kept between blocks and replaced only when a block has more rows than they hold. A
  // first block without rows allocates nothing, which is why pstVals may still be null below.
  if (g->uiNumVals < rows) {
    freeValues(g);
    // Zeroed, so that after a failed malloc the remaining entries are null when freeValues runs.
    g->pstVals = static_cast<VALS**>(std::calloc(static_cast<size_t>(std::max<int64_t>(g->iNumCols, 1)), sizeof(VALS*)));
    bool ok = g->pstVals != nullptr;
    for (int64_t i = 0; ok && i < g->iNumCols; i++) {
      g->pstVals[i] = static_cast<VALS*>(std::malloc(valsBytes(rows + 1)));
      ok = g->pstVals[i] != nullptr;
    }
    if (!ok) {
      freeValues(g);
      FillLoadDiags(env, -10);
      return -10;
    }
    g->uiNumVals = rows;
  }
  if (g->pstVals)
    for (int64_t i = 0; i < g->iNumCols; i++) {
      // Reused arrays still carry the previous block's count, and the fill pass appends at argc.
      g->pstVals[i]->argc = 0;
      g->pstVals[i]->arytype = kValueArray;
      g->pstVals[i]->coldom = 0;
    }

  // Fill pass: values point into the request.
  for (int64_t c = 0; c < vars && rows > 0; c++) {
    const LoadColInfo& info = g->pstLoadInfo[c];
    sqlvar* v = sqlda_var(data, static_cast<int>(c));
    VALS* out = g->pstVals[c];
    char* p = v->sqldata;
    for (int64_t r = 0; r < rows; r++) {
      if (info.siSqlType == LOAD_TYPE_LONG_BINARY) {
        uint64_t len;
        memcpy(&len, p, sizeof len);
        const uint64_t step = align8(8 + len);
        if (status[r] == LOAD_ROW_OK) {
          if (len == 0) {
            out->u.vals[out->argc++] = VAL{0, nullptr};
          } else {
            // The engine's length includes the 8-byte header, the client's does not, so the header
            // is rewritten in the request: a length of 5 becomes 13. The step was computed from
            // the old length, and the block cannot be walked again after this.
            const uint64_t whole = len + 8;
            memcpy(p, &whole, sizeof whole);
            out->u.vals[out->argc++] = VAL{whole, reinterpret_cast<const uint8_t*>(p)};
          }
        }
        p += step;
        continue;
      }
      if (status[r] == LOAD_ROW_OK) {
        if (static_cast<uint8_t>(p[0]) == kNullByte)
          out->u.vals[out->argc++] = VAL{0, nullptr};
        else
          out->u.vals[out->argc++] = VAL{strnlen(p, static_cast<size_t>(v->sqllen)), reinterpret_cast<const uint8_t*>(p)};
      }
      p += v->sqllen;
    }
  }

  int64_t rc = 0;
  // Columns the block brings no values for. They get a NULL for each accepted row, which brings
  // their count level with the others before the flush; a column that is not nullable fails the
  // block.
  for (int64_t c = vars; c < g->iNumCols && rc == 0; c++) {
    const LoadColInfo& info = g->pstLoadInfo[c];
    if (!info.siNullable) {
      setText(env, "%s", info.Default ? "two-phase loading does not support column defaults"
                                      : "not-nullable column must be loaded");
      rc = -292;
      break;
    }
    for (int64_t r = 0; r < rows; r++)
      if (status[r] == LOAD_ROW_OK) g->pstVals[c]->u.vals[g->pstVals[c]->argc++] = VAL{0, nullptr};
  }
  if (rc == 0) rc = FlushLoadData(env, g->pstLoadInfo);
  if (rc < 0) {
    // Dropping the arrays sets the capacity to 0, so a later block allocates new ones.
    freeValues(g);
    FillLoadDiags(env, rc);
  }
  return rc;
}

