// What the domain statements share. Not a public header.
#pragma once

#include <cstdint>

#include "server/jastrel/ddl/table/tabcommon.h"

namespace ddldom {

// A condition naming the domain, then the error.
[[noreturn]] inline void domainError(envblock* env, const char* sqlstate, int64_t id, const char* name,
                                     const char* schema, int64_t code, const char* text) {
  diagAddCond(env, sqlstate, diagObjectTypes::Domain, id, name, schema, -1, nullptr);
  ddltab::raise(env, code, text);
}

}  // namespace ddldom
