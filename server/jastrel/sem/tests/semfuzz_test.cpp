// A few seconds of the parse-and-analyse fuzz (the long run: label long).
#include "server/jastrel/sem/tests/analysis_fuzz.h"

namespace {

TEST_F(AnalysisFuzz, MutatedStatementsEndInATreeOrAnSqlError) { fuzz(3); }

}  // namespace
