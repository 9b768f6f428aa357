// GENKEY over columns: the row pipeline with the keys' window, a row NULL
// when a column's entity id is 0 or a constant is NULL, each column text
// normalised by a round trip through its SQL type so that equal values give
// equal keys whatever form the engine stored, and the key of the texts in
// parameter order. The key is the scalar evaluator's and the loader's.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeprow.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kMaxParams = 10;
constexpr uint64_t kKeySlot = 24, kKeyLength = 19;
constexpr uint64_t kKeyBatch = 2097144;
constexpr char kNoMemory[] = "Reached system limit";

struct KeyJob {
  int64_t nParams;
  bool allNull;                     // a NULL constant: every key NULL
  int64_t column[kMaxParams];       // parameter i's index among the fetched texts, or -1
  const char* constant[kMaxParams];  // a constant's engine text
  WdbDataType type[kMaxParams];     // of the fetched texts, in their order
  char* engine[kMaxParams];         // per fetched text: its normalised form (w bytes)
  char* slot;                       // the SQL value of one text
};

int64_t keyRow(envblock* env, void* ctx, const char* const* texts, char* slot) {
  auto* j = static_cast<KeyJob*>(ctx);
  if (j->allNull) return QEP_ROW_NULL;
  const char* pv[kMaxParams];
  for (int64_t i = 0; i < j->nParams; i++) {
    const int64_t k = j->column[i];
    if (k < 0) {
      pv[i] = j->constant[i];
      continue;
    }
    utlNVal2Ql(env, j->type[k], j->slot, texts[k], 0);
    const int64_t n = utlQlVal2N(env, j->type[k], j->engine[k], j->slot);
    j->engine[k][n] = '\0';
    pv[i] = j->engine[k];
  }
  expKeyVal key{slot, 0};
  const int rc = expGenKeyEval(j->nParams, pv, &key);
  XCHECK(env, rc == 0);
  return static_cast<int64_t>(kKeyLength);
}

void indexLine(envblock* env, void*) {
  if (qepRowInfoTraced()) XTracePrintf(env, "\nGenkey Index\n");
}

}  // namespace

void expGenKey(envblock* env, qepNexprso* s, qepNexprto* t) {
  if (qepRowInfoTraced()) XTracePrintf(env, "Genkey Begin\n");
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        const int64_t n = s->sNParams;
        XCHECK(env, n >= 1 && n <= kMaxParams);
        KeyJob j{};
        j.nParams = n;
        qepRowCol cols[kMaxParams];
        int64_t nCols = 0;
        uint64_t textBytes = 0;
        int64_t slotBytes = 8;
        for (int64_t i = 0; i < n; i++) {
          const qepNexprparamso& p = s->astParams()[i];
          qepNexprparamto& tp = t->astParams()[i];
          const auto type = static_cast<WdbDataType>(p.lType);
          if (p.sFlag) {
            j.column[i] = -1;
            int64_t indicator;
            memcpy(&indicator, tp.pcVal, sizeof indicator);
            if (indicator != 0) {
              j.allNull = true;
              j.constant[i] = "";
              continue;
            }
            const int64_t len = utlQlVal2N(env, type, tp.pcBuf, tp.pcVal);
            tp.pcBuf[len] = '\0';
            j.constant[i] = tp.pcBuf;
            continue;
          }
          const AID att = *tp.plAtt;
          const auto w = static_cast<uint64_t>(utlGetDispSize(type));
          XCHECK(env, w >= 2);
          cols[nCols] = {qep_rel_info(env, att, WHAT_ATT_REL_COLS),
                         qep_rel_info(env, qep_rel_info(env, att, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS), w};
          j.type[nCols] = type;
          j.column[i] = nCols++;
          textBytes += w;
          const int64_t size = expSlotSize(type);
          if (size > slotBytes) slotBytes = size;
        }
        XCHECK(env, nCols >= 1);
        // The normalised texts and the SQL slot, allocated as the pipeline's
        // buffers are: a failure is the memory exception.
        const uint64_t bytes = textBytes + static_cast<uint64_t>(slotBytes);
        std::unique_ptr<char[]> work(new (std::nothrow) char[bytes]);
        if (!work) {
          excHead* rec = excMemory(env, nullptr, bytes, kNoMemory);
          excJump(env->exceptions, rec);
          excTerminate(rec, nullptr);
        }
        char* at = work.get();
        for (int64_t k = 0; k < nCols; k++) {
          j.engine[k] = at;
          at += cols[k].w;
        }
        j.slot = at;

        CID dst, ddom;
        const AID res = *t->plResltAtt;
        dst = qep_rel_info(env, res, WHAT_ATT_REL_COLS);
        ddom = qep_rel_info(env, qep_rel_info(env, res, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
        const CID sel = t->plSel && *t->plSel ? qep_rel_info(env, *t->plSel, WHAT_SEL_MASK) : 0;
        qepRowJob job{cols, nCols, sel, dst, ddom, kKeySlot, kKeyBatch, true, true, keyRow, &j};
        job.bIdNulls = true;
        job.afterLoad = qepRowCountLine;
        job.beforeIndexes = indexLine;
        qepRowRun(env, job);
      },
      [](excStatus_t&) {},
      [&](excStatus_t&) {
        if (qepRowInfoTraced()) XTracePrintf(env, "Genkey End\n");
      });
}
