// The node model that parse trees and semantic trees share: node types, word
// positions, the descriptor table x_astNodeInfo, link modes and the records
// used as nodes. Every name of a type and a word comes from semnodes.def.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "server/jastrel/util/mob.h"

using XLONG = int64_t;

#define SEM_NODE_ENUM(value, type, ...) type = value,
#define REAL SEM_NODE_ENUM
#define CSTRUCT SEM_NODE_ENUM
#define EXCEPTIONAL SEM_NODE_ENUM
#define SELF SEM_NODE_ENUM
#define ARRAY SEM_NODE_ENUM
#define VIRTUAL SEM_NODE_ENUM
#define VIRTCODE SEM_NODE_ENUM
enum semNodeType_t : XLONG {
#include "server/jastrel/sem/tree/semnodes.def"
};
#undef SEM_NODE_ENUM
using prsNodeType_t = semNodeType_t;
constexpr XLONG semNODE_TYPE_RECORDS = semTOTAL_NUMBER_OF_NODE_TYPES + 1;

// Word positions (semQUERY_rpWhere = 3) and the fixed part's size of real
// and exceptional nodes (semQUERY_Size = 52).
#define REAL(value, type, words, ...) inline constexpr XLONG type##_Size = words;
#define EXCEPTIONAL REAL
#define W(name, index) inline constexpr XLONG name = index;
#include "server/jastrel/sem/tree/semnodes.def"

enum semNodeStyle : XLONG {
  REAL_NODE = 0,
  VIRTUAL_NODE = 1,
  CSTRUCT_NODE = 2,
  EXCEPTIONAL_NODE = 3,
  SELF_NODE = 4,
  ARRAY_NODE = 5,
};

// Layout of a virtual record's asData.
enum VirtNodeLayout : XLONG {
  VirtTestValue = 0,
  nVirtCases = 1,
  VirtFirstCaseValue = 2,
  VirtCaseValue = 0,
  VirtCaseSubType = 1,
  VirtCaseSize = 2,
};

constexpr int semMAX_LINKS = 6;          // link entries of a real node
constexpr int semMAX_VIRTUAL_CASES = 5;  // cases of a virtual type

struct prsNodeInfo {
  XLONG sFlags;  // semNodeStyle
  XLONG nSize;   // words, bytes (structure), self type, or element words, by style
  XLONG u;       // nChilds, DefType or ElemType, by style
  XLONG asData[12];
};
static_assert(sizeof(prsNodeInfo) == 15 * 8);

// One record per node type, indexed by the type's value.
extern const std::array<prsNodeInfo, semNODE_TYPE_RECORDS> x_astNodeInfo;

// Link modes of a tree.
enum semPtrType_t : XLONG {
  semRelativePtr = 0,  // offset from the holding node's first byte
  semBasedPtr = 1,     // offset from the tree's base address
  semAbsolutePtr = 2,  // the address itself
};

struct semTreeInfo {
  char* pcRoot;
  MOB Mob;  // null for a tree read from a chunk buffer
  semPtrType_t ePtrType;
  char* psnProjNames;  // projection headings, each NUL-terminated, ended by an empty one
  char* pcBase;        // base of based links
  char* pcWith;        // WITH-clause entries of a parse tree's query
  // A stored routine's statement: the variable list its first block is
  // given is the routine's, never a host-variable table to share.
  bool bRoutine;
};

// ---- Records used as nodes ---------------------------------------------------

// The parser's symbol node (field_name).
struct tnode {
  XLONG varno;
  XLONG fldno;
  char* corrname;
  char* uSchemaName;
  char typesymb;
  char symbol[129];
};
static_assert(sizeof(tnode) == 168 && offsetof(tnode, typesymb) == 32 && offsetof(tnode, symbol) == 33);

// Column symbol list entry (semCSL and the other types that reach it).
struct semCSTNode_t {
  XLONG tag;  // 2167
  RP rpNext;
  RP rpOuterCol;
  XLONG lAid;
  XLONG scsn;
  char ColName[136];  // 129 characters and NUL, padded to the word
  XLONG iNumRef;
  XLONG lFlag;
  XLONG sColId;
  XLONG TableId;
  XLONG LocId;
  XLONG shInstanceNum;
  XLONG sViewColId;
  XLONG stype;
  char* pcEquiv;
  XLONG DomainId;
};
static_assert(sizeof(semCSTNode_t) == 256 && offsetof(semCSTNode_t, ColName) == 5 * 8 &&
              offsetof(semCSTNode_t, iNumRef) == 22 * 8 && offsetof(semCSTNode_t, DomainId) == 31 * 8);

// Column symbol table entry of the optimizer form.
struct semCST_t {
  XLONG lFlag;
  XLONG sColId;
  XLONG TableId;
  XLONG LocId;
  XLONG shInstanceNum;
  XLONG lAid;
  XLONG stype;
  XLONG UniqueCol;
  XLONG sOuterCsn;
  XLONG sOuterMeta;
  XLONG sRefs;
  XLONG lBaseAttOff;
  XLONG lDomId;
  XLONG lAttOff;
  XLONG lMapGrpAtt;
  XLONG lPressAttOff;
};
static_assert(sizeof(semCST_t) == 16 * 8 && offsetof(semCST_t, lPressAttOff) == 15 * 8);

// Aggregate symbol table entry of the optimizer form.
struct optAST_t {
  XLONG lFlags;
  XLONG lAggFun;
  XLONG lResultType;
  XLONG lParmType;
  XLONG lParm;
  XLONG lParmOffset;
  XLONG lQsn;
  XLONG lDomId;
  XLONG lAttOff;
};
static_assert(sizeof(optAST_t) == optAGGRTABLE_Size * 8 && offsetof(optAST_t, lParm) == semAGGRTABLE_rpExpr * 8);

// Query symbol table entry of the optimizer form (node type semQST).
struct semQST_t {
  XLONG flags;
  XLONG quantifier;
  RP rpSubquery;
  XLONG pcPlan;
  XLONG SubqTin;
  RP rpResult;
};
static_assert(sizeof(semQST_t) == semQST_Size * 8 && offsetof(semQST_t, rpSubquery) == semQST_rpSubquery * 8);

struct ddColumn;

// Variable symbol table entry of a stored routine (semsym.h).
struct semVSTNode_t {
  XLONG lOffset;  // slot in the routine's variable array
  char name[260];
  uint8_t busage;
  XLONG stype;
  XLONG svalid;
  XLONG sScope;  // declaring block; parameters 0
  XLONG smode;   // 0 none, 1 IN, 2 OUT, 3 INOUT, 683 not a parameter
  XLONG sdegree;
  semVSTNode_t* next;
  ddColumn* pTypeDesc;
};
static_assert(sizeof(semVSTNode_t) == 328 && offsetof(semVSTNode_t, stype) == 272 &&
              offsetof(semVSTNode_t, pTypeDesc) == 320);
