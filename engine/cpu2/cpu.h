// The column layer: what the relation layer, the engine bridge and the loads
// call. The layers below use only cpu_abort.h (library cpu2_base).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "engine/cpu2/cpu_abort.h"
#include "engine/tst/tmutex.h"

// ---- statuses of the lifecycle and the sessions ----
constexpr int COL_OK = 0;
constexpr int COL_OLDROOT = -101;     // the column root is older than version 3
constexpr int COL_STARTFAIL = -102;   // the vector manager did not start
constexpr int COL_NOSESSION = -106;   // no session, a foreign number, no free connection
constexpr int COL_NOMEMORY = -107;    // attach: the cache cannot spare a new session's memory
constexpr int COL_STARTED = -108;     // col_startup outside state 1
constexpr int COL_NOTSTARTED = -109;  // not in state 2
constexpr int COL_NOTMOUNTED = -110;  // not in state 3 (or 3 and 4), or dismounting
constexpr int COL_NOTATTACHED = -111; // not in state 4
constexpr int COL_BADDBZ = -304;      // col_dbz_mode code neither 225 nor 226
constexpr int COL_NULLARG = -701;     // a required pointer is null

// Life states (cpu_state).
constexpr uint32_t CPU_DOWN = 1;
constexpr uint32_t CPU_STARTED = 2;
constexpr uint32_t CPU_MOUNTED = 3;
constexpr uint32_t CPU_ATTACHED = 4;

// ---- lifecycle ----
struct DBSIZE {
  uint32_t pagesize;
  uint32_t recordcnt;
  uint32_t freecnt;
  uint32_t framecnt;
};
static_assert(sizeof(DBSIZE) == 16);

// The engine's start-up: page cache and support layer once per process,
// the vector manager, the layers' version lines in the crash report.
// 0; -108 not in state 1; -102 the vector manager did not start.
int col_startup();
// 0; -109 not in state 2.
int col_shutdown();
// Mounts cordb; a database without a column root gets one. 0; -109 not in
// state 2; -701 null name; -201 to -207 the vector manager's refusals; -101 a
// column root older than version 3 (nothing written, state 2).
int col_mount(const char* cordb);
// Removes the temporary objects, takes a checkpoint, dismounts. 0; -110 not
// in state 3 (a session attached, or nothing mounted).
int col_dismount();
// Dismounts without writing. 0; -110 not in state 3.
int col_crash();
// 0 and ds filled; -110 not in state 3 or 4; -701 null ds.
int col_db_sizes(DBSIZE* ds);
// The interactive test mode is not built: a command or prompt prints a
// notice through the test print; 0.
int col_test(const char* command, const char* prompt);
// Trace hooks: col_trace ignores its text; col_trace_echo 1 echoes the
// trace to the report output, 0 stops it; col_set_tracefile directs the
// trace to descriptor tfd (-1 for a negative one); col_set_trace sets the
// trace categories and levels from a trace string.
void col_trace(const char* buf);
void col_trace_echo(int onoff);
int col_set_tracefile(int tfd);
void col_set_trace(const char* tracestr);

// ---- sessions ----
// A new session bound to the calling thread: its number 0-126; -110 state
// not 3 or 4 (or a dismount under way); -106 no free connection; -107 the
// cache cannot spare the session's memory now (sessions ending give it back).
int col_attach();
// 0; -111; -106 the calling thread has no session.
int col_detach();
// The calling thread's session number, or 127.
uint32_t col_getdbcnum();
// With the bridge's calls below: col_dbcnum (the calling thread's session
// number; -111; -106), col_setdbcnum (the calling thread becomes the owner
// of session dbcnum; -111; -106), col_dbz_mode (225: division by zero is an
// error, the default; 226: it is not; -304 other codes), col_join_lim (the
// join limit, 2^39 by default) and col_timeout (the session's deadline
// now + delta, 0 clears it).
// Stores the relation layer's environment in the calling session (null
// clears it) and invalidates every thread's mirror below. 0; -111; -106.
int col_setenvptr(void* rpuenv);
// col_envptr runs on every relation-layer lookup: each thread keeps its last
// answer beside what it was found under, the stamp of session bindings (every
// attach, detach, binding and col_setenvptr bumps it; the state enters and
// leaves 4 only in attach and detach), the thread keys' generation (bumped
// also when a thread slot is cleared) and the thread's two keys. While all
// hold, the whole check would answer the same; otherwise it runs again.
struct COL_ENVMIRROR {
  uint64_t stamp;  // 0: none yet
  uint64_t keygen;
  uintptr_t keys[COR_NKEY];
  void* rpuenv;
};
extern std::atomic<uint64_t> col_bindstamp;
extern constinit thread_local COL_ENVMIRROR col_envmirror;
void* col_envptr_check();
inline void* col_envptr() {
  const COL_ENVMIRROR& m = col_envmirror;
  if (m.stamp == col_bindstamp.load(std::memory_order_acquire) &&
      m.keygen == corkey_gen.load(std::memory_order_acquire) && corkey_tls.gen == m.keygen &&
      corkey_tls.vals[0] == m.keys[0] && corkey_tls.vals[1] == m.keys[1])
    return m.rpuenv;
  return col_envptr_check();
}
// Sleeps delta seconds, woken early by col_interrupt. 0; -111; -106.
int col_sleep(uint32_t delta);
// Stops session dbcnum and its worker sessions: deadline now + 1, sleepers
// woken. 0; -111; -106 dbcnum above 126 or not attached.
int col_interrupt(uint32_t dbcnum);
// The session's LOB compressor state, made on first use. No check.
struct LGEN;
LGEN* col_lgen(uint32_t dbcnum);
// The session's expanded key of domain dom, 0 when none is set.
uint64_t dom_getkey(uint32_t dbcnum, uint64_t dom);

// ---- objects (the relation layer's view of the object model) ----
struct VMREG;
using CID = uint64_t;

// Statuses of the object calls.
constexpr int COL_NOOBJ = -401;       // no object with this id
constexpr int COL_NOTCOLUMN = -402;   // not a column
constexpr int COL_NOTDOMAIN = -403;   // not a domain (remove of a domain)
constexpr int COL_HASDELTAS = -407;   // the object has delta columns
constexpr int COL_ITERATING = -409;   // a tuple iterator is open on the column
constexpr int COL_LOCKBUSY = -448;    // a try-lock found the object busy
constexpr int COL_NOTLOCKED = -449;   // release or downgrade of an object not so locked
constexpr int COL_IDZERO = -601;      // object id 0
constexpr int COL_IDTOOBIG = -602;    // object id above the highest
constexpr int COL_DEADLINE = -803;    // the session's deadline passed (or it was interrupted)

// The open vectors of a column or domain (col_stats_get). Mask bits: 0x01
// RSV, 0x02 ESV, 0x04 EUV, 0x08 RUS, 0x10 NSV, 0x20 VSV, 0x40 VXV, 0x80 the
// attribute word is given in self.
struct CSTATS {
  CID self;
  uint32_t objtype;
  uint32_t oscope;
  uint32_t ctype;
  uint32_t cflag;  // flag byte; 0x100: CRV is a temporary of col_stats_get
  uint64_t rus_len;
  VMREG* CRV;
  VMREG* NSV;
  VMREG* RSV;
  VMREG* EUV;
  VMREG* ESV;
  VMREG* RUS;
  VMREG* VSV;
  VMREG* VXV;
};
struct DOMTYPE {
  uint32_t vtyp;
  uint32_t qbdf;  // 1 for a quasi-binary domain (NATURAL, INTEGER)
};

// Full mask of a column type (by type - 17) and the column type of a
// prototype (by prototype; 23 is the group column).
inline constexpr uint32_t type2mask[6] = {0, 0x01, 0x1F, 0x15, 0x7F, 0x1B};
inline constexpr uint32_t proto2type[4] = {19, 20, 18, 23};

void col_stats_get(CSTATS* cstat, uint32_t dbcnum, CID coldom, uint32_t mask);
void col_stats_free(CSTATS* cstat);
uint64_t col_get_attrval(uint32_t dbcnum, CID coldom);
void col_get_attrvals(uint32_t dbcnum, uint64_t* objs, uint64_t N);
void col_set_attrval(uint32_t dbcnum, CID coldom, uint64_t attrval);
void col_set_scope(uint32_t dbcnum, CID coldom, uint32_t scope);
void col_set_proto(uint32_t dbcnum, CID col, uint32_t cproto);
void col_set_ctype(uint32_t dbcnum, CID coldom, uint32_t ctype);
void col_set_flagbit(uint32_t dbcnum, CID coldom, uint32_t flagbit);
void col_clr_flagbit(uint32_t dbcnum, CID coldom, uint32_t flagbit);
CID col_get_basecol(uint32_t dbcnum, CID delta);
void col_set_basecol(uint32_t dbcnum, CID delta, CID base);
uint64_t col_delta_cnt(uint32_t dbcnum, VMREG* listvec, CID base);
// A new object (otype 1 column, 2 domain) of type ctype and scope 1-3.
CID col_create_i(uint32_t dbcnum, uint32_t otype, uint32_t ctype, uint32_t scope);
int col_empty_i(uint32_t dbcnum, CID coldom, uint32_t etype);
// objtype 0 any, 1 column, 2 domain. 0; -601, -602, -401, -403, -402,
// -409, -407 (nothing changed).
int col_remove_i(uint32_t dbcnum, CID coldom, uint32_t objtype);
// Removes the listed objects but bases whose deltas are not all listed;
// -409 and nothing removed when a listed column has an open iterator.
int col_removesel_i(uint32_t dbcnum, VMREG* objs);
// Makes col the LOGICAL column of the tuples of sel (EMPTY when sel holds
// none); sel is consumed.
void col_gen_logical(uint32_t dbcnum, CID col, VMREG* sel);
uint64_t col_atomval(uint64_t uval);
void col_vec_release(VMREG* vec);
// Element elt of compound dst names src's block (or holds its atomic value;
// 0 for a null src) without a copy: the caller clears the shadow before
// either vector is removed.
void col_vec_shadow(VMREG* dst, uint64_t elt, VMREG* src);
DOMTYPE col_domtype(uint32_t dbcnum, CID dom);
uint32_t col_genkey(uint32_t dbcnum);

// ---- column information, tuple iterators, listings, limits ----
struct ITERCTX {
  void* handle;   // the iterator's copy of the selection (null: empty)
  uint32_t ctx1;  // the selection's id
  uint32_t ctx2;  // the session number
  uint64_t ctxv;  // the ITERCTX's own address: a copy is refused
  uint64_t pos;   // the tuple last returned
  int64_t len;    // the reader's count left in the current run; 0 at the end
};
static_assert(sizeof(ITERCTX) == 40);

constexpr int COL_BADCODE = -304;  // an information code outside 33-50
constexpr int COL_BADITER = -502;  // not a valid open iterator

// The tuples of selection sel one by one, ascending: the first (0 when
// empty), then each next, 0 at the end and after. Statuses come back as
// negative numbers in the TID (-111, -106, -701, -601, -602, -401, -410,
// -412, -803, -502). While it is open the selection is read-locked and
// flagged iterating (other sessions may iterate it too); col_scan_fini (also
// after an empty selection) ends it; a detach ends the session's own.
uint64_t col_scan_init(CID sel, ITERCTX* ictx);
uint64_t col_scan_next(ITERCTX* ictx);
int col_scan_fini(ITERCTX* ictx);

// Objects in use (-106 without a session); objsel becomes the LOGICAL
// selection of their ids.
int64_t col_obj_cnt();
int col_objlist(CID objsel);
// Exchanges two objects completely (words, vectors, base links): 0; -407.
int col_swapcols(uint32_t dbcnum, CID col1, CID col2);
// col2 not 0: col_swapcols (0, or 2^63 - 1 on failure). col2 0: an object at
// col1 moves to a new id, which is returned (col1 then holds an EMPTY
// column); a free col1 becomes an EMPTY column (0). 2^63 - 1 for failure.
uint64_t col_swap(CID col1, CID col2);
// Reports through the test print; col_check2 answers 0 (consistent) or 1
// (not attached, not an object) and ends the process at an inconsistency.
void col_check(CID col);
int col_check2(CID col);
void dom_nondx_check(CID dom);
// Limits: the largest work buffer of a parallel worker, the longest value
// of a value array, and the elements per segment of a column's RUS.
uint64_t col_alloc_max();
uint64_t col_MAX_FLEN();
uint64_t col_rus_segsize(VMREG* RUS);

// ---------------------------------------------------------------------------
// The column and domain operations the relation layer and the SQL layer's
// engine bridge call (the bridge's tests may link a fake engine instead).

#include "engine/sort/sort.h"  // VAL

using EID = uint64_t;  // identifiers: 0 to 0x7FFFFFFFFFFFFFFE, larger values carry a negative status
using CID = uint64_t;
using TID = uint64_t;
using DID = uint64_t;
using ARG = uint32_t;  // operation code

// A value array or token array: arytype 257-261 value arrays (u.vals),
// 264 tokens (u.toks), argc entries following the header.
struct VALS {
  uint32_t argc;
  uint32_t arytype;
  CID coldom;  // names domain of a text load, or 0
  union {
    VAL vals[1];
    uint32_t toks[1];
    uint64_t eids[1];
  } u;
};

// One operand of an expression: a column (col, dom) or a literal (col 0,
// dom the literal's type code, val its bytes).
struct CEXV {
  EID col;
  EID dom;
  VAL val;
};
struct CEX {
  uint32_t param1;
  uint32_t param2;
  uint32_t param3;
  CEXV src1;
  CEXV src2;
  CEXV src3;
};

// Window frame and OLAP call parameters.
struct CWF {
  uint32_t mode;  // 289 none, 290 tuples lower..upper around the current one
  int32_t lower;
  int32_t upper;
};
struct CAP {
  uint32_t olapop;
  uint32_t tilecnt;
  uint32_t offset;
  EID defval;
  CWF wframe;
};

// Codes of the calculation calls: expression operations, aggregates,
// OLAP functions, window frame modes and range checks of numeric results.
constexpr uint32_t COL_EXPR_FIRST = 513, COL_EXPR_LAST = 601;
constexpr uint32_t COL_AGGR_FIRST = 769, COL_AGGR_LAST = 792;
// The aggregates by name: COUNT(*), COUNT(DISTINCT), COUNT, MIN, MAX, FIRST
// (the first value of each group), ONEOF and SUM.
constexpr uint32_t COL_AGG_COUNT_ROWS = 769, COL_AGG_COUNT_DISTINCT = 770, COL_AGG_COUNT = 772, COL_AGG_MIN = 773,
                   COL_AGG_MAX = 774, COL_AGG_FIRST = 775, COL_AGG_ONE_OF = 776, COL_AGG_SUM = 777;
constexpr uint32_t COL_OLAP_FIRST = 1025, COL_OLAP_LAST = 1040;
constexpr uint32_t COL_OLAP_LAG = 1039, COL_OLAP_LEAD = 1040;
constexpr uint32_t COL_WF_NONE = 289, COL_WF_TUPLES = 290, COL_WF_REFUSED = 291;
constexpr uint32_t COL_RANGE_NONE = 273, COL_RANGE_INT16 = 274, COL_RANGE_INT32 = 275;
// Statuses of the calculation calls.
constexpr int COL_LITTYPE = -303;      // a literal type outside 161-176; 566/594 on UTF-8
constexpr int COL_AGGRCODE = -305;     // aggregate code outside 769-792
constexpr int COL_EXPRCODE = -307;     // operation code outside 513-601
constexpr int COL_OLAPCODE = -308;     // OLAP code outside 1025-1040
constexpr int COL_RANGECODE = -311;    // digits without fraction digits and a range check outside 273-275
constexpr int COL_FRAMEMODE = -314;    // frame mode outside 289-291, or no frame where one is needed
constexpr int COL_FRAMEBOUNDS = -315;  // frame upper bound below its lower bound
constexpr int COL_SELBUF = -401;       // column mode with a value buffer as selection
constexpr int COL_TYPEMISFIT = -425;   // operand and result types do not fit the operation
constexpr int COL_DOMREQUIRED = -426;  // a domain is required but 0 was given
constexpr int COL_XLATELEN = -436;     // a translation table not of 256 bytes
constexpr int COL_MANYDIGITS = -445;   // more than 52 digits or fraction digits
constexpr int COL_FEWDIGITS = -446;    // fewer digits than fraction digits
constexpr int COL_NEEDDIGITS = -447;   // a field or interval conversion without digits
constexpr int COL_ZEROBUF = -703;      // value mode with a buffer of 0 bytes
constexpr int COL_ZEROCOUNT = -807;    // n-tile of 0 tiles, lag or lead by 0

// Completion callback of a multi call (the bridge passes none).
using col_multi_cb = void (*)(void*);

// Consistency reports of a domain, printed through the engine's report
// output: the whole domain, and a string domain's value trie (0 consistent).
void dom_check(CID dom);
int dom_c0_check(CID dom);

// Every call below first checks state 4 and a session bound to the calling
// thread (-111, -106). Calls over objects take their object locks (read on
// sources and selections, write on the destination) in ascending id order,
// waiting in one-second slices: a deadline passed or an interrupt gives up
// with -803, holding nothing. A change of a permanent object holds
// read-write lock 1 shared, so a checkpoint holds it wholly or not at all.
//
// Binds session dbcnum to the calling thread (a session moves between the
// threads of one connection): 0; -111; -106 dbcnum above 126 or not
// attached.
int col_setdbcnum(uint32_t dbcnum);
// The calling thread's session number 0-126; -111; -106.
int col_dbcnum();
// Sets the session's deadline delta seconds from now (0 clears it): calls
// that find it passed answer -803. Mutex 33. 0; -111; -106.
int col_timeout(uint32_t delta);
// Division by zero in the session's expressions: 225 an error (the
// default), 226 not. 0; -111; -106; -304 another code.
int col_dbz_mode(ARG what);
// The session's join limit in rows (2^39 by default). 0; -111; -106.
int col_join_lim(uint64_t rows);

// Calls that write a destination from sources first validate them: ids
// (-601 id 0, -602 above the highest, -401 no object), the destination (a
// column, -402; not a delta where the call refuses one, -406; without
// deltas where it must be, -407; not in load form, -408; no iterator,
// -409), sources (columns, -410; of a meta type where one is needed,
// -413; not in load form, -418; no iterator, -419), selections (0 or a
// column, -410; EMPTY or LOGICAL, -412), the destination not a source
// (-420) and a selection neither (-423): "the objects' statuses". An
// EMPTY source or selection makes dst EMPTY unless a call says otherwise.
// A delta source is read through its base, read-locked for the call.
//
// dst becomes a function column mapping each entity of src (a one-to-one
// meta column, on sel's tuples, 0 all) to the tuple holding it. 0; -101 a
// group or inverted-only src; -415 two tuples share an entity (dst
// unchanged).
int col_transpose(CID dst, CID src, CID sel);
// Writes at most N entries into buf: of a column, its tuples (LOGICAL) or
// entities in tuple order over sel (0 all); of a decimal domain, its
// values (all, or of sel's entities) in value order, 28 bytes each. The
// count written, or -701 null buf, -805 N 0, the objects' statuses, -101 a
// group column, -303 a domain not decimal, -823 one without value index,
// -822 encrypted without the session's key.
int col_dump(CID coldom, CID sel, EID* buf, uint32_t N);
// dst becomes src restricted to sel's tuples (0: all); with dst equal to
// src the tuples of sel (all without sel) are deleted in place. 0; 802 a
// group column emptied in place (success); -101 a group src copied, or a
// group column deleted from with a selection; the objects' statuses.
// Write lock on dst, read locks on src, sel and a delta's base.
int col_subset(CID dst, CID src, CID sel);
// Writes src's entities on ssel's tuples (0 all) into dst at dsel's
// tuples, position by position; an EMPTY dst of the group prototype
// becomes a group column; dst equal to src (a function column, no ssel)
// renumbers. 0; -423 dsel is dst, src or ssel; -405 dst not EMPTY or
// meta; -101 a group dst or src, a LOGICAL src with ssel; -811 an EMPTY
// dsel; -810 an EMPTY src or ssel; the objects' statuses. Write lock on
// dst, read locks on the others.
int col_assign(CID dst, CID dsel, CID src, CID ssel);
// The key of a grouping by srcs[0 .. n) (2 <= n <= 8; META columns with
// lists or function columns, no delta; srcs[0] the major one) over sel's
// tuples (0: srcs[0]'s): dst (EMPTY or a function column, none of the
// others) becomes a function column whose groups, built as col_assign
// builds a group column, are the groups the refinement of the sources one
// by one gives, in the same order. 0; 1 not taken (a tuple of sel not
// valued in every source, a column twice, another kind of source; nothing
// written: refine); the objects' statuses, -803. Write lock on dst, read
// locks on the others.
int col_group_key(CID dst, uint32_t n, const CID* srcs, CID sel);
// dst (EMPTY) becomes, per tuple of the group column aggr_src, the entity
// its group has in aggr_dst (a function column over the groups; tuples of
// null groups become null). 0 (nothing written when either is EMPTY);
// -302 other types; the objects' statuses. Read locks on both sources.
int col_assigngrp(CID dst, CID aggr_dst, CID aggr_src);
// Writes entity (0: null) into col at tuple, or (sel not 0) at every tuple
// of selection sel; a LOGICAL col gets or loses the tuples. An EMPTY col
// takes its prototype's type. 0; -423 sel is col, -605 tuple 0 without sel,
// -606 tuple above the highest, -604 entity above the highest; the
// objects' statuses; -101 a group column or an EMPTY one of the group
// prototype. Write lock on col, read lock on sel.
int col_assign1(CID col, CID sel, TID tuple, EID entity);
// The column types col_info answers for COL_INFO_TYPE (and col_promote
// takes): a column no tuple was assigned yet, LOGICAL, META, a function
// column, a group column, an inverted-only group column.
constexpr EID COL_TYPE_EMPTY = 17, COL_TYPE_LOGICAL = 18, COL_TYPE_META = 19, COL_TYPE_FUNCTION = 20,
              COL_TYPE_GROUP = 21, COL_TYPE_INVERTED = 22;

// The codes of col_info, col_exist, col_select and col_setop by name.
constexpr ARG COL_INFO_SCOPE = 33, COL_INFO_TYPE = 34, COL_INFO_BYTES = 35, COL_INFO_ROWS = 36,
              COL_INFO_ENTITIES = 37, COL_INFO_NULLS = 38, COL_INFO_SET = 39, COL_INFO_FIRST = 40,
              COL_INFO_LAST = 41, COL_INFO_BASE = 46, COL_INFO_DELTAS = 47, COL_INFO_LOADFORM = 48,
              COL_INFO_PROTOTYPE = 50;
constexpr ARG COL_EXIST_ALL = 49, COL_EXIST_VALUED = 50, COL_EXIST_NULL = 51;
constexpr ARG COL_SELECT_IN = 65, COL_SELECT_NOTIN = 66;
constexpr ARG COL_SETOP_AND = 81, COL_SETOP_OR = 82, COL_SETOP_MINUS = 83, COL_SETOP_XOR = 84;
// A property of column col (0: the answers of an EMPTY object): 33 scope,
// 34 type (a delta in load form answers 20), 35 bytes of its tuple
// vector, 36 tuples set or null, 37 distinct entities (2 for LOGICAL), 38
// null tuples, 39 tuples set, 40 first and 41 last tuple, 42-45 frame
// counts of its vectors, 46 the base of a delta (0 none), 47 its deltas,
// 48 1 in load form, 49 a group column's vector size, 50 the prototype's
// type. A status in the EID: -304 another code, the objects' statuses,
// -410 not a column, -418 a read of a column in load form, -101 a code
// the type has not, -413 46/47 on a LOGICAL or group column. Read lock.
EID col_info(CID col, ARG what);
// dst becomes the selection of src's tuples at ordinals start to start +
// rows - 1 (a LOGICAL or group src's set tuples, else every tuple with a
// value or null). 0; -605 start 0, -606 above the highest, -805 rows 0,
// -806 past the highest; the objects' statuses.
int col_count(CID dst, CID src, TID start, uint32_t rows);
// dst becomes a sample of src's tuples (counted as col_count does): 241
// the first num, 242 num in den (num below den), 243 num chosen at random
// (den 0, or den at least num). 0; -304 another code, -805 num 0, -806
// num and den not fitting the code; the objects' statuses.
int col_sample(CID dst, CID src, uint64_t num, uint64_t den, ARG what);
// dst becomes the selection of src's tuples: 49 with a value or null, 50
// with a value, 51 null; 52-54 the same of the top part alone (the delta
// when src is one, else the base). 0; -304 another code; the objects'
// statuses (src a meta column or EMPTY).
int col_exist(CID dst, CID src, ARG what);
// dst becomes the selection of the entities src (a meta column) holds on
// sel's tuples (0 all). 0; -101 a group column; -418 lists still being
// built; the objects' statuses.
int col_entities(CID dst, CID src, CID sel);
// dst becomes the selection of src's tuples within sel (0 all) whose
// entity is in the entity set vals (65), or whose entity is not (66;
// null tuples never). 0; -304 another code; -423 vals is dst or sel;
// -412 vals not a selection; -418 lists being built; the objects'
// statuses. An EMPTY vals selects nothing.
int col_select(CID dst, CID src, CID sel, CID vals, ARG what);
// dst becomes the set operation of the tuple sets of src1 and src2 (0 or
// EMPTY: the empty set): 81 intersection, 82 union, 83 src1 without src2,
// 84 symmetric difference; dst may be a source (in place). 0; -309 another
// code, -423 src1 equal to src2; the objects' statuses; -421 a selection
// with a META-typed column, -420 in place with a META-typed source. Read
// locks on the sources (write on one that is dst) and on delta bases.
int col_setop(CID dst, CID src1, CID src2, ARG setop);
// dst becomes the selection of the tuples (within sel, 0 all) where both
// meta columns hold a value and src1's value op src2's holds: 1281 =,
// 1282 <>, 1283 <=, 1284 <, 1285 >, 1286 >=; order comparisons read the
// values through domain dom. 0; -306 another code; -101 a group or
// inverted-only source; the domain's statuses (-411, -427, -823 without
// value index); -418 lists being built; the objects' statuses.
int col_compare(CID dst, CID src1, CID src2, CID sel, CID dom, ARG domop);
// Composes through the tuple mapping tcol into dst, on sel's tuples: 97
// tuple composition (per entity of ecol, the tuples mapped onto it), 98
// value composition (per tuple, ecol's entity at its mapped tuple; dst
// equal to tcol in place on a function column), 99 value composition
// through tcol's delta alone, 100-102 refinement of groups by ecol, 103
// equivalence. 0; -304 another code; -423 ecol is tcol; -101 a column
// type the code does not take; -415 code 103 on a tcol not one-to-one;
// the objects' statuses. An EMPTY ecol gives an EMPTY dst except for 98
// (every tuple null).
int col_map(CID dst, CID tcol, CID ecol, CID sel, ARG what);
// dst becomes a function column of the rank of each of sel's tuples in
// the order of src's values through dom (0, or a value-coded domain:
// entity order): 113 ascending nulls first, 114 ascending nulls last, 115
// descending nulls first, 116 descending nulls last. 0; -310 another
// code; -101 a group or inverted-only source; -823 a domain without value
// index; -801 an entity without a place in the domain; the objects'
// statuses.
int col_order(CID dst, CID src, CID sel, CID dom, ARG domop);
// dst becomes what col_order into a temporary O and then col_map(dst, O,
// 0, 0, 101) with dst the mask groups..groups leave (FETCH FIRST): an
// inverted-only column of the first `groups` groups of sel's tuples of
// equal value in the order domop (113-116, the null tuples one group), its
// tuples those of the groups; EMPTY for 0 groups or nothing selected. The
// codes and statuses of col_order; counted as an ordering.
int col_order_top(CID dst, CID src, CID sel, CID dom, ARG domop, uint64_t groups);
// Evaluates operation exprop (513-601; 0 to 3 operands by code) over the
// sources of src. Column mode (a column operand): sel->len names the
// selection column (0 all) and sel->val must be null; dst becomes a
// function column of one result per selected tuple, its values entered
// into ddom (required unless the code has no domain), or EMPTY without
// rows. Literal mode: the result goes into sel's buffer. 0; -307 another
// code; -701 null src or sel (or a null literal buffer); -401 a value
// buffer in column mode; -703, -704 a literal buffer of 0 or too many
// bytes; -101, -436 the operand rules of 594 and 601; -303, -425 to -434
// types that do not fit; -426 no domain; -445, -446, -447, -311 digits;
// -420, -423 a source or selection that is dst; the objects' statuses.
int col_expr(CID dst, CID ddom, CEX* src, VAL* sel, ARG exprop);
// Aggregate aggrop (769-792) of src's values (through sdom) per group of
// grps: a selection aggregates its tuples as one group, a group column
// (inverted-only only for 769, 771, 772, 776) each group. dst becomes a
// function column of one entity per group, its values in ddom; an EMPTY
// src or grps empties dst. 0; -305 another code; -420 dst is src or
// grps, -423 src is grps; -101 a group src; -302 a meta grps (or an
// inverted-only one the code does not take); the domains' and the objects'
// statuses; -439 a decimal overflow.
int col_aggr(CID dst, CID ddom, CID src, CID grps, CID sdom, ARG aggrop);
// An expression that a SUM or AVG reads without its column being made
// (col_aggr_expr, and col_aggr_keyed's exprs[k] in place of srcs[k]):
// nodes of col_expr's additions, subtractions and multiplications (578,
// 579, 580), each with the parameters and result domain type col_expr
// would get (param1-param3, rtype), the selection it would be evaluated
// on (0: none) and two operands, a column with its domain (its own
// values), a literal as col_expr takes it (dom its type code, val its
// text) or an earlier node. nodes[n - 1] is the expression; dom is the
// domain the column would take its values in (sdom of col_aggr); press,
// when not 0, the selection the column would be pressed to before the
// aggregation (col_assign onto tuples 1 .. n in its tuples' order), whose
// tuples the grouping then numbers.
struct AGGREXSRC {
  uint32_t kind;  // AGGREX_COLUMN, AGGREX_LITERAL, AGGREX_NODE
  uint32_t node;  // AGGREX_NODE: an index below this node's
  CID col;
  CID dom;  // a column's domain, a literal's type code
  VAL val;  // a literal's text
};
enum : uint32_t { AGGREX_COLUMN = 0, AGGREX_LITERAL = 1, AGGREX_NODE = 2 };
struct AGGREXNODE {
  uint32_t exprop, param1, param2, param3, rtype;
  CID sel;
  AGGREXSRC src[2];
};
constexpr uint32_t AGGREX_MAXNODES = 8;
struct AGGREX {
  uint32_t n;
  const AGGREXNODE* nodes;
  CID dom;
  CID press;
};
// SUM (777) or AVG (779) per group of grps (as col_aggr takes it) of the
// expression ex, evaluated in binary at the tuples col_expr would give a
// value, into dst as col_aggr over the expression's column would leave
// it: the same entities in ddom. 0; 1 the route is not taken (nothing
// written: make the column with col_expr and call col_aggr, which gives
// any failure as always), for any form it does not cover: another code or
// operation, an operand that is not a NATURAL, INTEGER or NUMSTR column
// without delta, a value the column's rounding would change or refuse, or
// more than 64 bits in the sum's unit.
int col_aggr_expr(CID dst, CID ddom, const AGGREX* ex, CID grps, ARG aggrop);
// The aggregates of col_aggr (aggrops[k], dsts[k], ddoms[k], srcs[k],
// sdoms[k], k < n <= 5) per group of the group column that col_assign
// would build from key (a META or function column; a group prototype,
// option 144), without building it: the same results in dsts. 0; 1 the
// route is not taken (nothing written: build the group column and call
// col_aggr); a negative status (the results undefined: the group column's
// route gives the failure as col_aggr reports it). Takes COUNT(*), COUNT
// and SUM of integers or integral decimals, and FIRST into the source's
// own domain. exprs, when given, holds per aggregate null or the
// expression a SUM reads in place of srcs[k] (as col_aggr_expr takes it;
// sdoms[k] its dom).
int col_aggr_keyed(uint32_t n, const CID* dsts, const CID* ddoms, const CID* srcs, const CID* sdoms, const ARG* aggrops,
                   CID key, const AGGREX* const* exprs = nullptr);

// Window function argp->olapop (1025-1040) over grps' partitions: dst
// becomes a function column of one result per tuple. 0; -701 null argp;
// -308 another code; -807 0 tiles, a lag or lead of 0; -314 a frame mode
// outside 289-291 or none where one is needed, -101 mode 291; -315 an
// upper bound below the lower; -420, -423 as col_aggr; -413, -101, -302
// source and partition types; the domains' and the objects' statuses.
int col_olap(CID dst, CID ddom, CID src, CID grps, CID sdom, CAP* argp);
// Makes dst the LOGICAL selection of tuples start to finish (0: to the
// highest). 0; -605 start 0, -606 above the highest, -804 finish below
// start; dst's statuses (-402; a delta or a column with deltas, one in load
// form or iterated, refused).
int col_mask(CID dst, TID start, TID finish);
// Lays the groups of inverted-only column col out in one linear order
// (ascending group, then TID) and makes it a group column: what is 128
// plus bits 2 (block start positions), 4 (first tuple of each block), 8
// (EUV: position to TID) or 16 (EUV: TID to position), not 8 with 16.
// 128 alone, or an EMPTY col, does nothing. 0; -304 other bits; -101 not
// inverted-only; the objects' statuses. Write lock on col.
int col_linearize(CID col, ARG what);
// Ordinals of sel's tuples among src's, one new tuple number (or a status),
// new tuple numbers; composite keys (the key width so far, or a status),
// range numbers, translation between domains, joins.
// dst becomes the selection of the ordinals of sel's tuples among src's
// (a LOGICAL or group src's set tuples, else every tuple with a value or
// null). 0; the objects' statuses.
int col_number(CID dst, CID src, CID sel);
// Adds the lowest tuple number selection col lacks to it and answers it
// (an EMPTY col becomes LOGICAL), or a status in the TID: col's statuses,
// -412 not a selection, -802 no number left. Write lock on col.
TID col_allocate1(CID col);
// Adds rows new tuple numbers to the tuple set src (EMPTY or LOGICAL) and
// makes dst their selection: 321 above its highest member, 322 the gaps
// below it first. 0; -805 rows 0, -806 above the highest id, -304 another
// code, -412 src not a tuple set, -802 no room; the objects' statuses.
// Write lock on src.
int col_allocate(CID dst, CID src, uint64_t rows, ARG what);
// Builds a composite key: dst (EMPTY, or the function column of the key
// so far over exactly sel's tuples) gains, shifted left by shift bits,
// the ordinal of each tuple's entity of src within the entity set vals.
// The key's width in bits; -423 vals is dst, src or sel; -302 dst not
// EMPTY or a function column, or vals EMPTY; -101 a group src; -805 an
// EMPTY src or sel; -604 a key of 63 bits or more; the objects' statuses.
int col_concat(CID dst, CID src, CID sel, CID vals, ARG shift);
// dst becomes a function column of the range number k (1 to N - 1) of
// each of sel's tuples: endpoints e1 < ... < eN in dom's value form, range
// k holding values above ek up to ek+1; tuples in no range and nulls
// become null. 0; -101 a group or inverted-only source; -823 a domain
// without value index, the domain's and the value array's statuses; the
// objects' statuses.
int col_range(CID dst, CID src, CID sel, CID dom, VALS* endpoints);
// dst becomes src (on sel's tuples) with each entity of domain sdom
// replaced by the entity of the same value in domain xdom; values xdom
// lacks become null. 0; -101 a group source; -424 sdom equal to xdom; the
// domains' statuses (-411, -427, -418, -822); the objects' statuses.
int col_xlate(CID dst, CID src, CID sel, CID sdom, CID xdom);
// Joins meta columns osrc (on osel) and isrc (on isel) by comparison
// domop (1281-1286 as col_compare; ignored by a cross product) and writes
// one side's tuple map of the result rows into dst: what 145/146 cross
// product, 147/148 single match, 149/150 inner, 151/152 left outer,
// 153/154 right outer, 155/156 full outer; the odd code stores the outer
// side's tuples, the even the inner's. 0; -304 another join code, -306
// another comparison; -101 a group column, or an inverted-only one outside
// an equality join; the domain's statuses; -806 more rows than the
// session's join limit (col_join_lim); the objects' statuses. Write lock
// on dst, read locks on the rest.
int col_join(CID dst, CID osrc, CID isrc, CID osel, CID isel, CID dom, ARG domop, ARG what);
// The entity column col holds at tuple (through a delta's base; 0 for null
// or an EMPTY column, 1 or 0 for a LOGICAL one), or a status in the EID:
// -605 tuple 0, -606 above the highest, the column's statuses (-601,
// -602, -401 ...), -101 a group column. Read lock on col (and its base).
EID col_ent1(CID col, TID tuple);
// Creation and removal of columns, leading positions given up, the tuple
// of one entity, and the delta columns: clone (the new delta's id), merge,
// orphan.
// A new EMPTY column of scope 1 (permanent), 2 or 3 (temporary): its id, or
// a status in the CID: -301 another scope.
CID col_create(ARG scope);
// Removes column col: 0; -601, -602, -401, -402 not a column, -409 an
// iterator is open on it, -407 it has delta columns (nothing changed).
int col_remove(CID col);
// Removes the objects whose ids selection sel holds, but bases whose deltas
// are not all listed; an EMPTY sel removes nothing. 0; sel's statuses; -423
// sel lists itself; -409 and nothing removed when a listed column has an
// open iterator. Read lock on sel.
int col_removesel(CID sel);
// Gives up col's first rows tuple positions: every tuple and list shifts
// down by rows. 0 (also for an EMPTY col); -805 rows 0, -806 above the
// highest; -804 a tuple still at one of those positions; -101 a group
// column; the objects' statuses. Write lock on col.
int col_reclaim(CID col, EID rows);
// The one tuple of col holding entity (through a delta's base), 0 for none,
// 2^63 - 1 for more than one; a LOGICAL col answers its only tuple. A
// status in the TID: -603 entity 0, -604 above the highest, col's
// statuses, -418 in load form, -101 a function column. Read locks.
TID col_sel1(CID col, EID entity);
// A new delta column over col's base (col itself when it is no delta), of
// col's type, scope and prototype; when col is a delta its own changes
// (those on sel, 0 all) are copied. The new id, or a status in the CID:
// -423 sel is col, col's statuses, -101 a group column, -413 a type not
// EMPTY, META or META_F, sel's statuses.
CID col_clone(CID col, CID sel);
// Merges the changes of delta on sel's tuples (0: all) into its base; an
// EMPTY sel merges nothing. 0; -423 sel is delta, the objects' statuses,
// -410 not a column, -413 a type not EMPTY or META to META_I, -414 not a
// delta (or a group column). Read locks on delta and sel, write on the
// base.
int col_merge(CID delta, CID sel);
// Cuts delta loose from its base: it becomes an EMPTY column of its own,
// its changes dropped. 0; the object's statuses, -410, -413, -414 as
// col_merge, -418 in load form. Write lock on delta.
int col_orphan(CID delta);
// Sets the prototype an EMPTY col will take on its first write: ctype 18
// LOGICAL, 19 META, 20 META_F, 21 META_G. 0; -302 another type; -410 not a
// column; the id statuses.
int col_promote(CID col, ARG ctype);
// Loads one value per tuple of sel (argc equal to sel's count) into dst
// (EMPTY, META or META_F): values are entered into domain ddom (a
// value-coded domain codes them directly; 0 takes numbers as entities),
// tokens (kind 264) index the column ddom, and dst takes the entities. 0;
// -423 dst is sel; -405 a column type that cannot be loaded, -101 a group
// column; -809 a selected tuple already loaded; -808 a count that differs;
// -303 a value kind the target does not take; the domain's, the value
// array's and the objects' statuses. The domain's locks while values are
// added, dst's while entities are stored, never both.
int col_load(CID dst, CID sel, CID ddom, VALS* vals);
// Finishes a load: builds the inverted lists of META col, or ends the load
// form of a function column (or rebuilds its lists). 0 (also for an EMPTY
// col); -402 not a column; -405 not EMPTY or meta; -101 a group column;
// the id statuses. Write lock on col.
int col_index(CID col);
// A load undone outside the tuples of mask; the relation layer's object
// locks in a lock column (modes 305-310); the value-coded mark of a column,
// a domain marked clean; the pages a checkpoint would write now, and a
// synchronous checkpoint.
// Undoes col's open load outside mask's tuples (an EMPTY mask empties
// col) and ends its load form; a column not in load form is left alone.
// 0; -423 col is mask; -410 not a column, -413 not EMPTY or meta, -101 a
// group column; the selection's and the id statuses. Write lock on col,
// read lock on mask.
int col_unload(CID col, CID mask);
// Lock word of object obj in lock column lockcol (scope 1, EMPTY or a
// function column; a session's locks end with it only by release): 305
// read, 306 write (both wait, in one-second slices, without holding
// lockcol: -803 past the deadline or interrupted), 307 write down to read,
// 308 release, 309/310 try read/write (-448 busy). 0; -603 obj 0, -604
// above the highest, -304 another mode, lockcol's statuses, -422 not scope
// 1, -413 a LOGICAL lockcol, -101 another type, -449 a release or
// downgrade of a lock not held. Mutex 31 around the word.
int col_lockcol(CID lockcol, EID obj, uint32_t lockmode);
// Marks column col as holding a value-coded domain's entities (their
// values): 0; the object's statuses, -410 not a column, -413 LOGICAL.
int col_refs_qbd(CID col);
// Clears domain dom's changed mark (what the mount after an unclean stop
// looks for): 0; the object's statuses, -411 not a domain.
int col_dom_markclean(CID dom);
// The pages a checkpoint would write now; -111; -106.
int64_t col_checkpoint_iocount();
// A synchronous checkpoint: every change that returned before it is on
// disk. Takes read-write lock 1 exclusive (waiting for the changes under
// way). 0; -111; -106.
int col_checkpoint();
// col_checkpoint in two steps, so that other sessions change data while it
// writes: col_checkpoint_begin takes the checkpoint's image (what returned
// before it) and col_checkpoint_end, on the same thread with no engine call
// between, writes and commits it; a change made between the two is not in
// it. Begin: 0; -111; -106. End: 0.
int col_checkpoint_begin();
int col_checkpoint_end();

// Domains: creation (vtype plus 0x40 for a string domain without value
// index), removal, the session's keys of encrypted domains (keyval: the 16
// bytes of an AES-128 key), and the conversions between LOB and TEXT.
// A new domain of scope 1-3 and value type vtype 161-176 (| 0x40: a
// string domain without value index): its id, or a status in the CID:
// -301 scope, -303 another type (or 0x40 on a type not a string), -101 162
// (TEXT is made from LOB by dom_lob2txt).
CID dom_create(ARG scope, ARG vtype);
// Removes domain dom and the session's key of it: 0; -601, -602, -401,
// -403 not a domain, -407 (nothing changed).
int dom_remove(CID dom);
// Sets the session's key of encrypted domain dom. 0; -701 null keyval;
// -821 dom not encrypted; the domain's statuses.
int dom_setkey(CID dom, const uint8_t* keyval);
// Makes empty domain dom encrypted (values stored under the sessions'
// keys from now). 0; -820 already encrypted; -819 it holds values; the
// domain's statuses. Write lock on dom.
int dom_encrypt(CID dom);
// Converts LOB domain dom into a TEXT domain indexing its documents'
// words in the string dictionary dict (names: the optional domain of field
// names); doctype 209 plain text, 210 structured documents. 0; -304
// another doctype; -303 dom not LOB; dict's and names' statuses (indexed
// string domains). Write locks on dom and dict, read on names.
int dom_lob2txt(CID dom, CID dict, CID names, ARG doctype);
// Drops TEXT domain dom's word index: it becomes a LOB domain again. 0;
// -303 not TEXT; the domain's statuses. Write lock on dom.
int dom_txt2lob(CID dom);
// With ddom equal to sdom: deletes the entities of sel (all with 0) from
// the domain. Otherwise copies into ddom the values of sdom's entities of
// sel (all with sel 0), or with sdom 0 enters sel's numbers into
// value-coded ddom. 0; -423 sel is a domain; -601 no target or neither
// source nor selection; -403 ddom not a domain; -823 ddom without value
// index; -101 a LOB or TEXT source; -425 classes that differ; -822 a key
// missing; the domains' and the selection's statuses.
int dom_subset(CID ddom, CID sdom, CID sel);
// A dictionary's synonyms: dst the word's synonym set; two words separated
// (803: they were not linked both ways); the words that have a set; the
// dictionary words a TEXT domain's documents hold.
int dom_get_syn(CID dst, CID dom, VAL* word);
int dom_del_syn(CID dom, VAL* word1, VAL* word2);
int dom_exist_syn(CID dst, CID dom);
int dom_exist_txt(CID dst, CID dom);
// Adds one document to TEXT domain dom, its words entered into the
// domain's dictionary (names: field names): its entity, or a status in the
// EID: -701 null document, the type's status for a domain not TEXT, names'
// and the dictionary's statuses (indexed string domains, -823, -822).
// Write locks on dom and the dictionary, read on names.
EID dom_put1_txt(CID dom, CID names, VAL* document);
// The codes of dom_ent1 and dom_info by name.
constexpr ARG DOM_ENT_FIND = 193, DOM_ENT_ENTER = 194;
constexpr ARG DOM_INFO_SCOPE = 177, DOM_INFO_TYPE = 178, DOM_INFO_BYTES = 179, DOM_INFO_ENTITIES = 180,
              DOM_INFO_LOADFORM = 181, DOM_INFO_ENCRYPTED = 182, DOM_INFO_NOINDEX = 183, DOM_INFO_CHANGED = 184,
              DOM_INFO_LEAST = 185, DOM_INFO_GREATEST = 186, DOM_INFO_DICT = 187, DOM_INFO_DELTAS = 188;
// The entity of value in dom: 193 looks it up (0 when absent), 194 adds it
// when absent (a LOB value is always added). A status in the EID: -304
// another code, -701 null value, -823 193 on a domain without value
// index, -822 encrypted without the session's key, -427 193 on LOB or
// TEXT, -101 TEXT, -704 too long; the domain's statuses. Read lock for a
// lookup, write lock for an addition.
EID dom_ent1(CID dom, ARG what, VAL* value);
// Writes entity's value into buf as a field of flen bytes: the bytes
// written; buf null only checks that the entity exists (0). -603 entity 0,
// -604 above the highest, -703 flen 0 with a buf, -822 a key missing,
// -801 not an entity of dom; the domain's statuses. Read lock.
int dom_val1(CID dom, EID entity, void* buf, uint64_t flen);
// A property of domain dom: 177 scope, 178 value type, 179 bytes of its
// store, 180 entities, 181 1 in load form, 182 1 encrypted, 183 1 without
// value index, 184 1 changed since marked clean, 185/186 the entity of
// the least/greatest value, 187 a TEXT domain's dictionary, 188 a string
// domain's deltas. A status in the EID: -304 another code, -411 not a
// domain, -418 a read of one in load form, the type's status for a code
// it has not; the id statuses. Read lock.
EID dom_info(CID dom, ARG what);
// dst becomes the selection of dom's entities. 0; the domain's and dst's
// statuses. Read lock on dom.
int dom_exist(CID dst, CID dom);
// dst becomes the entities of dom (0: value-coded entities) compared with
// the least or greatest value among the entity set vals, codes 1309 to
// 1316. 0; -601 vals 0; -427 LOB or TEXT, -823 without value index;
// -306 another code; the objects' statuses. Read locks.
int dom_select_cc(CID dst, CID dom, CID vals, ARG domop);
// dst becomes the entities of dom (0: value-coded entities) within sel
// (0 all) whose values meet condition domop on the text values vals: 1281
// to 1293 comparisons, lists and ranges, 1294 to 1306 (string domains)
// pattern, phonic, regular-expression and fuzzy matches. 0; -306 another
// code; -427 LOB or TEXT, -823 without value index, -822 a key missing;
// -824 a pattern that does not compile; the value array's and the
// objects' statuses. Read locks.
int dom_find_cc(CID dst, CID dom, CID sel, ARG domop, VALS* vals);
// docs becomes the documents of TEXT domain dom (within sel, 0 all) that
// match txtquery; offs (0: none) becomes an inverted-only column of each
// match's word offsets. 0; the type's status for a domain not TEXT; -423
// offs is docs or sel; -312/-313 a query that does not parse, -817 one too
// complex; -803; names', the dictionary's and the objects' statuses.
int dom_query_txt(CID docs, CID offs, CID dom, CID names, CID sel, VAL* txtquery);
// Copies the values of map's entities (on sel's tuples, in tuple order)
// through dom (0: the entity numbers as text) into buf, one row of tlen
// bytes per tuple holding a field of flen bytes. 0; -101 a group map,
// -822 a key missing, -701 null buf, -703 flen 0, -705 tlen below flen;
// the objects' statuses. Read locks on map, sel and dom.
int dom_retrieve(CID dom, CID map, CID sel, void* buf, uint64_t tlen, uint64_t flen);
// Enters the values of vals into dom; with dst (0: none) their entities
// become new tuples of dst after its last one (a function column). 0;
// -701 null vals, -808 none; -401 LOB or TEXT values without dst; -303 a
// value kind the domain does not take; the value array's, the domain's
// and dst's statuses. The domain's locks, then dst's.
int dom_load(CID dst, CID dom, VALS* vals);
// Ends dom's load form, building its value order. 0 (also when not in
// load form); -411 not a domain; the id statuses. Write lock on dom.
int dom_index(CID dom);

// Many-column calls: entry k of every list is one ordinary call (a subset,
// assignment, composition, merge, aggregation, expression, load or index
// build), run in worker sessions; 0, -901 with every entry's status (0 or
// negative) left in the destination list, or the status of a refusal with
// nothing run. cbp is only traced.
int col_subset_multi(CID dsts, CID srcs, CID sels, uint64_t rows, col_multi_cb cbp);
int col_merge_multi(CID dels, CID sels, uint64_t rows, col_multi_cb cbp);
int col_compose_multi(CID dsts, CID tcols, CID ecols, CID sels, uint64_t rows, col_multi_cb cbp);
int col_assign_multi(CID dsts, CID dsels, CID srcs, CID ssels, uint64_t rows, col_multi_cb cbp);
int col_aggr_multi(CID dsts, CID ddoms, CID srcs, CID grps, CID sdoms, ARG* aggrops, uint64_t rows,
                   col_multi_cb cbp);
int col_expr_multi(CID dsts, CID ddoms, CEX** srcs, VAL** sels, ARG* exprops, uint64_t rows, col_multi_cb cbp);
int col_load_multi(CID cols, CID sels, CID doms, VALS** vals, uint64_t rows, col_multi_cb cbp);
int col_index_multi(CID cols, uint64_t rows, col_multi_cb cbp);
