// The comparison-operator algebra: mirroring a comparison for exchanged
// operands, negating it, and the dual of a quantifier. The codes are those
// stored in predicates (stored trees and plans), so they never change.
#pragma once

#include "server/jastrel/sem/tree/semtree.h"

enum semCompOp : XLONG {
  NULLEQCOMP = 1,
  NULLNECOMP = 2,
  EQCOMP = 5,
  GTCOMP = 6,
  LTCOMP = 7,
  NECOMP = 8,
  LECOMP = 9,
  GECOMP = 10,
  PMATCH = 11,
  PNMATCH = 12,
  SOUNDMATCH = 13,
  SOUNDNMATCH = 14,
  REGEXPMATCH = 15,
  REGEXPNMATCH = 16,
  SPELLMATCH = 17,
  SPELLNMATCH = 18,
  TEXTMATCH = 19,
  TEXTNMATCH = 20,
  NOT_EQCOMP = 21,
  NOT_GTCOMP = 22,
  NOT_LTCOMP = 23,
  NOT_NECOMP = 24,
  NOT_LECOMP = 25,
  NOT_GECOMP = 26,
  INCOMP = 1056,
  NICOMP = 1057,
};

enum semQuantifier : XLONG {
  QALL = 1054,
  QANY = 1055,
};

// Each rewrites the code at the address in place; a code outside the
// negation table or an unknown quantifier is fatal.
void FlipOperator(XLONG* lpOperator);
void InverseOperator(XLONG* lpOperator);
void InverseQuantifier(XLONG* lpQuantifier);
