// The row pipeline of the value-by-value column functions (casts, calendar
// functions, keys, encryption): reads source columns as texts window by
// window, makes one result value per row with the function's row function,
// and loads the values into the result column batch by batch. Internal to
// the executor library.
//
// Order of work: the rows are those of the selection column when one is
// given (its tuple count, col_info 39), else those of the first source
// column (col_info 36); none, and nothing is done or allocated. Inside an
// exception frame: an iteration selection, one fetch buffer (every source's
// field width times the window), a load buffer (slot width times the batch)
// and a VALS array (argc 0, arytype 0x101); per window al_col_count and one
// al_dom_retrieve per source (fields of width w, at most w - 1 characters),
// with bIdNulls each source's entity ids first (al_col_dump, 8 more bytes a
// row in the fetch buffer);
// per full batch (or the last row) al_col_count over the batch's rows and
// al_col_load. After the loop the result column's and domain's indexes are
// built, then afterIndexes runs; the first non-zero code of the load and
// the two indexes is raised through al_check_retcode ("load/index"). On every way out pending indexes
// are built, the selection removed (37) and the buffers freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/cpu2/cpu.h"
#include "server/jastrel/util/envblock.h"

// One source column read as text: the column, its domain's column and the
// field width w (the display size of the type it is read as, terminator
// included; at least 2).
struct qepRowCol {
  CID col;
  CID domCol;
  uint64_t w;
};

// The texts of one row, source by source, each NUL-terminated within w - 1
// characters. The row function writes the value into slot (L bytes) and
// answers its length, or QEP_ROW_NULL for NULL.
constexpr int64_t QEP_ROW_NULL = -1;
using qepRowFn = int64_t (*)(envblock* env, void* ctx, const char* const* texts, char* slot);

struct qepRowJob {
  const qepRowCol* cols;  // the sources, in order
  int64_t nCols;          // at least 1 unless selCol is set
  CID selCol;             // the selection value's column, or 0
  CID dst;                // the result column
  CID ddom;               // its domain's column
  uint64_t L;             // bytes of one result slot
  uint64_t batch;         // B when the function fixes it; 0: min(262136, n)
  bool bKeyWindow;        // the window rule of keys and encryption
  bool bOwnNulls;         // the function sees empty and one-blank texts
  qepRowFn fn;
  void* ctx;
  // Runs (with ctx) once both indexes are built, on the normal and the
  // clean-up path alike (the engine refuses to read a loaded column
  // between its two index steps, -418); null: nothing.
  void (*afterIndexes)(envblock* env, void* ctx) = nullptr;
  // A row with a source's entity id 0 is NULL without calling fn (the
  // texts alone cannot tell a NULL from an empty value).
  bool bIdNulls = false;
  // With ctx: after each load that succeeded, the rows loaded so far;
  // before the indexes of the normal path. Null: nothing.
  void (*afterLoad)(envblock* env, void* ctx, uint64_t done) = nullptr;
  void (*beforeIndexes)(envblock* env, void* ctx) = nullptr;
  // With ctx, once the buffers stand, before the first window: what a
  // function must have for any row (a key), found even when every row is
  // NULL. Null: nothing.
  void (*beforeRows)(envblock* env, void* ctx) = nullptr;
};

// Runs the pipeline. Without bOwnNulls a row whose first empty or
// one-blank text is found is NULL without calling fn.
void qepRowRun(envblock* env, const qepRowJob& job);

// The progress lines of the keys and encryption: under trace bit 0x8000,
// tracing not suppressed and never in data-protection mode (PCI_Enabled).
bool qepRowInfoTraced();
// "Count: <done>\r" when qepRowInfoTraced; an afterLoad.
void qepRowCountLine(envblock* env, void* ctx, uint64_t done);

// Rows per window for a row of w text bytes out of n: 524288 / w, or with
// bKey 524288 / w when that is at least 10000, else min(33554432 / w,
// 10000); never above n, at least 1.
uint64_t qepRowWindow(uint64_t w, uint64_t n, bool bKey);
// Values per load: batch (0: 262136) and never above n.
uint64_t qepRowBatch(uint64_t batch, uint64_t n);

// ---- Test hooks ---------------------------------------------------------------------
// Lowered limits of the window and batch rules; null restores the
// production values.
struct qepRowLimits {
  uint64_t windowBytes;     // 524288
  uint64_t keyWindowBytes;  // 33554432
  uint64_t keyWindowRows;   // 10000
  uint64_t batch;           // 262136
};
void qepRowSetLimits(const qepRowLimits* limits);
// The buffers' allocator and release (malloc, free); null restores them.
using qepRowAllocFn = void* (*)(size_t size);
using qepRowFreeFn = void (*)(void* p);
void qepRowSetAlloc(qepRowAllocFn alloc, qepRowFreeFn release);
