// The catalogue of the system relations and attributes and of the
// information codes: constant rows and the lookups that read them.
#include <array>

#include "engine/rpu2/rpu.h"
#include "engine/tst/terror.h"

namespace {

// One bit per property of a system attribute.
enum : uint32_t {
  // The bits are independent and are OR-ed together in SysAttRow::props. The predicates near the
  // end of the file each test one bit, so a new property needs an unused bit, the rows that set it
  // and a predicate of its own.
  P_STORES_COLS = 1u << 0,
  // Each row with this bit also has P_STORES_COLS, but the reverse does not hold: attribute 2
  // stores columns without logs.
  P_STORES_LOGS = 1u << 1,
  // The rows that set this also set P_STORES_COLS. Attribute 37 shows that the two differ: it
  // stores columns and logs but is not tuple based.
  P_TUPLE_BASED = 1u << 2,
  // Set for attributes 18, 24, 30 and 32, all of them tuple based.
  P_HAS_GARBAGE = 1u << 3,
  // This can stand without P_STORES_COLS: the two default attributes, 39 and 47, hold entity ids
  // but no columns.
  P_STORES_EIDS = 1u << 4,
  P_IN_READONLY = 1u << 5,
  // Each row with this bit also has P_INIT_IN_PRI. The reverse fails, as for attribute 19, which
  // has P_INIT_IN_PRI but does not start out null.
  P_INITIALLY_NULL = 1u << 6,
  P_NEEDED_IN_PUB = 1u << 7,
  P_INIT_IN_PRI = 1u << 8,
  // Set for 39 and 47 only, and both also carry P_NEED_UPDATES_INST.
  P_UPDATES_ATT = 1u << 9,
  P_INIT_READSET = 1u << 10,
  P_INIT_CHANGE = 1u << 11,
  // Each row sets exactly one of this bit, P_NEED_UPDATES_INST and P_NEED_INSERTS_INST. Keep that
  // when adding a row, because no static_assert checks it for the whole table.
  P_NOT_NEED_INST = 1u << 12,
  P_NEED_UPDATES_INST = 1u << 13,
  P_NEED_INSERTS_INST = 1u << 14,
  // Only the row of attribute 86 has this bit, to match the answer given for user attributes.
  P_CAN_BE_CLONED = 1u << 15,
};

// One system relation. Its attributes are the unbroken run attmin to attmax, both ends included,
// so a caller can walk them by counting.
struct SysRelRow {
  const char* name;
  uint8_t otype;
  // Eight bits are enough because the highest system attribute number is 86.
  uint8_t attmin, attmax;
  // A full attribute number, not an offset from attmin: for REL_REL it is 19, within 18-27.
  uint8_t otypes_att;  // 0: none
  uint8_t reads_att;   // 0: none
  // This is about the relation as a whole. KEY_REL has false here although its attributes 55 and
  // 56 carry P_INIT_IN_PRI.
  bool init_in_pri;
  // The base version, major then minor, handed out by rel_sysrel_base_version. A single attribute
  // may have a later one: REL_REL is 3.0 while its attribute 26 is 4.2.
  uint8_t major, minor;
};

// Indexed by relation number; row 0 is unused.
constexpr std::array<SysRelRow, RPU_NSYSRELS + 1> sysrels = {{
    {nullptr, 0, 0, 0, 0, 0, false, 0, 0},
    {"STATE_REL", 1, 1, 1, 0, 0, false, 4, 0},
    {"GEN_REL", 1, 2, 7, 7, 0, false, 3, 0},
    {"TRAN_REL", 1, 8, 17, 13, 0, false, 3, 0},
    {"REL_REL", 2, 18, 27, 19, 20, true, 3, 0},
    {"ATT_REL", 2, 28, 41, 31, 30, true, 3, 0},
    {"DOM_REL", 2, 42, 47, 43, 42, true, 3, 0},
    {"KEY_REL", 2, 48, 60, 0, 54, false, 3, 0},
    {"KATT_REL", 2, 61, 63, 0, 0, false, 3, 0},
    {"CON_REL", 2, 64, 66, 0, 0, false, 3, 0},
    {"VER_REL", 1, 67, 70, 0, 0, false, 4, 2},
    {"MVD_REL", 2, 71, 77, 0, 0, false, 4, 2},
    {"NDX_REL", 2, 78, 86, 0, 0, false, 4, 2},
}};

// One system attribute. Its number is its position in the table and is not stored, so inserting a
// row shifts all later attributes; the attmin and attmax values and the info_rows entries have to
// move with it.
struct SysAttRow {
  RID rel;
  uint8_t otype;
  uint8_t etype;
  // Zero is a normal answer, meaning that the attribute refers to no system relation; it is not an
  // error mark.
  uint8_t pkrel;  // the referred system relation, 0: none
  uint8_t major, minor;
  const char* name;
  // An OR of the P_ bits. A bit that is left out reads as false for a system attribute, whatever
  // the predicate answers for user attributes.
  uint32_t props;
};

// Indexed by attribute number; row 0 is unused.
constexpr std::array<SysAttRow, RPU_NSYSATTS + 1> sysatts = {{
    {0, 0, 0, 0, 0, 0, nullptr, 0},
    {STATE_REL, 1, 20, 0, 4, 0, "STATE_REL_ATT",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {GEN_REL, 1, 20, 0, 3, 0, "GEN_REL_SEEDCOLS",
     P_STORES_COLS | P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {GEN_REL, 1, 20, GEN_REL, 3, 0, "GEN_REL_PREDS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {GEN_REL, 1, 20, GEN_REL, 3, 0, "GEN_REL_SUCCS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {GEN_REL, 1, 20, TRAN_REL, 3, 0, "GEN_REL_CHILDS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {GEN_REL, 1, 20, TRAN_REL, 3, 0, "GEN_REL_TRANS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {GEN_REL, 1, 19, 0, 3, 0, "GEN_REL_OTYPES",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 20, TRAN_REL, 3, 0, "TRAN_REL_PREDS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 20, TRAN_REL, 3, 0, "TRAN_REL_SUCCS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 20, GEN_REL, 3, 0, "TRAN_REL_PARENTS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 20, GEN_REL, 3, 0, "TRAN_REL_CURRENTS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 19, 0, 3, 0, "TRAN_REL_XTYPES",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 19, 0, 4, 2, "TRAN_REL_ATYPES",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 19, 0, 4, 3, "TRAN_REL_ISOLA",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 18, 0, 4, 3, "TRAN_REL_VARYBITS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 18, 0, 4, 3, "TRAN_REL_WRITEBITS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {TRAN_REL, 1, 20, 0, 4, 2, "TRAN_REL_CONCOUNT",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {REL_REL, 1, 20, 0, 3, 0, "REL_REL_TUSCS",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_HAS_GARBAGE | P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {REL_REL, 2, 19, 0, 3, 0, "REL_REL_OTYPES",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_NEED_INSERTS_INST},
    {REL_REL, 2, 20, 0, 3, 0, "REL_REL_MASKS",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_IN_READONLY | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_INIT_READSET | P_NEED_UPDATES_INST},
    {REL_REL, 2, 20, 0, 3, 0, "REL_REL_MASKCHS",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_INITIALLY_NULL | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_INIT_CHANGE | P_NOT_NEED_INST},
    {REL_REL, 2, 20, 0, 4, 1, "REL_REL_STMTMACHS",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_INITIALLY_NULL | P_INIT_IN_PRI | P_NOT_NEED_INST},
    {REL_REL, 2, 20, 0, 4, 3, "REL_REL_TRANGARBS",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_INITIALLY_NULL | P_INIT_IN_PRI | P_NOT_NEED_INST},
    {REL_REL, 1, 20, 0, 4, 1, "REL_REL_GARBAGES",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_HAS_GARBAGE | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {REL_REL, 2, 18, 0, 4, 2, "REL_REL_LOADBITS",
     P_INITIALLY_NULL | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_NOT_NEED_INST},
    {REL_REL, 2, 19, VER_REL, 4, 2, "REL_REL_VERS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_NEED_UPDATES_INST},
    {REL_REL, 2, 18, 0, 4, 3, "REL_REL_OWNEDBITS",
     P_IN_READONLY | P_INITIALLY_NULL | P_INIT_IN_PRI | P_NOT_NEED_INST},
    {ATT_REL, 1, 19, REL_REL, 3, 0, "ATT_REL_RELS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {ATT_REL, 1, 19, DOM_REL, 3, 0, "ATT_REL_DOMS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {ATT_REL, 2, 19, 0, 3, 0, "ATT_REL_COLS",
     P_STORES_COLS | P_TUPLE_BASED | P_HAS_GARBAGE | P_STORES_EIDS | P_IN_READONLY | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_INIT_READSET | P_NEED_INSERTS_INST},
    {ATT_REL, 2, 19, 0, 3, 0, "ATT_REL_OTYPES",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_NEED_INSERTS_INST},
    {ATT_REL, 2, 20, 0, 3, 0, "ATT_REL_CHANGES",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_HAS_GARBAGE | P_INITIALLY_NULL | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_INIT_CHANGE | P_NOT_NEED_INST},
    {ATT_REL, 2, 20, 0, 4, 1, "ATT_REL_OLD_COLS",
     P_STORES_COLS | P_TUPLE_BASED | P_STORES_EIDS | P_INITIALLY_NULL | P_INIT_IN_PRI | P_NOT_NEED_INST},
    {ATT_REL, 2, 20, 0, 3, 0, "ATT_REL_STMTCHS",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_INITIALLY_NULL | P_INIT_IN_PRI | P_NOT_NEED_INST},
    {ATT_REL, 2, 20, 0, 3, 0, "ATT_REL_TREADS",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_IN_READONLY | P_INITIALLY_NULL | P_INIT_IN_PRI | P_INIT_CHANGE | P_NOT_NEED_INST},
    {ATT_REL, 2, 18, 0, 3, 0, "ATT_REL_ALLBITS",
     P_IN_READONLY | P_INITIALLY_NULL | P_INIT_IN_PRI | P_NOT_NEED_INST},
    {ATT_REL, 2, 20, 0, 3, 0, "ATT_REL_VREADEQS",
     P_STORES_COLS | P_STORES_LOGS | P_STORES_EIDS | P_IN_READONLY | P_INITIALLY_NULL | P_INIT_IN_PRI | P_INIT_CHANGE | P_NOT_NEED_INST},
    {ATT_REL, 1, 19, REL_REL, 4, 2, "ATT_REL_DRELS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {ATT_REL, 2, 20, 0, 4, 3, "ATT_REL_DEFAULTS",
     P_STORES_EIDS | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_UPDATES_ATT | P_NEED_UPDATES_INST},
    {ATT_REL, 1, 18, 0, 4, 3, "ATT_REL_PERMBITS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {ATT_REL, 1, 18, 0, 4, 3, "ATT_REL_MERGEDBITS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {DOM_REL, 1, 20, 0, 3, 0, "DOM_REL_COLS",
     P_STORES_COLS | P_IN_READONLY | P_NEEDED_IN_PUB | P_INIT_READSET | P_NOT_NEED_INST},
    {DOM_REL, 1, 19, 0, 3, 0, "DOM_REL_OTYPES",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {DOM_REL, 1, 18, 0, 4, 1, "DOM_REL_GARBITS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {DOM_REL, 1, 18, 0, 4, 2, "DOM_REL_LOADBITS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {DOM_REL, 1, 19, 0, 4, 2, "DOM_REL_AUX",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {DOM_REL, 2, 20, 0, 4, 3, "DOM_REL_DEFAULTS",
     P_STORES_EIDS | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_UPDATES_ATT | P_NEED_UPDATES_INST},
    {KEY_REL, 1, 18, 0, 3, 0, "KEY_REL_NNULLS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KEY_REL, 1, 18, 0, 3, 0, "KEY_REL_UNIQUES",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KEY_REL, 1, 19, KEY_REL, 3, 0, "KEY_REL_REFS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KEY_REL, 1, 19, REL_REL, 3, 0, "KEY_REL_RELS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KEY_REL, 1, 18, 0, 3, 0, "KEY_REL_INITIALLY",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KEY_REL, 2, 18, 0, 3, 0, "KEY_REL_ENABLED",
     P_NEEDED_IN_PUB | P_NEED_UPDATES_INST},
    {KEY_REL, 2, 18, 0, 3, 0, "KEY_REL_DEFERRABLE",
     P_NEEDED_IN_PUB | P_NEED_UPDATES_INST},
    {KEY_REL, 2, 18, 0, 3, 0, "KEY_REL_DEFERRED",
     P_INIT_IN_PRI | P_NOT_NEED_INST},
    {KEY_REL, 2, 18, 0, 4, 1, "KEY_REL_STMTCHBITS",
     P_INITIALLY_NULL | P_INIT_IN_PRI | P_NOT_NEED_INST},
    {KEY_REL, 1, 19, REL_REL, 4, 3, "KEY_REL_FKNDXS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KEY_REL, 1, 20, 0, 4, 3, "KEY_REL_ON_UPDATE",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KEY_REL, 1, 20, 0, 4, 3, "KEY_REL_ON_DELETE",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KEY_REL, 1, 19, REL_REL, 4, 4, "KEY_REL_TRIGGERMVS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KATT_REL, 1, 19, KEY_REL, 3, 0, "KATT_REL_KEYS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KATT_REL, 1, 19, ATT_REL, 3, 0, "KATT_REL_ATTS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {KATT_REL, 1, 19, ATT_REL, 3, 0, "KATT_REL_REFS",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {CON_REL, 1, 20, 0, 4, 0, "CON_REL_OBJ",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {CON_REL, 1, 20, 0, 4, 0, "CON_REL_OBJTYPE",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {CON_REL, 1, 20, 0, 3, 0, "CON_REL_CONTYPE",
     P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {VER_REL, 1, 18, 0, 4, 2, "VER_REL_OUTDATEBITS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {VER_REL, 1, 19, 0, 4, 2, "VER_REL_LOCKCONNP1S",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {VER_REL, 1, 18, 0, 4, 2, "VER_REL_FORCEFULLBITS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {VER_REL, 1, 20, REL_REL, 4, 3, "VER_REL_MVS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {MVD_REL, 1, 19, REL_REL, 4, 2, "MVD_REL_DEPRELS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {MVD_REL, 1, 19, ATT_REL, 4, 2, "MVD_REL_BASEATTS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {MVD_REL, 1, 19, REL_REL, 4, 2, "MVD_REL_BASERELS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {MVD_REL, 1, 19, DOM_REL, 4, 3, "MVD_REL_BASEDOMS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {MVD_REL, 2, 20, 0, 4, 2, "MVD_REL_UNAPPLIED",
     P_STORES_COLS | P_STORES_LOGS | P_TUPLE_BASED | P_IN_READONLY | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_NEED_UPDATES_INST},
    {MVD_REL, 1, 18, 0, 4, 2, "MVD_REL_AGGRBITS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {MVD_REL, 2, 20, 0, 4, 2, "MVD_REL_VIEW_BASIS",
     P_STORES_COLS | P_TUPLE_BASED | P_STORES_EIDS | P_IN_READONLY | P_NEEDED_IN_PUB | P_INIT_IN_PRI | P_NEED_UPDATES_INST},
    {NDX_REL, 1, 19, REL_REL, 4, 2, "NDX_REL_NDXS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {NDX_REL, 1, 19, ATT_REL, 4, 2, "NDX_REL_ATTS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {NDX_REL, 1, 19, ATT_REL, 4, 2, "NDX_REL_BASES",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {NDX_REL, 1, 19, 0, 4, 2, "NDX_REL_BASEINS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {NDX_REL, 1, 19, ATT_REL, 4, 2, "NDX_REL_ASSOCS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {NDX_REL, 1, 20, 0, 4, 2, "NDX_REL_ASSINS",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {NDX_REL, 1, 19, 0, 4, 2, "NDX_REL_TYPES",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {NDX_REL, 1, 19, 0, 4, 2, "NDX_REL_ORDER",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NOT_NEED_INST},
    {NDX_REL, 1, 19, 0, 4, 3, "NDX_REL_JOINTYPE",
     P_IN_READONLY | P_NEEDED_IN_PUB | P_NEED_UPDATES_INST | P_CAN_BE_CLONED},
}};

// The rows agree with themselves: the attributes of each relation are
// consecutive, cover 1-86, and the per-relation attributes belong to it.
constexpr bool catalogue_consistent() {
  // The attribute number the next relation has to start at. STATE_REL covers 1-1, so GEN_REL must
  // begin at 2; NDX_REL ends at 86, which leaves 87 for the final test.
  AID next = 1;
  for (RID r = 1; r <= RPU_NSYSRELS; r++) {
    const SysRelRow& row = sysrels[r];
    // The first test catches a gap or an overlap between two relations, the second a relation with
    // no attributes.
    if (row.attmin != next || row.attmax < row.attmin) return false;
    // This also ties the relation constants to the row order: attributes 18-27 name REL_REL and
    // sit under row 4, so REL_REL must be 4.
    for (AID a = row.attmin; a <= row.attmax; a++)
      if (sysatts[a].rel != r) return false;
    // Zero passes because it stands for no such attribute, as for the otypes_att of KEY_REL. The
    // braces widen the 8-bit fields to AID without narrowing.
    for (AID a : {AID{row.otypes_att}, AID{row.reads_att}})
      if (a != 0 && (a < row.attmin || a > row.attmax)) return false;
    next = row.attmax + 1;
  }
  // A row added to or missing from the end of the attribute table, without the matching change in
  // the relation table, fails here.
  return next == RPU_NSYSATTS + 1;
}
// Evaluated while compiling, so a table edit that breaks the numbering stops the build instead of
// giving wrong lookups at run time.
static_assert(catalogue_consistent());

// The instantiation predicates and cloning take only 1-85 as system
// attributes; the row of 86 must already carry the user attributes' answers.
constexpr uint32_t P_INST_USER = P_NEED_UPDATES_INST | P_CAN_BE_CLONED;
// The mask picks out the four bits read by the predicates that stop at 85. The other bits of row
// 86, such as P_IN_READONLY, are left out of the comparison.
constexpr uint32_t P_INST_ALL = P_NOT_NEED_INST | P_NEED_UPDATES_INST | P_NEED_INSERTS_INST | P_CAN_BE_CLONED;
// P_INST_USER restates the `outside` arguments of those four predicates: true for updates and
// cloning, false for the other two. If one of those arguments changes, this constant and row 86
// have to change too.
static_assert((sysatts[RPU_NSYSATTS].props & P_INST_ALL) == P_INST_USER);

// Zero is refused here and in is_sysrel, which keeps the unused row 0 of both tables from being
// handed out.
bool is_sysatt(AID att) { return att >= 1 && att <= RPU_NSYSATTS; }
bool is_sysrel(RID rel) { return rel >= 1 && rel <= RPU_NSYSRELS; }

// The row of a system attribute, fatal for any other number.
const SysAttRow& sysatt_row(AID att) {
  // The index below relies on cor::error not returning; there is no fallback row.
  if (!is_sysatt(att)) cor::error("rel_sysatt_rel(): bad att %lu\n", att);
  return sysatts[att];
}

// A property: the row's bit for the system attributes up to `last`, the
// answer for user attributes otherwise.
BOOL sysatt_prop(AID att, uint32_t bit, bool outside, AID last = RPU_NSYSATTS) {
  // Number 0 falls through to `outside` just as a user attribute does. With `last` at 85,
  // attribute 86 also gets `outside`, although it has a row.
  if (att >= 1 && att <= last) return (sysatts[att].props & bit) != 0;
  return outside;
}

// One row per assigned information code.
enum : uint8_t { I_INTERNAL = 1, I_DERIVED = 2, I_EXIST = 4 };

// What one information code reads. A code can read an attribute directly (att set), be derived
// (I_DERIVED, sometimes with a base), or be a constant (rel 0).
struct InfoRow {
  // Codes run up to 402, so this field and base need 16 bits where the relation and attribute fit
  // in 8.
  uint16_t what;
  uint8_t rel;  // 0: a constant
  uint8_t att;  // 0: none
  // I_INTERNAL hides the code from rel_info_what_rel unless its caller passes secretf; the other
  // lookups ignore that bit.
  uint8_t flags;
  // Code 307 has base 306, which reads attribute 30. A derived code may also have no base, as 274
  // does.
  uint16_t base;  // the code a derived code is computed from, 0: none
};

// Lookups go through info_index, so the order of the rows does not matter. Several codes may share
// an attribute, as 258 and 259 do with 42, but each code may appear only once.
constexpr InfoRow info_rows[] = {
    {225, TRAN_REL, 14, 0, 0}, {226, TRAN_REL, 12, 0, 0}, {227, TRAN_REL, 11, 0, 0},
    {228, TRAN_REL, 10, 0, 0}, {229, TRAN_REL, 9, I_INTERNAL, 0}, {230, TRAN_REL, 8, I_INTERNAL, 0},
    {231, TRAN_REL, 13, I_INTERNAL, 0}, {232, TRAN_REL, 17, I_INTERNAL, 0},
    {233, TRAN_REL, 15, I_INTERNAL, 0}, {234, TRAN_REL, 16, I_INTERNAL, 0},

    {241, GEN_REL, 7, 0, 0}, {242, GEN_REL, 5, 0, 0}, {243, GEN_REL, 4, 0, 0},
    {244, GEN_REL, 3, 0, 0}, {245, GEN_REL, 6, I_INTERNAL, 0}, {246, GEN_REL, 2, I_INTERNAL, 0},
    {247, GEN_REL, 0, I_INTERNAL, 0},

    {257, DOM_REL, 43, 0, 0}, {258, DOM_REL, 42, 0, 0}, {259, DOM_REL, 42, 0, 0},
    {260, DOM_REL, 44, 0, 0}, {261, DOM_REL, 47, 0, 0}, {262, DOM_REL, 45, I_INTERNAL, 0},
    {263, DOM_REL, 46, I_INTERNAL, 0}, {264, DOM_REL, 0, I_INTERNAL | I_DERIVED | I_EXIST, 0},

    {273, REL_REL, 19, 0, 0}, {274, REL_REL, 0, I_DERIVED, 0}, {275, REL_REL, 18, 0, 0},
    {276, REL_REL, 20, 0, 0}, {277, REL_REL, 21, 0, 0}, {278, REL_REL, 22, 0, 0},
    {279, REL_REL, 24, 0, 0}, {280, REL_REL, 0, I_DERIVED, 0}, {281, REL_REL, 0, I_DERIVED, 276},
    {282, REL_REL, 0, I_DERIVED, 276}, {283, REL_REL, 0, I_DERIVED, 276},
    {284, REL_REL, 0, I_DERIVED, 0}, {285, REL_REL, 25, I_INTERNAL, 0},
    {286, REL_REL, 0, I_INTERNAL | I_DERIVED | I_EXIST, 0}, {287, REL_REL, 26, I_INTERNAL, 0},
    {288, REL_REL, 27, I_INTERNAL, 0}, {289, REL_REL, 23, I_INTERNAL, 0},
    {290, REL_REL, 0, I_INTERNAL, 0},

    {305, ATT_REL, 31, 0, 0}, {306, ATT_REL, 30, 0, 0}, {307, ATT_REL, 0, I_DERIVED, 306},
    {308, ATT_REL, 29, 0, 0}, {309, ATT_REL, 28, 0, 0}, {310, ATT_REL, 36, 0, 0},
    {311, ATT_REL, 32, 0, 0}, {312, ATT_REL, 34, 0, 0}, {313, ATT_REL, 35, 0, 0},
    {314, ATT_REL, 37, 0, 0}, {315, ATT_REL, 39, 0, 0}, {316, ATT_REL, 33, I_INTERNAL, 0},
    {317, ATT_REL, 0, I_INTERNAL | I_DERIVED | I_EXIST, 0}, {318, ATT_REL, 38, I_INTERNAL, 0},
    {319, ATT_REL, 41, I_INTERNAL, 0},

    {321, MVD_REL, 75, 0, 0}, {322, MVD_REL, 77, 0, 0}, {323, MVD_REL, 71, I_INTERNAL, 0},
    {324, MVD_REL, 72, I_INTERNAL, 0}, {325, MVD_REL, 73, I_INTERNAL, 0},
    {326, MVD_REL, 74, I_INTERNAL, 0}, {327, MVD_REL, 76, I_INTERNAL, 0},

    {337, KEY_REL, 0, I_DERIVED, 0}, {338, KEY_REL, 53, 0, 0}, {339, KEY_REL, 55, 0, 0},
    {340, KEY_REL, 54, 0, 0}, {341, KEY_REL, 52, 0, 0}, {342, KEY_REL, 51, 0, 0},
    {343, KEY_REL, 57, 0, 0}, {344, KEY_REL, 58, 0, 0}, {345, KEY_REL, 59, 0, 0},
    {346, KEY_REL, 49, I_INTERNAL, 0}, {347, KEY_REL, 48, I_INTERNAL, 0},
    {348, KEY_REL, 50, I_INTERNAL, 0}, {349, KEY_REL, 0, I_INTERNAL | I_DERIVED | I_EXIST, 0},
    {350, KEY_REL, 56, I_INTERNAL, 0}, {351, KEY_REL, 60, I_INTERNAL, 0},

    {353, REL_REL, 20, 0, 0},

    {354, KATT_REL, 61, I_INTERNAL, 0}, {355, KATT_REL, 62, I_INTERNAL, 0},
    {356, KATT_REL, 63, I_INTERNAL, 0},

    {369, NDX_REL, 78, 0, 0}, {370, NDX_REL, 79, 0, 0}, {371, NDX_REL, 81, 0, 0},
    {372, NDX_REL, 80, 0, 0}, {373, NDX_REL, 82, 0, 0}, {374, NDX_REL, 83, 0, 0},
    {375, NDX_REL, 84, 0, 0}, {376, NDX_REL, 85, 0, 0}, {377, NDX_REL, 86, 0, 0},

    {385, 0, 0, 0, 0}, {386, 0, 0, 0, 0}, {387, 0, 0, 0, 0},
    {388, 0, 0, 0, 0}, {389, 0, 0, 0, 0}, {390, 0, 0, 0, 0},
    {391, 0, 0, I_INTERNAL, 0}, {392, 0, 0, I_INTERNAL, 0}, {393, 0, 0, I_INTERNAL, 0},
    {394, 0, 0, I_INTERNAL, 0}, {395, 0, 0, I_INTERNAL, 0}, {396, 0, 0, I_INTERNAL, 0},
    {397, 0, 0, I_INTERNAL, 0}, {398, 0, 0, I_INTERNAL, 0},

    {399, VER_REL, 67, I_INTERNAL, 0}, {400, VER_REL, 68, I_INTERNAL, 0},
    {401, VER_REL, 69, I_INTERNAL, 0}, {402, VER_REL, 70, I_INTERNAL, 0},
};

// Zero cannot mark an empty slot, because row 0 is the real row of code 225.
constexpr int NO_ROW = -1;
// Both ends count: 402 - 225 + 1 gives 178 slots.
constexpr size_t NWHATS = RPU_WHAT_MAX - RPU_WHAT_MIN + 1;

// Row index per code of 225-402; NO_ROW for an unassigned code.
constexpr std::array<int16_t, NWHATS> info_index = [] {
  std::array<int16_t, NWHATS> ix{};
  // The array starts out zeroed, which would make each unassigned code point at row 0, so all
  // slots are marked empty before any is filled.
  for (auto& i : ix) i = NO_ROW;
  // Code 241 is in row 10, so slot 241 - 225 = 16 gets 10. A code outside the range would index
  // past the array, which a constant expression does not allow, so the build fails.
  for (size_t r = 0; r < std::size(info_rows); r++) ix[info_rows[r].what - RPU_WHAT_MIN] = static_cast<int16_t>(r);
  return ix;
}();

// Each code has one row, and a code that reads an attribute reads one of its
// own relation.
constexpr bool info_consistent() {
  size_t rows = 0;
  // Each comparison adds 0 or 1, which counts the filled slots.
  for (int16_t i : info_index) rows += i != NO_ROW;
  // Two rows with the same code write the same slot, the later one winning, so fewer slots are
  // filled than there are rows.
  if (rows != std::size(info_rows)) return false;
  for (const InfoRow& row : info_rows) {
    if (row.att != 0 && sysatts[row.att].rel != row.rel) return false;
    // A base must itself be an assigned code and may stand only on a row flagged I_DERIVED.
    if (row.base != 0 && (info_index[row.base - RPU_WHAT_MIN] == NO_ROW || !(row.flags & I_DERIVED))) return false;
  }
  return true;
}
static_assert(info_consistent());

// Null covers both a code out of range and a gap within it: 240 maps to slot 15, which is empty.
// Callers must test for null; otherwise the pointer is into the constant table and needs no
// release.
const InfoRow* info_row(ARG what) {
  // Checked before the subtraction below, so that the index stays within the array.
  if (what < RPU_WHAT_MIN || what > RPU_WHAT_MAX) return nullptr;
  int16_t i = info_index[what - RPU_WHAT_MIN];
  return i == NO_ROW ? nullptr : &info_rows[i];
}

struct ConstantRow {
  ARG what;
  BINT value;
};
// Kept apart from info_rows, which records for a constant only that its relation is 0. A new
// constant needs a row in both tables: there for rel_info_what_rel to accept it, here for
// rel_constant to find its value.
constexpr ConstantRow constants[] = {
    {WHAT_RESERVED_RELS, RPU_RESERVED_RELS}, {WHAT_RESERVED_ATTS, RPU_RESERVED_ATTS},
    {WHAT_CON_REL, CON_REL}, {WHAT_CON_REL_OBJ, CON_REL_OBJ},
    {WHAT_CON_REL_OBJTYPE, CON_REL_OBJTYPE}, {WHAT_CON_REL_CONTYPE, CON_REL_CONTYPE},
};

}  // namespace

// Null for any number that is not a system relation. Unlike the lookups that call cor::error, this
// one can be used to probe a number.
const char* rel_sysrel_name(RID rel) { return is_sysrel(rel) ? sysrels[rel].name : nullptr; }

const char* rel_sysatt_name(AID att) { return is_sysatt(att) ? sysatts[att].name : nullptr; }

RID rel_sysatt_rel(AID att) { return sysatt_row(att).rel; }

// Together with rel_att_max this gives an inclusive range, 18 to 27 for REL_REL, in which each
// number belongs to that relation.
AID rel_att_min(RID rel) {
  if (!is_sysrel(rel)) cor::error("rel_att_min(): error invalid rel %lu\n", rel);
  return sysrels[rel].attmin;
}

AID rel_att_max(RID rel) {
  if (!is_sysrel(rel)) cor::error("rel_att_max(): error invalid rel %lu\n", rel);
  return sysrels[rel].attmax;
}

EID rel_sysrel_otype(RID rel) {
  if (!is_sysrel(rel)) cor::error("rel_sysrel_otype(): bad sysrel %lu\n", rel);
  return sysrels[rel].otype;
}

EID rel_sysatt_otype(AID att) { return sysatt_row(att).otype; }

// Zero means either a system relation without such an attribute or a number that is no system
// relation; the caller cannot tell which.
AID rel_otypes_att(RID rel) { return is_sysrel(rel) ? sysrels[rel].otypes_att : 0; }

// The accepted range is relations 4 to 7, the four rows with a non-zero reads_att, so a caller
// that gets an answer gets a real attribute.
AID rel_reads_att(RID sysrel) {
  if (sysrel < REL_REL || sysrel > KEY_REL) cor::error("rel_reads_att(): invalid sysrel %lu\n", sysrel);
  return sysrels[sysrel].reads_att;
}

BOOL rel_init_in_pri(RID rel) { return is_sysrel(rel) && sysrels[rel].init_in_pri; }

// The rows hold 18, 19 or 20; any number outside the catalogue, 0 included, gets RPU_ETYPE_VAL20.
ARG rel_att_etype(AID att) { return is_sysatt(att) ? sysatts[att].etype : RPU_ETYPE_VAL20; }

// The two attributes singled out hold the change sets that clear_statement_state drops when a
// statement ends. ATT_REL_OLD_COLS and KEY_REL_STMTCHBITS are cleared there as well but keep the
// system scope.
ARG rel_scope_tbl(AID att) {
  return att == REL_REL_STMTMACHS || att == ATT_REL_STMTCHS ? RPU_SCOPE_TEMP : RPU_SCOPE_SYS;
}

// There are three outcomes: a system attribute gives its referred relation or 0, a number from
// RPU_RESERVED_ATTS up gives 0, and anything else, including 0 and the reserved numbers above 86,
// is fatal.
RID rel_sysatt_pkrel(AID att) {
  if (is_sysatt(att)) return sysatts[att].pkrel;
  if (att >= RPU_RESERVED_ATTS) return 0;
  const char* name = rel_sysatt_name(att);
  cor::error("rel_sysatt_pkrel() pk for att %s/%lu not defined\n", name ? name : "", att);
}

// A relation outside the catalogue gets 3.0 rather than an error, whereas rel_sysatt_base_version
// is fatal for an attribute outside it.
void rel_sysrel_base_version(EID* major, EID* minor, RID rel) {
  if (is_sysrel(rel)) {
    *major = sysrels[rel].major;
    *minor = sysrels[rel].minor;
  } else {
    *major = 3;
    *minor = 0;
  }
}

void rel_sysatt_base_version(EID* major, EID* minor, AID att) {
  // The row is fetched first, so a bad number fails before either output is written.
  const SysAttRow& row = sysatt_row(att);
  *major = row.major;
  *minor = row.minor;
}

BOOL rel_stores_cols(AID att) { return sysatt_prop(att, P_STORES_COLS, false); }
BOOL rel_stores_logs(AID att) { return sysatt_prop(att, P_STORES_LOGS, false); }
// This and rel_att_has_garbage go through sysatt_row, so a user attribute or 0 is fatal here,
// while the neighbouring predicates answer for any number.
BOOL rel_tuple_based(AID att) { return (sysatt_row(att).props & P_TUPLE_BASED) != 0; }
BOOL rel_att_has_garbage(AID att) { return (sysatt_row(att).props & P_HAS_GARBAGE) != 0; }
BOOL rel_stores_eids(AID att) { return sysatt_prop(att, P_STORES_EIDS, false); }
// User attributes answer true here and in rel_needed_in_pub; the other predicates that cover all
// 86 rows answer false for them.
BOOL rel_in_readonly(AID att) { return sysatt_prop(att, P_IN_READONLY, true); }
BOOL rel_initially_null(AID att) { return sysatt_prop(att, P_INITIALLY_NULL, false); }
BOOL rel_needed_in_pub(AID att) { return sysatt_prop(att, P_NEEDED_IN_PUB, true); }
BOOL rel_att_init_in_pri(AID att) { return sysatt_prop(att, P_INIT_IN_PRI, false); }
BOOL rel_updates_att(AID att) { return sysatt_prop(att, P_UPDATES_ATT, false); }
BOOL rel_sysatt_init_readset(AID att) { return sysatt_prop(att, P_INIT_READSET, false); }
BOOL rel_sysatt_init_change(AID att) { return sysatt_prop(att, P_INIT_CHANGE, false); }
// Commit relies on these four treating 86 as a user attribute.
BOOL rel_att_not_need_inst(AID att) { return sysatt_prop(att, P_NOT_NEED_INST, false, RPU_NSYSATTS - 1); }
// For system attributes up to 85 exactly one of this predicate, rel_att_not_need_inst and
// rel_att_need_inserts_inst is true. For 86 and user attributes it is this one.
BOOL rel_att_need_updates_inst(AID att) { return sysatt_prop(att, P_NEED_UPDATES_INST, true, RPU_NSYSATTS - 1); }
// True for 19, 30 and 31 only.
BOOL rel_att_need_inserts_inst(AID att) { return sysatt_prop(att, P_NEED_INSERTS_INST, false, RPU_NSYSATTS - 1); }
// No row from 1 to 85 has the bit, so in effect this separates those system attributes from all
// others.
BOOL rel_att_can_be_cloned(AID att) { return sysatt_prop(att, P_CAN_BE_CLONED, true, RPU_NSYSATTS - 1); }

// Refuses bad combinations first, by rules that mostly hold for any sys, then limits the bits to
// those the given system relation may carry. An otype of 0 passes for each of the five relations
// in the switch.
BOOL rel_valid_otype(RID sys, EID otype) {
  const auto has = [otype](EID bits) { return (otype & bits) != 0; };
  const auto only = [otype](EID bits) { return (otype & ~bits) == 0; };
  if (has(OT_0010 | OT_GARBAGE)) return 0;
  // Outside GEN_REL a non-zero type must be exactly OT_USER or contain a permanent bit, so OT_USER
  // joined only by non-permanent bits is refused.
  if (sys != GEN_REL && otype != 0 && otype != OT_USER && !has(OT_ANY_PERMANENT)) return 0;
  if (has(OT_GLOBAL) && !only(OT_GLOBAL)) return 0;
  // Where two kinds of object meet, the stricter rule wins: OT_PERGEN with OT_USER fails here,
  // although the OT_USER test comes later.
  if (has(OT_PERGEN) && !only(OT_PERGEN | OT_OWNED)) return 0;
  if (has(OT_MATERIALIZED | OT_0080) && !only(OT_MATERIALIZED | OT_0080)) return 0;
  if (has(OT_USER) && !only(OT_USER | OT_OWNED | OT_PERMANENT | OT_8000)) return 0;
  if (has(OT_OWNED) && has(OT_MATERIALIZED)) return 0;
  // For relations, ownership needs a kind to go with it. The tests above have already refused
  // OT_OWNED next to OT_GLOBAL or OT_MATERIALIZED, which leaves OT_PERGEN or OT_USER.
  if (sys == REL_REL && has(OT_OWNED) && !has(OT_GLOBAL | OT_PERGEN | OT_MATERIALIZED | OT_USER)) return 0;
  switch (sys) {
    // Leaves three types for a generation: 0, OT_PUBLIC, and OT_PUBLIC with OT_SAVED.
    case GEN_REL: return only(OT_PUBLIC | OT_SAVED) && !(has(OT_SAVED) && !has(OT_PUBLIC));
    // The mask alone would let OT_PERMANENT stand by itself; the second part ties it to OT_USER
    // for relations.
    case REL_REL: return only(0x842f) && !(has(OT_PERMANENT) && !has(OT_USER));
    case ATT_REL: return only(0xaf);
    case DOM_REL: return only(0x6144);
    case MVD_REL: return only(0xa0);
    // Reached only by a type that passed the tests above. For an unsupported sys, a type
    // containing OT_GARBAGE returns 0, while a type of 0 ends here.
    default: cor::error("rel_valid_otype(%lu %lu): invalid sys\n", sys, otype);
  }
}

// Tells whether the object counts as the owner of its data. Without a permanent bit, or with
// OT_GLOBAL or OT_MATERIALIZED, the answer is 1 whatever sysrel is; otherwise OT_OWNED decides.
BOOL rel_owner(RID sysrel, EID otype) {
  if (!(otype & OT_ANY_PERMANENT) || (otype & (OT_GLOBAL | OT_MATERIALIZED))) return 1;
  // Tested after the early return, so a DOM_REL caller gets an answer for a temporary or global
  // type and fails only where OT_OWNED would have to decide.
  if (sysrel != REL_REL && sysrel != ATT_REL) cor::error("rel_owner() sysrel not specd\n");
  return (otype & OT_OWNED) != 0;
}

// Zero is a valid result and means a constant, to be read with rel_constant. An unassigned code
// and an internal one asked for without secretf give the same RPU_E_BAD_CODE: 245 gives GEN_REL
// with secretf and the error without it.
BINT rel_info_what_rel(ARG what, BOOL secretf) {
  const InfoRow* row = info_row(what);
  if (row == nullptr || ((row->flags & I_INTERNAL) && !secretf)) return RPU_E_BAD_CODE;
  return row->rel;
}

// Zero stands for an unassigned code as well as for one that reads no attribute, such as 280.
// Internal codes are answered without any check, so visibility has to be settled through
// rel_info_what_rel.
AID rel_info_what_att(ARG what) {
  const InfoRow* row = info_row(what);
  return row ? row->att : 0;
}

// True for 264, 286, 317 and 349, one each for domains, relations, attributes and keys. All four
// are also internal and derived.
BOOL rel_info_is_exist(ARG what) {
  const InfoRow* row = info_row(what);
  return row && (row->flags & I_EXIST);
}

BOOL rel_info_is_derived(ARG what) {
  const InfoRow* row = info_row(what);
  return row && (row->flags & I_DERIVED);
}

// Lets a derived code be answered from another one: 281, 282 and 283 all lead to 276, which reads
// attribute 20. Zero means that there is no base or no such code.
ARG rel_info_base_what(ARG what) {
  const InfoRow* row = info_row(what);
  return row ? row->base : 0;
}

// Searches only the constants table, so a code whose info_rows entry has relation 0 but which is
// not listed there still gives RPU_E_BAD_CODE.
BINT rel_constant(ARG what) {
  for (const ConstantRow& c : constants)
    if (c.what == what) return c.value;
  return RPU_E_BAD_CODE;
}
