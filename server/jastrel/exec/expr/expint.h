// Helpers shared by the evaluator's units; not a public header.
#pragma once

#include <cstdint>
#include <cstring>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/semutl.h"

namespace expint {

inline uint32_t code_of(int64_t type) { return static_cast<uint32_t>(type); }
inline uint32_t kind_of(uint32_t code) { return (code & 0xF0000000) ? code & 0xF0000000 : code; }
inline bool character_class(uint32_t code) { return code >= 0x40000000; }

template <typename T>
T read_at(const char* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline int64_t word(const char* node, int64_t i) { return read_at<int64_t>(node + 8 * i); }

// The node a relative link word leads to; null for 0.
inline const char* linked(const char* node, XLONG w) {
  return static_cast<const char*>(semLinkTarget(node, w, semRelativePtr, nullptr));
}

// Operand fetchers and control nodes, dispatched by expCal's table.
void constant(envblock* env, const char* node, Expr_t* ret, void* thread);
void special_register(envblock* env, const char* node, Expr_t* ret, void* thread);
void host_variable(envblock* env, const char* node, Expr_t* ret, void* thread);
void routine_variable(envblock* env, const char* node, Expr_t* ret, void* thread);
void column_reference(envblock* env, const char* node, Expr_t* ret, void* thread);
void routine_call(envblock* env, const char* node, Expr_t* ret, void* thread);
void case_value(envblock* env, const char* node, Expr_t* ret, void* thread);
void generated_key(envblock* env, const char* node, Expr_t* ret, void* thread);

}  // namespace expint
