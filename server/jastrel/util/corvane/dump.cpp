// Argument dumps: what the engine was asked, written before the call.
// Values carry no terminator; at most 63 bytes of each are shown, and none
// while the data-protection service is on.
#include <cinttypes>
#include <cstdio>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Cap on the bytes printed, not on the length reported: callers print the full length on a line of
// its own, so a 200-byte value shows len 200 and its first 63 bytes.
constexpr uint64_t kShownBytes = 63;

// "<head>: '<bytes>'" or NULL, or <protected>.
void dumpBytes(envblock* env, const char* head, const VAL& v) {
  // The null test comes first, so a missing value reads NULL even under protection. The precision
  // bounds the read to the value's own length; a zero byte inside the value ends the printed text
  // earlier.
  if (!v.val)
    XTracePrintf(env, "%s: NULL\n", head);
  else if (alProtected())
    XTracePrintf(env, "%s: <protected>\n", head);
  else
    XTracePrintf(env, "%s: '%.*s'\n", head, static_cast<int>(v.len < kShownBytes ? v.len : kShownBytes),
                 reinterpret_cast<const char*>(v.val));
}

// Writes two lines labelled with what, length then bytes; a null v writes nothing. The length
// appears even when the bytes are withheld.
void dumpVal(envblock* env, const char* what, const VAL* v) {
  if (!v) return;
  char head[64];
  snprintf(head, sizeof head, "      %s.len", what);
  XTracePrintf(env, "%s: %" PRIu64 "\n", head, v->len);
  snprintf(head, sizeof head, "      %s.val", what);
  dumpBytes(env, head, *v);
}

}  // namespace

void al_dumpVALS(envblock* env, const VALS* vals) {
  if (!vals) return;
  XTracePrintf(env, "      vals.argc: %u\n", vals->argc);
  XTracePrintf(env, "      vals.arytype: 0x%x\n", vals->arytype);
  // Array types 257 and 258 hold VAL entries; other types are printed as 32-bit tokens. Both
  // pointers come from the same union, so only the one matching this flag may be dereferenced.
  const bool values = vals->arytype == 257 || vals->arytype == 258;
  const VAL* v = vals->u.vals;
  const uint32_t* toks = vals->u.toks;
  for (uint32_t i = 0; i < vals->argc; i++) {
    if (values) {
      XTracePrintf(env, "      vals[%u].len: %" PRIu64 "\n", i, v[i].len);
      char head[48];
      snprintf(head, sizeof head, "      vals[%u].val", i);
      dumpBytes(env, head, v[i]);
    } else {
      XTracePrintf(env, "      toks[%u]: %u\n", i, toks[i]);
    }
    // Long lists show the first two and last two entries. With argc 10, i jumps from 1 to 7 and
    // the loop's increment makes it 8, so entries 0, 1, 8 and 9 appear; with argc 5 only entry 2
    // is skipped.
    if (vals->argc > 4 && i == 1) {
      XTracePrintf(env, "      ...\n");
      i = vals->argc - 3;
    }
  }
}

void al_dumpCEX(envblock* env, const CEX* src, ARG exprop) {
  if (!src) return;
  // The operation code decides how many sources are dumped: none up to 525, one for 526 to 577,
  // two for 578 to 598, three above.
  const int sources = exprop <= 525 ? 0 : exprop <= 577 ? 1 : exprop <= 598 ? 2 : 3;
  XTracePrintf(env, "      param1: %u\n", src->param1);
  XTracePrintf(env, "      param2: %u\n", src->param2);
  XTracePrintf(env, "      param3: %u\n", src->param3);
  const CEXV* srcs[3] = {&src->src1, &src->src2, &src->src3};
  for (short k = 0; k < sources; k++) {
    XTracePrintf(env, "      src%hd.col: %" PRIu64 "\n", k, srcs[k]->col);
    XTracePrintf(env, "      src%hd.dom: %" PRIu64 "\n", k, srcs[k]->dom);
    XTracePrintf(env, "      src%hd.val.len: %" PRIu64 "\n", k, srcs[k]->val.len);
    char head[48];
    snprintf(head, sizeof head, "      src%hd.val.val", k);
    dumpBytes(env, head, srcs[k]->val);
  }
}

// Gives other source files access to the file-local dumpVal.
void alDumpValue(envblock* env, const char* what, const VAL* v) { dumpVal(env, what, v); }

void al_dumpRPAIRS(envblock* env, const RPAIRS* pairs, BOOL bAll) {
  if (!pairs) return;
  XTracePrintf(env, "      pairs.argc: %u\n", pairs->argc);
  XTracePrintf(env, "      pairs.what: 0x%3.3x\n", pairs->what);
  if (bAll) {
    XTracePrintf(env, "      pairs.lndxatt: %" PRIu64 "\n", pairs->lndxatt);
    XTracePrintf(env, "      pairs.rndxatt: %" PRIu64 "\n", pairs->rndxatt);
  }
  // Unlike the value lists, pairs are never shortened.
  for (uint32_t i = 0; i < pairs->argc; i++) {
    const RPAIR& p = pairs->pairs[i];
    XTracePrintf(env, "      pairs[%u].fst: %" PRIu64 "\n", i, p.fst);
    XTracePrintf(env, "      pairs[%u].snd: %" PRIu64 "\n", i, p.snd);
    if (!bAll) continue;
    XTracePrintf(env, "      pairs[%u].linst: %u\n", i, p.linst);
    XTracePrintf(env, "      pairs[%u].rinst: %u\n", i, p.rinst);
    XTracePrintf(env, "      pairs[%u].what: 0x%3.3x\n", i, p.what);
    XTracePrintf(env, "      pairs[%u].flag: 0x%4.4x\n", i, p.flag);
  }
}

void al_dumpMTJCOND(envblock* env, const MTJCOND* cond) {
  if (!cond) return;
  XTracePrintf(env, "      cond.argc: %u\n", cond->argc);
  for (uint32_t i = 0; i < cond->argc; i++) {
    XTracePrintf(env, "      cond.rpairs[%u]\n", i);
    // A null list leaves just its heading line, since al_dumpRPAIRS returns at once.
    al_dumpRPAIRS(env, cond->rpairs[i], 1);
  }
}
