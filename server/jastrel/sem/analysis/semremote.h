// SQL text for remote servers: analysed expressions and query blocks back
// into the text a server of this system (type 1) or an archive server
// (type 4, a smaller dialect) reads, and the same expression text for the
// optimizer's traces. Identifiers are written in double quotes and literals
// in single quotes with the quote doubled inside, so names and values never
// change the statement sent.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/envblock.h"

constexpr int64_t WDB_SERVER_JASTREL = 1;
constexpr int64_t CORVANE_SERVER_QEL = 4;

// The federation context of one remote build.
struct semFedInfo {
  int64_t SrvType;     // WDB_SERVER_JASTREL or CORVANE_SERVER_QEL
  int64_t ConnId;      // the connection in use, -1 none
  int64_t ViewId;      // the partitioned view expanded, 0 or less none
  int64_t UnionIndex;  // its union member being built, -1 none
};

// Deepest expression rendered; a deeper one cannot be expressed (0).
constexpr int semMAX_EXPR_TEXT_DEPTH = 256;

// Appends text (without its NUL) to the text memory object; nothing for a null one.
void AddMobStr(envblock* envptr, MOB Mob, const char* text);
// Appends the expression or condition pcExpr (relative links) to Mob: 1
// when written in full, 0 when it cannot be expressed (text may have been
// appended: callers discard it). A NULL constant writes "NULL" and gives 0.
// astColSymTab: a compacted tree's column table (traces), or null.
int64_t semAllExprTree2String(envblock* envptr, MOB Mob, semFedInfo* pstFedInfo, const char* pcExpr,
                              const semCST_t* astColSymTab);
int64_t semAllExpr2String(envblock* envptr, MOB Mob, semFedInfo* pstFedInfo, const char* pcExpr);
int64_t optAllExpr2String(envblock* envptr, MOB Mob, semFedInfo* pstFedInfo, const char* pcExpr,
                          const semCST_t* astColSymTab);
// The column's dictionary name in double quotes into buf (at least 2 * 129
// + 3 bytes); "@-table column" for table 0.
void semColId2String(envblock* envptr, char* buf, int64_t TableId, int64_t sColNo, int64_t DbId);
// Appends the column's name ("ZERO-column" for column 0, "@-table col" for
// table 0), or text, to buf within *width characters (negative: no limit),
// lowering *width by what was appended.
void semDumpColumnName(envblock* envptr, char* buf, int64_t TableId, int64_t sColNo, int64_t DbId, int64_t* width);
void semDumpStringInWidth(char* buf, const char* text, int64_t* width);

// Query text. Each result is a NUL-terminated copy in the call heap (the
// caller frees it there), or null when a part cannot be expressed; the
// refusals a remote server cannot take raise "0A000" (-64).
char* semBuildQueryStr(envblock* envptr, XLONG* pcQuery, semFedInfo* pstFedInfo);
char* semBuildSqlStr(envblock* envptr, XLONG* pcQuery, semFedInfo* pstFedInfo, bool bSubQ);
char* semBuildUnionString(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, semFedInfo* pstFedInfo);
bool semBuildUnionStr(envblock* envptr, MOB Mob, XLONG* pcUnion, XLONG* pcQuery, semFedInfo* pstFedInfo);
// Never raises: a failure leaves its reason in errvl1 and clears the
// diagnostics area.
char* semBuildSubQStr(envblock* envptr, XLONG* pcQuery, semFedInfo* pstFedInfo);
// The remote schema and name of a FROM table (buffers of 129 bytes); false
// with a diagnostic condition of the reason.
bool semCheckRemoteFromName(envblock* envptr, XLONG* pcTable, semFedInfo* pstFedInfo, char* pszSchema,
                            char* pszName);
bool semChkRmtName(envblock* envptr, XLONG* pcTable, semFedInfo* pstFedInfo, char* pszSchema, char* pszName);
// Two partitioned views whose partitions lie on the same connections, in order.
bool CheckPartnDimension(envblock* envptr, int64_t ViewId, int64_t NestedId);
