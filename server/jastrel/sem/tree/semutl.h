// Node access over the descriptor table: sizes, fixed tags, resolution of
// virtual and function types, and the three link modes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semwalk.h"

XLONG semGetNodeSize(semNodeType_t type);
XLONG semGetTag(semNodeType_t type);
XLONG semGetTagAndPosition(semNodeType_t type, XLONG* position);
// True unless the type has a fixed tag that the node does not hold.
bool semCheckNodeType(const void* node, semNodeType_t type);
// A new expression wrapper (semPSM_EXPR) of the result in Mob.
XLONG* semWrapInPsmExpr(envblock* envptr, MOB Mob, const semResult_t* pstExpr);
semNodeType_t semGetType(XLONG tag);
// The real type of a node reached as the virtual type (case count -1); a
// null node reads as a first word of 0. Unresolvable cases are fatal.
semNodeType_t semGetVirtualNodeType(const void* node, semNodeType_t type);
semNodeType_t semGetFunctionNodeType(const void* node);

// Target of the link word at index `word` of node: null for 0; relative to
// the node's first byte, or to base (based links; 0 for absolute ones).
void* semLinkTarget(const void* node, XLONG word, semPtrType_t mode, const void* base);
// The word that makes `node`'s word link to target in that mode.
XLONG semLinkWord(const void* node, const void* target, semPtrType_t mode, const void* base);
// The target of node's relative link word, or null.
XLONG* semLinked(const XLONG* node, XLONG word);

// Bytes of a semPCON node of that data type (compaction copies by it).
XLONG semPconSize(XLONG dataType);

// A constant projection: semPROJCON, semPROJVAR, or a semPROJEXPR whose
// expression below its wrapper is a constant, host variable, special
// register or scalar. False for null. Reads only tags (the plan generator
// shares it).
bool optProjIsCon(const XLONG* pcProj);

// Item lItem (1-based) of a projection list, following its next links; null
// past the last item (and for positions below 1).
XLONG* GetProjItem(const XLONG* pcProjList, XLONG lItem);

// The probe of a CASE expression for its first column: the walk record of
// GetCaseExprCsn. *psCsn starts at -1.
struct stCaseExprInfo {
  envblock* envptr;
  const optAST_t* astAggTab;  // null: aggregate references are not looked into
  const semCST_t* astColSymTab;
  int32_t bHasGroups;  // set when an aggregate reference was met
  XLONG* psCsn;
};

// Walk callback (pre-order, optimizer form, start type semEXPR, info an
// stCaseExprInfo): stores the first column met, directly (semPCOL,
// semMETACOL, semPREDRANGE) or inside an aggregate's argument, and stops
// descending everywhere once it has one. Sub-queries are not entered.
semWalkDir_t GetCaseExprCsn(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                            semOrder_t eMode, void* pInfo);

// A statement-wide state kept by the outermost of nested scopes on the
// thread (analyses nest for derived tables and routines' statements): the
// inner ones share it. current() is null while none is open.
template <class State>
class semOutermost {
 public:
  semOutermost() {
    if (current_) return;
    owned_ = std::make_unique<State>();
    current_ = owned_.get();
  }
  ~semOutermost() {
    if (owned_) current_ = nullptr;
  }
  semOutermost(const semOutermost&) = delete;
  semOutermost& operator=(const semOutermost&) = delete;
  static State* current() { return current_; }

 private:
  std::unique_ptr<State> owned_;
  static inline thread_local State* current_ = nullptr;
};

// The walk of GetCaseExprCsn from pcExpr (start type semEXPR) into probe:
// *psCsn the first column (when it was -1) and bHasGroups as that walk
// leaves them. While a semCaseExprMemo is open on the thread every answer is
// kept per node, so probes of an expression and of each of its operators
// (the plan generator asks at every operator of a chain) walk each node
// once. The tree must not change while the memo is open.
void semCaseExprProbe(char* pcExpr, stCaseExprInfo* probe);
struct semCaseExprAnswers {
  struct Answer {
    XLONG csn;
    int32_t groups;
  };
  // Keyed by node and aggregate table: a probe without the table does not
  // look into aggregates.
  std::map<std::pair<const char*, const optAST_t*>, Answer> kept;
};
using semCaseExprMemo = semOutermost<semCaseExprAnswers>;
