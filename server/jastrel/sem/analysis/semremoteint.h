// Remote text inside: the quoting and the table aliases both halves write.
#pragma once

#include <cstdint>
#include <string>

#include "server/jastrel/util/envblock.h"

// text in quote characters q, each q inside doubled, appended to out.
void semAppendQuoted(std::string& out, const char* text, char q);
// The alias of a table instance: X and the number in three digits.
std::string semTableAlias(int64_t tin);
// The partition of a partitioned view (catalog query 5580); false when the
// view has none.
bool semViewPartition(envblock* envptr, int64_t view, int64_t* partition);
