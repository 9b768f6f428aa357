// Inside the tree dumps: node access and the rows behind the name lookups
// (semdump.h), each table closed by its row "UNKNOWN" (code 0, or -1 for the
// data types).
#pragma once

#include <cstdint>

#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semutl.h"

namespace semdump {

inline XLONG word(const void* node, XLONG i) { return static_cast<const XLONG*>(node)[i]; }
// The node a relative link word leads to, or null.
inline const char* linked(const void* node, XLONG i) {
  return static_cast<const char*>(semLinkTarget(node, i, semRelativePtr, nullptr));
}
// The trace formats show numbers from their low 32 bits.
inline uint32_t u32(XLONG v) { return static_cast<uint32_t>(v); }
inline int32_t s32(XLONG v) { return static_cast<int32_t>(v); }
// A text a link leads to, "(null)" for an empty link.
inline const char* text(const void* node, XLONG i) {
  const char* t = linked(node, i);
  return t ? t : "(null)";
}

// A further level below the state's node holding node as its last child;
// nothing below a level refused at the depth limit.
inline void dump_below(envblock* env, const char* node, DumpInfo_t* st) {
  DumpInfo_t sub;
  if (!InitChildDumpStruct(env, &sub, st)) return;
  SetLastChild(&sub);
  DumpSemSubtree(env, node, sub);
}

}  // namespace semdump

struct pair {
  XLONG value;
  const char* string;
};

constexpr int kNum_astOperations = 141;
constexpr int kNum_astAggrOperations = 23;
constexpr int kNum_astOlapOperations = 7;
constexpr int kNum_astDataTypes = 16;
extern const pair astOperations[kNum_astOperations];
extern const pair astAggrOperations[kNum_astAggrOperations];
extern const pair astOlapOperations[kNum_astOlapOperations];
extern const pair astDataTypes[kNum_astDataTypes];
