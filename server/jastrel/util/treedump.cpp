// The tree drawing's printers.
#include "server/jastrel/util/treedump.h"

#include <cstdarg>
#include <cstring>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Selects what follows the branches in a line's prefix; only node lines change the branch string.
enum class LineKind { node, inner, leaf };

void vprint(envblock* env, const char* format, va_list ap) {
  // The first printer uses up ap, so the second needs a copy made beforehand. The caller ends ap
  // itself.
  va_list ap2;
  va_copy(ap2, ap);
  XTraceVPrintfFile(env, format, ap);
  XTraceVPrintfStdout(env, format, ap2);
  va_end(ap2);
}

// Adds no newline; the caller's format must carry it.
void print_line(envblock* env, DumpInfo_t* st, bool bExplain, LineKind kind, const char* format, va_list ap) {
  // The clamp keeps the indexes within BranchString and prefix even if Depth was set out of range.
  const int32_t depth = st->Depth < 0 ? 0 : st->Depth > DUMP_MAX_DEPTH ? DUMP_MAX_DEPTH : st->Depth;
  // A last child's own line ends its branch with a backslash, and afterwards the level turns
  // blank, so lines below draw no bar there. At depth 1 the prefix is "  \--+ ". SetLastChild
  // therefore has to come before PrintText1, and the node line before its children's states are
  // copied from it.
  if (kind == LineKind::node && depth > 0 && st->LastChild) st->BranchString[depth - 1] = '\\';
  // Three characters for each of 100 levels, four for the tail and one terminator: 305 bytes.
  char prefix[3 * DUMP_MAX_DEPTH + 5];
  size_t n = 0;
  // The explain plan's columns line up: one blank per level, no branches.
  for (int32_t i = 0; i < depth; i++) {
    prefix[n++] = ' ';
    if (bExplain) continue;
    prefix[n++] = ' ';
    prefix[n++] = st->BranchString[i];
  }
  const char* tail = bExplain                  ? ""
                     : kind == LineKind::inner ? "  | "
                     : kind == LineKind::leaf  ? "    "
                     : depth > 0               ? "--+ "
                                               : "  + ";
  strcpy(prefix + n, tail);
  XTracePrintf(env, "%s", prefix);
  vprint(env, format, ap);
  if (kind == LineKind::node && depth > 0 && st->LastChild) st->BranchString[depth - 1] = ' ';
}

}  // namespace

void InitDumpStruct(envblock* /*envptr*/, DumpInfo_t* state, const void* plan, const void* opt) {
  // Only the optimizer's dumps come with descriptions; their tables are theirs to fill.
  bool bSemanticDump = plan == nullptr && opt == nullptr;
  XASSERT(bSemanticDump);
  state->astColSymTab = nullptr;
  state->astSQT = nullptr;
  state->Predmgr = nullptr;
  state->bSubqueryPrinted = nullptr;
  state->nSubqueries = 0;
  memset(state->BranchString, 0, sizeof state->BranchString);
  state->LastChild = true;
  state->Depth = 0;
}

bool InitChildDumpStruct(envblock* envptr, DumpInfo_t* child, const DumpInfo_t* parent) {
  // A parent at depth 99 still gets a child at 100, which uses the last branch character and
  // leaves the terminator. On refusal child is not written.
  if (parent->Depth > DUMP_MAX_DEPTH - 1) {
    XTracePrintf(envptr, "************************************************************\n");
    XTracePrintf(envptr, "****TRACE ERROR: can not print tree, depth of tree > %u ****\n", DUMP_MAX_DEPTH);
    XTracePrintf(envptr, "************************************************************\n");
    return false;
  }
  const int32_t depth = parent->Depth < 0 ? 0 : parent->Depth;
  *child = *parent;
  memset(child->BranchString, 0, sizeof child->BranchString);
  memcpy(child->BranchString, parent->BranchString, static_cast<size_t>(depth));
  // The new level starts with a bar, which stays until the node is printed as a last child.
  child->BranchString[depth] = '|';
  child->Depth = depth + 1;
  // The flag copied from the parent must not carry over; the caller marks the last child itself.
  child->LastChild = false;
  return true;
}

void SetLastChild(DumpInfo_t* state) { state->LastChild = true; }

void PrintText1(envblock* envptr, DumpInfo_t* state, bool bExplain, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  print_line(envptr, state, bExplain, LineKind::node, format, ap);
  va_end(ap);
}

void PrintTextn(envblock* envptr, DumpInfo_t* state, bool bExplain, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  print_line(envptr, state, bExplain, LineKind::inner, format, ap);
  va_end(ap);
}

void PrintTextnLeaf(envblock* envptr, DumpInfo_t* state, bool bExplain, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  print_line(envptr, state, bExplain, LineKind::leaf, format, ap);
  va_end(ap);
}
