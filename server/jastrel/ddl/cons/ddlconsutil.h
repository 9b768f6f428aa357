// What the constraint DDL's units share.
#pragma once

#include <cstdint>

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/envblock.h"

// The location id of the request's current database (0 without one).
int64_t ddlCurrentLocation(envblock* env);
// Copies at most 128 characters of a catalog name and removes trailing blanks.
void ddlCatalogName(char* out, const char* in);
