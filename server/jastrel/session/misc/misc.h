// The SQL layer's server-wide state: the global allocation and release
// (commands 5 and 7), the server variables of the connection section, and
// the audit trail.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/xsem.h"

struct qepSo;

// ---- Global allocation -----------------------------------------------------------

// Command 5. Copies min(start->wSize, sizeof(startinfo)) bytes of the start
// record into x_startup (maxusers cut to 511, memmode 0, wSize to the bytes
// taken), reads the server variables, opens the server-wide mutexes, makes
// the tables (x_dbdesc, x_active, the descriptor table and its masks, x_sortarray zeroed),
// the heaps and the caches, and opens the audit file when AUDITLOGFILE is
// set. 256 on success; -10 when memory or a cache cannot be had; the audit
// file's -40. A failure frees every table again. In every case the adjusted
// record goes back into *start (never more than its own wSize bytes).
int64_t internal_xgblalloc(envblock* env, startinfo* start);

// Command 7. Closes every mounted database slot in slot order (with the slot
// made the context's current database) keeping pcKeepChange, releases the
// tables and mutexes and stops the audit trail. The result of the last close;
// 0 when none was mounted. Heaps and caches stay until the process ends.
int64_t internal_xgblfree(envblock* env, const char* pcKeepChange, int64_t SetCurrent);

// Reads the server variables below from the connection section (one table
// of items drives it; an item's absence gives its default).
void GetWdbConfVars(envblock* env);

// Mutexes opened by command 5 (ids mtxMem, mtxReceipt for util/xsem.h's
// x_ReceiptMutex; also mtxQd for qepqd.h's qepQdMutex() and mtxDbDesc for
// x_DbDescMutex of envblock.h; the in-server mutex is x_InServerMutex, id
// mtxBusy).
extern WdbEngMutex x_MemMutex;

extern char* x_tmpath;   // x_startup.tmppath
extern int64_t x_auditon;  // x_startup.sysusage

// Server variables (COMPATIBILITY and the rest; see the README's table).
extern int64_t x_iGlobalCompat;    // -1, or 0, 2, 3, 4
extern int64_t x_UnlimitedHeap;
extern int64_t x_iGlobalTimeout;   // -1 unless TIMEOUT is set
extern int64_t x_sPivotYear;       // 2000
extern int64_t bGatherMemStats;
extern int64_t xHeapCheckLevel;
extern int64_t x_lgcTimeout;

// ---- Diagnostics readers ---------------------------------------------------------

// Installs the readers below, the conflict conversion and the parallel lock
// in the diagnostics area's table (diagSetServices); command 5 does.
void diagInstallReaders();
// The Message of SYSTEM.ERRORS for the SQLSTATE (query 2610) into out, cut
// to 80 characters without trailing blanks; before the system database is
// known the bootstrap text. With sysman set, opening the system database
// when none is open (-123 "System DB Open Error") and closing it again;
// curdb and sysman are restored on every path. No row: the SQLSTATE in
// errvl1 and -280 "Error message not found".
void diagLookupMessage(envblock* env, const char* sqlstate, char* out, size_t size);
// The constraint's name (query 1495), or for 23604 and 23605 the name of the
// table's primary key (query 1505); empty for an id of 0 or no row.
void diagGetConstName(envblock* env, int64_t consId, int64_t tableId, const char* sqlstate, char* out,
                      size_t size);
// diagConflict: the first conflict of type 489, 490 or 491 in the engine's
// conflict relation, its constraint by enforcement id (query 1532), the
// condition and the exception of its kind (22002 -86, 23500 -18, 2360x
// -146, J0xxx and 0H000 -169). Never returns.
[[noreturn]] void diagConflictRead(envblock* env, int64_t sOpcode);

// ---- Audit trail -----------------------------------------------------------------

constexpr size_t AUDIT_PARAM1_SIZE = 4100;  // escaping buffer of parameter 1
constexpr size_t AUDIT_TEXT_SIZE = 1028;    // of parameter 2 and the message
constexpr int64_t AUDIT_OPEN_FAILED = -40;

// Opens the audit file ("stdout" and "stderr" name the process's streams,
// which are never closed), owner-only, appending, unbuffered; null just
// closes. Writing stops until AuditStart. 0, or -40 with the trace line
// "Failed to create or open audit log file: <name>".
int64_t AuditInitialize(envblock* env, const char* pszFile);
// Stops writing and closes the file and the audit mutex.
void AuditFinalize(envblock* env);
void AuditStart(envblock* env);  // starts writing when a file is open
void AuditStop(envblock* env);
bool AuditInitialized();  // a file is open
bool AuditStarted();      // a file is open and writing has started
void AuditHide(envblock* env, bool hide);  // masked mode: every string literal as '*'

// One line for the request: command, result code, start time (null: no
// duration), parameter 1 (the statement text, or the user name of a login),
// parameter 2, row count (null: none), message and SQLSTATE (null: none).
// Parameter 1 arrives masked: password literals already shown as "******"
// (prsMaskSecrets), since statement texts carry secrets. A non-empty
// hard-error text of the request record replaces the message. Nothing is
// written before AuditStart. A line that cannot be written is traced with
// the file's name and the error; then the result is -40 when the
// data-protection mode (PCI_Enabled) makes the trail mandatory, else 0.
int64_t AuditWrite(envblock* env, int64_t cmd, int64_t rc, const time_t* start, const char* param1,
                   const char* param2, const int64_t* rows, const char* msg, const char* sqlstate);

// Escapes text into buf (size bytes) as one field: null gives "" unquoted,
// "" gives a quoted empty field; a double quote is doubled, double quotes,
// commas and newlines make *quote true; carriage returns are dropped;
// single-quoted literals are copied whole, or as '*' when masked. At most
// size - 4 characters are kept; a cut text ends with "...". Returns buf.
const char* AuditCSV(bool* quote, char* buf, size_t size, const char* text, bool masked);

// The clock of the lines (tests fix it); null restores time().
using AuditClockFn = time_t (*)();
void AuditSetClock(AuditClockFn fn);
