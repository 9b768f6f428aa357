// The grammar's plug-in points: the statement procedure of each script type,
// and the hooks the parse driver's tests use.
#pragma once

namespace loader {

class CSyntBlock;

// Runs a statement's body with the symbol after its head current; returns
// 0 or a parse result as the rule procedures do. A type without a procedure
// gives kParseBadRule.
using StatementProc = int (*)(CSyntBlock& block);
void SetStatementProc(int scriptType, StatementProc proc);  // null removes it
StatementProc GetStatementProc(int scriptType);
// Puts the built-in statements back (each type starts with its own).
void RestoreStatementProcs();

// The built-in statements and the rules after the head.
int ParseImportStatement(CSyntBlock& block);
int ParseExecSqlStatement(CSyntBlock& block);
int ParseExportStatement(CSyntBlock& block);
int ParseOdbcImportStatement(CSyntBlock& block);
int ParseKvfImportStatement(CSyntBlock& block);
int ParseKvfExportStatement(CSyntBlock& block);
int ParseStatementRule(CSyntBlock& block, int rule);

// Makes the next starts of the parse thread fail (tests).
void SetParseThreadStartFailure(bool fail);

}  // namespace loader
