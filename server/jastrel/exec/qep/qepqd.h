// Query descriptors: the server-wide table of run-time handles and its
// per-user masks behind this door (nobody indexes them from outside), the
// slot allocator, the plan actions, a run with its engine statement, and
// release. Below the dispatch and every command that
// opens a plan; what release needs from the dispatch (the fetch's large
// object copies, the dimension copies) goes through qepQdSetServices.
#pragma once

#include <cstdint>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/xsem.h"

// Makes the table with maxquery empty entries (the allocator searches
// x_startup.maxquery of them) and maxusers + 1 rows of masks, zeroed; false
// when memory runs out (nothing is left made). qepQdFree drops both (the
// handles in them are the session heap's).
bool qepQdAlloc(int64_t maxusers, int64_t maxquery);
void qepQdFree();
// Guards the search for a free entry (id mtxQd, opened by command 5).
WdbEngMutex& qepQdMutex();

// The descriptor's run-time handle: null for an empty entry, a number
// outside the table or no table.
qepSo* qepQdGet(int64_t qd);
// The descriptor is one of the request's user's open queries (its bit set
// in the user's row); false without a table or a user.
bool qepQdIsOpen(envblock* env, int64_t qd);
// The user slot's open descriptors, lowest first (none without a table).
std::vector<int64_t> qepQdOpenOf(int64_t slot);
// The user slot's row of masks (userctrl::pulQueryIdBitMask), null without
// a table.
uint64_t* qepQdUserMask(int64_t slot);
// What a previous user of the slot left: every bit of its row cleared under
// mtxQd and each entry it names emptied (its memory went with that user's
// session heap); the entries that held a handle, lowest first.
std::vector<int64_t> qepQdDropUser(envblock* env, int64_t slot);
// Tests only: entry qd holds so (null empties it); the user slot's bit of
// qd set or cleared. Nothing is allocated or freed.
void qepQdSetEntry(int64_t qd, qepSo* so);
void qepQdSetOpen(int64_t slot, int64_t qd, bool open);

// The dispatch's share of release. Unset: no copies to free, and the
// dimension copies answer 1 (a descriptor has none without the dispatch).
struct qepQdServices {
  void (*apiFreeLobCopies)(envblock* env, qepSo* so);
  int64_t (*XApiDimensionQend)(envblock* env, int64_t qd);
};
// Kept by address; null restores the defaults.
void qepQdSetServices(const qepQdServices* services);

// A descriptor numbers an entry and belongs to the user whose row of masks
// has its bit; the user's open queries are the bits set. Plans come from
// optBuildAndMapQep and run through qepTraverse.

// Takes the lowest free entry under mtxQd, gives it a zeroed handle from the
// session heap and sets the user's bit; raises -427 "no free query
// identifiers" when all are in use.
void qepQdGetAvailSlot(envblock* env, int64_t* slot);
// The user's open queries.
int64_t qepQdOpenQueries(envblock* env);
// Ends the descriptor: closes a plan that opened and is not closed
// (xqendCloseQep), frees the plan's memory, lists and handle and empties the
// entry; an empty entry is traced " Invalid QD" (info trace). The user's bit
// is cleared in every case. For a client call the plan's temporaries go back
// to the pool (those of its latest run, or all with its last open query).
void qepQdFreeQep(envblock* env, int64_t qd, int64_t client);
// Closes the plan; for the user's last open query and a client call also
// resets the temporary object pool and starts quiescing the engine
// transaction, for another client call ends the plan's latest pool run. An
// exception of the close is traced ("qend error: %s") and does not pass on.
void xqendCloseQep(envblock* env, int64_t qd, int64_t client);
// Runs one action (QEP_OPEN, QEP_EXECUTE, QEP_CLOSE; exec/qep.h) on the
// plan from its root; an open marks the handle opened. 0.
int64_t QepAction(envblock* env, int64_t qd, int64_t action);
// Opens the plan (closing and re-mapping a query that ran before) with the
// statement time limit and the executing bit set; a data-change plan runs
// at once and closes. An engine statement this run opened is ended (undone
// unless the run succeeded). Errors pass on.
void qepQdExecQep(envblock* env, int64_t qd);
// Ends the engine statement with REL_END_STATEMENT_KEEP or _UNDO; lTimeout
// and bInStmtBlock are 0 afterwards on every path.
void QepEndStatement(envblock* env, int64_t qd, int64_t undo);
