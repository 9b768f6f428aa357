// The dispatch's ParseSQL for tests: parses the statement with the real
// parser into an in-memory chunk source (a fresh memory object on the call
// heap, the text copied there, as the dispatch will) and returns the
// statement kind. The hook, when set, runs first at every call (a test
// records or raises there). Tests only.
#pragma once

#include <functional>

struct envblock;

std::function<void(envblock*)>& parseSqlHook();
