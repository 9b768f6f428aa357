// Column export: a prepared query's result handed to another server column
// by column (commands 48 to 51). The state (exec/qep/qepdce.h) hangs on the
// plan handle and is freed with the plan (FreeDCFetch, exec/qep/qepexec.h).
#pragma once

#include <cstdint>

#include "server/jastrel/exec/qep/qepdce.h"
#include "server/jastrel/util/envblock.h"
#include "common/protocol/engrequest.h"

// The layouts above this one key domains by id and describe columns with
// their own types and full names.
constexpr int64_t DC_LAYOUT_SHORT = 3;
// Fetch kinds of DCFetch.
constexpr int64_t DC_FETCH_TOKENS = 1;
constexpr int64_t DC_FETCH_VALUES = 2;

// Builds the state when the plan has none, then fills area: one entry per
// column and per domain of the described columns that fits (sqld counts
// them all), sqldaid "SQLDC00 ". Single-table results add 0x20 to *notices
// without the user's schema right and 0x40 when the table has constraints
// a load would refuse. The number of domain entries (layout 3 or below) or
// of column entries.
int64_t DCDescribe(envblock* env, int64_t qd, sqlda* area, int64_t layout, int64_t allowQuasiBinary,
                   int32_t* notices);
// Runs the plan for export and numbers the domains; a plan with input
// parameters is refused ("0H000", -267). A failure frees the state. 0.
int64_t StartDCFetch(envblock* env, int64_t qd, int64_t layout);
// One block of tokens (kind 1, key a column index) or values (kind 2, key
// the domain's entry index, or above layout 3 its id) into area's single
// entry; 0, or 100 when none are left. Quasi-binary tokens are the 8-byte
// entities; others are 4-byte dense ranks from al_col_order, several columns
// of one domain ranked together over a union column in the holder; values
// come in rank order.
int64_t DCFetch(envblock* env, int64_t qd, sqlda* area, int64_t key, int64_t kind, int64_t layout);
// The first column with the domain, -1 when none or no state.
int64_t FirstColOfDomain(const dc_export* dce, DID dom);
