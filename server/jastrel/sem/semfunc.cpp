/*
 * Looks up an operator code in a table of inclusive code ranges to find how many extra fields its
 * node carries. The ranges do not overlap, so their order has no effect on the result.
 */
#include "server/jastrel/sem/semfunc.h"

namespace {

struct OpRange {
  XLONG lo, hi;
  int fields;
};

// Operators that carry extra fields; every other code carries none.
constexpr OpRange kExtra[] = {
    {1, 2, 4},       {5, 26, 4},       {1056, 1057, 4},  {1158, 1158, 3},  {1210, 1211, 3},  {75, 75, 2},
    {1078, 1079, 2}, {1117, 1117, 2},  {1122, 1122, 2},  {1142, 1142, 2},  {1174, 1174, 2},  {1188, 1188, 2},
    {1207, 1207, 2}, {51, 54, 1},      {71, 74, 1},      {87, 87, 1},      {1075, 1075, 1},  {1082, 1082, 1},
    {1087, 1087, 1}, {1126, 1126, 1},  {1135, 1136, 1},  {1141, 1141, 1},  {1143, 1143, 1},  {1162, 1162, 1},
    {1166, 1167, 1}, {1185, 1187, 1},  {1200, 1204, 1},  {1206, 1206, 1},  {5687, 5688, 1},  {5701, 5706, 1},
    {5708, 5708, 1}, {5710, 5712, 1},  {5723, 5726, 1},  {5728, 5730, 1},
};

}  // namespace

// Code 74 gives 1, code 75 gives 2, and code 3, in no range, gives 0.
int semGetNumOfExtraOpFields(XLONG op) {
  for (const OpRange& r : kExtra)
    if (op >= r.lo && op <= r.hi) return r.fields;
  return 0;
}
