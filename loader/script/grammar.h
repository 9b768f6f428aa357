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

// Rule numbers. The syntax message is chosen by the number of the innermost
// failing rule, so these numbers are the grammar's contract. The named rules
// (4, 6, 9, 21, 31, 32, 36, 37, 47, 48, 53, 58, 61, 66, 72, 73 and those of
// the control statements) keep theirs; the RECORD section's and the
// target's and expressions' are:
//   33 export field layout after the name: [lead] length [trail] | [lead] "*" trail
//   34 optional delimiter word (leading or trailing)
//   35 export length or "*" with its required trail
//   49-52 optional FIELDNAMESINFILE (rule 53), NUMBEROFFIELDS, FIELDSEPARATOR,
//      RECORDSEPARATOR, each ":" and its value
//   54 length, or "*" and its trail, after the leading delimiter
//   55 "(" position or remapping ")"
//   56 CSVFORMAT "(" settings 49 to 52 ")"    57 export CSVFORMAT "(" ")"
//   59 optional trailing delimiter after ")" of the fixed-position form
//   60 one field rule: PIC, NULLIF or MISSINGIF
//   62 PIC [ "~" ] picture    63 NULLIF condition    64 optional "~"
//   65 MISSINGIF condition    67 the picture specification of PIC
//   74 column name    75 optional IF ERROR THEN clause    76 SET TO constant or REJECT
//   77 error value constant: integer, float, string or NULL
//   78 signed error value: "+" or "-" and rule 79    79 integer or float after the sign
//   80 table name: identifier, table name symbol or double-quoted    81 double-quoted name
//   107 level 1: a "?" b ":" c    108 optional "?" b ":" c
//   109 level 2: "||" operands    110 list of "||" level 3
//   111 level 3: "&&" operands    112 list of "&&" level 4
//   113 level 4: comparison operands    114 list of comparison operators
//   115 level 5: "+" "-" operands    116 list of "+" "-" level 6
//   117 level 6: "*" "/" "%" operands    118 list of "*" "/" "%" level 7
//   119 level 7: optional "!"    120 operand (also the operand of "!")
//   121 function call after its name, and the LOOKUP call    122 signed operand
//   123 typed field reference INT, FLOAT or CHAR "(" name ")"
//   124 name operand: field reference or function call    125 optional argument list
//   126 variable "%" name    127 position range operand    128 "(" expression ")"
//   129 list of "," argument    130 one argument expression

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
