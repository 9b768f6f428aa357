// Comparison-operator algebra: two fixed tables of pairs, each read both ways.
#include "server/jastrel/sem/tree/semop.h"

#include "server/jastrel/util/except.h"

namespace {

struct OpPair {
  XLONG a, b;
};

constexpr OpPair kMirror[] = {{GTCOMP, LTCOMP}, {LECOMP, GECOMP}, {NOT_GTCOMP, NOT_LTCOMP}, {NOT_LECOMP, NOT_GECOMP}};

constexpr OpPair kNegation[] = {
    {NULLEQCOMP, NULLNECOMP}, {EQCOMP, NECOMP},         {GTCOMP, LECOMP},           {LTCOMP, GECOMP},
    {PMATCH, PNMATCH},        {SOUNDMATCH, SOUNDNMATCH}, {REGEXPMATCH, REGEXPNMATCH}, {SPELLMATCH, SPELLNMATCH},
    {TEXTMATCH, TEXTNMATCH},  {NOT_EQCOMP, NOT_NECOMP}, {NOT_GTCOMP, NOT_LECOMP},   {NOT_LTCOMP, NOT_GECOMP},
    {INCOMP, NICOMP},
};

template <size_t N>
bool swap_in(const OpPair (&table)[N], XLONG* code) {
  for (const OpPair& p : table) {
    if (*code == p.a) {
      *code = p.b;
      return true;
    }
    if (*code == p.b) {
      *code = p.a;
      return true;
    }
  }
  return false;
}

}  // namespace

void FlipOperator(XLONG* lpOperator) { swap_in(kMirror, lpOperator); }

void InverseOperator(XLONG* lpOperator) {
  bool bNegatable = swap_in(kNegation, lpOperator);
  XASSERT(bNegatable);
}

void InverseQuantifier(XLONG* lpQuantifier) {
  if (*lpQuantifier == 0) return;
  constexpr OpPair kDual[] = {{QALL, QANY}};
  bool bQuantifier = swap_in(kDual, lpQuantifier);
  XASSERT(bQuantifier);
}
