// Installs analysis' entries in rewriting's table (semopt.h) when the
// program starts. An object, not an archive member: every program that links
// analysis links it, though nothing names it.
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/analysis/semremoteint.h"
#include "server/jastrel/sem/analysis/semview.h"

namespace {

constexpr semAnalysisServices kAnalysis{
    semBuildIntermediateTree, semPsmQuery,     semAddTable,       semPutColumnInCSL, semInsertAggSym,
    semSumType,               semCopyText,     semAppendQuoted,   semAllExpr2String, semBuildSubQStr,
    semGetViewDefn,           semViewPartition, CheckPartnDimension, semGetPartitionTable, AddMobStr,
    IntegrateView,            CreateMetaForView, ReplaceViewTable,   semTableAlias,
};

[[maybe_unused]] const bool installed = (semOptSetAnalysis(&kAnalysis), true);

}  // namespace
