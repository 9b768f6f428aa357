// The grammar's plug-in points: the statement procedure of each script type,
// and the hooks the parse driver's tests use.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace loader {

class CSyntBlock;
class CEContext;
class CEFieldOpr;
class CEExpOpr;
class CFieldExp;
class CLogicExp;
struct CRecordField;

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

// Where an expression is parsed: the field references and the kind of
// expression it is depend on it.
enum ExprParseContext : int {
  kExprRecordRules = 1,  // NULLIF and MISSINGIF: a condition; fields may come later
  kExprSkipIf = 2,       // a condition over defined fields
  kExprVar = 3,          // a value; fields may come later
  kExprColumns = 4,      // a column's value over defined fields
};

// What the expressions of one statement parse share.
struct ExprParseState {
  CEContext* ruleContext = nullptr;    // record rules and SKIPIF
  CEContext* columnContext = nullptr;  // the target's columns
  bool genkeycol = false;              // untyped names refer to columns from here on
  // References to fields not defined yet: their index is set once the
  // record is complete.
  std::vector<std::pair<CEFieldOpr*, CRecordField*>> forward;
  // SKIPIF conditions with their files (empty: the default), added once the
  // inputs, which the files may not name, are known.
  std::vector<std::pair<CLogicExp*, std::string>> skipIfs;
  // TYPE declarations: a field name and its type mask.
  std::vector<std::pair<std::string, uint32_t>> types;
  // VAR definitions in order; `defining` is the one being parsed.
  std::vector<std::pair<std::string, CEExpOpr*>> variables;
  std::string defining;
};

// Rule 66: the expression at the current symbol, compiled, with its source
// text. columnName names the column being defined (its messages show it).
int ParseExpressionRule(CSyntBlock& block, ExprParseState& state, int context,
                        const char* columnName, CFieldExp** out);
// The declared type of a field name (text when undeclared); a name, -1.
uint32_t DeclaredFieldType(const CSyntBlock& block, const ExprParseState& state, const char* name);
// The variable of a name, or null.
CEExpOpr* FindVariable(const CSyntBlock& block, const ExprParseState& state, const char* name);
bool SameScriptName(const CSyntBlock& block, const std::string& a, const std::string& b);
// Gives the forward references their fields' indexes.
void ResolveForwardFields(ExprParseState& state);

// Makes the next starts of the parse thread fail (tests).
void SetParseThreadStartFailure(bool fail);

}  // namespace loader
