// A dictionary for tests: tables a test registers, kept as objects of a keyed
// cache so lookups pin and callers' caUnpin is the real one.
#pragma once

#include <cstdint>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/cache.h"

// Starts an empty dictionary (forgetting any earlier one).
void ddFakeInit(envblock* env);
// Drops the dictionary and its cache.
void ddFakeReset(envblock* env);
// Registers a table; schema and name are stored upper-case. Unpinned.
ddTable* ddFakeAddTable(envblock* env, const char* schema, const char* name, char type, int64_t tableNo,
                        int64_t locId);
// Registers a column of table (tableNo, locId), numbered from 1 in the order
// added; the name is stored upper-case. Unpinned.
ddColumn* ddFakeAddColumn(envblock* env, int64_t tableNo, int64_t locId, const char* name);
// Pins held on all registered tables and columns.
int64_t ddFakePins();
// Registers a schema under its name as given. Unpinned.
ddSchema* ddFakeAddSchema(envblock* env, const char* name, int64_t schemaId, int64_t authId);
// Registers a domain; schema and name are stored upper-case. Unpinned.
ddDomain* ddFakeAddDomain(envblock* env, const char* schema, const char* name, int64_t domId);
