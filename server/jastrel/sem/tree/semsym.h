// Symbol tables of analysis: a stored routine's variables, exception
// entries, diagnostics areas and block labels; a statement's column symbol
// list; and the table lookup every name resolution starts with.
//
// The routine lists run from the newest entry to the oldest and never lose
// an entry: an ended block's entries stay with svalid 0, keep their slots
// and are passed over by every lookup. Names compare without regard to case.
#pragma once

#include <cstdint>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

constexpr XLONG semVST_LOCAL = 683;  // smode of every entry that is not a parameter

// A variable's reference inside an analysed tree.
struct semVarNode_t {
  XLONG lOffset;
  XLONG stype;
};

// General conditions of semEXTNode_t::sqlcode and semLookUpOther.
constexpr XLONG semSQLEXCEPTION = 2134;
constexpr XLONG semSQLWARNING = 2135;
constexpr XLONG semNOTFOUND = 2136;
// semLookUpEx flags.
constexpr XLONG semEX_BY_NAME = 2133;
constexpr XLONG semEX_BY_STATE = 2131;

struct semEXTNode_t {
  XLONG stype;         // handler kind, 0 without a handler
  XLONG sindex;        // slot of the hidden entry of an enclosing block, or -1
  XLONG lOffset;       // slot in the routine's exception array
  XLONG labelnum;      // declaring block
  XLONG svalid;
  XLONG shandlerflag;
  XLONG sqlcode;       // general condition of a handler, else -1
  char* exceptName;    // condition name, or null
  char sqlstate[8];    // class (sflag 2) or state (sflag 4)
  XLONG sflag;
  semEXTNode_t* next;
};

struct semDiagVar {
  char* var;
  XLONG svalid;
  XLONG sscope;
  semDiagVar* next;
};

struct label_node {
  char label[136];  // 128 characters and NUL; a single blank when unlabelled
  XLONG soffset;    // block number of the labelled block
  label_node* next;
};

// Routine analysis header: one per routine; the routine analysis completes it.
struct SemanHdr {
  void* Chunkmgr;
  XLONG sRtype;
  XLONG sReturnType;
  label_node* stackptr;
  char* pcInBuf;
  char* pcOutBuf;
  semVSTNode_t* VarSymTab;
  XLONG shNlabel;
  void* callhead;
  void* calltail;
  XLONG bCall;
  MOB Mob;
  XLONG TrigId;
};

// Variable table. Entries and their column descriptors come from the call heap.
semVSTNode_t* semInitVST(envblock* env, XLONG type);
semVSTNode_t* semFillinNode(envblock* env, const char* varname, XLONG type, XLONG mode, XLONG scope);
semVSTNode_t* semInsertVar(semVSTNode_t* NewVar, semVSTNode_t* SymTab);
semVSTNode_t* semLookUp(const char* name, semVSTNode_t* SymTab);
int semChkRedecl(semVSTNode_t* NewVar, semVSTNode_t* SymTab);
void semInvalidateLocal(XLONG blknum, semVSTNode_t* SymTab, semEXTNode_t* ExceptionTab, semDiagVar* DiagTab);
semVarNode_t* semBldSymbol(envblock* env, semVSTNode_t* SymbolNode, MOB Blobmgr);

// Exception table.
semEXTNode_t* semInsertEx(semEXTNode_t* NewVar, semEXTNode_t* SymTab);
semEXTNode_t* semLookUpEx(const char* name, semEXTNode_t* SymTab, XLONG flag);
semEXTNode_t* semLookUpOther(XLONG sqlcode, semEXTNode_t* SymTab);

// Diagnostics areas.
semDiagVar* semInsertDiagVar(semDiagVar* NewVar, semDiagVar* DiagVarTab);
semDiagVar* semLookupDiagVar(const char* pcVar, semDiagVar* DiagVarTab);

// Block labels.
void pushLabel(envblock* env, SemanHdr* pstSemHdr, const char* label, XLONG offset);
label_node* popLabel(SemanHdr* pstSemHdr);
label_node* semlookupStack(SemanHdr* pstSemHdr, const char* label);

// Column symbol list: ordered by ascending instance number, entries of one
// instance in insertion order; links relative to the holding entry.
semCSTNode_t* semFillColNode(envblock* env, const ddColumn* pColumn, XLONG tin, const void* pcOuterCol, MOB Mob);
semCSTNode_t* semInsertCol(semCSTNode_t* NewCol, semCSTNode_t* SymTab);
semCSTNode_t* semInitCST(envblock* env);
// Next entry of a column symbol list, or null at the end.
semCSTNode_t* semNextCol(const semCSTNode_t* col);

// The pinned table; raises "90400"/-28 when there is none. The caller unpins.
ddTable* semCheckTable(envblock* env, const char* pszLocation, const char* pszSchema, const char* pszName);
