// Plan comparison codes and the stored form of LIKE patterns.
#include "server/jastrel/opt/optcodes.h"

#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kDiagMessage = 6;
constexpr int64_t kBadEscapeCode = -20;

constexpr int64_t kQall = 1054, kQany = 1055, kQin = 1056, kQnotIn = 1057;
constexpr int64_t kMember = 65, kNotMember = 66;

}  // namespace

// The cases group operators that share a plan code: 1 and 5 both give 1281, 2 and 8 both give
// 1282. A negated operator gets the code of its positive form, so the caller must read *pbNotFlag
// too.
int64_t MapNCompOp(int64_t lCompOp, int64_t* pbNotFlag) {
  *pbNotFlag = 0;
  switch (lCompOp) {
    case 1:
    case 5:
      return optCMP_EQ;
    case 2:
    case 8:
      return optCMP_NE;
    case 9:
      return optCMP_LE;
    case 7:
      return optCMP_LT;
    case 6:
      return optCMP_GT;
    case 10:
      return optCMP_GE;
    case 1056:
      return optCMP_IN;
    case 1057:
      return optCMP_NOTIN;
    case 11:
      return optCMP_LIKE;
    case 12:
      return optCMP_NOTLIKE;
    case 14:
    case 16:
    case 18:
    case 20:
      *pbNotFlag = 1;
      [[fallthrough]];
    case 13:
    case 15:
    case 17:
    case 19:
      // Each positive and negated pair shares one code through integer division: 15 and 16 both
      // give 1296 + 1 = 1297.
      return lCompOp == 19 || lCompOp == 20 ? optCMP_TEXT : optCMP_SOUND + (lCompOp - 13) / 2;
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26: {
      // Operators 21 to 26 map to 5 to 10. The inner call clears *pbNotFlag, so the flag has to be
      // set after it: 24 becomes 8 and gives 1282 with the flag set.
      const int64_t code = MapNCompOp(lCompOp - 16, pbNotFlag);
      *pbNotFlag = 1;
      return code;
    }
    case 3:
    case 4:
      return lCompOp;
    default:
      XASSERT(0);
      return 0;
  }
}

int64_t optMapNSubOp(int64_t* plQuantOp, int64_t lCompOp) {
  const int64_t q = *plQuantOp;
  if (q == kQin) return kMember;
  if (q == kQnotIn) {
    *plQuantOp = kQin;
    return kNotMember;
  }
  // No quantifier (0) selects the same codes as ANY.
  const bool all = q == kQall;
  if (!all && q != 0 && q != kQany) {
    XASSERT(0);
    return 0;
  }
  switch (lCompOp) {
    case 5:
      if (q == kQany) *plQuantOp = kQin;
      return kMember;
    case 6:
      return all ? 1314 : 1313;
    case 7:
      return all ? 1311 : 1312;
    case 8:
      if (all) *plQuantOp = kQin;
      return kNotMember;
    case 9:
      return all ? 1309 : 1310;
    case 10:
      return all ? 1316 : 1315;
    default:
      XASSERT(0);
      return 0;
  }
}

void MapSearchStr(envblock* envptr, char* str, char escape) {
  const char* rd = str;
  char* wr = str;
  while (*rd) {
    const char c = *rd++;
    if (escape && c == escape) {
      // At the end of the pattern next is the NUL, which matches none of the three, so the error
      // is raised before rd can step past the terminator.
      const char next = *rd;
      if (next != '_' && next != '%' && next != escape) {
        excRaiseState(envptr, SQLSTATE_BAD_ESCAPE, kBadEscapeCode, rd);
      }
      *wr++ = next;
      rd++;
    } else if (c == '_') {
      *wr++ = OPT_LIKE_ANY_ONE;
    } else if (c == '%') {
      *wr++ = OPT_LIKE_ANY_RUN;
    } else {
      *wr++ = c;
    }
  }
  *wr = '\0';
}
