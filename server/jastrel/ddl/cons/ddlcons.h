// Constraint DDL: turns the keys of a table description into enforcing
// engine keys and catalog rows, and switches a table's constraints on and
// off (ALTER TABLE ... ENABLE and DISABLE). Runs on the DDL request's engine
// thread inside its transaction.
#pragma once

#include <cstdint>

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/envblock.h"

struct semTreeInfo;

// Drop behaviours of ENABLE and DISABLE.
constexpr int64_t ddlRESTRICT = 2050;
constexpr int64_t WDBCASCADE = 2051;

// Builds every unique key of the description in list order, then its
// primary key: each an enabled engine key with its system.constraints row
// and one system.constraintcols row per column. A failure after the
// engine key exists removes the key; in catalog-build mode (lFlagsMask 0x1)
// a key's error is then dropped and the build goes on.
void ddlBldUnqConstraints(envblock* env, ddlTabDesc* pstTabDesc);
// Builds every foreign key of the description in list order (as a system
// request): its engine key and join index, its rows, and sets ConstraintId
// (and ptabid when 0). The table's child set and the referenced table's
// parent set leave the user's cache.
void ddlBuildCorFkCons(envblock* env, ddlTabDesc* pstTabDesc);
// Enables the named constraint of table TableId (current database), the
// name upper-cased in place, or with none every disabled one (keys before
// the foreign keys referencing them); WDBCASCADE also enables the foreign
// keys referencing an enabled key. A failure after something was enabled
// disables it again, and the table's cached objects are purged.
void ddlEnableConstraints(envblock* env, int64_t TableId, char* pszConstrName, int64_t Behavior);
// Disables the named constraint, or with none every enabled one; a key's
// enabled foreign keys are disabled first, or under ddlRESTRICT refused
// with "J0205". bNoError passes over a missing, disabled or refused
// constraint without an error.
void ddlDisableConstraints(envblock* env, int64_t TableId, char* pszConstrName, int64_t Behavior, bool bNoError);

// The name of join index JoinId into pName (room for 129): a materialized
// join's, else the foreign key's that owns it; "63400" when neither.
void ddlLookupIndexName(envblock* env, char* pName, int64_t JoinId);

// ---- Materialized joins ------------------------------------------------------
// Each reads the statement's chunk (Chunkmgr); the name is upper-cased, its
// schema the user's current one when not written. A missing right on the
// schema gives "42502" -91 "No privilege on schema".
//
// CREATE MATERIALIZED JOIN: analyses the joined tables (user base tables
// only: "0A000" -64), checks the user's rights on them, rewrites and plans
// the join, and turns every merge join of the plan into one list of
// attribute pairs of the engine's join condition; the engine builds the
// index under the user's statement time limit, then the system.joinindexes
// row and one system.joindeps row per table are written. An existing name
// gives "63401" -18 before any analysis; a restriction, an ON predicate, a
// cartesian or semi-join merge, or more merges than join predicates give
// "K0500" -20; a join column whose domain has no index "0A000" -64.
// Background collection is stopped meanwhile and restarted, as configured,
// on every way out; sysman and lTimeout are back as before. Frees the parse
// tree's memory object (pstParseTree->Mob, cleared). Returns 1.
int64_t ddlCreateMatjoin(envblock* envptr, CHUNK Chunkmgr, semTreeInfo* pstParseTree);
// DROP MATERIALIZED JOIN: deletes the rows (470, 475), then removes the
// engine index (al_rel_remove 33). An unknown name gives "63400" -280
// "Materialized join does not exist". Returns 1.
int64_t ddlDropMatjoin(envblock* envptr, CHUNK Chunkmgr);
// REFRESH MATERIALIZED JOIN: brings the engine index up to date under the
// user's statement time limit (lTimeout back to 0 also when it raises);
// "63400" as DROP. Returns 1.
int64_t ddlRefreshMatjoin(envblock* envptr, CHUNK Chunkmgr);
// The rows and the engine index of join JoinId (queries 470, 475, then
// al_rel_remove 33). ddlDelDepJoins (ddl.h) does this for every join that
// lists the table in system.joindeps.
void ddlMatJoinRemove(envblock* env, int64_t JoinId);
