// The relation layer's public header: its identifier types, the numbers of
// its system relations, system attributes and information codes, the records
// it shares with its callers, and the catalogue of the system relations.
//
// The catalogue functions are pure functions of their arguments. A number
// outside the range a function accepts is an internal inconsistency: only the
// layer's own code calls them with numbers it chose, so they end in the
// engine's fatal error routine rather than answer a status.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Identifiers

using RID = uint64_t;  // relation
using AID = uint64_t;  // attribute
using DID = uint64_t;  // domain
using GID = uint64_t;  // generation
using XID = uint64_t;  // transaction
using KID = uint64_t;  // key
using SID = uint64_t;  // selection
using CID = uint64_t;  // column
using TID = uint64_t;  // tuple
using EID = uint64_t;  // entity
using BINT = int64_t;
using ARG = uint32_t;
using BOOL = int32_t;

// "No value" in a system column.
inline constexpr EID RPU_UNSET = 0x7FFFFFFFFFFFFFFF;
// The largest valid identifier; anything above it is a negative status
// returned in the identifier's type.
inline constexpr EID RPU_MAXID = 0x7FFFFFFFFFFFFFFE;

inline constexpr bool rpu_is_status(uint64_t id) { return id > RPU_MAXID; }

// ---------------------------------------------------------------------------
// System relations

inline constexpr RID STATE_REL = 1;
inline constexpr RID GEN_REL = 2;
inline constexpr RID TRAN_REL = 3;
inline constexpr RID REL_REL = 4;
inline constexpr RID ATT_REL = 5;
inline constexpr RID DOM_REL = 6;
inline constexpr RID KEY_REL = 7;
inline constexpr RID KATT_REL = 8;
inline constexpr RID CON_REL = 9;
inline constexpr RID VER_REL = 10;
inline constexpr RID MVD_REL = 11;
inline constexpr RID NDX_REL = 12;
inline constexpr RID RPU_NSYSRELS = 12;

// Tuple numbers of REL_REL and ATT_REL reserved for the system objects: user
// relations and attributes are numbered above them.
inline constexpr RID RPU_RESERVED_RELS = 128;
inline constexpr AID RPU_RESERVED_ATTS = 1024;

// ---------------------------------------------------------------------------
// System attributes, consecutive relation by relation

inline constexpr AID STATE_REL_ATT = 1;
inline constexpr AID GEN_REL_SEEDCOLS = 2;
inline constexpr AID GEN_REL_PREDS = 3;
inline constexpr AID GEN_REL_SUCCS = 4;
inline constexpr AID GEN_REL_CHILDS = 5;
inline constexpr AID GEN_REL_TRANS = 6;
inline constexpr AID GEN_REL_OTYPES = 7;
inline constexpr AID TRAN_REL_PREDS = 8;
inline constexpr AID TRAN_REL_SUCCS = 9;
inline constexpr AID TRAN_REL_PARENTS = 10;
inline constexpr AID TRAN_REL_CURRENTS = 11;
inline constexpr AID TRAN_REL_XTYPES = 12;
inline constexpr AID TRAN_REL_ATYPES = 13;
inline constexpr AID TRAN_REL_ISOLA = 14;
inline constexpr AID TRAN_REL_VARYBITS = 15;
inline constexpr AID TRAN_REL_WRITEBITS = 16;
inline constexpr AID TRAN_REL_CONCOUNT = 17;
inline constexpr AID REL_REL_TUSCS = 18;
inline constexpr AID REL_REL_OTYPES = 19;
inline constexpr AID REL_REL_MASKS = 20;
inline constexpr AID REL_REL_MASKCHS = 21;
inline constexpr AID REL_REL_STMTMACHS = 22;
inline constexpr AID REL_REL_TRANGARBS = 23;
inline constexpr AID REL_REL_GARBAGES = 24;
inline constexpr AID REL_REL_LOADBITS = 25;
inline constexpr AID REL_REL_VERS = 26;
inline constexpr AID REL_REL_OWNEDBITS = 27;
inline constexpr AID ATT_REL_RELS = 28;
inline constexpr AID ATT_REL_DOMS = 29;
inline constexpr AID ATT_REL_COLS = 30;
inline constexpr AID ATT_REL_OTYPES = 31;
inline constexpr AID ATT_REL_CHANGES = 32;
inline constexpr AID ATT_REL_OLD_COLS = 33;
inline constexpr AID ATT_REL_STMTCHS = 34;
inline constexpr AID ATT_REL_TREADS = 35;
inline constexpr AID ATT_REL_ALLBITS = 36;
inline constexpr AID ATT_REL_VREADEQS = 37;
inline constexpr AID ATT_REL_DRELS = 38;
inline constexpr AID ATT_REL_DEFAULTS = 39;
inline constexpr AID ATT_REL_PERMBITS = 40;
inline constexpr AID ATT_REL_MERGEDBITS = 41;
inline constexpr AID DOM_REL_COLS = 42;
inline constexpr AID DOM_REL_OTYPES = 43;
inline constexpr AID DOM_REL_GARBITS = 44;
inline constexpr AID DOM_REL_LOADBITS = 45;
inline constexpr AID DOM_REL_AUX = 46;
inline constexpr AID DOM_REL_DEFAULTS = 47;
inline constexpr AID KEY_REL_NNULLS = 48;
inline constexpr AID KEY_REL_UNIQUES = 49;
inline constexpr AID KEY_REL_REFS = 50;
inline constexpr AID KEY_REL_RELS = 51;
inline constexpr AID KEY_REL_INITIALLY = 52;
inline constexpr AID KEY_REL_ENABLED = 53;
inline constexpr AID KEY_REL_DEFERRABLE = 54;
inline constexpr AID KEY_REL_DEFERRED = 55;
inline constexpr AID KEY_REL_STMTCHBITS = 56;
inline constexpr AID KEY_REL_FKNDXS = 57;
inline constexpr AID KEY_REL_ON_UPDATE = 58;
inline constexpr AID KEY_REL_ON_DELETE = 59;
inline constexpr AID KEY_REL_TRIGGERMVS = 60;
inline constexpr AID KATT_REL_KEYS = 61;
inline constexpr AID KATT_REL_ATTS = 62;
inline constexpr AID KATT_REL_REFS = 63;
inline constexpr AID CON_REL_OBJ = 64;
inline constexpr AID CON_REL_OBJTYPE = 65;
inline constexpr AID CON_REL_CONTYPE = 66;
inline constexpr AID VER_REL_OUTDATEBITS = 67;
inline constexpr AID VER_REL_LOCKCONNP1S = 68;
inline constexpr AID VER_REL_FORCEFULLBITS = 69;
inline constexpr AID VER_REL_MVS = 70;
inline constexpr AID MVD_REL_DEPRELS = 71;
inline constexpr AID MVD_REL_BASEATTS = 72;
inline constexpr AID MVD_REL_BASERELS = 73;
inline constexpr AID MVD_REL_BASEDOMS = 74;
inline constexpr AID MVD_REL_UNAPPLIED = 75;
inline constexpr AID MVD_REL_AGGRBITS = 76;
inline constexpr AID MVD_REL_VIEW_BASIS = 77;
inline constexpr AID NDX_REL_NDXS = 78;
inline constexpr AID NDX_REL_ATTS = 79;
inline constexpr AID NDX_REL_BASES = 80;
inline constexpr AID NDX_REL_BASEINS = 81;
inline constexpr AID NDX_REL_ASSOCS = 82;
inline constexpr AID NDX_REL_ASSINS = 83;
inline constexpr AID NDX_REL_TYPES = 84;
inline constexpr AID NDX_REL_ORDER = 85;
inline constexpr AID NDX_REL_JOINTYPE = 86;
inline constexpr AID RPU_NSYSATTS = 86;

// Column-layer entry types and scopes of the system columns.
inline constexpr ARG RPU_ETYPE_SEL = 18;
inline constexpr ARG RPU_ETYPE_VAL19 = 19;
inline constexpr ARG RPU_ETYPE_VAL20 = 20;
inline constexpr ARG RPU_SCOPE_SYS = 1;
inline constexpr ARG RPU_SCOPE_TEMP = 3;

// ---------------------------------------------------------------------------
// Information codes (`what`). A code named after an attribute reads that
// attribute; the others are computed. Internal codes are answered only to
// callers passing the internal flag.

// TRAN_REL
inline constexpr ARG WHAT_TRAN_REL_ISOLA = 225;
inline constexpr ARG WHAT_TRAN_REL_XTYPES = 226;
inline constexpr ARG WHAT_TRAN_REL_CURRENTS = 227;
inline constexpr ARG WHAT_TRAN_REL_PARENTS = 228;
inline constexpr ARG WHAT_TRAN_REL_SUCCS = 229;       // internal
inline constexpr ARG WHAT_TRAN_REL_PREDS = 230;       // internal
inline constexpr ARG WHAT_TRAN_REL_ATYPES = 231;      // internal
inline constexpr ARG WHAT_TRAN_REL_CONCOUNT = 232;    // internal
inline constexpr ARG WHAT_TRAN_REL_VARYBITS = 233;    // internal
inline constexpr ARG WHAT_TRAN_REL_WRITEBITS = 234;   // internal
// GEN_REL
inline constexpr ARG WHAT_GEN_REL_OTYPES = 241;
inline constexpr ARG WHAT_GEN_REL_CHILDS = 242;
inline constexpr ARG WHAT_GEN_REL_SUCCS = 243;
inline constexpr ARG WHAT_GEN_REL_PREDS = 244;
inline constexpr ARG WHAT_GEN_REL_TRANS = 245;        // internal
inline constexpr ARG WHAT_GEN_REL_SEEDCOLS = 246;     // internal
inline constexpr ARG WHAT_GEN_CURRENT = 247;          // internal: the connection's generation
// DOM_REL
inline constexpr ARG WHAT_DOM_REL_OTYPES = 257;
inline constexpr ARG WHAT_DOM_REL_COLS = 258;
inline constexpr ARG WHAT_DOM_REL_COLS2 = 259;        // also reads DOM_REL_COLS
inline constexpr ARG WHAT_DOM_REL_GARBITS = 260;
inline constexpr ARG WHAT_DOM_REL_DEFAULTS = 261;
inline constexpr ARG WHAT_DOM_REL_LOADBITS = 262;     // internal
inline constexpr ARG WHAT_DOM_REL_AUX = 263;          // internal
inline constexpr ARG WHAT_DOM_EXISTS = 264;           // internal
// REL_REL
inline constexpr ARG WHAT_REL_REL_OTYPES = 273;
inline constexpr ARG WHAT_REL_NATTS = 274;
inline constexpr ARG WHAT_REL_REL_TUSCS = 275;
inline constexpr ARG WHAT_REL_REL_MASKS = 276;
inline constexpr ARG WHAT_REL_REL_MASKCHS = 277;
inline constexpr ARG WHAT_REL_REL_STMTMACHS = 278;
inline constexpr ARG WHAT_REL_REL_GARBAGES = 279;
inline constexpr ARG WHAT_REL_OUTDATED = 280;
inline constexpr ARG WHAT_REL_NTUPLES = 281;
inline constexpr ARG WHAT_REL_SIZE = 282;
inline constexpr ARG WHAT_REL_MASKSIZE = 283;
inline constexpr ARG WHAT_REL_FIRSTATT = 284;
inline constexpr ARG WHAT_REL_REL_LOADBITS = 285;     // internal
inline constexpr ARG WHAT_REL_EXISTS = 286;           // internal
inline constexpr ARG WHAT_REL_REL_VERS = 287;         // internal
inline constexpr ARG WHAT_REL_REL_OWNEDBITS = 288;    // internal
inline constexpr ARG WHAT_REL_REL_TRANGARBS = 289;    // internal
inline constexpr ARG WHAT_REL_EMPTYMASK = 290;        // internal
inline constexpr ARG WHAT_SEL_MASK = 353;             // REL_REL_MASKS of a selection
// ATT_REL
inline constexpr ARG WHAT_ATT_REL_OTYPES = 305;
inline constexpr ARG WHAT_ATT_REL_COLS = 306;
inline constexpr ARG WHAT_ATT_BASECOL = 307;
inline constexpr ARG WHAT_ATT_REL_DOMS = 308;
inline constexpr ARG WHAT_ATT_REL_RELS = 309;
inline constexpr ARG WHAT_ATT_REL_ALLBITS = 310;
inline constexpr ARG WHAT_ATT_REL_CHANGES = 311;
inline constexpr ARG WHAT_ATT_REL_STMTCHS = 312;
inline constexpr ARG WHAT_ATT_REL_TREADS = 313;
inline constexpr ARG WHAT_ATT_REL_VREADEQS = 314;
inline constexpr ARG WHAT_ATT_REL_DEFAULTS = 315;
inline constexpr ARG WHAT_ATT_REL_OLD_COLS = 316;     // internal
inline constexpr ARG WHAT_ATT_EXISTS = 317;           // internal
inline constexpr ARG WHAT_ATT_REL_DRELS = 318;        // internal
inline constexpr ARG WHAT_ATT_REL_MERGEDBITS = 319;   // internal
// MVD_REL
inline constexpr ARG WHAT_MVD_REL_UNAPPLIED = 321;
inline constexpr ARG WHAT_MVD_REL_VIEW_BASIS = 322;
inline constexpr ARG WHAT_MVD_REL_DEPRELS = 323;      // internal
inline constexpr ARG WHAT_MVD_REL_BASEATTS = 324;     // internal
inline constexpr ARG WHAT_MVD_REL_BASERELS = 325;     // internal
inline constexpr ARG WHAT_MVD_REL_BASEDOMS = 326;     // internal
inline constexpr ARG WHAT_MVD_REL_AGGRBITS = 327;     // internal
// KEY_REL
inline constexpr ARG WHAT_KEY_KIND = 337;
inline constexpr ARG WHAT_KEY_REL_ENABLED = 338;
inline constexpr ARG WHAT_KEY_REL_DEFERRED = 339;
inline constexpr ARG WHAT_KEY_REL_DEFERRABLE = 340;
inline constexpr ARG WHAT_KEY_REL_INITIALLY = 341;
inline constexpr ARG WHAT_KEY_REL_RELS = 342;
inline constexpr ARG WHAT_KEY_REL_FKNDXS = 343;
inline constexpr ARG WHAT_KEY_REL_ON_UPDATE = 344;
inline constexpr ARG WHAT_KEY_REL_ON_DELETE = 345;
inline constexpr ARG WHAT_KEY_REL_UNIQUES = 346;      // internal
inline constexpr ARG WHAT_KEY_REL_NNULLS = 347;       // internal
inline constexpr ARG WHAT_KEY_REL_REFS = 348;         // internal
inline constexpr ARG WHAT_KEY_EXISTS = 349;           // internal
inline constexpr ARG WHAT_KEY_REL_STMTCHBITS = 350;   // internal
inline constexpr ARG WHAT_KEY_REL_TRIGGERMVS = 351;   // internal
// KATT_REL (all internal)
inline constexpr ARG WHAT_KATT_REL_KEYS = 354;
inline constexpr ARG WHAT_KATT_REL_ATTS = 355;
inline constexpr ARG WHAT_KATT_REL_REFS = 356;
// NDX_REL
inline constexpr ARG WHAT_NDX_REL_NDXS = 369;
inline constexpr ARG WHAT_NDX_REL_ATTS = 370;
inline constexpr ARG WHAT_NDX_REL_BASEINS = 371;
inline constexpr ARG WHAT_NDX_REL_BASES = 372;
inline constexpr ARG WHAT_NDX_REL_ASSOCS = 373;
inline constexpr ARG WHAT_NDX_REL_ASSINS = 374;
inline constexpr ARG WHAT_NDX_REL_TYPES = 375;
inline constexpr ARG WHAT_NDX_REL_ORDER = 376;
inline constexpr ARG WHAT_NDX_REL_JOINTYPE = 377;
// Constants (rel_constant)
inline constexpr ARG WHAT_RESERVED_RELS = 385;        // 128
inline constexpr ARG WHAT_RESERVED_ATTS = 386;        // 1024
inline constexpr ARG WHAT_CON_REL = 387;              // 9
inline constexpr ARG WHAT_CON_REL_OBJ = 388;          // 64
inline constexpr ARG WHAT_CON_REL_OBJTYPE = 389;      // 65
inline constexpr ARG WHAT_CON_REL_CONTYPE = 390;      // 66
// The connection's flags (internal)
inline constexpr ARG WHAT_CONN_GCING_MODE = 391;
inline constexpr ARG WHAT_CONN_KEEP_ACCESS_F = 392;
inline constexpr ARG WHAT_CONN_QUIET_F = 393;
inline constexpr ARG WHAT_CONN_INIT_LOADING_F = 394;
inline constexpr ARG WHAT_CONN_RELS_ACCESS = 395;
inline constexpr ARG WHAT_CONN_DOMS_ACCESS = 396;
inline constexpr ARG WHAT_CONN_TOEVAL = 397;
inline constexpr ARG WHAT_CONN_INTOE_F = 398;
// VER_REL (all internal)
inline constexpr ARG WHAT_VER_REL_OUTDATEBITS = 399;
inline constexpr ARG WHAT_VER_LOCKCONN = 400;         // the stored value minus one
inline constexpr ARG WHAT_VER_REL_FORCEFULLBITS = 401;
inline constexpr ARG WHAT_VER_REL_MVS = 402;

inline constexpr ARG RPU_WHAT_MIN = 225;
inline constexpr ARG RPU_WHAT_MAX = 402;

// ---------------------------------------------------------------------------
// Object-type bits (the otypes attributes of GEN_REL, REL_REL, ATT_REL,
// DOM_REL and MVD_REL)

inline constexpr EID OT_GLOBAL = 0x1;        // one column shared by every generation
inline constexpr EID OT_PERGEN = 0x2;        // a column per generation
inline constexpr EID OT_PERMANENT = 0x4;
inline constexpr EID OT_OWNED = 0x8;         // the private generation made its own copy
inline constexpr EID OT_0010 = 0x10;         // never valid in a stored type
inline constexpr EID OT_MATERIALIZED = 0x20; // join index or materialized view
inline constexpr EID OT_DOM_0040 = 0x40;     // a class of domains
inline constexpr EID OT_0080 = 0x80;         // with 0x20 only
inline constexpr EID OT_DOM_0100 = 0x100;    // a class of domains
inline constexpr EID OT_PUBLIC = 0x200;      // public generation
inline constexpr EID OT_USER = 0x400;        // user relation
inline constexpr EID OT_GARBAGE = 0x800;     // garbage generation; never valid in a stored type
inline constexpr EID OT_SAVED = 0x1000;      // saved public generation
inline constexpr EID OT_DOM_2000 = 0x2000;   // a class of domains
inline constexpr EID OT_DOM_4000 = 0x4000;   // a class of domains
inline constexpr EID OT_8000 = 0x8000;       // with a permanent user relation only
// The domain classes of a full-text index: the indexed domain, its
// dictionary, its names domain.
inline constexpr EID OT_TEXT = OT_DOM_0100, OT_DICT = OT_DOM_0040, OT_NOGC = OT_DOM_2000;
// The bits of a permanent object: objects without any are temporary.
inline constexpr EID OT_ANY_PERMANENT = OT_GLOBAL | OT_PERGEN | OT_PERMANENT | OT_MATERIALIZED;

// Attach-type (activity) bits of a transaction (TRAN_REL_ATYPES)
inline constexpr EID AT_STATEMENT = 0x1;
inline constexpr EID AT_PREPARED = 0x2;
inline constexpr EID AT_MUST_ROLLBACK = 0x4;
inline constexpr EID AT_MVUPDATE = 0x8;
inline constexpr EID AT_ENDED = 0x10;
inline constexpr EID AT_PARALLEL = 0x20;
inline constexpr EID AT_SP_ROLLBACK = 0x40;
inline constexpr EID AT_INSTANTIATING = 0x100;

// Transaction parameters of rel_create_tran
inline constexpr ARG XTYPE_ORDINARY = 177;
inline constexpr ARG XTYPE_EXCLUSIVE = 178;
inline constexpr ARG XTYPE_LOAD = 179;
inline constexpr ARG XTYPE_LOAD_SHARED = 180;  // a load while queries run
inline constexpr ARG ISOLA_129 = 129;          // reads of system attributes and forced reads only
inline constexpr ARG ISOLA_130 = 130;
inline constexpr ARG ISOLA_131 = 131;          // every read as a set of tuples
inline constexpr ARG ISOLA_132 = 132;          // and the values read by equality
inline constexpr ARG ISOLA_NONE = 133;         // effective only: nothing is recorded
inline constexpr ARG BASE_VARYING = 145;
inline constexpr ARG BASE_FIXED = 146;
inline constexpr ARG PERM_READONLY = 161;
inline constexpr ARG PERM_READWRITE = 162;

// ---------------------------------------------------------------------------
// Relation-layer statuses (negative) and information results (positive)

inline constexpr int RPU_E_NOT_ALLOWED = -10101;       // not available for this object or state
inline constexpr int RPU_E_STARTED = -10102;         // the layer is started already
inline constexpr int RPU_E_NOT_STARTED = -10103;
inline constexpr int RPU_E_NOT_MOUNTED = -10104;       // not mounted, or connections attached
inline constexpr int RPU_E_NOT_ATTACHED = -10105;
inline constexpr int RPU_E_NOT_CLEAN = -10106;         // not cleanly dismounted before a conversion
inline constexpr int RPU_E_TOO_OLD = -10107;           // format older than the supported level
inline constexpr int RPU_E_GCING = -10111;
inline constexpr int RPU_E_LOADING = -10112;
inline constexpr int RPU_E_NO_LOAD = -10114;
inline constexpr int RPU_E_HAS_TRAN = -10115;
inline constexpr int RPU_E_LOAD_REPAIR = -10116;
inline constexpr int RPU_E_LOAD_NOT_INDEXED = -10117;
inline constexpr int RPU_E_BUSY = -10119;              // a collection pass or a load runs
inline constexpr int RPU_E_NOT_LOADER = -10120;
inline constexpr int RPU_E_LOCKED = -10121;
inline constexpr int RPU_E_NO_STATEMENT = -10131;
inline constexpr int RPU_E_IN_STATEMENT = -10132;
inline constexpr int RPU_E_NOT_PARALLEL = -10133;
inline constexpr int RPU_E_PARALLEL = -10134;
inline constexpr int RPU_E_WORKERS = -10135;
inline constexpr int RPU_E_BAD_CODE = -10201;          // an argument code out of range
inline constexpr int RPU_E_BAD_ID = -10202;            // an id not well formed, a missing list
inline constexpr int RPU_E_NO_REL = -10301;
inline constexpr int RPU_E_NO_ATT = -10302;
inline constexpr int RPU_E_NO_DOM = -10303;
inline constexpr int RPU_E_NO_GEN = -10304;
inline constexpr int RPU_E_NO_KEY = -10305;
inline constexpr int RPU_E_NO_SEL = -10306;
inline constexpr int RPU_E_NO_SRC_ATT = -10309;
inline constexpr int RPU_E_NO_DST_ATT = -10310;
inline constexpr int RPU_E_DST_TWICE = -10401;
inline constexpr int RPU_E_ATT_TWICE = -10402;
inline constexpr int RPU_E_SRC_RELS = -10404;
inline constexpr int RPU_E_DST_RELS = -10405;
inline constexpr int RPU_E_NOT_OF_REL = -10406;
inline constexpr int RPU_E_DOMAINS = -10511;
inline constexpr int RPU_E_NOT_IN_DOMAIN = -10512;
inline constexpr int RPU_E_XLATE = -10513;
inline constexpr int RPU_E_NO_JOIN_READ = -10522;
inline constexpr int RPU_E_TEMP_REL_READ = -10524;
inline constexpr int RPU_E_TEMP_DOM_READ = -10525;
inline constexpr int RPU_E_NO_TEXT_INDEX = -10526;
inline constexpr int RPU_E_DICT_NOT_VISIBLE = -10527;  // neither committed nor changed by this transaction
inline constexpr int RPU_E_EMPTY_LIST = -10528;
inline constexpr int RPU_E_SRC_SEL = -10530;
inline constexpr int RPU_E_LENGTHS = -10531;
inline constexpr int RPU_E_EMPTY_VALS = -10532;
inline constexpr int RPU_E_NO_TRAN = -10601;
inline constexpr int RPU_E_DB_ACTIVE = -10602;
inline constexpr int RPU_E_OTHER_PREPARED = -10603;
inline constexpr int RPU_E_NO_TRAN_ATTACH = -10604;    // no such transaction, attached, or not the owner's
inline constexpr int RPU_E_EXCLUSIVE_EXISTS = -10605;
inline constexpr int RPU_E_KEEP_VARYING = -10611;
inline constexpr int RPU_E_MUST_ROLLBACK = -10612;
inline constexpr int RPU_E_PREPARED = -10613;
inline constexpr int RPU_E_IN_LOAD_TRAN = -10614;
inline constexpr int RPU_E_QUIET = -10615;
inline constexpr int RPU_E_NOT_PREPARED = -10616;
inline constexpr int RPU_E_READONLY = -10617;
inline constexpr int RPU_E_NEED_LOAD_TRAN = -10618;
inline constexpr int RPU_E_NEED_EXCLUSIVE = -10619;
inline constexpr int RPU_E_NOT_QUIET = -10620;
inline constexpr int RPU_E_NOT_SAVEPOINT = -10621;
inline constexpr int RPU_E_NOT_SAVED = -10622;
inline constexpr int RPU_E_BAD_SAVEPOINT = -10624;
inline constexpr int RPU_E_NOT_MATERIALIZED = -10632;
inline constexpr int RPU_E_VER_LOOKUP = -10634;
inline constexpr int RPU_E_NOT_OUTDATED = -10635;
inline constexpr int RPU_E_REFRESHING = -10636;
inline constexpr int RPU_E_FORCED_FULL = -10637;
inline constexpr int RPU_E_NOT_FORCED_FULL = -10638;
inline constexpr int RPU_E_VER_NOT_HELD = -10639;
inline constexpr int RPU_E_MVUPDATE = -10640;
inline constexpr int RPU_E_VER_LOCKED = -10642;
inline constexpr int RPU_E_NO_INDEX_DESC = -10643;
inline constexpr int RPU_E_TOO_MANY_STEPS = -10644;
inline constexpr int REL_CONFLICT = -10701;

// Creation types of a temporary object and of an SQL domain or relation,
// and the types of an attribute (rel_create_att): values, a function
// column, tuple ids of a permanent relation.
inline constexpr ARG REL_CREATE_TEMPORARY = 49;
inline constexpr ARG REL_CREATE_SQL = 51;
inline constexpr ARG REL_ATT_NORMAL = 65, REL_ATT_FUNCTION = 66, REL_ATT_MVREF = 67;

inline constexpr int RPU_I_CONVERTED = 10102;
inline constexpr int RPU_I_READONLY_COMMIT = 10201;
inline constexpr int RPU_I_TEMPS_REMOVED = 10202;
inline constexpr int RPU_I_GC_MERGED = 10301;
inline constexpr int RPU_I_GC_IDLE = 10302;
inline constexpr int RPU_I_PARALLEL_READ = 10401;
inline constexpr int RPU_I_REBASED = 10501;

// ---------------------------------------------------------------------------
// Records shared with callers

// One attribute pair of a list or a join step.
struct RPAIR {
  EID fst;        // destination, key, referenced or left attribute; a domain
  EID snd;        // source, referencing or right attribute; a value entity
  uint32_t linst; // instance numbers of the left and right relation (joins)
  uint32_t rinst;
  ARG what;       // comparison of a join pair, 1281 to 1286
  ARG flag;       // join pair flag
};
static_assert(sizeof(RPAIR) == 32);
static_assert(offsetof(RPAIR, fst) == 0 && offsetof(RPAIR, snd) == 8);
static_assert(offsetof(RPAIR, linst) == 16 && offsetof(RPAIR, rinst) == 20);
static_assert(offsetof(RPAIR, what) == 24 && offsetof(RPAIR, flag) == 28);

// A list of attribute pairs: the header, then `argc` pairs inline. Callers
// allocate exactly rpairs_size(argc) bytes.
struct RPAIRS {
  ARG argc;
  ARG what;     // 272 attribute list, 273 assignment list, 274 domain list, 513-518 join step
  EID lndxatt;  // index attributes of the left and right instance (join indexes)
  EID rndxatt;
  RPAIR pairs[];
};
static_assert(offsetof(RPAIRS, argc) == 0 && offsetof(RPAIRS, what) == 4);
static_assert(offsetof(RPAIRS, lndxatt) == 8 && offsetof(RPAIRS, rndxatt) == 16);
static_assert(offsetof(RPAIRS, pairs) == 24 && sizeof(RPAIRS) == 24);

inline constexpr size_t rpairs_size(ARG argc) { return offsetof(RPAIRS, pairs) + size_t{argc} * sizeof(RPAIR); }

// A join condition: `argc` join steps in join order.
struct MTJCOND {
  uint32_t argc;
  uint32_t pad;
  RPAIRS* rpairs[];
};
static_assert(offsetof(MTJCOND, argc) == 0 && offsetof(MTJCOND, pad) == 4);
static_assert(offsetof(MTJCOND, rpairs) == 8 && sizeof(MTJCOND) == 8);

inline constexpr size_t mtjcond_size(uint32_t argc) { return offsetof(MTJCOND, rpairs) + size_t{argc} * sizeof(RPAIRS*); }

// A new object and its column (the create-and-info calls).
struct OCPAIR {
  EID obj;
  CID col;  // the attribute's column or the selection's mask
};
static_assert(sizeof(OCPAIR) == 16 && offsetof(OCPAIR, col) == 8);

// The column triple of an attribute.
struct CDCTRIP {
  CID col;   // the attribute's column
  DID dom;   // its domain, 0 when none
  CID dcol;  // the domain's column, 0 when none
};
static_assert(sizeof(CDCTRIP) == 24 && offsetof(CDCTRIP, dom) == 8 && offsetof(CDCTRIP, dcol) == 16);

// ---------------------------------------------------------------------------
// Catalogue of the system relations and attributes

// Names as in the catalogue; null for a number without one.
const char* rel_sysrel_name(RID rel);
const char* rel_sysatt_name(AID att);

// The system relation of attribute 1-86 (fatal otherwise).
RID rel_sysatt_rel(AID att);
// First and last attribute of system relation 1-12 (fatal otherwise).
AID rel_att_min(RID rel);
AID rel_att_max(RID rel);
// Object type 1 (one shared column) or 2 (a column per generation); relations
// 1-12 and attributes 1-86, fatal otherwise.
EID rel_sysrel_otype(RID rel);
EID rel_sysatt_otype(AID att);
// The attribute holding the relation's object types, or 0.
AID rel_otypes_att(RID rel);
// The read-set attribute of REL_REL, ATT_REL, DOM_REL and KEY_REL (fatal otherwise).
AID rel_reads_att(RID sysrel);
// True for the relations a new private generation sets up (4, 5, 6).
BOOL rel_init_in_pri(RID rel);
// Entry type of the attribute's columns: 18, 19 or 20 (20 outside 1-86).
ARG rel_att_etype(AID att);
// Column scope of the attribute's columns: 3 or 1.
ARG rel_scope_tbl(AID att);
// The system relation the attribute's values identify, or 0. Accepts 1-86 and
// user attributes (1024 upwards); fatal in between.
RID rel_sysatt_pkrel(AID att);
// Database format version in which the object first appeared. Any relation
// number other than 1-12 answers 3.0; attributes outside 1-86 are fatal.
void rel_sysrel_base_version(EID* major, EID* minor, RID rel);
void rel_sysatt_base_version(EID* major, EID* minor, AID att);

// Properties of system attributes. Numbers outside 1-86 (user attributes)
// get the answer given for them; rel_tuple_based and rel_att_has_garbage are
// fatal there. The last four treat attribute 86 as a user attribute.
BOOL rel_stores_cols(AID att);            // outside: false
BOOL rel_stores_logs(AID att);            // outside: false
BOOL rel_tuple_based(AID att);            // outside: fatal
BOOL rel_att_has_garbage(AID att);        // outside: fatal
BOOL rel_stores_eids(AID att);            // outside: false
BOOL rel_in_readonly(AID att);            // outside: true
BOOL rel_initially_null(AID att);         // outside: false
BOOL rel_needed_in_pub(AID att);          // outside: true
BOOL rel_att_init_in_pri(AID att);        // outside: false
BOOL rel_updates_att(AID att);            // outside: false
BOOL rel_sysatt_init_readset(AID att);    // outside: false
BOOL rel_sysatt_init_change(AID att);     // outside: false
BOOL rel_att_not_need_inst(AID att);      // outside and 86: false
BOOL rel_att_need_updates_inst(AID att);  // outside and 86: true
BOOL rel_att_need_inserts_inst(AID att);  // outside and 86: false
BOOL rel_att_can_be_cloned(AID att);      // outside and 86: true

// Whether `otype` is a valid stored object type for an object of system
// relation GEN_REL, REL_REL, ATT_REL, DOM_REL or MVD_REL. A type the general
// rules refuse is invalid for any relation; past them, another relation is fatal.
BOOL rel_valid_otype(RID sys, EID otype);
// Whether the transaction already owns an object of REL_REL or ATT_REL of
// this type. Fatal for another relation when the type is per-generation or
// temporary-kind.
BOOL rel_owner(RID sysrel, EID otype);

// Information codes. The system relation of a code (0 for constants), or
// -10201 for a code of no relation and for an internal code without `secretf`.
BINT rel_info_what_rel(ARG what, BOOL secretf);
// The attribute a code reads, or 0.
AID rel_info_what_att(ARG what);
BOOL rel_info_is_exist(ARG what);
BOOL rel_info_is_derived(ARG what);
// The code a derived code is computed from, or 0.
ARG rel_info_base_what(ARG what);
// The value of a constant code (385-390), or -10201.
BINT rel_constant(ARG what);

// ---------------------------------------------------------------------------
// Public entry points the SQL layer reaches through its engine bridge. Each
// clears the connection's column time-out and checks the layer state first;
// identifiers above RPU_MAXID and negative codes are statuses.

struct VALS;      // a value array of the column layer
// The layer's profile since mount, as rel_dump_prof copies it.
struct RPU_PROF {
  uint64_t mountofcrashedf;  // 1 when the last mount found an unclean stop
  uint64_t prof_update_count;
  int64_t time_at_mount;   // seconds since 1970; 0 none
  int64_t time_at_gcinit;  // start of the last collection
  int64_t time_at_gcfini;  // its end
  EID op_count_since_mount[5];  // by operation (rel_prof_op_name)
  EID op_count_since_gcinit[5];
  EID obj_count_current[9];  // by object class (rel_prof_obj_name)
  EID obj_count_max[9];
  double obj_count_sum[9];
  EID obj_sparseness[9];
  EID cur_units_gcd[10][9];  // by level (rel_gclevel_name) and result (rel_prof_rc_name)
  EID acc_units_gcd[10][9];
  EID cur_gtime_taken[10];
  EID cur_time_taken[10];
  EID acc_gtime_taken[10];
  EID acc_time_taken[10];
  EID time_at_gc_ilevel[10];  // last unit at each level; 0 never
  EID estimated_garbage_ilevel[10];
  EID estimated_garbage[5];
};
// Names of the profile's levels (0-9), object classes (0-8), unit results
// (0-8) and operations (0-4); null outside these ranges.
const char* rel_gclevel_name(uint32_t int_level);
const char* rel_prof_obj_name(ARG what);
const char* rel_prof_rc_name(ARG what);
const char* rel_prof_op_name(ARG what);
// A garbage-collection pass's control block: made by the pass start, freed
// by its end; callers hold only the handle.
struct rpu_gcb {
  ARG final_level;           // last internal level of the pass: 3, 5 or 9
  ARG current_level;         // level of the unit running or last run
  ARG mode;                  // 433-436
  ARG final_external_level;  // the final level the caller asked for: 17-21
  // The iterator over the level's candidates: the column layer's ITERCTX,
  // living in this storage (rel_gcb_ctx), as this header includes nothing
  // of that layer.
  alignas(8) unsigned char ctx[40];
  CID ctxsel;                // the level's candidate selection, 0 when none is open
  EID obj;                   // the current unit's object
  GID ipg;                   // the oldest public generation when the pass started
  BOOL level_finished_f;     // set by a unit whose level has no more work
  uint32_t pad;
  EID renumber_thresh;       // renumbering threshold in bytes: 131072
};
static_assert(offsetof(rpu_gcb, current_level) == 4 && offsetof(rpu_gcb, mode) == 8);
static_assert(offsetof(rpu_gcb, final_external_level) == 12 && offsetof(rpu_gcb, ctx) == 16);
static_assert(offsetof(rpu_gcb, ctxsel) == 56 && offsetof(rpu_gcb, obj) == 64 && offsetof(rpu_gcb, ipg) == 72);
static_assert(offsetof(rpu_gcb, level_finished_f) == 80 && offsetof(rpu_gcb, pad) == 84);
static_assert(offsetof(rpu_gcb, renumber_thresh) == 88 && sizeof(rpu_gcb) == 96);
using GCB = rpu_gcb*;

// Life cycle. rel_startup to rel_crash run before the calling thread is
// bound to a session and take mutex 40 (recorded as the thread's).
//
// rpu_state: 0 asks the layer state (1 down, 2 started, 3 mounted, 4
// attached, 5 a pass or a load beside queries, 6 an exclusive load); another
// value moves to it (-10119 RPU_E_BUSY for 5 in 5; a move the table forbids,
// or any call before the first rel_startup, is fatal). Takes mutex 34.
int rpu_state(ARG new_state);
// Whether transactions are open (or, without gc_ok_f, a pass runs); mutexes
// 37 and 34.
BOOL rel_db_active(BOOL gc_ok_f);
// Starts the column layer and the layer (state 1 to 2): -10102 RPU_E_STARTED
// when already started, or the column layer's status.
int rel_startup();
// State 2 to 1 and the column layer's shutdown: -10103 RPU_E_NOT_STARTED
// outside state 2.
int rel_shutdown();
// Mounts database `path` (state 2 to 3): how 417 recovers an unclean stop by
// cleaning its transactions up, 418 also rolls each back and runs a full
// collection. A new database gets its first layout; an older format is
// converted. Answers 0, or after a conversion (then a full collection
// runs) 10102 RPU_I_CONVERTED, 10103 when keys were dropped; -10103
// outside state 2, -10201 another how, -10107 RPU_E_TOO_OLD, -1 on a layout
// that cannot be made or read, or the column layer's status. Ends with a
// checkpoint.
int rel_mount(const char* path, ARG how);
// Collects fully, removes the layer's own columns and dismounts (3 to 2):
// -10104 RPU_E_NOT_MOUNTED outside state 3, -10602 RPU_E_DB_ACTIVE with a
// transaction open, or the column layer's status. The collection has
// REL_DISMOUNT_GC_SECONDS: a pass not done by then stops at its next
// deadline check, and what it left stays marked for a later pass.
constexpr ARG REL_DISMOUNT_GC_SECONDS = 5;
int rel_dismount();
// Gives the calling thread a new connection and answers its number 0 to 126;
// tran 0 leaves it in no transaction, another joins that transaction (which
// must have no connection: else -10604 RPU_E_NO_TRAN_ATTACH) and leaves its
// quiet period (taking lock 10 shared, see rel_tran_quiet_fini). -10104
// below state 3, -106 none free, -107 no memory the cache can spare for it,
// or the column layer's status.
int rel_attach(XID tran);
// Joins the calling worker thread to transaction tran of the owner's
// connection dbc for parallel reading: -10105 RPU_E_NOT_ATTACHED below state
// 4, -10604 for tran 0 or another than the owner's, -10133
// RPU_E_NOT_PARALLEL unless rel_begin_parallel ran, -1 without an owner
// environment. Counts the connection in TRAN_REL_CONCOUNT (mutex 37).
int rel_attach_parallel(int dbc, XID tran);
// Ends the calling thread's connection; a hold on lock 10 goes with it.
// -10111 RPU_E_GCING in a collection pass, -10105 without a connection,
// -10112 RPU_E_LOADING in a load, -10119 for the last connection in state 5
// or 6, -10115 RPU_E_HAS_TRAN for the last connection of a transaction.
int rel_detach();
// Stops without the dismount's work (the next mount finds an unclean stop):
// -10104 outside state 3, -10602 with a transaction open, or the column
// layer's status.
int rel_crash();

// Transactions and statements. The transaction check of a call answers,
// first, -10105 RPU_E_NOT_ATTACHED (below state 4 or no connection), -10601
// RPU_E_NO_TRAN (none, or it ended), -10615 RPU_E_QUIET (in a quiet period)
// and -10612 RPU_E_MUST_ROLLBACK; "strict" adds -10613 RPU_E_PREPARED,
// -10132 RPU_E_IN_STATEMENT, -10640 RPU_E_MVUPDATE (updating a derived
// relation) and -10134 RPU_E_PARALLEL (reading in parallel). Every call
// clears the connection's column time-out first.
//
// Begins the connection's transaction: type 177 ordinary, 178 exclusive,
// 179 load (needs the loader connection), 180 load beside queries;
// isol_level 129-132; base 145 varying (moves onto newer public generations
// at statement starts), 146 fixed; perm 161 read-only, 162 read-write; pub 0
// the newest public generation, else a saved one. Answers the transaction,
// or a status in the XID: -10105, -10115 RPU_E_HAS_TRAN (the connection has
// one), -10111 in a pass, -10201 a code out of range; under mutex 40:
// -10115 for 178 while any is open, -10605 RPU_E_EXCLUSIVE_EXISTS beside
// an exclusive one, -10112 ordinary or 178 in a
// load, -10119 178 beside a pass or load, -10101 180 in an exclusive load,
// -10120 RPU_E_NOT_LOADER, -10201 a load without 162, 129 and 146, and for
// pub -10202, -10304 RPU_E_NO_GEN, -10622 RPU_E_NOT_SAVED. Leaves the quiet
// period (lock 10 shared, held until the next quiet period or the end);
// mutex 40, locks 8 and 7 shared, mutex 37 around the new tuple.
XID rel_create_tran(GID pub, ARG type, ARG isol_level, ARG base, ARG perm);
// Enters a quiet period: releases the object accesses and the hold on lock
// 10, so a load beside queries can start. The check as rel_rollback(0).
int rel_tran_quiet_init();
// Leaves the quiet period (-10620 RPU_E_NOT_QUIET outside one): takes lock 10
// shared outside state 5, trying every 5 ms, and re-reads the transaction's
// current generation (another connection may have moved it on; mutex 37).
int rel_tran_quiet_fini();
// Opens a statement (activity bit 0x01): changes go to statement sets until
// rel_end_statement. Strict check; a read-only transaction does nothing and
// answers 0. Empties CON_REL.
int rel_begin_statement();
// Ends the statement: 497 checks its keys and keeps it (a failed check,
// -10701 REL_CONFLICT or -803 past the deadline, undoes it and is
// answered), 498 undoes it. -10105, -10201 another code; the check as
// strict but inside a statement, -10131 RPU_E_NO_STATEMENT outside one.
// Releases the object accesses.
int rel_end_statement(ARG what);  // 497 keep, 498 undo
inline constexpr ARG REL_END_STATEMENT_KEEP = 497, REL_END_STATEMENT_UNDO = 498;
// The start of an SQL statement under mutex 40: a varying-base transaction
// is checked and moved onto the newest public generation (10501
// RPU_I_REBASED; a conflict -10701 leaves it bound to roll back); a fixed
// base answers 0. The check's first four codes, -10613, -10614
// RPU_E_IN_LOAD_TRAN.
int rel_begin_sql_statement();
// Makes a savepoint: answers the frozen current generation, to pass to
// rel_rollback; a new private generation goes on from it. 193 checkpoints
// the column layer first (under lock 8 shared), 194 does not. A read-only
// transaction answers 0 and makes nothing. Releases the object accesses and
// removes the temporary objects. -10111 in a pass, -10105, -10201, strict
// check. Under mutex 40.
GID rel_create_sp(ARG what);      // 193 with a checkpoint, 194 without
// Checks the transaction against the commits since it began and
// instantiates it onto the newest public generation (activity 0x2; a
// transaction that wrote nothing becomes read-only). A read-only one answers
// 0. Strict check; a load transaction outside an exclusive load -10117
// RPU_E_LOAD_NOT_INDEXED or -10116 RPU_E_LOAD_REPAIR; -10603
// RPU_E_OTHER_PREPARED while another is prepared (nothing changes); -10701
// on a conflict (bound to roll back). Mutex 39 (a load transaction takes
// mutex 40 first), lock 8 shared, locks 7 and 6 shared inside.
int rel_prepare();
// Commits and checkpoints; committed on disk once it returns. 209 answers 0
// (or the rundown's status), 210 the small collection's status run after
// it (10302 RPU_I_GC_IDLE for a negative one: the commit stands), 211 marks
// the new public generation saved and answers it. A read-only transaction
// is run down (10201 RPU_I_READONLY_COMMIT; with 211 its parent is marked
// and answered). -10111 in a pass, -10105, -10201; the first four codes,
// then a writing one must be prepared (-10616 RPU_E_NOT_PREPARED), a
// prepared one passes the strict rest; -10611 RPU_E_KEEP_VARYING for 211 on
// a varying base; -10121 RPU_E_LOCKED when write access is refused. Holds
// mutex 40 from the first check to the checkpoint (lock 8 shared there);
// the connection ends quiet, without its lock-10 hold.
GID rel_commit(ARG how);          // 209, 210 with a small collection, 211 keep as saved
// rel_commit up to the checkpoint: the same answers, the commit made and
// published in memory, not yet on disk; *durable gets the number that
// rel_wait_durable waits for (0 when there is nothing to wait for). For a
// caller that holds a lock of its own over the commit and lets it go
// before the wait, so that other connections commit into the same
// checkpoint; it answers its user only after rel_wait_durable.
GID rel_commit_published(ARG how, uint64_t* durable);
// Waits, out of every lock of the layer, until a checkpoint has made
// commit number durable (rel_commit_published) durable; 0 returns at once.
void rel_wait_durable(uint64_t durable);
inline constexpr ARG REL_COMMIT_PLAIN = 209, REL_COMMIT_COLLECT = 210, REL_COMMIT_SAVED = 211;
// Rolls back the whole transaction (sp 0: temporaries removed, 10202
// RPU_I_TEMPS_REMOVED; the connection ends in no generation and quiet) or
// to savepoint sp (which stays current). -10105; whole: -10601, -10615,
// -10132, -10640, -10134 (prepared or bound to roll back allowed); to a
// savepoint: strict; a load transaction -10117/-10116; -10121 when shared
// access to the changed relations is refused (nothing changed); -10624
// RPU_E_BAD_SAVEPOINT for sp not an older generation of this transaction
// (read-only: only the current one, answered 0). Under mutex 40.
int rel_rollback(GID sp);         // 0: the whole transaction
// Allows workers to join (rel_attach_parallel): activity bit 0x20. -10111,
// -10105, strict check (-10134 also when already on). Under mutex 40.
int rel_begin_parallel();
// Ends parallel reading once every worker has detached: -10135
// RPU_E_WORKERS while one is attached; -10133 when not parallel; dbc is the
// owner's connection (the column layer's status for a bad one). Releases
// the object accesses. Under mutex 40, mutex 37 around the count.
int rel_end_parallel(int dbc);
// Gives permanent domain dom its garbage bit (DOM_REL_GARBITS), so the
// collector looks for entities added to it that nothing holds; a temporary
// domain is left alone. The first four codes, -10613, -10614; -10202 or
// -10303 RPU_E_NO_DOM for the domain.
int rel_dom_polluted(DID dom);
// Releases the transaction's object accesses (the check's first four codes).
int rel_end_blocking();
// Whether any transaction may write (0 below state 4); mutex 37.
BOOL rel_db_active_writers();

// Records a read in the transaction's read sets, for the conflict check of
// its prepare. what: 113 a user relation and its attributes, 114 the
// relation, 115 domain obj, 116 attribute obj and its relation; for
// attribute obj: 117 all of it, 119 the tuples of selection sel (0: the
// whole mask), 121 those whose value is among sel's, 123 not among them,
// 124-127 on one side of sel's values in the domain order (at most the
// smallest, below it, above the largest, at least the largest); 118, 120
// and 122 force 117, 119 and 121 past the isolation's filter. Answers 0
// also when nothing is recorded (isolation 133 or the isolation's rules),
// 10401 RPU_I_PARALLEL_READ while reading in parallel. -10105, -10201, the
// check's first four codes and -10613; the object's -10202, -10301,
// -10302, -10303; -10524/-10525 for a temporary relation, attribute or
// domain; sel's -10202 or -10306. A user relation gets shared access first.
int rel_readset(EID obj, SID sel, ARG what);
// Opens a bulk load made by the calling connection, which becomes the
// loader (its load transactions are 179 or 180): 481 beside queries (state
// 5; takes lock 10 exclusive until rel_load_fini, so it waits for every
// connection to reach a quiet period), 482 alone (state 6). -10111 in a
// pass, -10105, -10119 RPU_E_BUSY outside state 4, -10602 with transactions
// open, -10201. Under mutex 40 (after lock 10).
int rel_load_init(ARG mode);      // 481 while queries run, 482 exclusive
// Closes the load once the loaded domains and relations are indexed
// (-10117/-10116 leave it open for the loader to index and close again);
// releases the accesses and lock 10 and returns to state 4. -10105, -10114
// RPU_E_NO_LOAD, -10120 not the loader, -10115 the loader is in a
// transaction, -10602 alone with transactions open. Mutex 40, lock 8
// shared.
int rel_load_fini();

// The value of information code `what` (the WHAT_* codes but the internal
// ones) for object obj, or a status in the EID. 385-390 are answered at any
// state; -10201 for an unknown or internal code; -10105 without a
// connection. GEN_REL codes check only the generation; the others the
// transaction's first four codes (CON_REL's relation and attribute codes
// answer even when prepared and bound to roll back), then the object
// (-10202, -10301 ...). Takes shared access on a permanent relation for
// 276 and for an attribute's 306, on a permanent domain for 258 and 259
// (258 in a load: exclusive and its load bit), none in a load but 258;
// -10121 when refused. 307 needs a load transaction (-10618
// RPU_E_NEED_LOAD_TRAN); 284 answers -10643 for a relation no key has as
// its foreign-key index; 321 and 322 -10637 when the dependant's version is
// forced full.
EID rel_info(EID obj, ARG what);
// Fills *ptriple with attribute att's column, domain and domain column and,
// for a permanent attribute outside a load, takes shared access on its
// relation and domain (-10121). The first four codes; -10202 (also for a
// null ptriple), -10302 RPU_E_NO_ATT; -1 when the attribute has no column.
// In a load transaction the domain gets its load bit.
int rel_info_att(CDCTRIP* ptriple, AID att);
// Copies the profile after updating the garbage estimates (lock 8 shared,
// then mutex 34). -10105, -10115 when the connection is in a transaction,
// -10202 a null pointer.
int rel_dump_prof(RPU_PROF* rpu_prof);
// Sets the connection's deadline delta seconds from now (0 clears it): the
// layer's work past it answers -803. On the collecting connection it is
// kept for after the pass. -10105. Mutex 34.
int rel_timeout(ARG delta);       // seconds; 0 clears
// Creating, altering and removing objects. Each is recorded in the
// transaction and undone with it; columns and domain objects are made under
// read-write lock 6 shared. The creations check -10105, the transaction's
// first four codes and, for a permanent object, the definition rules
// (-10614 in a load transaction, -10613 prepared; a view also -10132
// inside a statement). A temporary object's columns have scope 3 and go
// with it at once; a permanent one's are left to the collector.
//
// A domain of value type vtype (161-176, optionally | 0x40): stype 49
// temporary, 51 permanent. -10201 another code; a value type the column
// layer refuses answers its status with nothing recorded.
DID rel_create_dom(ARG vtype, ARG stype);
// A relation: stype 49 temporary, 50 materialized view (given its own
// version, outdated and force-full; shared access on it), 51 permanent user
// relation (with its tuples-in-use and mask selections).
RID rel_create_rel(ARG stype);
// An attribute of relation rel (0: none yet) over domain dom (0: none):
// what 65 values, 66 a function column, 67 tuple ids of permanent relation
// dom (only on a materialized view: else -10632 RPU_E_NOT_MATERIALIZED;
// dom 0 -10301). -10201, the relation's and domain's statuses, -10525 for
// a temporary domain under a permanent relation, -10524 for a temporary
// relation as 67's dom; shared access on a permanent relation and domain
// (-10121). Its column covers the relation's tuples with null.
AID rel_create_att(RID rel, DID dom, ARG what);
// As rel_create_att, also filling *ppair with the attribute and its column
// (-10202 for a null ppair); answers 0 or the status.
int rel_create_att_and_info(OCPAIR* ppair, RID rel, DID dom, ARG what);
// A temporary selection: a relation of no attributes whose mask (scope 3)
// is a set of tuple numbers of any relation.
SID rel_create_sel();
// As rel_create_sel, filling *ppair with the selection and its mask
// (-10202 for a null ppair); answers 0 or the status.
int rel_create_sel_and_info(OCPAIR* ppair);
// Alters permanent object obj: domains 528 exempt from collection, 530
// fully collected, 531 back to ordinary (-10119 in state 5 for these);
// relations 532 append-only, 533 back; 534 a dependency of view obj on
// attribute aux, 535 an aggregate one (answers the MVD_REL tuple; the view
// must be made in this transaction, else -10633; aux must be permanent,
// else -10524, and not a view's, else -10631; shared access on MVD_REL); 536 attribute default, 537 domain
// default aux (an entity of the domain or 0: else -10512
// RPU_E_NOT_IN_DOMAIN). Answers 0, or the dependency; 529 and aux on
// 528-533 -10101. -10105, -10201, the first four codes, -10613, -10614;
// the object's statuses; -10524/-10525 a temporary object, -10632 534/535
// on a relation not a view, -10301 a system relation; inside a statement
// only the defaults of objects it made (else -10132). Records the reads.
EID rel_alter(EID obj, ARG what, EID aux);
// Removes object obj of kind type: 33 or 37 relation (with its
// attributes; a view with its dependencies and index rows), 34 attribute,
// 35 domain, 36 key (a foreign key with its index and trigger relations);
// 38 makes saved generation obj an ordinary one (-10202, -10304, -10622).
// obj 0 with type 0 removes every temporary object (-10132 inside a
// statement). -10105, -10202 obj 0 with a type, -10201 another type; the
// first four codes; the object's statuses; inside a statement only objects
// it made (-10132); -10503 a text index's dictionary, -10502 a domain an
// attribute uses, -10501 what a key names or a key a foreign key
// references, -10641 what a view depends on, -10101 a view's attribute;
// shared access on the system relations changed (-10121). Mutex 38 around
// the deletion.
int rel_remove(EID obj, ARG type);
inline constexpr ARG REL_REMOVE_RELATION = 33, REL_REMOVE_ATTRIBUTE = 34, REL_REMOVE_DOMAIN = 35, REL_REMOVE_KEY = 36,
                     REL_REMOVE_SELECTOR = 37, REL_REMOVE_SAVED = 38;
// Empties the columns and domains of the transaction's temporary objects
// in place, keeping the objects. -10105, strict check; a connection in no
// generation answers 0.
int rel_empty_temps();
// Builds (dict non-zero) or drops (dict 0) the full-text index of domain
// dom, with dictionary domain dict and names domain names (0: none); type 0
// or 209 plain documents, 210 marked ones (else -10101). Needs an exclusive
// transaction (-10619) outside a statement (-10132); -10105, -10111 in a
// pass, -10119 in a load, the check's codes; the domains' statuses, -10525
// a temporary dict or names, -10527 a dictionary neither committed nor made
// by this transaction, -10526 dropping where there is none, -10202 names
// given to a drop; the column layer's status. Mutex 40, lock 8 shared;
// shared access on the three domains (-10121).
int rel_index_txt(DID dom, DID dict, DID names, ARG type);
// Tuples: the engine form of INSERT, UPDATE, DELETE and bulk loads. Each
// answers -10105 below state 4, then the transaction's first four codes and
// -10613; the objects' statuses; a refusal changes nothing. A permanent
// relation is taken with the views over it (or a view with its bases)
// shared, exclusive in a load; -10121 when refused.
//
// Loads rows of values into relation R of the attributes of `pairs` (what
// 272; pair k's fst the attribute, vals[k] its values): new tuples, the
// other attributes given their defaults. -10201 a null vals, rows not the
// arrays' length -10531, -10501 a relation with an enabled unique or
// foreign key, -10535 a temporary relation without mask; outside a load
// transaction only temporary attributes of temporary domains (-10618).
// The permanent domains are taken exclusive (but value-coded ones) and get
// their load bit, as does the relation; a failed load takes its tuples away
// again. The column layer's status.
int rel_load(const RPAIRS* pairs, const VALS** vals, TID rows);
// Indexes the domains of `pairs` (what 274, fst the domains) that are in
// load form, with their text dictionaries; when the list holds a permanent
// domain, only those whose load bit is set (it is cleared; 10118 when one
// was skipped).
// -10201 a missing list or another what, the list's statuses.
int rel_index_doms(const RPAIRS* pairs);
// Indexes the loaded attributes of relation rel; a value-coded domain gets
// the entities they hold. A permanent relation needs a load transaction
// (else its permanent domains answer -10618) and its load bit (else 10118),
// is merged into its base columns in a load beside queries (lock 6
// shared), and must be square after (-10534: a tuple of the mask without
// a value, or a value outside the tuples in use). -10535 a temporary
// relation without mask.
int rel_index_rel(RID rel);
// Gives the transaction's generation its own copy of rel's mask before a
// parallel load: the workers allocate into the shared mask they find, so
// without it the new tuples would land in the public one and outlive a
// rollback. 0; -10xxx of the validation; RPU_E_PARALLEL inside the
// parallel phase.
int rel_own_mask(RID rel);
// Allocates tuples of relation rel: rows of them added to selection sel
// (which keeps what it held; answers 0), or without sel at most one,
// answered. rows 0 normalises a temporary relation without mask or a
// derived relation (-10529 with a mask, -10523 a permanent relation).
// -10202 rows and sel not matching, -10521 one tuple of a relation with
// attributes, -10535 rows into a temporary relation without mask, -10501 a
// permanent relation with an enabled unique or foreign key, -802 from the
// column layer for an append-only relation whose highest number is in use.
// Parallel loaders of one transaction allocate under mutex 38.
TID rel_allocate(RID rel, SID sel, TID rows);
// Deletes the tuples of sel (0: all) that are in rel's mask. -10535 a
// temporary relation without mask; shared access also on MVD_REL. Records
// the read of a permanent relation's mask; empties CON_REL. A temporary
// relation's numbers and values are freed at once.
int rel_delete(RID rel, SID sel);
// For each pair of `pairs` (what 273), attribute snd on source selection
// ssel into attribute fst on destination selection dsel, tuple k to tuple
// k; without ssel the value entity snd; without dsel the one tuple of the
// destination. Each pair reads what was there before the call. how 466
// versioned; 465 writes the base columns (an insertion: only without dsel).
// Insertions into a permanent relation without ssel always write the base.
// Codes in order: -10201 (how, 465 with dsel), -10403 dsel equal to ssel,
// -10307/-10308 a missing or malformed source/destination selection, -811
// an empty dsel, -810 an empty ssel, -10201 counts that differ, the
// destination and source list statuses, -10528 no pair, -10524 465 on a
// temporary relation, -10535 one without mask, -10101 465 from the
// relation into itself; -10614 in a load transaction. Shared access on the
// destination with its dependants, MVD_REL, the source relation and the
// permanent domains of a versioned copy. With keys on the destination
// outside a statement the key checks run (-10701, -10501 ...) and a failed
// assignment changes nothing.
int rel_assign(SID dsel, SID ssel, const RPAIRS* pairs, ARG how);
// Joins: the rows of the join of the left and right tuples (lsel, rsel
// masks; 0 all) under the pairs of jpairs (what 272; fst left, snd right
// attribute; what 1281 =, 1282 <>, 1283 <=, 1284 <, 1285 >, 1286 >=) into
// selection jmask, with per row the left tuple in temporary attribute
// jleft and the right one in jright (one may be 0). type 513 inner, 514
// left, 515 right, 516 full outer, 517 single (each left tuple's first
// row), 518 cross (one pair). how says which result forms the caller takes:
// 545 any, 546 also 530, 547 also 531, 548 only 529. Answers the form: 529
// complete; 530 the rows are the left tuples (jleft not written), 531 the
// right ones; 532/533 (a one-pair inner join, 545) the right/left side is a
// key: jmask holds the other side's matching tuples and the key side's
// destination maps each value to its tuple. -10105, -10201, the check's
// first four codes; -10202 no list, -10528 empty, -10101 a cross join of
// pairs; each pair's attribute statuses and -10201 its comparison,
// incompatible domains (-10513); -10406 two permanent relations on
// one side, -10533 no destination, -10402 one twice; the selections'
// statuses; -803 past the deadline. Shared access on the permanent
// relations and on the permanent domains compared by value (-10121).
int rel_join(AID jleft, AID jright, SID jmask, RPAIRS* pairs, SID lsel, SID rsel, ARG type, ARG how);
// Translates into dst the entities of attribute src1 on sel1 into src2's
// domain (answers 0) or those of src2 on sel2 into src1's (1), the
// direction chosen by the domains' kinds; dst then names the target
// domain. what 770 adds no entity to the target (a value it lacks stays
// unmatched), 769 adds the source's and marks a permanent target (see
// rel_dom_polluted), 771 adds, translates the first into the second when
// the domains allow, and leaves dst's domain as it was. -10105, -10201,
// the check's first four codes, -10613, -10614; the attributes' and
// selections' statuses; -10303 an attribute without domain, -10513
// incompatible domains; -803. Shared access on permanent domains; mutex 35
// around the additions.
int rel_xlate(AID dst, AID src1, AID src2, SID sel1, SID sel2, ARG what);
// The column layer's map (col_map) of the attributes' columns: datt gets
// eatt's values through tatt's tuple mapping on sel's tuples, with map
// code what 97-103 (else -304); datt equal to tatt only for 98 without sel
// (then it takes eatt's domain), else -10101; 101 -10101 unless datt's
// column is a selection (never: attributes hold none). -10105, the check's
// first four codes, -10613, -10614; -10310/-10309 a missing destination or
// source attribute; shared access on the permanent relations; -803.
int rel_att_map(AID datt, AID tatt, AID eatt, SID sel, ARG what);
// Keys. A key is made disabled; rel_set_key enables it, checking the data.
//
// Makes a key over the attributes of `atts` (what 272; fst the key's
// attributes, for a foreign key the referenced ones with snd the
// referencing ones): what 80 not null, 81 unique, 82 primary, 83 foreign.
// init 84 initially deferred, 85 (or 0) immediate; defer 86 deferrable, 87
// not (0: 86 after 84, else 87); a foreign key's on_update/on_delete 88 no
// action (or 0), 89 cascade, 90 set null, 91 set default, other keys 0.
// Answers the key, or a status: -10105, -10201 (codes, actions on a key not
// foreign, 87 with 84), the check's first four codes, -10613, -10614;
// -10617 RPU_E_READONLY; the lists' statuses; -10524 a temporary relation,
// -10631 a view; -10305 RPU_E_NO_KEY no unique key on exactly the
// referenced attributes; -10402 an attribute twice; -10501 a second
// primary key or a unique key on exactly a unique key's attributes. Shared
// access on KEY_REL, KATT_REL and MVD_REL (-10121). A foreign key gets an
// index and a trigger relation, derived, under their version locks.
KID rel_create_key(const RPAIRS* atts, ARG what, ARG init, ARG defer, ARG on_update, ARG on_delete);
// Sets key (0: every key; not inside a statement, else -10132; inside one
// only a key it made) enabled 92 or disabled 93 and deferred 97 or
// immediate 98 (0: unchanged). Enabling, or making immediate, checks the
// data now (outside a statement), resetting a foreign key's derived
// relations first: a violation answers -10701 and changes nothing.
// -10105, the check's first four codes and -10613; the key's statuses;
// -10201 other codes; -10650 deferring a key not deferrable (for 0, when
// any is not); -10701 enabling (or making immediate) a foreign key whose
// referenced key is disabled (deferred); -10501 disabling (deferring) a
// unique key an enabled (immediate) foreign key references; both record
// their conflict (493). Shared access on KEY_REL (-10121); empties CON_REL.
int rel_set_key(KID key, ARG enabled, ARG deferred);
// The value a unique key's failed check found twice, for the caller's
// message (the failed statement's rows are undone by the time it asks):
// noted once per key when the check fails on this connection, dropped when
// its conflicts are next emptied. Each attribute's text is its domain's
// engine text, the first RPU_CONFLICT_TEXT bytes of it.
inline constexpr uint32_t RPU_CONFLICT_TEXT = 64;
struct RPU_CONFLICT_VALUE {
  AID att;      // the key attribute, in key-attribute order
  BOOL null;    // the tuple has no value there (text empty)
  BOOL cut;     // the value is longer than the text
  uint32_t len;  // bytes of text
  char text[RPU_CONFLICT_TEXT];
};
// The number of key's attributes with a noted value (0: none noted for it,
// or no connection), *out getting attribute i's when i is below it.
uint32_t rel_conflict_value(KID key, uint32_t i, RPU_CONFLICT_VALUE* out);
// Garbage-collection passes, run by one connection at a time outside any
// transaction: rel_gc_init, units, rel_gc_fini.
//
// Opens a pass up to final_level (17 columns, 18 merges, 19-21 the
// renumbering, domain and dictionary levels) in mode 433 or 434 (light:
// each unit takes lock 10 exclusive and state 5, so it waits for every
// connection to be quiet) or 435 or 436 (full: mutex 40 held from here to
// rel_gc_fini; 436 needs no transaction open, else -10602). *gcbp gets the
// pass's control block; rel_gc_fini frees it. -10119 when a pass runs
// (also this connection's), -10105, -10115 the connection has a
// transaction, -10605 an exclusive transaction exists, -10201 codes or a
// null gcbp.
int rel_gc_init(GCB* gcbp, ARG final_level, ARG mode);
// Runs one unit: the next candidate (obj and what 0), or user relation obj
// with what 449 renumbering, 450 reclaiming. Answers the unit's result, a
// code rel_prof_rc_name names (0 "Finish", 5 a level only 436 runs),
// or -803 past the deadline. -10105 outside state 4, -10120 not the pass's
// connection, -10101 obj without what or the reverse, -10301 obj not a user
// relation. Releases the object accesses the unit took.
int rel_gc_unit(GCB gc, EID obj, ARG what);
// Ends the pass, frees gc and checkpoints (mutex 40, lock 8 shared).
// -10105, -10120 not the pass's connection.
int rel_gc_fini(GCB gc);
// Join indexes: derived relations holding, per row of a multi-way join,
// the tuple of each base-relation instance. The calls check -10105, then
// the transaction's first four codes, -10613 and -10614.
//
// Makes and fills the index of condition cond (steps 513 inner, 514 left,
// 515 right, 516 full, 517 semi; each pair naming the instances linst and
// rinst of permanent relations, not views) and answers it. -10132 inside a
// statement, -10202 a null cond, -10532 no step, -10644 more than 128; the
// steps' statuses (as rel_join's; -10524 a temporary relation, -10631 a
// view's attribute, -10406 an instance meeting two relations); -803.
// Shared access on MVD_REL, NDX_REL, the base relations and compared
// domains (-10121). On failure the index is removed again.
RID rel_create_index(MTJCOND* cond);
// The smallest index answering cond best (0 when none), with the chosen
// index's attributes (lndxatt, rndxatt) and pair flags written into cond.
// -10202, -10532, the steps' statuses.
RID rel_find_index(MTJCOND* cond);
// Refreshes index ndx if it is outdated (else 0): how 545 incremental
// (-10637 when only a rebuild can do), 546 a full rebuild, 0 chosen from
// the share of changed base tuples. -10105, -10201 a code outside 0 and
// 545-548, the check, -10132
// inside a statement, -10636 while the connection refreshes another, the
// index's version statuses (-10642 held by another), -10643 without a
// description; -803. Shared access on the index and its bases; the version
// is locked for the refresh and released.
int rel_update_index(RID ndx, ARG how);
// The condition stored for index ndx, in engine memory (mm_malloc); the
// caller frees it with rel_free_package. Takes shared access on the steps'
// relations and domains; no checks (callers pass a valid index).
MTJCOND* rel_package_index(RID ndx);
// Frees a condition rel_package_index made; null is allowed.
void rel_free_package(MTJCOND* cond);
// Locks the version of materialized relation mv for the caller's refresh:
// 545, 546 also forcing it full (shared access on it and its bases first;
// -10636 held by the caller, -10642 by another, -10635 not outdated,
// -10637 545 on a forced-full version); 547 releases it after success
// (clearing the flags and logs), 548 after failure (forced full; -10639
// unless the caller holds it). -10105, -10201 a code above 548; the check
// strict, but a release needs the caller refreshing (else -10639) rather
// than not; the relation's statuses, -10632 not materialized. Mutex 34
// around the lock.
int64_t rel_update_mv(RID mv, ARG what);
