// The load's end (command 40 and the close), the engine-call wrappers and
// the load's diagnostics: the part of the load the database close links.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "server/jastrel/load/loadint.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

using namespace corload;

namespace corload {

// Output longer than errvl1 is cut to fit, and each call overwrites the last text. FillLoadDiags
// reads this buffer for -292, -112 and CORVANE_BAD_VALUE_TEXT, so the text has to be set by the
// time one of those codes reaches it.
void setText(envblock* env, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(env->errvl1, sizeof env->errvl1, format, ap);
  va_end(ap);
}

// Clearing the pointer makes a second call harmless: indexLoad frees the values early and freeLoad
// calls here again. iNumCols must still be the count the array was built with.
void freeValues(LoadGlobals* g) {
  if (g->pstVals) {
    for (int64_t i = 0; i < g->iNumCols; i++) std::free(g->pstVals[i]);
    std::free(g->pstVals);
  }
  g->pstVals = nullptr;
  g->uiNumVals = 0;
}

// Accepts null and a load whose pstLoadInfo was not yet set. The column buffers go before the
// array that holds them, and g goes last because the loop reads its fields. Memory is released
// with std::free, so no destructors run.
void freeLoad(LoadGlobals* g) {
  if (!g) return;
  freeValues(g);
  for (int64_t i = 0; g->pstLoadInfo && i < g->iNumCols; i++) freeColumnBuffers(&g->pstLoadInfo[i]);
  std::free(g->pstLoadInfo);
  std::free(g);
}

// Returns one zeroed block sized for count pairs, or null when the heap is exhausted. The caller
// owns it and releases it with std::free.
RPAIRS* newPairs(ARG count, ARG what) {
  auto* p = static_cast<RPAIRS*>(std::calloc(1, rpairs_size(count)));
  if (p) {
    p->argc = count;
    p->what = what;
  }
  return p;
}

// Returns -10 if the pair list cannot be allocated, otherwise what al_rel_index_doms gave. Each
// domain fills both halves of its pair, so domain 7 becomes (7, 7). The list is freed in the
// clean-up lambda, so that a raised engine call does not leak it.
int64_t indexDomainList(envblock* env, const std::vector<DID>& doms) {
  RPAIRS* pairs = newPairs(static_cast<ARG>(doms.size()), kDomainPairs);
  if (!pairs) return -10;
  for (size_t i = 0; i < doms.size(); i++) pairs->pairs[i].fst = pairs->pairs[i].snd = doms[i];
  int64_t r = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { r = al_rel_index_doms(env, pairs); }, excNoHandler,
      [&](excStatus_t&) { std::free(pairs); });
  return r;
}

}  // namespace corload

namespace {

constexpr int64_t kLoadTrace = 0x400;

void message(envblock* env, const char* sqlstate, const char* text) {
  diagAddCond(env, sqlstate, diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
}

// Shared opening of the wrappers below. Each passes a lambda that prints its own arguments, then
// closes the returned alCall with the engine's result and hands that result back unchanged, so
// checking for failure stays with the caller.
template <class Head>
alCall ldOpen(envblock* env, const char* name, Head&& head) {
  return alOpenCall(env, kLoadTrace, false, false, name, head);
}

}  // namespace

// ---- Engine-call wrappers --------------------------------------------------------

TID ld_rel_allocate(envblock* env, RID rel, SID sel, TID rows) {
  alCall c = ldOpen(env, "rel_allocate", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ")\n", who, name, rel, sel, rows);
  });
  const TID r = rel_allocate(rel, sel, rows);
  alCloseCall(env, c, static_cast<int64_t>(r), false);
  return r;
}

EID ld_rel_info(envblock* env, EID obj, ARG what) {
  alCall c = ldOpen(env, "rel_info", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRIu64 ", 0x%2.2x)\n", who, name, obj, what);
  });
  const EID r = rel_info(obj, what);
  alCloseCall(env, c, static_cast<int64_t>(r), false);
  return r;
}

SID ld_rel_create_sel(envblock* env) {
  alCall c = ldOpen(env, "rel_create_sel",
                    [&](long who, const char* name) { XTracePrintf(env, "-> %2.2ld %s()\n", who, name); });
  const SID r = rel_create_sel();
  alCloseCall(env, c, static_cast<int64_t>(r), false);
  return r;
}

int ld_rel_remove(envblock* env, EID obj, ARG type) {
  alCall c = ldOpen(env, "rel_remove", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRIu64 ", 0x%2.2x)\n", who, name, obj, type);
  });
  const int r = rel_remove(obj, type);
  alCloseCall(env, c, r, false);
  return r;
}

int ld_col_count(envblock* env, CID dst, CID src, TID start, uint32_t rows) {
  alCall c = ldOpen(env, "col_count", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ", %u)\n", who, name, dst, src, start, rows);
  });
  const int r = col_count(dst, src, start, rows);
  alCloseCall(env, c, r, false);
  return r;
}

int ld_col_setop(envblock* env, CID dst, CID src1, CID src2, ARG setop) {
  alCall c = ldOpen(env, "col_setop", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ", 0x%2.2x)\n", who, name, dst, src1, src2,
                 setop);
  });
  const int r = col_setop(dst, src1, src2, setop);
  alCloseCall(env, c, r, false);
  return r;
}

int ld_col_subset(envblock* env, CID dst, CID src, CID sel) {
  alCall c = ldOpen(env, "col_subset", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRIu64 ", %" PRIu64 ", %" PRIu64 ")\n", who, name, dst, src, sel);
  });
  const int r = col_subset(dst, src, sel);
  alCloseCall(env, c, r, false);
  return r;
}

int ld_col_load(envblock* env, CID dst, CID sel, CID ddom, VALS* vals) {
  alCall c = ldOpen(env, "col_load", [&](long who, const char* name) {
    // Ids are printed signed here, so an id with all bits set shows as -1 and not as a huge
    // number.
    XTracePrintf(env, "-> %2.2ld %s(%" PRId64 ", %" PRId64 ", %" PRId64 " %p)\n", who, name, static_cast<int64_t>(dst),
                 static_cast<int64_t>(sel), static_cast<int64_t>(ddom), static_cast<void*>(vals));
  });
  const int r = col_load(dst, sel, ddom, vals);
  alCloseCall(env, c, r, false);
  return r;
}

int ld_col_index(envblock* env, CID col) {
  alCall c = ldOpen(env, "col_index", [&](long who, const char* name) {
    XTracePrintf(env, "-> %2.2ld %s(%" PRId64 ")\n", who, name, static_cast<int64_t>(col));
  });
  const int r = col_index(col);
  alCloseCall(env, c, r, false);
  return r;
}

int ld_col_setdbcnum(envblock* env, uint32_t dbcnum) {
  alCall c = ldOpen(env, "col_setdbcnum",
                    [&](long, const char* name) { XTracePrintf(env, "-> %2.2ld %s(%u)\n", long{dbcnum}, name, dbcnum); });
  const int r = col_setdbcnum(dbcnum);
  alCloseCall(env, c, r, false);
  return r;
}

// ---- Diagnostics ---------------------------------------------------------------------

void FillLoadDiags(envblock* env, int64_t rc) {
  // The extra 40 bytes hold the 27-character prefix of the -112 message and the terminator.
  char text[ERRVL_LEN + 40];
  switch (rc) {
    case -292: message(env, SQLSTATE_ENGINE_FAILED, env->errvl1); break;
    // A column's unreadable text, also when the load's end reports it.
    case CORVANE_BAD_VALUE_TEXT: message(env, SQLSTATE_ENGINE_FAILED, env->errvl1); break;
    case -146:
      message(env, SQLSTATE_OPERATION_FAILED,
              "  Cannot load into a table that has ENABLED constraints other than not null");
      break;
    case -112:
      snprintf(text, sizeof text, "  Multi-Operation Error in %s", env->errvl1);
      message(env, SQLSTATE_THREAD_NOT_STARTED, text);
      break;
    case -16: message(env, SQLSTATE_OPERATION_FAILED, "  Load API calling sequence error"); break;
    case -10: message(env, SQLSTATE_OPERATION_FAILED, "  Load API heap allocation failure"); break;
    default: break;
  }
}

// ---- Load end -------------------------------------------------------------------------------

namespace {

// Steps of the row-wise end before the clean-up; *commit cleared on failure.
int64_t indexLoad(envblock* env, LoadGlobals* g, int64_t* commit) {
  int64_t rc = endMembers(env, g);
  // The flag is a plain bool read through atomic_ref. With acquire order, seeing a true value
  // stored with release also makes the storing thread's earlier writes visible. endColumnLoad
  // receives the result of endMembers, and its own result replaces it.
  if (std::atomic_ref<bool>(g->bColumnLoad).load(std::memory_order_acquire)) rc = endColumnLoad(env, g, rc);
  freeValues(g);
  // A rollback of a load that holds no row has nothing to index, and the
  // engine refuses an index of no rows: it ends as it is.
  if (rc >= 0 && *commit == 0 && g->TotalCount == 0) return rc;
  std::vector<CID> cids(static_cast<size_t>(g->iNumCols));
  // Stops at the first column without a usable id. The list is then incomplete, but the negative
  // rc keeps it from being used below.
  for (int64_t i = 0; i < g->iNumCols && rc >= 0; i++) {
    cids[static_cast<size_t>(i)] = ld_rel_info(env, g->pstLoadInfo[i].ulAttr, WHAT_ATT_BASECOL);
    if (badId(cids[static_cast<size_t>(i)])) {
      setText(env, "rel_att_cid_load");
      rc = -292;
    }
  }
  if (rc >= 0) {
    const int64_t r = utlInitialIndex(env, g->iNumCols, cids.data(), g->TotalCount);
    if (r < 0) {
      setText(env, "utlInitialIndex (%" PRId64 ")", r);
      rc = -112;
    }
  }
  if (rc < 0) {
    *commit = 0;
  } else {
    const int64_t r = al_rel_index_rel(env, g->ulRel);
    // -901 is reported as -112 with the bare step name, any other failure as -292 with the code in
    // the text: -5 gives "rel_index_rel (-5)".
    if (r == -901) {
      setText(env, "rel_index_rel");
      rc = -112;
    } else if (r < 0) {
      setText(env, "rel_index_rel (%" PRId64 ")", r);
      rc = -292;
    }
  }
  // Runs even when an earlier step failed, but then leaves rc alone so that the first error is the
  // one reported.
  if (x_lDomIndex) {
    std::vector<EID> doms;
    for (int64_t i = 0; i < g->iNumCols; i++) {
      const EID d = ld_rel_info(env, g->pstLoadInfo[i].ulAttr, WHAT_ATT_REL_DOMS);
      // Columns can share a domain, and each is listed once: domains 7, 9, 7 give the list 7, 9.
      // Columns with no valid domain id are skipped.
      if (!badId(d) && std::find(doms.begin(), doms.end(), d) == doms.end()) doms.push_back(d);
    }
    const int64_t r = indexDomainList(env, doms);
    if (r == -10) {
      if (rc >= 0) rc = -10;
    } else if (r < 0 && rc >= 0) {
      if (r == -901) {
        setText(env, "rel_index_doms");
        rc = -112;
      } else {
        setText(env, "rel_index_doms (%" PRId64 ")", r);
        rc = -292;
      }
    }
  }
  // A load whose indexes failed is never committed.
  if (rc < 0) *commit = 0;
  return rc;
}

}  // namespace

// Ends the load for commit or rollback and frees its state, whatever the outcome. env->xactive
// must be set, since it is read without a check. Without a load in progress the result is -16. A
// rollback goes through indexLoad too.
int64_t LoadEnd(envblock* env, int64_t bCommit) {
  userctrl* u = env->xactive;
  LoadGlobals* g = u->p2Phaze;
  if (!g) {
    FillLoadDiags(env, -16);
    return -16;
  }
  int64_t rc = 0, commit = bCommit;
  // Tells a raised step from a returned one: when indexLoad raises, rc is still 0 and cannot show
  // the failure.
  bool indexed = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        rc = indexLoad(env, g, &commit);
        indexed = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Clean-up runs on every path; a raised step rolls the load back.
        if (!indexed) commit = 0;
        if (g->MasterSelector) ld_rel_remove(env, g->MasterSelector, REL_REMOVE_SELECTOR);
        LoadForget(u);
        // Copied out because freeLoad releases g, while deregistering still needs the relation id.
        const RID rel = g->ulRel;
        freeLoad(g);
        const int64_t r = utlLoadDeRegisterRid(env, rel, commit);
        // A deregistration failure counts only if nothing failed earlier, so the first error and
        // its text survive.
        if (r < 0 && rc >= 0) {
          setText(env, "utlLoadDeRegisterRid (%" PRId64 ")", r);
          rc = r;
        }
      });
  if (rc < 0) FillLoadDiags(env, rc);
  return rc;
}

// Asks for a commit, which indexLoad still turns into a rollback if a step fails. The other
// arguments are ignored.
int64_t XApiLoadIndex(envblock* env, int64_t, int64_t, QueryValues*) { return LoadEnd(env, 1); }

// True only when the current transaction holds a load and that load was started under the same
// curusr as env has now.
bool XApiLoadOpen(envblock* env) {
  const userctrl* u = env->xactive;
  return u && u->p2Phaze && u->p2Phaze->curusr == env->curusr;
}

// Rolls back a load still open at close. It does nothing without a transaction, without a load, or
// when the load belongs to another curusr. LoadEnd's result is dropped, though its diagnostics are
// still added.
void XApiLoadChkClose(envblock* env) {
  userctrl* u = env->xactive;
  if (!u || !u->p2Phaze || u->p2Phaze->curusr != env->curusr) return;
  // Comes before LoadEnd, whose clean-up makes engine calls even for a rollback.
  alEnsureTran(env);
  LoadEnd(env, 0);
}
