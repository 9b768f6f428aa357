/*
 * Refuses a stored routine image unless its words can be followed without leaving the blob or the
 * thread memory. rtnCheckBlob drives one Checker through stages that build on each other: the
 * header bounds the image, the exception section gives the start of the code, and two walks record
 * where instructions begin. Only then are jump targets, handler offsets and operands tested, since
 * they may point forward to places an earlier stage has not seen. A failed test raises through
 * Checker::fail, so a later stage can rely on everything the earlier ones proved.
 */
#include "server/jastrel/exec/psm/rtnblob.h"

#include <cinttypes>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/wdbtype.h"

// The range test comes before the cast, so a blob word outside 32 bits is refused and not
// converted to a type code.
bool rtnDiagTargetType(int64_t type) {
  if (type < 0 || type > int64_t{UINT32_MAX}) return false;
  const auto t = static_cast<WdbDataType>(type);
  switch (TypeType(t)) {
    case smallintT:
    case integerT:
    case unsignedT:
    case floatT:
    case double_floatT:
    case decimalT:
    case characterT:
    case varcharT:
      return true;
    default:
      return false;
  }
}

namespace {

// [off, off + len) lies inside [lo, hi), without overflow.
bool inside(int64_t off, int64_t len, int64_t lo, int64_t hi) {
  // The order matters: once off <= hi holds, hi - off cannot be negative, and off + len is never
  // computed. With hi 48, off 40 and len 8 pass, len 9 fails; an empty range at hi itself passes.
  return off >= lo && len >= 0 && off <= hi && len <= hi - off;
}

bool sqlstate_char(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// kNone must stay zero: target() takes a nonzero mark as an instruction start in either segment.
enum Seg : uint8_t { kNone = 0, kCode = 1, kHandler = 2 };

// One decoded instruction, kept so that its operands can be tested after both segments have been
// walked.
struct Instr {
  int64_t at;
  int64_t code;
  Seg seg;
};

struct Checker {
  Checker(envblock* e, const char* b, int64_t i) : env(e), base(b), id(i) {}
  envblock* env;
  const char* base;
  int64_t id;
  int64_t size = 0;
  rtnBlobLayout lay{};
  int64_t nexc = 0;
  std::vector<uint8_t> starts;  // per word of the blob: the segment whose instruction starts there
  std::vector<Instr> instrs;

  // Never returns, so the checks need no error path. snprintf cuts a long message to the buffer.
  [[noreturn]] void fail(int64_t off, const char* what) {
    char msg[EXC_MSG_LEN + 1];
    snprintf(msg, sizeof msg, "routine %" PRId64 ": %s at offset %" PRId64, id, what, off);
    excJump(env->exceptions, excData(env, const_cast<char*>(base), -1, msg, nullptr, nullptr, nullptr));
    excTerminate(nullptr, nullptr);
  }
  // Tests no bounds itself: the caller must already have shown that the 8 bytes at off lie in the
  // blob.
  int64_t word(int64_t off) const { return rtnGetWord(base + off); }

  // Walks one segment from `from` to its end word, which must lie below
  // `limit`; returns the end word's offset.
  int64_t walk(int64_t from, int64_t limit, Seg seg) {
    int64_t p = from;
    int64_t last = 0;
    for (;;) {
      if (p + RTN_WORD > limit) fail(p, seg == kCode ? "code segment end word missing" : "handler segment end word missing");
      const int64_t w = word(p);
      // The whole word is compared before its low byte is taken as a code. The low byte of 21317
      // is 69, which is no instruction.
      if (w == sSegEnd) break;
      const rtnInstrInfo* info = rtnInstr(rtnOpcodeOf(w));
      if (!info) {
        char what[48];
        snprintf(what, sizeof what, "instruction code %" PRId64, rtnOpcodeOf(w));
        fail(p, what);
      }
      // Must precede the write to starts, which it keeps in range. Operands can then be read
      // without another bounds test.
      if (!inside(p, info->Words * RTN_WORD, from, limit)) fail(p, "instruction runs past its segment");
      // An equivalence, not two tests: the first code instruction must be alloc, and alloc may
      // stand nowhere else, the handler segment included.
      if ((info->Code == rtnOP_ALLOC) != (seg == kCode && p == from))
        fail(p, seg == kCode && p == from ? "first instruction is not alloc" : "alloc after the first instruction");
      starts[static_cast<size_t>(p / RTN_WORD)] = seg;
      instrs.push_back({p, info->Code, seg});
      last = info->Code;
      p += info->Words * RTN_WORD;
    }
    // A handler segment may be empty, as in a routine without handlers, so the return is asked for
    // only when something was walked.
    if (p > from && last != rtnOP_RETURN) fail(p, "segment does not end with return");
    if (seg == kCode && p == from) fail(p, "code segment is empty");
    return p;
  }

  // Reports at, where the operand lies, not the bad value off. The range and alignment tests come
  // first because off then indexes starts; a target in the middle of an instruction finds kNone
  // and fails.
  void target(int64_t at, int64_t off, bool handlerOnly, const char* what) {
    const bool ok = off >= 0 && off < size && off % RTN_WORD == 0 &&
                    (handlerOnly ? starts[static_cast<size_t>(off / RTN_WORD)] == kHandler
                                 : starts[static_cast<size_t>(off / RTN_WORD)] != kNone);
    if (!ok) fail(at, what);
  }
  void thread(int64_t at, int64_t off, int64_t len) {
    if (!inside(off, len, 0, lay.lThreadSize)) fail(at, "thread operand past the alloc size");
  }
  // A record of `fixed` bytes at the data offset `rec` (operand at `at`).
  void record(int64_t at, int64_t rec, int64_t fixed) {
    if (!inside(rec, fixed, lay.lHandlerEnd + RTN_WORD, lay.lDataEnd)) fail(at, "record outside the data segment");
  }
  // The count word at `off` and its `n` entries of `each` bytes that follow.
  int64_t count(int64_t off, int64_t each) {
    const int64_t n = word(off);
    // Dividing the room left avoids overflow in n * each. With off 200, lDataEnd 256 and 24-byte
    // entries, 48 bytes remain, so n may be at most 2. The count word itself must have been
    // checked by the caller.
    if (n < 0 || n > (lay.lDataEnd - off - RTN_WORD) / each) fail(off, "record count runs past the data segment");
    return n;
  }
  void entries(int64_t off, int64_t n) {
    for (int64_t i = 0; i < n; i++) {
      const int64_t e = off + i * RTN_PENT_SIZE;
      if (!inside(word(e + 8), word(e), 0, lay.lThreadSize)) fail(e, "value entry past the alloc size");
    }
  }

  void header(int64_t lBytes) {
    if (lBytes < RTN_EXC_FIRST) fail(0, "image shorter than its header");
    size = word(0);
    // Comes to 24 + 24 + 24 = 72 bytes.
    constexpr int64_t kLeast = RTN_EXC_FIRST + 3 * RTN_WORD + RTN_END_WORDS;  // alloc, return, end words
    // Bytes after size are tolerated, but from here on size, not lBytes, is the limit.
    if (size < kLeast || size > lBytes || size % RTN_WORD != 0) fail(0, "lRoutineSize disagrees with the image");
    if (word(8) != id) fail(8, "routine id differs");
    starts.assign(static_cast<size_t>(size / RTN_WORD), kNone);
  }

  void exceptions() {
    nexc = word(RTN_EXC_COUNT_OFF);
    // Divides by the smallest entry, 40 bytes, so this only caps the loop; larger entries are
    // measured one by one below.
    if (nexc < 0 || nexc > (size - RTN_EXC_FIRST) / rtnExcEntrySize(HCONTINUE)) fail(RTN_EXC_COUNT_OFF, "exception entry count");
    int64_t p = RTN_EXC_FIRST;
    for (int64_t i = 0; i < nexc; i++) {
      // Covers the four words common to all types, since the type must be read before the entry's
      // full size is known.
      if (!inside(p, rtnExcSqlstateOff(HCONTINUE), 0, size)) fail(p, "exception entry past the blob");
      const int64_t type = word(p + RTN_EXC_TYPE);
      if (type != HCONTINUE && type != HEXIT && type != HUNDO) fail(p + RTN_EXC_TYPE, "exception entry type");
      if (!inside(p, rtnExcEntrySize(type), 0, size)) fail(p, "exception entry past the blob");
      if (word(p + RTN_EXC_ID) != i) fail(p, "exception entry Id out of order");
      const int64_t flags = word(p + RTN_EXC_FLAGS_OFF);
      const int64_t kinds = flags & (rtnEXC_CLASS | rtnEXC_EXACT | rtnEXC_ANY_EXCEPTION);
      // kinds & (kinds - 1) is nonzero when more than one match kind is set: class with exact
      // gives 6 & 5 = 4. An entry with no kind passes.
      if ((flags & ~rtnEXC_FLAGS) || (kinds & (kinds - 1)) != 0) fail(p + RTN_EXC_FLAGS_OFF, "exception entry flags");
      // The characters the flags name are SQLSTATE characters, the others
      // of the five SQLSTATE characters or zero, the padding zero.
      const char* st = base + p + rtnExcSqlstateOff(type);
      const int named = rtnExcStateChars(flags);
      for (int k = 0; k < 8; k++)
        if (k < named ? !sqlstate_char(st[k]) : k < 5 ? st[k] != 0 && !sqlstate_char(st[k]) : st[k] != 0)
          fail(p + rtnExcSqlstateOff(type), "exception entry SQLSTATE");
      p += rtnExcEntrySize(type);
    }
    lay.lCodeStart = p;
  }

  // Handler offsets and scope ends, once the instruction starts are known.
  void entryTargets() {
    // Steps through the entries without bounds tests because exceptions() has already proved their
    // types and sizes.
    int64_t p = RTN_EXC_FIRST;
    for (int64_t i = 0; i < nexc; i++) {
      const int64_t type = word(p + RTN_EXC_TYPE);
      target(p + RTN_EXC_HANDLER, word(p + RTN_EXC_HANDLER), true, "handler offset outside the handler segment");
      if (rtnExcHasScope(type)) target(p + RTN_EXC_SCOPE, word(p + RTN_EXC_SCOPE), false, "scope end outside the segments");
      p += rtnExcEntrySize(type);
    }
  }

  void sqlop(int64_t at, int64_t rec) {
    record(at, rec, RTN_QEP_INS);
    const int64_t n = count(rec + RTN_QEP_NINS, RTN_PENT_SIZE);
    entries(rec + RTN_QEP_INS, n);
    const int64_t outs = rec + RTN_QEP_INS + n * RTN_PENT_SIZE;
    // The inputs may fill the data segment exactly, so the output count word needs its own test.
    // With rec 200 and two inputs it lies at 200 + 24 + 48 = 272.
    record(rec + RTN_QEP_NINS, outs, RTN_WORD);
    entries(outs + RTN_WORD, count(outs, RTN_PENT_SIZE));
  }
  void call(int64_t at, int64_t rec) {
    record(at, rec, RTN_CALL_ENTRIES);
    entries(rec + RTN_CALL_ENTRIES, count(rec + RTN_CALL_COUNT, RTN_PENT_SIZE));
  }
  void crsop(int64_t at, int64_t rec) {
    // The operation is read first because it decides where the count lies: at 24 for a fetch,
    // delete or update, otherwise at 16.
    record(at, rec, RTN_CRS_OP + RTN_WORD);
    const int64_t op = word(rec + RTN_CRS_OP);
    if (!rtnCrsOpValid(op)) fail(rec + RTN_CRS_OP, "cursor operation");
    record(at, rec, rtnCrsCountOff(op) + RTN_WORD);
    const int64_t c = rec + rtnCrsCountOff(op);
    entries(c + RTN_WORD, count(c, RTN_PENT_SIZE));
  }
  void getdiag(int64_t at, int64_t rec, int64_t form) {
    if (form != rtnSTATEMENT && form != rtnCONDITION) fail(at + 2 * RTN_WORD, "diagnostics form");
    record(at, rec, rtnDiagCountOff(form) + RTN_WORD);
    if (form == rtnCONDITION) thread(rec, word(rec), RTN_DIAG_COND_SLOT);
    const int64_t c = rec + rtnDiagCountOff(form);
    const int64_t n = count(c, RTN_DIAG_ITEM_SIZE);
    for (int64_t i = 0; i < n; i++) {
      const int64_t item = c + RTN_WORD + i * RTN_DIAG_ITEM_SIZE;
      // Also refuses unknown codes, whose form is 0, and items of the other form.
      if (rtnDiagItemForm(word(item + RTN_DIAG_ITEM_CODE)) != form) fail(item + RTN_DIAG_ITEM_CODE, "diagnostics item code");
      const int64_t type = word(item + RTN_DIAG_ITEM_TYPE);
      if (!rtnDiagTargetType(type)) fail(item + RTN_DIAG_ITEM_TYPE, "diagnostics target type");
      thread(item, word(item + RTN_DIAG_ITEM_TARGET), expSlotSize(type));
    }
  }

  void operands(const Instr& in) {
    const int64_t a = in.at;
    const int64_t op1 = a + RTN_WORD, op2 = a + 2 * RTN_WORD, op3 = a + 3 * RTN_WORD;
    switch (in.code) {
      case rtnOP_COPY: {
        const int64_t n = word(op3);
        thread(op1, word(op1), n);
        thread(op2, word(op2), n);
        break;
      }
      case rtnOP_EVAL: {
        // An expression writes its result type's whole slot; a condition its truth word.
        const int64_t tree = word(op1);
        // One word is enough to read the tag; the second word is required only for an expression,
        // whose type it holds.
        record(op1, tree, RTN_WORD);
        int64_t slot = RTN_WORD;
        if (word(tree) == semTAG_PSM_EXPR) {
          record(op1, tree, 2 * RTN_WORD);
          slot = std::max(RTN_WORD, expSlotSize(word(tree + RTN_WORD)));
        }
        thread(op2, word(op2), slot);
        // The tag has to stay below the number of rows in rtnEvalFunc.
        if (word(op3) < 0 || word(op3) >= RTN_EVAL_TAGS) fail(op3, "evaluation tag");
        break;
      }
      case rtnOP_SQLOP:
        sqlop(op1, word(op1));
        thread(op2, word(op2), RTN_WORD);
        break;
      case rtnOP_CALL:
        call(op1, word(op1));
        break;
      case rtnOP_TEST:
        target(op1, word(op1), false, "jump target outside the segments");
        thread(op2, word(op2), RTN_WORD);
        break;
      case rtnOP_JUMP:
        target(op1, word(op1), false, "jump target outside the segments");
        break;
      case rtnOP_CRSOP:
        crsop(op1, word(op1));
        thread(op2, word(op2), RTN_WORD);
        break;
      case rtnOP_ACTIVATE:
      case rtnOP_DEACTIVATE:
        // Ids equal their position in the exception section, so any value below nexc names an
        // existing entry.
        if (word(op1) < 0 || word(op1) >= nexc) fail(op1, "handler Id");
        break;
      case rtnOP_GETDIAG:
        getdiag(a, word(op1), word(op2));
        break;
      default:  // alloc (checked by the walk), return, commit, rollback
        break;
    }
  }
};

}  // namespace

rtnBlobLayout rtnCheckBlob(envblock* env, const char* pcBase, int64_t lBytes, int64_t lRoutineId) {
  Checker c{env, pcBase, lRoutineId};
  c.header(lBytes);
  c.exceptions();
  // Each end word must leave room for the ones after it.
  c.lay.lCodeEnd = c.walk(c.lay.lCodeStart, c.size - 2 * RTN_WORD, kCode);
  c.lay.lHandlerEnd = c.walk(c.lay.lCodeEnd + RTN_WORD, c.size - RTN_WORD, kHandler);
  c.lay.lDataEnd = c.size - RTN_WORD;
  if (c.word(c.lay.lDataEnd) != sSegEnd) c.fail(c.lay.lDataEnd, "data segment end word missing");
  // The walk proved that alloc comes first, so the next word is its operand. It must be set before
  // operands() runs, as thread() measures against it.
  c.lay.lThreadSize = c.word(c.lay.lCodeStart + RTN_WORD);
  if (c.lay.lThreadSize < 0) c.fail(c.lay.lCodeStart + RTN_WORD, "negative alloc size");
  // Needs the marks of both walks: a handler offset or scope end may lie in the handler segment.
  c.entryTargets();
  for (const Instr& in : c.instrs) c.operands(in);
  return c.lay;
}
