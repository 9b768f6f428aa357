// Constraint DDL: turns the keys of a table description into enforcing
// engine keys and catalog rows, and switches a table's constraints on and
// off (ALTER TABLE ... ENABLE and DISABLE). Runs on the DDL request's engine
// thread inside its transaction.
#pragma once

#include <cstdint>

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/envblock.h"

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
