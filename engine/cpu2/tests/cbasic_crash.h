// The column calls' crash load for the page manager's crash rounds.
#pragma once

#include "engine/mm/tests/mcrash.h"

extern const CrashUpperLoad cpu_crash_load;
