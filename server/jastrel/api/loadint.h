// Shared pieces of the row-wise load's units (corload.cpp, loadend.cpp).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "server/jastrel/api/load.h"

namespace corload {

constexpr EID kBadEntity = 0x7FFFFFFFFFFFFFFFull;
constexpr ARG kRowLoadPairs = 272, kDomainPairs = 274, kValueArray = 257;
constexpr ARG kRemoveAttribute = 34;

// An engine identifier that carries a failure.
inline bool badId(uint64_t id) { return id >= kBadEntity; }

// The request's error text (errvl1).
void setText(envblock* env, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Frees the value arrays (capacity 0), or the whole record with its columns.
void freeValues(LoadGlobals* g);
void freeLoad(LoadGlobals* g);

// A zeroed pair list of count pairs, or null.
RPAIRS* newPairs(ARG count, ARG what);

}  // namespace corload
