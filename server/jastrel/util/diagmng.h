// The request's diagnostics area as the layers below the dispatch use it.
// The dispatch owns the area: its start-up installs its entries with
// diagSetServices, tests install their double; the entries below forward to
// the installed table. Without one, an area only counts its conditions
// (sNumber), holds no texts, and a conflict raises a plain constraint error.
#pragma once

#include <cstdint>
#include <string>

#include "server/jastrel/util/envblock.h"

// One condition as the area keeps it (object name as table).
struct DiagCondition {
  std::string sqlstate, text, schema, table, column;
};

struct diagServices {
  void (*addCond)(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                  const char* schema, int64_t optid, const char* text);
  void (*init)(envblock* env, int64_t kind);
  const DiagCondition* (*firstCondition)(envblock* env);
  void (*conflict)(envblock* env, int64_t sOpcode);  // raises
  void (*resInitDiag)(envblock* env);
};
// Installs the table (kept by address, every entry set); null restores the
// counting defaults. Called before any request runs.
void diagSetServices(const diagServices* services);
// The table in use (the defaults when none is installed).
const diagServices& diagCurrentServices();

// Appends one condition to the request's diagnostics area; nothing when the
// request has no area.
void diagAddCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                 const char* schema, int64_t optid, const char* text);
// Starts a fresh diagnostics area for a statement kind (-1 none).
void diagInit(envblock* env, int64_t kind);
// The first condition of the request's area, or null when it holds none.
const DiagCondition* diagFirstCondition(envblock* env);
// Reads the conflicts the relation layer recorded for the current statement,
// records the matching constraint violation (by statement kind: 277 insert,
// 278 delete, 279 update, 2026 adding a proposed key) and raises it.
[[noreturn]] void diagConflict(envblock* env, int64_t sOpcode);
// Clears the user's diagnostics area, freeing the condition texts.
void XResInitDiag(envblock* env);
