// The user's diagnostics area (userctrl::pstDiag): a header and a bounded
// chain of condition records in one memory object of the session heap, each
// condition's texts separate session-heap blocks. Every SQL-layer error path
// records its condition here before it raises.
//
// What needs the catalog, the dictionary or the engine comes through the
// readers of diagServices, which the global allocation installs (session/misc);
// without them a message reads "Error text unavailable (bootstrapping).",
// names given by id keep their defaults and diagConflict raises "not set up".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/sqlstate.h"

constexpr size_t DIAG_TEXT_SIZE = 129;  // every name text: 128 characters and NUL
constexpr size_t DIAG_MSG_LEN = 80;     // longest catalog message
inline constexpr char DIAG_BOOTSTRAP_TEXT[] = "Error text unavailable (bootstrapping).";

// Readers of the layers above util; a null member keeps its default.
struct diagServices {
  // The catalog message of an SQLSTATE into out, terminated within size
  // bytes. Raises -280 "Error message not found" (SQLSTATE in errvl1) or
  // -123 "System DB Open Error".
  void (*lookupMessage)(envblock* env, const char* sqlstate, char* out, size_t size);
  // The name of a constraint by id (the table's primary key for 23604, 23605).
  void (*getConstName)(envblock* env, int64_t consId, int64_t tableId, const char* sqlstate, char* out,
                       size_t size);
  // Names of a table of the current database, and of its column colNo when
  // colNo > 0 (buffers of DIAG_TEXT_SIZE; column may be null); false when unknown.
  bool (*tableNames)(envblock* env, int64_t tableId, int64_t colNo, char* column, char* table, char* schema);
  // The name of a schema by id; false when unknown.
  bool (*schemaName)(envblock* env, int64_t schemaId, char* schema);
  // diagConflict's body (raises).
  void (*conflict)(envblock* env, int64_t sOpcode);
  // The request's parallel-execution lock (utlParaGetSem, utlParaRelSem).
  void (*paraGetSem)(envblock* env);
  void (*paraRelSem)(envblock* env);
};
// Installs the readers (kept by address); null restores the defaults.
void diagSetServices(const diagServices* services);
const diagServices& diagCurrentServices();

// What the area was asked to record, for tests: called on entry of
// diagAddCond (when the user has an area), diagInit and XResInitDiag.
struct diagRecorder {
  void (*addCond)(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                  const char* schema, int64_t optid, const char* text);
  void (*init)(envblock* env, int64_t kind);
  void (*resInit)(envblock* env);
};
void diagSetRecorder(const diagRecorder* recorder);
const diagRecorder* diagCurrentRecorder();

// Records one condition (diagObjectTypes in envblock.h select the names);
// nothing when the user has no area. Takes the parallel-execution lock and
// records inside its own frame; an exception raised while recording (-280,
// -123) passes on after the lock is released. A full area drops the
// condition and sets acMore "Y". For "42000" the optional name is the
// statement text and objname points where the erroneous text ends in it
// (null: its end); the message is the syntax-error text.
void diagAddCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                 const char* schema, int64_t optid, const char* text);
// The same without lock and frame.
void diagAddCondition(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                      const char* schema, int64_t optid, const char* text);
// The one raise with a SQLSTATE: a condition of kind Message with the state
// and the text (diagAddCond), then the error code with the text
// (excRaiseError).
[[noreturn]] void excRaiseState(envblock* env, const char* sqlstate, int64_t code, const char* text);
// Replaces the user's area (its texts and object freed) by an empty one of
// n records (at least 1), ready to record; the new header.
diagHeader* diagStart(envblock* env, int64_t n);
// Opens the area for a statement kind (-1: one that did not parse), creating
// a one-record area when the user has none and a session heap exists,
// unless conditions are already recorded.
void diagInit(envblock* env, int64_t kind);
// Sets kind text and code, sNumber 0, acMore "N", lRowCount 0,
// lTransactionActive 1 and the first record as the next free one.
diagHeader* diagPopulDiagHdr(diagHeader* h, const char* kindText, int64_t kindCode);
// The first condition recorded, or null when none is.
const diagCond* diagFirstCondition(envblock* env);
// Reads the conflicts the relation layer recorded for the current statement
// (277 insert, 278 delete, 279 update, 2026 adding a proposed key), records
// the matching condition and raises.
[[noreturn]] void diagConflict(envblock* env, int64_t sOpcode);
// Frees the texts of every recorded condition and resets the header (acMore
// and kind empty, counts 0, the first record next free), under the
// parallel-execution lock; nothing without a user or an area.
void XResInitDiag(envblock* env);

// The syntax-error message of a statement whose erroneous text ends at
// errorEnd (bytes from its start; clamped), with the request's error code,
// error position (errpos) and error value (errvl1).
std::string diagBuildSyntaxErrorMessage(envblock* env, const char* stmt, int64_t errorEnd);
// The statement with blanks folded outside literals and comments and a
// final ";"; *errorEnd and *pos (either may be null) move with the text.
std::string diagCleanStatement(const char* stmt, int64_t* errorEnd, int64_t* pos);
