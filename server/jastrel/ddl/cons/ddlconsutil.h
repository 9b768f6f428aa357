// What the constraint DDL's units share.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

constexpr int64_t ddlCATALOG_BUILD = 0x1;  // lFlagsMask: the catalog is being created

// The location id of the request's current database (0 without one).
int64_t ddlCurrentLocation(envblock* env);
// Copies at most 128 characters of a catalog name and removes trailing blanks.
void ddlCatalogName(char* out, const char* in);
