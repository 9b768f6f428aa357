// Status replies as a manager writes them, field by field in the status
// records' order (message version 9), from the reader's own records; the
// fields a report does not show get filler values, which `filler` other
// than 0 changes (two replies of one report differ exactly there). Tests only.
#pragma once

#include <string>
#include <vector>

#include "skarvel/tools/skarstatus.h"

namespace skt {

// Each returns a whole Data1 block, its leading "9" included.
std::string FixtureFull(const StatusReport& r, int filler = 0);
std::string FixtureSessions(const std::vector<StatusSession>& sessions, int filler = 0);
std::string FixtureStatements(const std::vector<StatusStatement>& statements, int filler = 0);
std::string FixturePublic(const std::vector<std::string>& names);

}  // namespace skt
