// Installs analysis' entries in rewriting's table (semopt.h) when the
// program starts. An object, not an archive member: every program that links
// analysis links it, though nothing names it.
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/sem/semopt.h"
#include "server/jastrel/sem/semqueryint.h"
#include "server/jastrel/sem/semremote.h"
#include "server/jastrel/sem/semremoteint.h"
#include "server/jastrel/sem/semview.h"

namespace {

constexpr semAnalysisServices kAnalysis{
    semBuildIntermediateTree, semPsmQuery,     semAddTable,       semPutColumnInCSL, semInsertAggSym,
    semSumType,               semCopyText,     semAppendQuoted,   semAllExpr2String, semBuildSubQStr,
    semGetViewDefn,           semViewPartition, CheckPartnDimension, semGetPartitionTable, AddMobStr,
    IntegrateView,            CreateMetaForView, ReplaceViewTable,   semTableAlias,
};

[[maybe_unused]] const bool installed = (semOptSetAnalysis(&kAnalysis), true);

}  // namespace
