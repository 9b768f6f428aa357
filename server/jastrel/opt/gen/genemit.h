// The plan emission kit: what every node emitter, the optimizer's driver
// and the routine compiler call to reserve thread memory, put constants and
// expression trees into the data segment, reference columns (emitting the
// column maps a join made necessary), and emit map, traverse and
// multi-operation nodes. Everything works on one statement's plan-building
// state (optrec.h) as the driver prepares it; segment members come from its
// memory object, lists and cells from the call heap. Emitters not built yet
// answer the SQL error -64 ("0A000") naming what is missing.
#pragma once

#include <cstdint>

#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/envblock.h"

// Trace bit of xTraceLevel for expression resolution.
constexpr int64_t OPT_TRACE_EXPR = 0x20;
// Words of an entry of a block's shared sub-expression list
// (semQUERY_rpExprList): the compile state it was emitted in, the next entry.
constexpr int64_t optDUPEXPR_state = 0;
constexpr int64_t optDUPEXPR_next = 1;
// Word of a shared sub-expression entry that links to the expression.
constexpr int64_t optDUPEXPR_expr = 2;
// Map kinds of EmitNMap.
constexpr int64_t optMAP_BASE = 34;
constexpr int64_t optMAP_ORDER = 38;
constexpr int64_t optMAP_POSTGROUP = 26;
// Multi-operation kinds.
constexpr int64_t optMULTI_MAPS = 1;
constexpr int64_t optMULTI_EXPRS = 2;
constexpr int64_t optMULTI_AGGS = 3;

// The count record of a state object: n the node's columns, keys or tables;
// m the join's carried instances or the union's projection items; s the
// union's branches; v the inserted or updated values.
struct optStateCounts {
  int64_t n = 0;
  int64_t m = 0;
  int64_t s = 0;
  int64_t v = 0;
};

// ---- Plan emission entry -----------------------------------------------------
// Emits the optimized plan pstTree of the statement pcStmt into the state's
// segments: thread word 0 for the plan handle, the host variables' slots
// (their offsets into the variable table's third words), the shared
// duplicate words, then the root and everything below it. Records one 'T'
// dependency per base table read when mobDepends exists. Afterwards the
// thread segment's next offset is the plan's thread memory size.
void EmitQep(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstTree, char* pcStmt);
// Code offset of the plan node of pstNode, 0 when it makes none. A null
// node or a kind outside the plan kinds raises a data exception
// (trcOptimizerPlan).
int64_t EmitNode(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstNode);
// A block's optimization or a node's emission with less free thread stack
// than this refuses the statement ("54001" -213 "The statement is too
// complex"): nested blocks are optimized and emitted one inside the other,
// each taking a few KiB.
constexpr int64_t optSTACK_RESERVE = 32 * 1024;
void optCheckStack(envblock* env);
// Non-zero when a join or filter does not belong to the current compile
// state; *pIndex is then the child to emit in its place (else -1).
int64_t EmitPostponeNode(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstNode, int64_t* pIndex);
int64_t EmitJoin(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstNode);
int64_t EmitFilter(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstNode);

// ---- Translation, result node, query block ----------------------------------
// Resets the per-statement state, gives each instance its selection word
// and each column symbol its attribute word, then emits the root.
void optTranslate(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstTree, char* pcSem);
// The result node (opcode 22) over the block or union of pcSem; each result
// item's word 4 gets its result buffer's offset.
int64_t EmitN2QL(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstTree, char* pcSem);
// The query node (opcode 37) of one block; lSubContext is 0 or the
// subquery's quantifier (1054, 1055, 1195, 1196). Restores the enclosing
// block's lQryRidOff, pcSem, map list and multi-operation state; the clause
// fields and per-block arrays keep this block's values.
int64_t EmitNqry(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstTree, char* pcSem, int64_t lSubContext);
// The grouping node of a plan part (not looking into subqueries and nested
// links), or null.
QEP_t* OptFindGroup(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstNode);
// Sets *ppstPostGroup to the part of the plan that runs after grouping, or
// null, and prepares the processing list's items for it.
void OptFindPostgroup(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstNode, QEP_t** ppstPostGroup,
                      char* pcInPlaceList, int64_t nElems);
// The semijoin applied after grouping below pstTree (through SUBQUERY
// nodes), emitted; else 0.
int64_t EmitNsemijoins(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstTree);

// Thread offset of a new state object of kind iType (member kind iType,
// qepStateObjSize); a kind without a state object is fatal.
int64_t EmitStateObj(envblock* env, optPlanInfo_t* pstInfo, int64_t iType, const optStateCounts& counts);
// A code member of opcode iOp and lSize bytes with its opcode and statistics
// words written: pw is where the node's own words go.
struct optNode {
  optSegMem_t* m;
  int64_t off;
  int64_t* pw;
};
optNode optBeginNode(envblock* env, optPlanInfo_t* pstInfo, int64_t iOp, int64_t lSize);
// Data offset of a copy of lSize bytes (member kind 5).
int64_t EmitConstant(envblock* env, optPlanInfo_t* pstInfo, const void* pcValue, int64_t lSize);
// Data offset of the stored tree of a PSM_EXPR, OP_SCALAR or SPEC_CONT root,
// its references resolved against the state's tables; a boolean root is
// stored as its compacted copy (psmGetPredExprSize bytes).
int64_t EmitExprTree(envblock* env, optPlanInfo_t* pstInfo, char* pcExprTree);
// Frees the current map list's entries no later operand needs (every
// reference emitted, not the block's first column), appends pstColMap and
// returns 1 when a kept entry of the old list is still needed.
int64_t CheckMapList(envblock* env, optPlanInfo_t* pstInfo, optColMap* pstColMap);

// ---- Expression emission ----------------------------------------------------
// Copies lTreeSize bytes of the tree at pcExprTree into a new data member
// (32 bytes of slack behind it) and resolves its references in place; a
// PSM_EXPR, OP_SCALAR, SPEC_CONT or PVCOMPV root is copied as it is (a
// PVCOMPV stays unchanged), any other root is a boolean predicate written by
// expEmitBoolExpr (lTreeSize its psmGetPredExprSize). Returns the data offset.
int64_t expEmitExpr(envblock* env, char* pcExprTree, psmResolveInfo_t* pstResolveInfo, int64_t lTreeSize);
// The tree walk's callback that rewrites one node's references (pDataInfo
// is the psmResolveInfo_t).
semWalkDir_t expResolveRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                            semOrder_t eMode, void* pDataInfo);
// Writes at *ppBuffer the compacted copy of the boolean predicate at
// pcBoolExpr (NOT, EXISTS, AND, OR, comparisons of two expressions and with
// a subquery, ranges): every operand directly behind its parent, links
// relative to the copy, each operand expression with a result buffer of
// its own reserved in pstThread (its offset also written into the source's
// word 3); a constant range bound padded to whole words. Advances *ppBuffer
// and returns the bytes written. Another tag fails an internal check.
int64_t expEmitBoolExpr(envblock* env, MOB Mob, optQepSeg_t* pstThread, char* pcBoolExpr, char** ppBuffer);
// The bytes expEmitBoolExpr writes for pcExpr; nothing is reserved. Another
// tag writes the trace line "psmGetPredExprSize: --Don't know how to get size
// of Boolean expr <tag>" and fails an internal check.
int64_t psmGetPredExprSize(envblock* env, char* pcExpr);

// ---- Multi-operation node ---------------------------------------------------
// The multi-operation node of the collected list for Op (1 maps, 2
// expressions of State 1 or 3, 3 aggregates) with the block's shared
// sub-expressions of State in front (not for maps); consumes the list.
// 0 when there is nothing to collect.
int64_t EmitNmultiOp(envblock* env, optPlanInfo_t* pstInfo, int64_t Op, int64_t State);

// ---- Map and traverse -------------------------------------------------------
// A column map node over sNcols list entries above lSubOff. A base-column
// map (kind 34) gives each column a new attribute word; while a block
// collects multi-operations it is collected instead and 0 returned.
int64_t EmitNMap(envblock* env, optPlanInfo_t* pstInfo, int64_t sNcols, optColMap* pstCols, int64_t lSubOff,
                 int64_t lMapType);
// A traverse node over the instances asTin[0..sNtabs) with the join's
// foreign-key word.
int64_t EmitNtrav(envblock* env, optPlanInfo_t* pstInfo, int64_t sNtabs, const int64_t* asTin, int64_t lFkOffset);

// ---- Joins ------------------------------------------------------------------
// The join node of a MERGE_JOIN (genjoin.cpp): both inputs, one key per key
// pair oriented outer against inner (the reversed operator stored back into
// the merge's pasOp), the ON chain, the meta and foreign-key words, the
// traverse child over the instances joined earlier; afterwards the inner
// group is read through the outer instance's join word, selection and list.
int64_t EmitNjoin(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstNode);
// True when the left key operand belongs to the inner instance TinRight
// (asked in the order: outer in left, outer in right, inner in right, inner
// in left); neither found is an internal check (answer false).
bool EmitNjoinPredIsSwapped(envblock* env, optPlanInfo_t* pstInfo, char* pcLeftNode, char* pcRightNode,
                            int64_t TinLeft, int64_t TinRight);
// Join and compound type of merge flags: the first of match, full outer,
// left outer that is set (a cartesian product makes the join type 518),
// else 518 for a cartesian product alone, else 513.
void MapJoinType(int64_t sFlag, int64_t* plJoinType, int64_t* plCompoundType);

// ---- Column references ------------------------------------------------------
// True when sTin is one of asTin[0..sNtravs).
bool optIsInTinList(const int64_t* asTin, int64_t sTin, int64_t sNtravs);
// The reference of base column sCsn (lAtt, lDomId, lSel, lSub, sTin, sCsn),
// counting it; a column whose instance was joined since its last map gets a
// map node first (lSub), which goes on pstMapList.
void optGetMapColRef(envblock* env, optPlanInfo_t* pstInfo, int64_t sCsn, optNcol* pstCol);

// ---- Projection columns -----------------------------------------------------
// Fills lSub, lAtt, lDomId, lType and lSel of the projection item of tag
// lType at lIndex; bEmitSub emits the node that produces it. Another tag
// leaves the reference as it is.
void GetNProjCol(envblock* env, optPlanInfo_t* pstInfo, int64_t lType, int64_t lIndex, optNcol* pstCol,
                 int64_t bEmitSub);

// The no-index domain rule: a real domain (neither 0 nor a temporary-domain
// code) whose engine domain keeps no value index (domain information 183 of
// its column) gives way to the temporary domain of lType; any other comes
// back unchanged.
int64_t optNoIndexDomain(envblock* env, int64_t lDomId, int64_t lType);
// The result-column flags of the projection item at position i (0x1
// constant, 0x4 with it a variable, 0x8 computed, 0x10 stored) and the index
// GetNProjCol takes for it.
void optResultItemKind(char* item, int64_t i, int64_t* flags, int64_t* index);

// ---- Finishing nodes of a block and the union node -------------------------
// Each describes the projected columns of pcProj through GetNProjCol, over
// the state the block or union left. The select-distinct node (lSubContext:
// the block's subquery quantifier or 0); the sample node of WITH SAMPLE
// (lKind 1) or FETCH FIRST (lKind 2); the order node with its order map over
// the distinct projected columns (the map's offset, or 0 with pcOrderBy
// cleared when no order node is needed); a post-group-join map over the
// first n items whose postGrpJoin word is set, with lSubOff as its child
// (lSubOff itself when none is).
int64_t EmitNseldst(envblock* env, optPlanInfo_t* pstInfo, char* pcProj, int64_t lSubContext);
int64_t EmitNsample(envblock* env, optPlanInfo_t* pstInfo, char* pcProj, int64_t lKind);
int64_t EmitNorderby(envblock* env, optPlanInfo_t* pstInfo, char* pcProj);
int64_t EmitPostGroupJoinMap(envblock* env, optPlanInfo_t* pstInfo, char* pcProj, int64_t n, int64_t lSubOff);
// The union node of pcUnion over the UNION_NODE pstTree, its branches
// emitted inside it (nested unions with the same master). The union that is
// pcSem's own union expression takes pcSem's WITH SAMPLE, ORDER BY and FETCH
// FIRST (cleared in the tree). Afterwards the state describes the union as
// one block: pastExprCols holds its result columns.
int64_t EmitNunion(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstTree, char* pcUnion, char* pcSem);

// ---- Filters and logical operators ------------------------------------------
// A selection argument plSelOff, when given, receives a new 8-byte thread
// word into which the node delivers its rows; when null the node narrows
// the restricted instance's current selection in place.
//
// The nodes of a filter's predicate set: one predicate's node, a HAVING
// set's AND node, else a pipeline in predicate order (each node on the one
// before, the first on lInputOff or the filter's emitted input), a leading
// run of two or more (NOT) EXISTS tests under one AND node while the
// parallel-subquery switch is on. The last node's offset; the input's when
// there is nothing to restrict.
int64_t EmitNfilter(envblock* env, optPlanInfo_t* pstInfo, optPredInfo_t* pstPreds, QEP_t* pstNode, int64_t nChilds,
                    QEP_t** apstChilds, int64_t lInputOff);
// The node of one boolean expression (restriction, range, AND, OR or
// subquery test) on input lSubOff.
int64_t TravPred(envblock* env, optPlanInfo_t* pstInfo, char* pcExpr, int64_t* plSelOff, int64_t lSubOff,
                 optPredInfo_t* pstPreds);
// AND over a PANDN, OR over a POR: every operand into its own selection
// word; the outermost logical node opens the multi-operation scope (its
// maps and aggregates become its last two words), inner ones write 0 there.
int64_t EmitNconjunction(envblock* env, optPlanInfo_t* pstInfo, char* pcExpr, int64_t* plSelOff, int64_t lSubOff,
                         optPredInfo_t* pstPreds);
int64_t EmitNdisjunction(envblock* env, optPlanInfo_t* pstInfo, char* pcExpr, int64_t* plSelOff, int64_t lSubOff,
                         optPredInfo_t* pstPreds);
// Reserves a logical-operator node of sNsubs operands (operator 81 AND, 82
// OR) and writes its head; *ppcCurptr is where the operand triples go.
int64_t EmitNlogopHdr(envblock* env, optPlanInfo_t* pstInfo, int64_t sNsubs, int64_t lOp, char** ppcCurptr,
                      int64_t lSubOff);
// Copies the state of the block being emitted (expression, grouping and
// clause fields, lQrySelOff, plExprSel, the shared expressions' columns,
// the compile state) from pstSrc to pstDst; segments, tables and the
// multi-operation record stay shared.
void SavePlanInfo(optPlanInfo_t* pstDst, const optPlanInfo_t* pstSrc);

// ---- Restrictions and column comparisons -------------------------------------
// The node of a PREDEXPR or PREDINLST: a restriction when a side is scalar
// (a list, or no column at all: then it stands on the block's or the set's
// first column), else a column comparison. May rewrite the predicate's
// operator word (reversed, or 3/4 after folding two constants). Two host
// variables compared raise "50000" -64; a bad LIKE escape "22025" -20.
int64_t EmitNrestr(envblock* env, optPlanInfo_t* pstInfo, char* pcExpr, int64_t* plOffset, int64_t lSubOff,
                   optPredInfo_t* pstPreds);
// A restriction node of semantic operator lOper over pstCol: the late
// operand pcHost first when it is not the scalar side pcCont (an operand,
// or the first element of pcExpr's IN list), then the scalar side.
int64_t EmitNcnscomp(envblock* env, optPlanInfo_t* pstInfo, int64_t lOper, optNcol* pstCol, char* pcHost, char* pcCont,
                     int64_t* plSelOff, int64_t lSubOff, char* pcExpr, optPredInfo_t* pstPreds);
// The kind (1 constant, 2 host variable, 4 stored tree), offset and type of
// a scalar operand (CONT, HOSTVAR, SPEC_CONT, OP_SCALAR): a constant's value
// slot copied into the data segment, a host variable's slot, the others'
// stored tree (typed by the node's word 2).
void optScalarOperand(envblock* env, optPlanInfo_t* pstInfo, char* pcNode, int64_t* plKind, int64_t* plOffset,
                      int64_t* plType);
// A column-comparison node of two column references.
int64_t EmitNcolcomp(envblock* env, optPlanInfo_t* pstInfo, int64_t lOper, optNcol* pstLnode, optNcol* pstRnode,
                     int64_t* plOffset, int64_t lSubOff, optPredInfo_t* pstPreds);
// A restriction node of a PREDRANGE with one or two constant bounds.
int64_t EmitNrange(envblock* env, optPlanInfo_t* pstInfo, char* pcExpr, int64_t* plOffset, int64_t lSubOff,
                   optPredInfo_t* pstPreds);

// ---- Expression columns ------------------------------------------------------
// Fills the reference of the value of pcExpr (lSub: the node that must run
// first, 0 for none): a base column's mapped attribute, through PSM_EXPR and
// projection-expression wrappers, a block's shared sub-expression once.
// A scalar node raises "0A000" -64 "feature temporarily not available".
void GetNcol(envblock* env, optPlanInfo_t* pstInfo, char* pcExpr, optNcol* pstCol);

// ---- Expression nodes -------------------------------------------------------
// One operand of an expression node: a scalar node (CONT, SPEC_CONT,
// HOSTVAR, OP_SCALAR) or the column reference of any other node.
struct optNexpr {
  int64_t bIsCont;
  char* pcCont;
  optNcol stCol;
};
// Each emits the expression node of semantic operator lOp (its result type
// already in pstCol->lType, the caller's domain preset in lDomId) over the
// given operand nodes, settles the result type and domain by the operator's
// rules and completes pstCol. They return the node's code offset, or 0 when
// the node was deferred into the block's multi-operation scope. String
// operands of different collations raise "22500" -11. EmitNternary of
// OP_LPAD or OP_RPAD takes the operator's node as pcParam1; EmitNgenkey
// reads the node's expression list (at most 10 entries).
int64_t EmitNunary(envblock* env, optPlanInfo_t* pstInfo, optNcol* pstCol, int64_t lOp, char* pcExpr);
int64_t EmitNbinexp(envblock* env, optPlanInfo_t* pstInfo, optNcol* pstCol, int64_t lOp, char* pcLeft,
                    char* pcRight);
int64_t EmitNternary(envblock* env, optPlanInfo_t* pstInfo, optNcol* pstCol, int64_t lOp, char* pcParam1,
                     char* pcParam2, char* pcParam3);
int64_t EmitNgenkey(envblock* env, optPlanInfo_t* pstInfo, char* pcNode, optNcol* pstCol);
// The expression node (opcode 42) of plan operator lOp over the operands:
// result attribute a new thread word (pstCol->lAtt), driven by the first
// column operand's selection. Only scalars raise "50000" "constant not
// folded" -64. A node over direct columns only (no producer, none deferred
// or shared) inside a post-join or post-HAVING scope is deferred: listed
// for the scope's multi-operation node, sFlag 2, and 0 returned.
int64_t EmitNexpr(envblock* env, optPlanInfo_t* pstInfo, optNcol* pstCol, int64_t lOp, int64_t sNParams,
                  optNexpr* astParams);
// The column-expression node's operator code of a semantic operator or
// function code (codes without one come back unchanged).
int64_t MapExpOperator(int64_t lOp);

// ---- Data-change roots -------------------------------------------------------
// Each inserts its node into the code segment before its sub-plan (so it is
// the plan's first node), sized exactly; lStateObjOff is the state object
// translation reserved. On leaving, normally or by an error, each releases
// the dictionary descriptions its record still holds (insert and update
// five, delete four) and clears their fields.
// The insert root over the source plan pstSubTree (a union when pcSem has a
// union expression, else a block) or none for VALUES (InsertInfo_t); records
// 'T' for the target, 'C' per constraint, '+' per trigger routine.
int64_t EmitNInsert(envblock* env, optPlanInfo_t* pstInfo, int64_t lStateObjOff, QEP_t* pstSubTree, void* pInfo,
                    char* pcSem);
// The delete root (DeleteInfo_t) with the referencing keys of the target's
// first referenced key; records nothing.
int64_t EmitNDelete(envblock* env, optPlanInfo_t* pstInfo, int64_t lStateObjOff, QEP_t* pstSubTree, void* pInfo);
// The update root (UpdateInfo_t): SET columns, unique ('C'), check ('C') and
// foreign keys, and per referencing key of the first referenced key with a
// SET column which SET columns change the key. astParentConstInfo is the
// table's pinned set or null, never a call-heap subset (it is unpinned).
int64_t EmitNUpdate(envblock* env, optPlanInfo_t* pstInfo, int64_t lStateObjOff, QEP_t* pstSubTree, void* pInfo);
// Writes a trigger's action record and its two descriptor words (lAct, lWhen
// 0) at *ppDataDestination, advancing it.
void EmitTriggerDesc(envblock* env, optPlanInfo_t* pstInfo, ddTrigger* pstTrigger, char** ppDataDestination);
// Data offset of a trigger's action record (kind 2, 16 + 24 n bytes for n
// parameters): routine id, n, n zero value entries.
int64_t CreateTrigActRec(envblock* env, optPlanInfo_t* pstInfo, ddTrigger* pstTrigger);
// Where a data-change column's value comes from: a column of the source
// query (INSERT ... SELECT), the statement itself (VALUES) or a SET clause.
enum class optValueSource { Query, Values, Set };
// Flags of a target column (semINTO word 4).
constexpr int64_t optINTO_NULL_ALLOWED = 0x1;
constexpr int64_t optINTO_FROMFILE = 0x4;
// Added to a foreign key's flags wherever it references its own table.
constexpr int64_t optCONS_SELF_REF_SEEN = 0x800;
// Room for the data members of a value list's constants, taken from the
// plan's memory source for many constants at a time: a long VALUES list
// costs a few allocations, not one per constant. The members are still
// appended one by one, in value order, so the plan is the same. Without a
// memory source each constant takes its own member (members from the call
// heap are freed one by one).
struct optConstRoom {
  int64_t lValues = 0;  // values in the list
  char* pcNext = nullptr;
  char* pcEnd = nullptr;
};
// Writes the nine words of the column pcInto with its value pcValue (the
// lPos-th) at *ppw, advancing it: flags (0x1 the same for every row, 0x4 a
// variable, 0x8 computed, 0x10 a source column, 0x2 NOT NULL, 0x20 a SET
// column from a file), lDomId, type, aid, the value's offset, original type,
// and the value column's attribute, selection and producing node. Returns
// the flags. A value node of another kind is an internal check. A constant's
// data member is carved from pRoom when given.
int64_t optEmitValueCol(envblock* env, optPlanInfo_t* pstInfo, char* pcValue, char* pcInto, int64_t lPos,
                        optValueSource eSource, int64_t lDomId, int64_t** ppw, optConstRoom* pRoom = nullptr);
// Records one dependency (object id, location) of kind cType while the plan
// keeps a dependency list, counting it.
void optRecordDep(envblock* env, optPlanInfo_t* pstInfo, int64_t lId, int64_t lLocId, char cType);
// A foreign key's flags with optCONS_SELF_REF_SEEN added to a self-reference.
int64_t optRefFlags(int64_t lFlags);
// Unpins each non-null description of apDesc[0..n) and clears its entry.
void optReleaseDescriptions(envblock* env, void** apDesc, int64_t n);

// ---- Aggregates and grouping -------------------------------------------------
// Aggregate function codes the emitters make or single out.
constexpr int64_t optAGG_GROUPVALUE = 1;  // the per-group value of a column or expression
constexpr int64_t optAGG_COUNTALL = 21;   // COUNT(*)
// The engine operation of an aggregate function code; another code fails
// the internal check and gives 0.
int64_t MapAggOperator(int64_t lOp);
// The aggregate node (opcode 32) of entry pstAgg at its first reference:
// its result word into lAttOff and its domain into lDomId. 0 when no node
// is linked here: emitted already, a column's per-group value reused, or
// collected into the block's aggregate list (COUNT(*) at its head, the
// others at its end) while a collection is open. plExprSel, when given, is
// the selection an expression argument's columns take.
int64_t EmitNaggregate(envblock* env, optPlanInfo_t* pstInfo, optAST_t* pstAgg, int64_t* plExprSel);
int64_t EmitNaggr(envblock* env, optPlanInfo_t* pstInfo, optAST_t* pstAgg);
// The COUNT(*) node (opcode 35) over the instance of the block's first
// column symbol, through its current selection; 0 when collected.
int64_t EmitNCountStar(envblock* env, optPlanInfo_t* pstInfo, optAST_t* pstAgg);
// The reference of an aggregate: lSub the node EmitNaggregate links here,
// lAtt, lDomId and lType from the entry, lSel 0, sCsn its parameter column.
void optAggColumn(envblock* env, optPlanInfo_t* pstInfo, optAST_t* pstAgg, int64_t* plExprSel, optNcol* pstCol);
// The reference of a per-group value made on the fly (function 1, an entry
// of the call's own) over column symbol lParm (kind PCOL), the
// projection expression at lParm (PROJEXPR) or the expression pcArg
// (PSM_EXPR).
void optGroupValue(envblock* env, optPlanInfo_t* pstInfo, int64_t lFlags, int64_t lParmType, int64_t lParm,
                   const char* pcArg, int64_t lResultType, optNcol* pstCol);
// The group node (opcode 33) of the block over pcProj, or 0 when the block
// has no grouping element (then it is made DISTINCT unless it is an EXISTS
// subquery, lSubContext 1195). ORDER BY may be folded into the grouping
// list; the grouping may pipeline (collection paused) or stop at FETCH
// FIRST by the statement's switches.
int64_t EmitNgroup(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstTree, char* pcProj, int64_t lAggFlags,
                   int64_t lSubContext);
// The HAVING filter above the grouping (compile state 4), its columns read
// per group.
int64_t EmitNhaving(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstTree);
// 1 when ORDER BY was folded into the grouping list *pcGroup (reordered: the
// ordered items first), else 0.
int64_t FoldOrderIntoGroups(optPlanInfo_t* pstInfo, QEP_t* pstTree, char** pcGroup);
// Whether the grouping below pstTree reduces its input by more than 10000.
bool GroupByIsVerySelective(QEP_t* pstTree);
// Whether column sCsn may be grouped or aggregated in place, given the
// projection list (null: only the HAVING rule) and whether the grouping is
// pipelined.
bool AllowInPlaceGroup(envblock* env, optPlanInfo_t* pstInfo, char* pcProjList, int64_t sCsn, bool bPipeline);
// Whether the block reads non-aggregated items per group.
bool HasMapAggr(envblock* env, optPlanInfo_t* pstInfo, char* pcProjList);
// Whether column Csn is a grouping column of the block.
bool CheckGroupForCsn(envblock* env, optPlanInfo_t* pstInfo, int64_t Csn, char* pcProjList);
// A copy of the projection list for in-place grouping: computed items, then
// stored columns, then constants and variables, each in projection order.
// The copies are one call-heap block starting at the first: the caller
// frees that.
char* OrderForInPlace(envblock* env, optPlanInfo_t* pstInfo, char* pcProjList);
// Prepares at most nElems items of the processing list for the plan part
// after grouping (word 8 set, tags turned to PROJEXPR_AGG), also in the
// block's own items when the list is a copy.
void optPreparePostgroup(envblock* env, optPlanInfo_t* pstInfo, char* pcInPlaceList, int64_t nElems);

// ---- CASE and window nodes -----------------------------------------------------
// The case node (opcode 43) of a PCASE: one branch per WHEN (its condition
// into a selection of its own, on the first column's instance) and one for
// the ELSE, its values scalars or columns qualified by the node's expression
// selection; driven by the CASE's first column (per group when the CASE
// holds an aggregate or grouped columns are mapped), else the block's.
// Completes lType, lDomId, lAtt, lSel, sCsn, sTin of pstCol; the block's
// state and an open scope's QueryState are as before the call.
int64_t EmitNcase(envblock* env, optPlanInfo_t* pstInfo, char* pcExpr, optNcol* pstCol);
// The window node (opcode 44) of a PWINDOW with its partition and order
// children sharing one partition word; completes pstCol like EmitNcase.
int64_t EmitNwindow(envblock* env, optPlanInfo_t* pstInfo, char* pcExpr, optNcol* pstCol);
// The window's partition group node (opcode 33) over the list from pcPartn;
// *pCsn, when -1, takes the first column symbol met.
int64_t EmitNwindPartn(envblock* env, optPlanInfo_t* pstInfo, char* pcPartn, int64_t lPartnCidOff, int64_t* pCsn,
                       int64_t AggFlags);
// The window's order node (opcode 38) over the non-scalar elements from
// pcOrder, or 0 when every element is a scalar.
int64_t EmitNwindOrder(envblock* env, optPlanInfo_t* pstInfo, char* pcOrder, int64_t lPartnCidOff, int64_t* pCsn);

// ---- Derived and remote tables ------------------------------------------------
// The link node (opcode 41) of a derived table: its query emitted as a block
// of its own (a union through EmitNunion) over pstChild, then per column of
// the derived instance the projection words its query leaves and the view
// words the enclosing block reads (one more statement reference each). The
// enclosing block's state and outer grouping are as before the call.
int64_t ProcessLink(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstChild, NestTabLinkInfo_t* pstLink);
// The remote node (opcode 49): the SQL text as a data constant (a remote
// statement's text unchanged, else semBuildSqlStr's, whose refusals pass
// through before anything is emitted; no text is "0A000" -64), a 4,071-byte
// fetch buffer and per
// column read (the instance's first when none is) its words; trace bit 0x1
// writes the text to the trace file only.
int64_t ProcessRemote(envblock* env, optPlanInfo_t* pstInfo, RemoteLinkInfo_t* pstRemote);
// The per-block arrays a nested block emission replaces: cleared so that the
// nested block gets none of the enclosing block's (kept by the caller), and
// the nested block's freed after it.
void optHandOverBlockArrays(optPlanInfo_t* pstInfo);
void optFreeBlockArrays(envblock* env, optPlanInfo_t* pstInfo);

// ---- Subqueries and semijoins (gensub.cpp) ---------------------------------
// The subquery node of a PREDIN, PREDEXISTS (bNotExists: NOT EXISTS) or
// SCALARSUBQ over input lQbSubOff; plSelOff, when given, receives the new
// result selection word (int64_t*) or, for a scalar subquery, the value's
// column reference (optNcol*). A correlated scalar subquery with DISTINCT or
// over counting aggregates only in an expression raises "0A000" -73 before
// anything is written.
int64_t EmitNSubquery(envblock* env, optPlanInfo_t* pstInfo, void* plSelOff, int64_t lQbSubOff, char* pcExpr,
                      int64_t bNotExists);
// The same with the per-block state kept; pstCol the value's column (lSub
// the node).
int64_t EmitNScalarSub(envblock* env, optPlanInfo_t* pstInfo, char* pcExpr, optNcol* pstCol);
// The semijoin node (opcode 40) of a semijoin merge; its filtering input is
// emitted only before grouping. The key operator, possibly reversed, is
// written back into the merge record.
int64_t EmitNsemi(envblock* env, optPlanInfo_t* pstInfo, QEP_t* pstNode);
// Whether the plan (through SUBQUERY nodes) starts with a semijoin; one on
// a NOT operator absorbs *pbNotExists, its operator (merge record and key
// predicate) becoming the NOT form of the complementary comparison.
bool FirstTableInSemiJoin(QEP_t* pstQep, PREDMGR* PredMgr, int64_t* pbNotExists);
// Whether every aggregate in the projection's expression is a counting one
// (not looking into scalar subqueries).
bool IsProjExprCountAggsOnly(envblock* env, optPlanInfo_t* pstInfo, char* pcProj);

// ---- Emitters not built yet -------------------------------------------------
// Node emitters of the later kinds; see genpending.cpp.
int64_t EmitNmatJoin(envblock* env, optPlanInfo_t* pstInfo, JndxInfo_t* pstJndx, int64_t nChilds, QEP_t** apstChilds);
// Raises -64 with "0A000" and "plan generation of <what> is not built yet".
[[noreturn]] void optNotBuilt(envblock* env, const char* what);
