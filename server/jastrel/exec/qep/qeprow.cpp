// The row pipeline; see qeprow.h.
#include "server/jastrel/exec/qep/qeprow.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Turns source columns into a result column. qepRowRun takes a fetch window from qepRowWindow and
// a load batch from qepRowBatch, then walks the rows once, refetching texts when the window is
// used up and loading values when the batch is full. Both steps point the same iteration selection
// at their own row range, so the two sizes need not match. Limits and allocator come through
// process-wide hooks that fall back to the built-in ones. Loaded rows still need the column and
// domain indexes, which the clean-up builds when a failure came first.
constexpr qepRowLimits kLimits{524288, 33554432, 10000, 262136};
constexpr uint32_t kValueArray = 0x101;
constexpr char kNoMemory[] = "Reached system limit";

std::atomic<const qepRowLimits*> limits_hook{nullptr};
// The allocator and its release are two separate stores, each looked up again at every call, so
// the pair must not change while a run holds buffers: a block would go back through the wrong
// release.
std::atomic<qepRowAllocFn> alloc_hook{nullptr};
std::atomic<qepRowFreeFn> free_hook{nullptr};

const qepRowLimits& limits() {
  const qepRowLimits* l = limits_hook.load(std::memory_order_relaxed);
  return l ? *l : kLimits;
}

void* allocate(envblock* env, uint64_t bytes) {
  qepRowAllocFn fn = alloc_hook.load(std::memory_order_relaxed);
  void* p = fn ? fn(bytes) : malloc(bytes);
  if (!p) {
    excHead* rec = excMemory(env, nullptr, bytes, kNoMemory);
    excJump(env->exceptions, rec);
    excTerminate(rec, nullptr);
  }
  return p;
}

void release(void* p) {
  if (!p) return;
  qepRowFreeFn fn = free_hook.load(std::memory_order_relaxed);
  if (fn)
    fn(p);
  else
    free(p);
}

// The second byte is read only after a blank, so an empty text needs just its terminator. Two
// blanks are a value, not a NULL.
bool nullText(const char* text) { return text[0] == '\0' || (text[0] == ' ' && text[1] == '\0'); }

}  // namespace

uint64_t qepRowWindow(uint64_t w, uint64_t n, bool bKey) {
  const qepRowLimits& l = limits();
  // With the built-in limits a row of 100 bytes gets 524288 / 100 = 5242 rows; under bKey that is
  // below 10000, so it becomes min(335544, 10000) = 10000. A width of 0, a job without sources,
  // takes all n rows in one window.
  uint64_t rows = w ? l.windowBytes / w : n;
  if (bKey && w && rows < l.keyWindowRows) rows = std::min(l.keyWindowBytes / w, l.keyWindowRows);
  rows = std::min(rows, n);
  // A row wider than the whole window divides to 0; at least one row keeps the loop advancing.
  return std::max<uint64_t>(rows, 1);
}

uint64_t qepRowBatch(uint64_t batch, uint64_t n) {
  const uint64_t b = std::min(batch ? batch : limits().batch, n);
  return std::max<uint64_t>(b, 1);
}

bool qepRowInfoTraced() { return XTraced(XTRC_INFO) && !PCI_Enabled; }

void qepRowCountLine(envblock* env, void*, uint64_t done) {
  if (qepRowInfoTraced()) XTracePrintf(env, "Count: %" PRId64 "\r", static_cast<int64_t>(done));
}

void qepRowSetLimits(const qepRowLimits* l) { limits_hook.store(l, std::memory_order_relaxed); }

void qepRowSetAlloc(qepRowAllocFn alloc, qepRowFreeFn rel) {
  alloc_hook.store(alloc, std::memory_order_relaxed);
  free_hook.store(rel, std::memory_order_relaxed);
}

void qepRowRun(envblock* env, const qepRowJob& job) {
  XCHECK(env, job.nCols >= 1 || job.selCol);
  const CID order = job.selCol ? job.selCol : job.cols[0].col;
  const auto n = static_cast<uint64_t>(al_col_info(env, order, job.selCol ? COL_INFO_SET : COL_INFO_ROWS));
  // Leaving here also guarantees n of at least 1 below, so the last row always triggers the final
  // load.
  if (n == 0) return;

  uint64_t w = 0;
  for (int64_t i = 0; i < job.nCols; i++) w += job.cols[i].w;
  const uint64_t W = qepRowWindow(w, n, job.bKeyWindow);
  const uint64_t idBytes = job.bIdNulls ? sizeof(EID) : 0;
  const uint64_t B = qepRowBatch(job.batch, n);

  SID iterSel = 0;
  char* fetchBuf = nullptr;
  char* loadBuf = nullptr;
  VALS* vals = nullptr;
  bool pending = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        iterSel = qep_rel_create_sel(env);
        const CID iter = qep_rel_info(env, iterSel, WHAT_SEL_MASK);
        // The id arrays of all sources come first, then one block of W fields per source. The
        // minimum of 1 byte keeps a job without sources from asking for 0 bytes, where malloc may
        // answer null and be taken for a failure.
        fetchBuf = static_cast<char*>(allocate(env, std::max<uint64_t>((w + idBytes * static_cast<uint64_t>(job.nCols)) * W, 1)));
        loadBuf = static_cast<char*>(allocate(env, std::max<uint64_t>(job.L * B, 1)));
        vals = static_cast<VALS*>(allocate(env, offsetof(VALS, u) + B * sizeof(VAL)));
        vals->argc = 0;
        vals->arytype = kValueArray;
        vals->coldom = 0;
        if (job.beforeRows) job.beforeRows(env, job.ctx);

        // Source i's next field is at fields[i], its width widths[i]; the
        // job's fields are copied out, as the texts written below may alias
        // anything.
        constexpr int64_t kLocal = 16;
        char* fieldsLocal[kLocal];
        const char* textsLocal[kLocal];
        uint64_t widthsLocal[kLocal];
        const EID* idsLocal[kLocal];
        std::unique_ptr<char*[]> manyFields;
        std::unique_ptr<const char*[]> manyTexts;
        std::unique_ptr<uint64_t[]> manyWidths;
        std::unique_ptr<const EID*[]> manyIds;
        char** fields = fieldsLocal;
        const char** texts = textsLocal;
        uint64_t* widths = widthsLocal;
        const EID** ids = idsLocal;
        const int64_t nCols = job.nCols;
        if (nCols > kLocal) {
          manyFields = std::make_unique<char*[]>(static_cast<size_t>(nCols));
          manyTexts = std::make_unique<const char*[]>(static_cast<size_t>(nCols));
          manyWidths = std::make_unique<uint64_t[]>(static_cast<size_t>(nCols));
          manyIds = std::make_unique<const EID*[]>(static_cast<size_t>(nCols));
          fields = manyFields.get();
          texts = manyTexts.get();
          widths = manyWidths.get();
          ids = manyIds.get();
        }
        for (int64_t i = 0; i < nCols; i++) widths[i] = job.cols[i].w;
        const qepRowFn fn = job.fn;
        void* const ctx = job.ctx;
        const uint64_t L = job.L;
        const bool ownNulls = job.bOwnNulls, idNulls = job.bIdNulls;
        const CID dst = job.dst, ddom = job.ddom;

        int64_t rc = 0;
        // Starting as used up makes the first row fetch the first window.
        uint64_t pos = W;  // the window's next row; W: used up
        char* slot = loadBuf;
        uint32_t argc = 0;
        VAL* const out = vals->u.vals;
        for (uint64_t t = 1; t <= n; t++) {
          if (pos == W) {
            // The last window is cut to the rows left: with n = 12000 and W = 5000 the windows
            // start at 1, 5001 and 10001 and hold 5000, 5000 and 2000 rows.
            const uint64_t rows = std::min(W, n - t + 1);
            al_col_count(env, iter, order, t, static_cast<uint32_t>(rows));
            // Every source's ids first, so that each array stays aligned.
            uint64_t at = idBytes * W * static_cast<uint64_t>(nCols);
            for (int64_t i = 0; i < nCols; i++) {
              const qepRowCol& c = job.cols[i];
              if (idNulls) {
                EID* dumped = reinterpret_cast<EID*>(fetchBuf) + static_cast<uint64_t>(i) * W;
                // The ids are read by row below: a short answer leaves none stale.
                memset(dumped, 0, sizeof(EID) * rows);
                al_col_dump(env, c.col, iter, dumped, static_cast<uint32_t>(rows));
                ids[i] = dumped;
              }
              fields[i] = fetchBuf + at;
              at += c.w * W;
              al_dom_retrieve(env, c.domCol, c.col, iter, fields[i], c.w, c.w - 1);
            }
            pos = 0;
          }
          pos++;
          bool null = false;
          for (int64_t i = 0; i < nCols; i++) {
            char* text = fields[i];
            const uint64_t w = widths[i];
            fields[i] = text + w;
            // Ends the text inside its own field even when the fetched characters fill it, so
            // neither nullText nor fn runs on into the next row's field.
            text[w - 1] = '\0';
            texts[i] = text;
            if (!ownNulls && nullText(text)) null = true;
            // The id cursor moves on for every row, also when the row is NULL already; leaving
            // this loop early would shift the later sources' texts and ids against the row number.
            if (idNulls && *ids[i]++ == 0) null = true;
          }
          const int64_t len = null ? QEP_ROW_NULL : fn(env, ctx, texts, slot);
          VAL& v = out[argc++];
          if (len == QEP_ROW_NULL) {
            v.len = 0;
            v.val = nullptr;
          } else {
            v.len = static_cast<uint64_t>(len);
            // The value is not copied: it points into loadBuf, so its slot must stay untouched
            // until the batch is loaded. NULL rows use up a slot too.
            v.val = reinterpret_cast<const uint8_t*>(slot);
          }
          slot += L;
          if (argc == B || t == n) {
            vals->argc = argc;
            // With B = 4096 and n = 10000 the loads start at rows 1, 4097 and 8193, the last with
            // 1808 values. Moving the iteration selection here leaves the window intact, as its
            // texts are already in fetchBuf.
            al_col_count(env, iter, order, t - argc + 1, argc);
            rc = al_col_load(env, dst, iter, ddom, vals);
            // A failed load ends the loop but not the run: the indexes are still built below for
            // earlier batches, and rc is raised after that.
            if (rc != 0) break;
            pending = true;
            if (job.afterLoad) job.afterLoad(env, ctx, t);
            argc = 0;
            vals->argc = 0;
            slot = loadBuf;
          }
        }
        if (job.beforeIndexes) job.beforeIndexes(env, ctx);
        // Cleared only after beforeIndexes, so that a raise there still gets the indexes built by
        // the clean-up, and before the index calls, so that a raise in them does not repeat them.
        pending = false;
        const int64_t colRc = utlColIndex(env, job.dst);
        const int64_t domRc = al_dom_index(env, job.ddom);
        const int64_t code = rc ? rc : colRc ? colRc : domRc;
        if (code) al_check_retcode(env, code, "load/index");
        if (job.afterIndexes) job.afterIndexes(env, job.ctx);
      },
      [](excStatus_t&) {},
      [&](excStatus_t&) {
        // Reached with pending set only when something raised after a successful load. The index
        // codes are dropped here, as the first failure is already on its way out.
        if (pending) {
          pending = false;
          utlColIndex(env, job.dst);
          al_dom_index(env, job.ddom);
          if (job.afterIndexes) job.afterIndexes(env, job.ctx);
        }
        if (iterSel) qep_rel_remove(env, iterSel, REL_REMOVE_SELECTOR);
        release(fetchBuf);
        release(loadBuf);
        release(vals);
      });
}
