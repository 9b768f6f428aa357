// The plan blob's word stream and size rules: how values are written into
// and read out of a blob, how big a value slot and a header are, and which
// opcodes exist. The records themselves are in exec/qep.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/wdbtype.h"

// Size raised to the next multiple of 8: every value of a blob starts on a word.
constexpr int64_t qepWordSize(int64_t size) { return (size + 7) & ~int64_t{7}; }

// Copies Size bytes from pvSource to *pcCurptr, zeroes the bytes up to the
// next multiple of 8 and advances *pcCurptr past them. A value narrower than
// a word lies in the word's low-addressed bytes (a 32-bit field in the low
// half, the high half zero). Size must not be negative.
inline void WindCurptr(char** pcCurptr, const void* pvSource, int64_t Size) {
  const auto n = static_cast<size_t>(Size);
  memcpy(*pcCurptr, pvSource, n);
  const size_t pad = static_cast<size_t>(-Size) & 7;
  if (pad) memset(*pcCurptr + n, 0, pad);
  *pcCurptr += n + pad;
}

// Copies Size bytes from *pcCurptr to pvTarget and advances *pcCurptr by Size
// raised to a multiple of 8; the rest of the word is not read.
inline void UnwindCurptr(void* pvTarget, char** pcCurptr, int64_t Size) {
  memcpy(pvTarget, *pcCurptr, static_cast<size_t>(Size));
  *pcCurptr += qepWordSize(Size);
}

// Bytes of a value slot (the 8-byte null indicator included) of SQL type code
// lType, read as unsigned 32 bits: 8 for -1 (no type); from 0x40000000 the
// length + 8, + 1 unless binary or varbinary, + 4 above 0x5FFFFFFF, + 16 for
// the bare binary code (a large object's descriptor); decimal and interval
// 36; time 11, date 14, timestamp 20; any other class length + 8; class 0 the
// size byte (bits 16-23) + 8. The one rule for plans' inputs and outputs,
// host variables and routine variables.
constexpr int64_t qepValueSlotSize(int64_t lType) {
  const auto t = static_cast<uint32_t>(lType);
  const uint32_t cls = t & 0xF0000000u;
  const int64_t len = t & 0x0FFFFFFFu;
  if (t == 0xFFFFFFFFu) return 8;
  if (t >= characterT) {
    int64_t n = len + 8;
    if (cls != binaryT && cls != varbinaryT) n += 1;  // the terminating zero
    if (t > 0x5FFFFFFFu) n += 4;                      // the length word
    if (t == binaryT) n += 16;                        // a large object's descriptor
    return n;
  }
  if (cls == decimalT || cls == intervalT) return 36;
  if (t == timeT) return 11;
  if (t == dateT) return 14;
  if (t == timestampT) return 20;
  if (cls != 0) return len + 8;
  return ((t >> 16) & 0xFF) + 8;
}

// Header bytes: 72 + 24 per input and output, 32 per column map, 16 per
// table mask. The code segment, and so the root node, starts there.
constexpr int64_t qepHeaderSize(int64_t sNins, int64_t sNouts, int64_t sNmaps, int64_t sNmasks) {
  return QEP_HDR_BASE_SIZE + static_cast<int64_t>(sizeof(qepInt)) * (sNins + sNouts) +
         static_cast<int64_t>(sizeof(qepMap)) * sNmaps + static_cast<int64_t>(sizeof(qepMask)) * sNmasks;
}

// Bytes of a whole blob whose code segment ends at lCodeEnd (= lDataSegment).
constexpr int64_t qepBlobSize(int64_t lCodeEnd, int64_t lDataSegSize) {
  return lCodeEnd + lDataSegSize + QEP_BLOB_SLACK;
}

// The node kinds in ascending order of opcode; any other opcode is invalid.
struct qepOpcodeEntry {
  int64_t sOpcode;
  const char* pcName;  // short description: "join", "insert"
};
extern const qepOpcodeEntry qepOpcodeTable[QEP_NUM_OPCODES];

// Position of a valid opcode in qepOpcodeTable (an index for tables by kind), or
// -1 for an invalid one.
int64_t qepOpcodeIndex(int64_t sOpcode);
inline bool qepIsValidOpcode(int64_t sOpcode) { return qepOpcodeIndex(sOpcode) >= 0; }
// A plan whose root has this opcode is a data-change statement.
constexpr bool qepIsDataChangeRoot(int64_t sOpcode) { return sOpcode >= QEP_FIRST_CHANGE_OPCODE; }
// The kind's short description, or null for an invalid opcode.
const char* qepOpcodeName(int64_t sOpcode);

// ---- Mapping the nodes ------------------------------------------------------------
// The records are in exec/qeprec.h. Every routine reads a blob that comes
// from the catalog and trusts none of it: a word outside the code segment
// (from the header's end, by the counts of hdr, to hdr->lDataSegment), a
// count whose elements do not fit it, a child offset outside it or not on a
// word, a child that is the node itself or one of its ancestors, a union
// branch of 0 and an opcode outside the table are the map failure. Records
// are carved from the header's memory object (or the one given); what was
// mapped before a failure stays there for the caller to free with it.

constexpr int64_t QEP_MAP_FAILURE_CODE = -169;
constexpr const char* QEP_MAP_FAILURE_TEXT = "QEP map failure. Try -recompile.";

// The map failure: adds the condition "0A000" with the text, then raises
// -169 with it.
[[noreturn]] void qepMapFailure(envblock* env);

// The kind routines: the record whose words start at pos (the word after the
// statistics offset), every child mapped below it (a node named twice is
// mapped twice). blob is the blob's start, hdr its mapped header.
qepN2QLso* qepMapN2ql(envblock* env, char* pos, char* blob, qepHdr* hdr, MOB mob);
qepNrso* qepMapNrestr(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNlogso* qepMapNlogop(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNjso* qepMapNjoin(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNtrso* qepMapNtrav(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNsubso* qepMapNsub(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNColcmpso* qepMapNcolcmp(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNaggso* qepMapNaggr(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNgrpso* qepMapNgrp(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNmapso* qepMapNmap(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNcdso* qepMapNcdstar(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNseldstso* qepMapNseldst(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNqryso* qepMapNqry(envblock* env, char* pos, char* blob, qepHdr* hdr, MOB mob);
qepNorderso* qepMapNorder(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNunionso* qepMapNunion(envblock* env, char* pos, char* blob, qepHdr* hdr, MOB mob);
qepNsemiso* qepMapNsemi(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNlinkso* qepMapNlink(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNexprso* qepMapNexpr(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNcaseso* qepMapNcase(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNwindso* qepMapNwind(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNsampleso* qepMapNsample(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNremoteso* qepMapNremote(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNmultiOpso* qepMapNmulti(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNjndxso* qepMapNjndx(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNinsertso* qepMapNinsert(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNdelso* qepMapNdel(envblock* env, char* pos, char* blob, qepHdr* hdr);
qepNupdso* qepMapNupd(envblock* env, char* pos, char* blob, qepHdr* hdr);

// The four trigger lists of an insert node at *ppcCurptr into a new
// qepTrigso of Mob (*ppstTrigso), advancing *ppcCurptr; the words must end
// by pcEnd. Returns the number of triggers.
int64_t qepMapTriggers(envblock* env, MOB Mob, char** ppcCurptr, qepTrigso** ppstTrigso, const char* pcEnd);
