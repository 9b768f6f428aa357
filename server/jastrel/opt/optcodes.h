// Codes shared by the plan generator and the executor: the plan comparison
// codes of the semantic comparison operators and the stored form of LIKE
// patterns. A leaf library (jastrel_optcodes) so that both can call it
// without depending on each other.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// Plan comparison codes.
constexpr int64_t optCMP_TRUE = 3, optCMP_FALSE = 4, optCMP_TEXT = 19;
constexpr int64_t optCMP_EQ = 1281, optCMP_NE = 1282, optCMP_LE = 1283, optCMP_LT = 1284, optCMP_GT = 1285,
                  optCMP_GE = 1286, optCMP_IN = 1287, optCMP_NOTIN = 1288, optCMP_LE_LE = 1289,
                  optCMP_LE_LT = 1290, optCMP_LT_LE = 1291, optCMP_LT_LT = 1292, optCMP_LIKE = 1294,
                  optCMP_NOTLIKE = 1295, optCMP_SOUND = 1296, optCMP_REGEXP = 1297, optCMP_SPELL = 1298;

// The plan comparison code of semantic comparison operator lCompOp: 1281
// equal (also IS NULL), 1282 not equal (also IS NOT NULL), 1283 <=, 1284 <,
// 1285 >, 1286 >=, 1287 IN list, 1288 NOT IN list, 1294 LIKE, 1295 NOT LIKE,
// 1296 sounds like, 1297 regular expression, 1298 spelled like, 19 text
// match; 3 and 4 (always true, always false) unchanged. *pbNotFlag is
// cleared, then set for the negated forms (14, 16, 18, 20, 21 to 26). Any
// other operator fails an internal check and gives 0.
int64_t MapNCompOp(int64_t lCompOp, int64_t* pbNotFlag);

// The plan code of a comparison with a subquery under quantifier
// *plQuantOp (0 none, 1054 ALL, 1055 ANY, 1056 IN, 1057 NOT IN): 65
// membership, 66 non-membership, 1310/1312/1313/1315 the "any" family of
// <=, <, >, >=, 1309/1311/1314/1316 the "all" family. = ANY, <> ALL and NOT
// IN rewrite the quantifier to 1056. Any other pair fails an internal check
// and gives 0.
int64_t optMapNSubOp(int64_t* plQuantOp, int64_t lCompOp);

// Wildcard bytes of a stored LIKE pattern.
constexpr char OPT_LIKE_ANY_ONE = 4;   // '_': any single character
constexpr char OPT_LIKE_ANY_RUN = 5;   // '%': any run of characters

// Rewrites the NUL-terminated pattern str in place into the stored form: an
// unescaped '_' becomes OPT_LIKE_ANY_ONE, an unescaped '%' OPT_LIKE_ANY_RUN;
// escape (0: none) makes the next '_', '%' or escape character literal. The
// escape test comes first, so an escape of '_' or '%' acts as escape. The
// result is never longer than the input. Escape followed by anything else
// (or ending the pattern) raises "22025", -20, with the rest of the pattern
// from the character after the escape as text; str may then be partly
// rewritten.
void MapSearchStr(envblock* envptr, char* str, char escape);
