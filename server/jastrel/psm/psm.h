// Session commands (ALTER SESSION), table renumbering and garbage
// collection in the foreground and the background (library jastrel_psm).
// Every call runs on the request's engine thread and raises through the
// request's exception stack with a diagnostics condition; refusals and
// collection errors are "0H000" -169 unless said otherwise.
#pragma once

#include <atomic>
#include <cstdint>

#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/envblock.h"

// ALTER SESSION SET option = value (statement kind 2090). AUTHORIZATION
// switches the session's user (ddlSetAuthorization); every other option
// needs DBA rights ("54500" -91 "cannot set trace level - no dba priv.").
// A character value only for PRINTD, a negative number, an unknown option:
// "0A000" -20 "bad alter session command" / "22003" -20 "integer value must
// be positive". Short answers go into the reply's acFiller (31 characters
// and a NUL). An unreadable chunk raises -213 "Failed To Read a Chunk".
// Answers 1.
int64_t xsession_cmd(envblock* env, CHUNK Chunkmgr);
// Renumbers the tables whose column mask asks for it: refused with a
// started transaction; rolls the user's work back and collects at level 17
// on the listed relations (as xSyncGC).
void xRenumber(envblock* env);
// Foreground collection at level over the zero-terminated relations (or
// none): refused with a started transaction, without DBA rights, while the
// background collector runs or another user is logged in (checked under
// mtxReceipt, held during the collection); a negative engine result raises
// "Foreground GC or Renumber Error: %ld\n".
void xSyncGC(envblock* env, int64_t level, const int64_t* relations);
// Starts the background collector thread (DBA rights; "Background GC is
// already active" when it runs).
void xStartBggc(envblock* env);
// Stops background garbage collection and the background join-index
// maintenance, waiting until the collector thread has ended: no engine call
// of the collector follows the return. With bRaise 0 (an internal stop) it
// returns quietly when no collector runs; with bRaise it checks DBA rights
// and raises "Background GC is not active or is ending".
void xStopBggc(envblock* env, int64_t bRaise);
// Restarts background garbage collection when StartBGGC of the database's
// section ("Database <name>" of corvane.ini) is above 0; the session's
// sysman flag is raised meanwhile and restored on every path.
void xCheckRestartBggc(envblock* env);
// Passes for a system request (sysman) or with security off; otherwise the
// user needs a DBA authorization (catalog query 1820), else "54500" -91
// "cannot start bgcc - no dba priv." (bStart) or "cannot stop bggc - no dba
// priv.".
void CheckDBAPrivileges(envblock* env, int64_t bStart);
// Whether the background collector runs (flag set, thread not told to end).
bool psmBggcActive();

// Diagnostic dumps to the SQL-layer trace, each answering into answer (32
// bytes, may be null) when an id is given. A failure frees the catalog
// query and raises again.
// Domains of catalog query 2455 (domain 0: all), then db_dom_check of kind.
void db_dump_domain_cid(envblock* env, int64_t domain, int64_t kind, char* answer);
// Columns of catalog query 1095 of the table (0: all) whose engine column is
// column (0: all), column-checked first with bCheck.
void db_dump_column_cid(envblock* env, int64_t table, int64_t column, int64_t bCheck, char* answer);
// Fragmentation and cost of the tables of catalog query 5235 (0: all).
void db_renum_info(envblock* env, int64_t table, char* answer);
// Hands the domains that ask for an index to the engine in lists of 32
// (failures traced, the work goes on), then commits.
void db_create_domindex(envblock* env);

// The join-index maintenance's stop: interrupts the background refreshes
// one at a time and returns when none runs (polling every 4000 ms; at once
// when none does). Defined with the refreshes in exec/qep/qepbgmj.cpp;
// xStopBggc reaches it through the dictionary's service entry xStopBgmj
// (dd/ddservices.h), which the program fills.
void xStopBgmj(envblock* env);

// "JoinOptimizations": the process-wide switch word of the optimizer and the
// rewrites (bit 0x40 the self-semijoin rewrite, 0x2000 the aggregate-query
// split, ...). ALTER SESSION of any session may change it while statements
// are compiled: readers load it once per statement, relaxed.
inline std::atomic<int64_t> x_lJoinOptimizations{0x657b};
// The optimizer's other switches, read the same way: the join enumeration
// switch, join-index use (0 to 2), run-time optimization bits (2 parallel
// sub-queries, 4 pipelined groups, 8 first-rows map, 1 pressed grouping),
// pressed grouping (0 to 2) and the explain-plan flag (non-zero while plans
// are explained: node statistics are wanted and the plan listing is written
// at close).
inline std::atomic<int64_t> x_bIDP{1};
inline std::atomic<int64_t> x_UseJoinIndexes{1};
inline std::atomic<int64_t> x_lRuntimeOptimizations{0xf};
inline std::atomic<int64_t> x_PressGroupBy{1};
inline std::atomic<int64_t> bExplainPlan{0};
