// Rebuilding the views of an upgraded catalog from their stored texts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xtrace.h"
#include "server/jastrel/util/xstring.h"

namespace {

// Compiles the stored views again after a catalog upgrade. catRebuildAllViews lists the views and
// passes them one by one to rebuildOne, which fetches the text, sets the view's schema and calls
// RebuildViewFromText; the code that returns decides whether the view is dropped or kept.
// Exceptions are caught around the text buffer, around the compilation and around each view, so a
// failing view does not keep the others from their turn.
constexpr int64_t kAnalyseStoredView = 4;  // the tree as built
constexpr WdbDataType kName128 = characterT | 128;
constexpr WdbDataType kLine80 = characterT | 80;
constexpr int64_t kEngineCodes = -10000;  // relation-layer codes lie below

bool tracingInfo() { return (xTraceLevel & XTRC_INFO) && !xSuppressTrace && !PCI_Enabled; }

// Whether a failure while parsing or analysing is the text's own: an SQL
// error, not memory, the engine, a lock or a time-out.
bool textRefused(const excHead* e) {
  if (!e) return false;
  if (e->eType == excSQL) return true;
  if (e->eType != excERROR) return false;
  // The type has to be tested before this cast, because only an excERROR record carries the code.
  // Apart from the two named codes, -500 would count against the text, while -10005 belongs to the
  // engine.
  const int64_t code = reinterpret_cast<const struct excERROR*>(e)->error;
  return code != AL_ENGINE_ERROR && code != AL_FORCED_ROLLBACK && code > kEngineCodes;
}

std::string rtrim(const char* s) {
  std::string out(s);
  // For a string of blanks only, the search gives npos, which wraps to 0 when 1 is added, so the
  // result is empty.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

struct StoredView {
  std::string schema, name;
  int64_t id;
};

// The view's text lines, each blank-padded to 80, in a call-heap buffer of
// lines * 80 + 1 bytes; null when memory runs out.
char* viewText(envblock* env, int64_t viewId) {
  int64_t id = viewId, lines = 0;
  // The lines are counted first because the buffer is allocated once, at its full size.
  catRunQuery(env, 5850, 1, integerT, &id, 8, 1, integerT, &lines, 8);
  if (lines < 0) lines = 0;
  char* text = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] { text = static_cast<char*>(hpAlloc(env, x_CallHeap, lines * VIEW_LINE + 1)); },
      [&](excStatus_t& s) {
        // Clearing peType ends the exception here and leaves text null; other exceptions go on to
        // the caller.
        if (s.peType->eType == excMEMORY) s.peType = nullptr;
      },
      excNoFinally);
  if (!text) return nullptr;
  int64_t at = 0;
  char line[VIEW_LINE + 1] = {};
  QUERYH q = catRunQueryMultRows(env, 5860, 1, integerT, &id, 8, 1, kLine80, line);
  while (q && catGetNextRow(env, q)) {
    // Fetching goes on without storing, so the row set is still read to its end.
    if (at == lines) continue;  // more lines than counted: the buffer holds what was counted
    const size_t n = strnlen(line, VIEW_LINE);
    memcpy(text + at * VIEW_LINE, line, n);
    // A line of 30 characters gets 50 blanks, so the second line starts at offset 80 and the third
    // at 160.
    memset(text + at * VIEW_LINE + n, ' ', static_cast<size_t>(VIEW_LINE) - n);
    at++;
  }
  // The terminator follows the lines actually read, which may be fewer than counted; with none,
  // the text is empty and rebuildOne keeps the view.
  text[at * VIEW_LINE] = '\0';
  return text;
}

void traceKept(envblock* env, const StoredView& v) {
  XTracePrintf(env, "View %s.%s not rebuilt, kept\n", xQuote(v.schema, '"').c_str(), xQuote(v.name, '"').c_str());
}

void traceDropped(envblock* env, const StoredView& v, const char* text) {
  XTracePrintf(env, "Create failure rebuilding views\n");
  char shown[VIEW_LINE + 1];
  const size_t n = strnlen(text, VIEW_LINE);
  memcpy(shown, text, n);
  shown[n] = '\0';
  // A text that fills all 80 places shows its first 77 characters followed by the dots.
  if (n == static_cast<size_t>(VIEW_LINE)) memcpy(shown + VIEW_LINE - 3, "...", 3);
  XTracePrintf(env, "    Text: %s\n", shown);
  const std::string drop = "DROP VIEW " + xQuote(v.schema, '"') + "." + xQuote(v.name, '"');
  XTracePrintf(env, "    %s\n", drop.c_str());
  // A failed drop is only traced, and the view then remains in the catalog.
  if (SysExec(env, drop.c_str()) < 0) XTracePrintf(env, "    Drop failure\n");
}

void rebuildOne(envblock* env, const StoredView& v) {
  char* text = viewText(env, v.id);
  // Null means the buffer could not be allocated, which says nothing about the view, so it is left
  // alone.
  if (!text) {
    XTracePrintf(env, "Memory resource failure rebuilding views\n");
    return;
  }
  if (!text[0]) {  // no stored text: nothing to judge it by, so it stays
    traceKept(env, v);
    hpFree(env, x_CallHeap, text);
    return;
  }
  // Unqualified names in the text are resolved through the current schema, so it has to be the
  // view's own before the text is analysed.
  const std::string setSchema = "SET SCHEMA " + xQuote(v.schema, '"');
  if (tracingInfo()) XTracePrintf(env, "%s\n", setSchema.c_str());
  SysExec(env, setSchema.c_str());
  if (tracingInfo()) XTracePrintf(env, "%s\n", text);
  const int64_t rc = RebuildViewFromText(env, text, v.id);
  if (rc == VIEW_TEXT_INVALID)
    traceDropped(env, v, text);
  else if (rc < 0)
    traceKept(env, v);
  hpFree(env, x_CallHeap, text);
}

}  // namespace

int64_t RebuildViewFromText(envblock* env, const char* text, int64_t viewId) {
  // Saved outside the frame so that the final block can restore them on success and on failure
  // alike.
  const int64_t savedDuration = env->xactive->lDuration, savedSysman = env->sysman;
  env->xactive->lDuration = 0;
  env->sysman = 1;
  CHUNK chunks = nullptr;
  parsecb pcb{};
  MOB semMob = nullptr;
  // Separates the two phases: a failure after this turns false concerns the storing, not the text,
  // and so never leads to a drop.
  bool analysing = true;
  int64_t rc = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        ParseSQL(env, text, &chunks, &pcb);
        // The terminator goes in before compaction, so the result can be read as a C string.
        mobPutChar(env, pcb.Headings, '\0');
        char* names = static_cast<char*>(mobCompact(env, pcb.Headings, 0));
        char* root = semQuery(env, chunks, names, kAnalyseStoredView, &semMob, nullptr);
        analysing = false;

        int64_t id = viewId, blobId = 0, blobSize = 0;
        // This must run first, because statement 400 below needs the blob id it fetches.
        catRunQuery(env, 5820, 1, integerT, &id, 8, 2, integerT, &blobId, 8, integerT, &blobSize, 8);
        catRunQuery(env, 5800, 1, integerT, &id, 8);
        catRunQuery(env, 400, 1, integerT, &blobId, 8);
        semTreeInfo tree{};
        tree.pcRoot = root;
        tree.Mob = semMob;
        tree.ePtrType = semRelativePtr;
        ddlBuildView(env, &tree, viewId);
      },
      [&](excStatus_t& s) {
        // An SQL error from ParseSQL gives VIEW_TEXT_INVALID. A lock failure during the analysis,
        // or an SQL error from ddlBuildView, gives VIEW_NOT_REBUILT.
        rc = analysing && textRefused(s.peType) ? VIEW_TEXT_INVALID : VIEW_NOT_REBUILT;
        s.peType = nullptr;
      },
      [&](excStatus_t&) {
        // The tree lives in semMob, so this is released only after ddlBuildView has used it. The
        // tests cover a parse that stopped before some of these were made.
        if (semMob) mobFree(env, semMob, false);
        if (pcb.Headings) mobFree(env, pcb.Headings, false);
        if (pcb.Mob) mobFree(env, pcb.Mob, false);
        if (chunks) memDestroyChunkSource(env, chunks);
        env->sysman = savedSysman;
        env->xactive->lDuration = savedDuration;
      });
  return rc;
}

int64_t catRebuildAllViews(envblock* env) {
  // The list is complete before the first view is touched, because rebuilding and dropping change
  // the catalog it is read from.
  std::vector<StoredView> views;
  {
    char schema[129] = {}, name[129] = {};
    int64_t id = 0;
    QUERYH q = catRunQueryMultRows(env, 5230, 0, 3, kName128, schema, kName128, name, integerT, &id, 8);
    while (q && catGetNextRow(env, q)) views.push_back({rtrim(schema), rtrim(name), id});
  }
  for (const StoredView& v : views) {
    // Whatever stops one view leaves the others and the commit to run.
    excStatus_t st;
    // Catches what RebuildViewFromText does not, such as an exception while the text is fetched or
    // the schema is set.
    excTry(
        env->exceptions, st, [&] { rebuildOne(env, v); },
        [&](excStatus_t& s) {
          traceKept(env, v);
          s.peType = nullptr;
        },
        excNoFinally);
  }
  // Only the commit's result is returned; views that were dropped or kept show up in the trace
  // alone.
  return alUp().internal_xcommit(env, -1);
}
