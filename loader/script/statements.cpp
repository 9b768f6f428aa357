// The statements and their clauses: sources, options, the KVF clauses, the
// ODBC source, the RECORD section with its conditions, SKIPIF, the SQL
// templates, the table name and the target's columns. One procedure per numbered rule; the numbers choose the
// syntax messages.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/grammar.h"
#include "loader/script/lexer.h"
#include "loader/script/messages.h"
#include "loader/script/record.h"
#include "loader/script/script.h"
#include "loader/script/sources.h"
#include "loader/script/userlib.h"

namespace loader {
namespace {

// Recursive-descent parsing of the loader's script statements. RunStatement builds a Parser over a
// CSyntBlock and starts the body for the script type; the body calls numbered rules through the
// block, and Dispatch turns a rule number into a method. Methods look at the lexer's current
// symbol, consume it, and return zero to go on or a nonzero result that stops the parse. Results
// gather in shared settings, record description, user code and expression state. Order matters:
// sources come before clauses that open the first data file, and fields before the SQL templates
// and column expressions that name them.
enum : int {
  kKwTable = 11,
  kKwColon = 12,
  kKwSelect = 13,
  kKwSql = 17,
  kKwUpsert = 18,
  kKwAlternateSql = 19,
  kKwElse = 20,
  kKwInsert = 21,
  kKwDelete = 23,
  kKwUpdate = 24,
  kKwRecord = 25,
  kKwCsvFormat = 26,
  kKwCloseParen = 28,
  kKwDsnStr = 30,
  kKwDsnFile = 32,
  kKwSkipHeader = 34,
  kKwComma = 35,
  kKwFieldNamesInFile = 36,
  kKwNumberOfFields = 37,
  kKwFieldSeparator = 38,
  kKwRecordSeparator = 39,
  kKwMaxErr = 43,
  kKwErrInc = 44,
  kKwSelfRef = 45,
  kKwIgnore = 46,
  kKwSkip = 47,
  kKwProcess = 48,
  kKwNull = 49,
  kKwSkipIf = 51,
  kKwIf = 52,
  kKwError = 53,
  kKwThen = 54,
  kKwSet = 55,
  kKwTo = 56,
  kKwReject = 57,
  kKwPlus = 58,
  kKwMinus = 59,
  kKwLibrary = 65,
  kKwInit = 69,
  kKwLookup = 70,
  kKwAttributes = 71,
  kKwKeys = 72,
  kKwLookupBuffer = 73,
  kKwScript = 74,
  kKwColumn = 75,
  kKwType = 76,
  kKwVar = 77,
  kKwInt = 66,
  kKwFloat = 67,
  kKwChar = 68,
  kKwTrue = 91,
  kKwFalse = 92,
  kKwTilde = 97,
  kKwLoad = 98,
  kKwYes = 99,
  kKwNo = 100,
  kKwKvfFile = 101,
  kKwDdlFile = 102,
  kKwCryptoLevel = 103,
  kKwCryptoKey = 104,
  kKwPmmlImpFile = 105,
};

// Counts the first data file as well: AddName refuses once further.size() + 1 reaches 16384, so
// one first name and 16383 further names fit.
constexpr size_t kMaxInputNames = 16384;
// Inclusive limit: a name of 260 characters passes and one of 261 is refused. For sources it is
// tested on the name as written, before a pattern is expanded.
constexpr int kMaxName = 260;
// Inclusive upper bound for a field length in Length, whose lower bound is 1.
constexpr int64_t kMaxRecordLength = 262144;

bool In(int kind, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), kind) != set.end();
}

// The seven options of rule 3.
const std::initializer_list<int> kOptions = {kKwMaxErr, kKwErrInc, kKwSelfRef, kKwIgnore,
                                             kKwSkip,   kKwProcess, kKwNull};

// What may follow an optional clause that is absent (any other symbol is a
// syntax error in that clause's rule).
bool Follows(int rule, int kind) {
  // The options and the section keywords may follow any of rules 7, 8, 10, 11, 12, 23 and 24, so
  // they are worked out once. Rule 20 has a list of its own.
  const bool common = In(kind, kOptions) || In(kind, {kKwRecord, kKwLibrary, kKwInit, kKwType, kKwVar});
  switch (rule) {
    case 7: case 8:
      if (common || In(kind, {kKwOpenBrace, kKwDsnStr, kKwDsnFile, kKwSkipHeader, kKwLoad, kKwDdlFile,
                              kKwPmmlImpFile}))
        return true;
      // Rule 7 is also run after each KVF input name, where another name or the "{" may come next,
      // and before rule 8, whose keyword must therefore be let through.
      return rule == 7 && In(kind, {kSymFileName, kSymPipeName, kKwCryptoLevel});
    case 10: case 11: case 12:
      if (common || In(kind, {kKwDsnStr, kKwDsnFile, kKwSkipHeader, kKwPmmlImpFile})) return true;
      // Keeps the clauses in the order 10, 11, 12. With LOAD first, rules 10 and 11 let it pass
      // and rule 12 reads it; a kKwDdlFile after that is in no later list and ends in a syntax
      // error.
      return (rule == 10 && In(kind, {kKwDdlFile, kKwLoad})) || (rule == 11 && kind == kKwLoad);
    case 23: return common || kind == kKwSkipHeader;
    case 24: return common;
    case 20:
      // What may stand after the record's closing brace when there is no SKIPIF: the start of a
      // target table or of an SQL section.
      return In(kind, {kSymIdent, kKwTable, kKwSql, kKwUpsert, kSymTableName, kSymPicture});
    default: return true;
  }
}

// Holds nothing but references, and a new one is built for each statement and for each call of
// ParseStatementRule. Anything that must last from one rule to the next belongs in the block or
// its settings, not in a member here.
struct Parser {
  CSyntBlock& b;
  CScriptLex& lex;
  ScriptSettings& s;

  // Collects types, variables and SKIPIF conditions while parsing; EndOfDeclarations later hands
  // the conditions and the rule context to the record.
  ExprParseState& ex;

  explicit Parser(CSyntBlock& block)
      : b(block), lex(block.Lex()), s(block.EditSettings()), ex(block.ExprState()) {}

  int Kind() const { return lex.Kind(); }
  // Copies by length. Take the copy before Next, which moves the lexer on to another symbol.
  std::string Text() const { return std::string(lex.Text(), static_cast<size_t>(lex.TextLength())); }
  // Consumes the current symbol.
  int Next(int rule) { return b.Expect(rule, lex.Kind()); }
  // Consumes the current symbol and reads the next one in word mode.
  int NextWord(int rule) {
    // The mode is set first because consuming a symbol also reads the one after it, and that is
    // the one wanted as a word. It is cleared before the result is returned, so a failure does not
    // leave it on.
    lex.WordModeOn();
    int r = Next(rule);
    lex.WordModeOff();
    return r;
  }
  int Rule(int n) { return b.ParseRule(n); }
  // An optional clause that is absent.
  int Absent(int rule) { return Follows(rule, Kind()) ? kParseOk : b.SyntaxError(rule, 0); }
  // Callers pass previous as true when the symbol the message is about has already been consumed,
  // as FirstSource does for a name that is too long.
  int Refuse(int number, int argument, bool previous = false) {
    return b.Refuse(number, argument, previous);
  }
  int RefuseNamed(int number, int argument, const std::string& name, bool previous = false) {
    // ErrorArgs takes a bare pointer, and the caller's string is often a local. The settings keep
    // a copy so that the text is still there when the message is written.
    s.errorNames.push_back(name);
    b.ErrorArgs().name = s.errorNames.back().c_str();
    return b.Refuse(number, argument, previous);
  }
  const char* Keep(const std::string& text) {
    s.errorNames.push_back(text);
    return s.errorNames.back().c_str();
  }

  // ---- sources
  int SourceKind(int kind, const std::string& name) const {
    // The lexer's symbol kind alone decides for a pipe, so a pipe symbol spelled STD_INPUT is
    // still a pipe.
    if (kind == kSymPipeName) return kSourcePipe;
    return StrICmp(name.c_str(), "STD_INPUT") == 0 ? kSourceStdin : kSourceFile;
  }
  bool AddName(const std::string& name, bool kvf, int* error) {
    // An empty firstDataFile means that no data file is known yet, and the first name goes there.
    // Later names go to the further list with an empty key slot, in the order they were added.
    if (s.firstDataFile.empty()) {
      s.firstDataFile = name;
      return true;
    }
    if (s.further.size() + 1 >= kMaxInputNames) {
      *error = kvf ? 133 : 129;
      return false;
    }
    s.further.push_back({name, {}});
    return true;
  }

  // Adds the matches of a pattern: 0 done, -1 nothing matched, else the
  // message number.
  int AddPattern(const std::string& pattern, bool kvf) {
    std::vector<std::string> names;
    // No match is -1 so that it can't be taken for success or for a message number. FirstSource
    // refuses it, FurtherSources passes over it, and FurtherKvf empties the key range.
    if (ExpandInputPattern(pattern.c_str(), &names) == 0) return -1;
    bool first = s.firstDataFile.empty();
    // Remembers which files this pattern added, so that a key clause after it reaches just those.
    // A first pattern with three matches gives keyFirst true and the range 0 to 2; a second with
    // two matches gives keyFirst false and 2 to 4. The end is exclusive and can be set once all
    // names are in.
    s.keyFirst = first;
    s.keyFrom = s.further.size();
    for (const std::string& n : names) {
      int error = 0;
      if (!AddName(n, kvf, &error)) return error;
    }
    s.keyTo = s.further.size();
    return 0;
  }
  // Forgets the key and level when a new KVF file is named, so that none carries over. The level
  // -1 stands for not given, since 0 is a valid level. The key range is left alone and is set by
  // AddPattern or KvfFile.
  void ResetCrypto() {
    s.firstKey = KeySlot{};
    s.keyGiven = false;
    s.cryptoLevel = -1;
    s.kvfHead = -1;
  }

  // ---- statement bodies
  int Import();
  int ExecSql();
  int Export();
  int OdbcImport();
  int KvfImport();
  int KvfExport();
  int KvfTable();
  int FirstSource();
  int Sections();
  int EndOfDeclarations();

  // ---- rules
  int Dispatch(int rule);
  int FurtherSources();
  int Options(int rule);
  int Option(int rule);
  int NullIndicator();
  int CryptoKey();
  int CryptoLevel();
  int KvfFile();
  int DdlFile();
  int LoadClause();
  int PmmlFile();
  int SkipHeader();
  int FurtherKvf();
  int Boolean(int rule, int* out);
  int NameRule(int rule, std::string* out, size_t limit, int number);
  int RecordSection();
  int ExportRecordSection();
  int FieldDefinitions();
  int ExportFields();
  int FieldName(CRecordField** out);
  int Layout(CRecordField* f);
  int ExportLayout(CRecordField* f);
  int Sequential(CRecordField* f, int layoutRule, int starRule, int trailRule, int lengthRule,
                 int valueRule);
  int Delimiter(int rule, std::string* out);
  int Length(int rule, CRecordField* f, int32_t* out);
  int FieldRules(CRecordField* f);
  int CsvFormat();
  int SqlSection();
  int SqlStatement(bool alternate);
  int TableName();
  int OdbcDsn();
  int OdbcSelect();

  int Target();
  int LibraryDeclaration();
  int UserFunctionDeclaration(CEUserLibrary& library);
  int ArgumentType(int rule, int32_t* out);
  int InitSection();
  int LibraryInit();
  int LookupDeclaration();
  int LookupColumns(int rule, int nextRule, bool keys, CELookupDecl& decl);
  int TypeSection();
  int VarSection();
  int Columns();
  int ErrorClause(ScriptErrorValue* value, bool* given);
  int SkipIf();
  // The downcast is unchecked, so the context must be one whose rule yields a condition. The
  // contexts passed here are kExprRecordRules and kExprSkipIf.
  int Condition(int context, CLogicExp** out) {
    CFieldExp* e = nullptr;
    int r = ParseExpressionRule(b, ex, context, nullptr, &e);
    *out = static_cast<CLogicExp*>(e);
    return r;
  }
  // Unlike the overload that parses a field's name, this one returns a kept copy of the name for
  // messages, or a kept empty string for a null field.
  const char* FieldName(const CRecordField* f) { return Keep(f ? f->name : std::string()); }
};

// ------------------------------------------------------------ statements

int Parser::Import() {
  int r;
  if ((r = FirstSource())) return r;
  if ((r = Rule(22))) return r;
  if ((r = b.Expect(1, kKwOpenBrace))) return r;
  // Optional clauses in a fixed order. An absent one consumes nothing and succeeds if the current
  // symbol may follow it. Rule 24 measures the header in the first data file, so it depends on the
  // sources read above.
  for (int rule : {10, 11, 12, 23, 24, 3})
    if ((r = Rule(rule))) return r;
  if ((r = Sections())) return r;
  // Rule 4 ends by completing the record layout, so the target's column expressions are parsed
  // against a finished set of fields.
  if ((r = Rule(4)) || (r = Target())) return r;
  return b.Expect(1, kKwCloseBrace);
}

// Reads one source name or pattern, with no further names. The sections LIBRARY, INIT, TYPE and
// VAR are not read here: they end the options, and rule 4 then refuses them.
int Parser::ExecSql() {
  int r;
  if ((r = FirstSource())) return r;
  if ((r = b.Expect(1, kKwOpenBrace))) return r;
  if ((r = Rule(3))) return r;
  if ((r = Rule(4))) return r;
  // Must follow rule 4, because the templates are built by searching the statement for the names
  // of the record's fields.
  if ((r = Rule(5))) return r;
  return b.Expect(1, kKwCloseBrace);
}

int Parser::Export() {
  int r;
  if ((r = FirstSource())) return r;
  if ((r = b.Expect(1, kKwOpenBrace))) return r;
  if ((r = Rule(3))) return r;
  // No closing brace is expected after this. Rule 6 notes where the query starts in the script
  // text and parsing ends there.
  return Rule(6);
}

int Parser::OdbcImport() {
  int r;
  if ((r = b.Expect(1, kKwOpenBrace))) return r;
  for (int rule : {10, 11, 12, 13, 14, 15})
    if ((r = Rule(rule))) return r;
  if ((r = Sections())) return r;
  // There is no RECORD section in this statement: rule 15 made the fields from the query's
  // columns. The steps RecordSection would take after its fields, SKIPIF and then the end of
  // declarations, are therefore done here.
  if (Kind() == kKwSkipIf && (r = SkipIf())) return r;
  if ((r = EndOfDeclarations()) || (r = Target())) return r;
  return b.Expect(1, kKwCloseBrace);
}

int Parser::KvfImport() {
  int r;
  if ((r = FirstSource())) return r;
  // Applies to the files of the first pattern, whose range FirstSource has just set. Rule 25 then
  // reads each further name with a key clause of its own.
  if ((r = Rule(7))) return r;
  if ((r = Rule(25)) || (r = KvfTable())) return r;
  return b.Expect(1, kKwCloseBrace);
}

// "{" TABLE ":" and the table name, read in dotted mode.
int Parser::KvfTable() {
  int r;
  if ((r = b.Expect(1, kKwOpenBrace)) || (r = b.Expect(1, kKwTable))) return r;
  // Switched on before the colon is consumed, because consuming the colon already reads the table
  // name. TableName switches it off again.
  lex.DottedWordModeOn();
  if ((r = b.Expect(1, kKwColon))) return r;
  return Rule(9);
}

int Parser::KvfExport() {
  int r;
  if ((r = FirstSource())) return r;
  if ((r = Rule(7))) return r;
  if ((r = Rule(8)) || (r = KvfTable())) return r;
  // The export query starts at SELECT; nothing after it is read.
  if (Kind() != kKwSelect) return b.SyntaxError(1, kKwSelect);
  // SELECT has already been read as a symbol, so the query position goes back to where that symbol
  // starts.
  int64_t at = lex.SymbolStartOffset();
  while (at < b.ScriptTextLength() && isspace(static_cast<unsigned char>(b.ScriptText()[at]))) ++at;
  b.SetQueryPosition(at);
  return kParseOk;
}

// LIBRARY declarations, INIT, TYPE and VAR in this order, each optional;
// a section out of its place fails in the rule of the section after it.
int Parser::Sections() {
  int r;
  while (Kind() == kKwLibrary)
    if ((r = LibraryDeclaration())) return r;
  if (Kind() == kKwInit && (r = InitSection())) return r;
  // After INIT, a LIBRARY or a second INIT is out of place. It is reported under rule 18, the TYPE
  // section's rule, even when no TYPE follows; the tests below do the same for the later sections.
  if (In(Kind(), {kKwLibrary, kKwInit})) return b.SyntaxError(18, 0);
  if (Kind() == kKwType && (r = TypeSection())) return r;
  if (In(Kind(), {kKwLibrary, kKwInit, kKwType})) return b.SyntaxError(19, 0);
  if (Kind() == kKwVar && (r = VarSection())) return r;
  if (In(Kind(), {kKwLibrary, kKwInit, kKwType})) return b.SyntaxError(19, 0);
  return kParseOk;
}

// LIBRARY file name "{" declarations "}".
int Parser::LibraryDeclaration() {
  int r;
  if ((r = Next(82))) return r;
  if (Kind() != kSymFileName) return b.SyntaxError(82, kSymFileName);
  auto library = std::make_unique<CEUserLibrary>();
  // Loaded while the file name is still the current symbol, so a refusal refers to that name.
  if (!library->Load(Text().c_str())) return RefuseNamed(103, 0, Text());
  ScriptUserCode& code = b.UserCode();
  // The block's user code takes ownership before the functions are declared, since their entry
  // points come from this library. The local pointer is empty after the move, hence the fresh
  // reference below.
  code.libraries.push_back(std::move(library));
  CEUserLibrary& lib = *code.libraries.back();
  if ((r = Next(82)) || (r = b.Expect(82, kKwOpenBrace))) return r;
  while (Kind() != kKwCloseBrace)
    if ((r = UserFunctionDeclaration(lib))) return r;
  return Next(82);
}

// The caller's rule number is used for the syntax error, while the type itself is consumed under
// rule 90. The results 1, 2 and 4 are separate bits because they are later used as argument masks.
int Parser::ArgumentType(int rule, int32_t* out) {
  const int kind = Kind();
  if (!In(kind, {kKwInt, kKwFloat, kKwChar})) return b.SyntaxError(rule, 0);
  *out = kind == kKwInt ? 1 : kind == kKwFloat ? 2 : 4;
  return Next(90);
}

// Return type, name "(" argument types ")"; the checks once it is complete.
int Parser::UserFunctionDeclaration(CEUserLibrary& library) {
  // The function is built apart and handed to the user code as the last step, so a refused
  // declaration leaves no half-filled entry in the list.
  auto f = std::make_unique<CEUserFunction>();
  int r;
  if (!In(Kind(), {kKwInt, kKwFloat, kKwChar})) return b.SyntaxError(84, 0);
  if ((r = ArgumentType(85, &f->nResultType))) return r;
  if (Kind() != kSymIdent) return b.SyntaxError(86, kSymIdent);
  f->name = Text();
  if ((r = Next(86)) || (r = b.Expect(84, kKwOpenParen))) return r;
  for (;;) {
    int32_t type = 0;
    if ((r = ArgumentType(88, &type))) return r;
    // Extra arguments are counted but not stored. The list can then be read to its end without
    // writing past aTypes, and the count is refused below.
    if (f->nArgs < kMaxUserArgs) f->aTypes[f->nArgs] = type;
    ++f->nArgs;
    if (Kind() != kKwComma) break;
    if ((r = Next(89))) return r;
  }
  if (Kind() != kKwCloseParen) return b.SyntaxError(89, 0);
  ScriptUserCode& code = b.UserCode();
  if (static_cast<int32_t>(code.functions.size()) >= kMaxUserFunctions) return Refuse(114, kMaxUserFunctions);
  // A name may clash neither with a function found by the free FindFunction nor with one declared
  // earlier in the script; each clash has its own message.
  if (FindFunction(f->name.c_str())) return RefuseNamed(104, 0, f->name, true);
  if (code.FindFunction(f->name.c_str())) return RefuseNamed(105, 0, f->name, true);
  f->pEntry = library.GetEntry(f->name.c_str());
  if (!f->pEntry) return RefuseNamed(112, 0, f->name, true);
  if (f->nArgs < 1 || f->nArgs > kMaxUserArgs) return RefuseNamed(113, kMaxUserArgs, f->name, true);
  f->library = library.FileName();
  // Points into the function's own name. Moving the unique_ptr into the list leaves the object
  // where it is, so the pointer stays valid as long as the name isn't changed.
  f->row.pszName = f->name.c_str();
  // Equal minimum and maximum: a user function must be called with exactly the declared number of
  // arguments.
  f->row.nMinArgs = f->row.nMaxArgs = f->nArgs;
  f->row.pFactory = nullptr;
  for (int32_t i = 0; i < f->nArgs; ++i) f->row.aMasks[i] = f->aTypes[i];
  code.functions.push_back(std::move(f));
  return Next(84);
}

// INIT "{" library texts and lookup definitions "}".
int Parser::InitSection() {
  int r;
  if ((r = Next(17)) || (r = b.Expect(17, kKwOpenBrace))) return r;
  while (Kind() != kKwCloseBrace) {
    if (Kind() == kKwLibrary) r = LibraryInit();
    else if (Kind() == kKwLookup) r = LookupDeclaration();
    else r = b.SyntaxError(92, 0);
    if (r) return r;
  }
  // Set when the closing brace is reached, so the count covers every lookup of the section.
  b.SetLookupCount(static_cast<int>(b.UserCode().lookups.size()));
  return Next(17);
}

// LIBRARY file name "(" string ")": the declared library's LibInit text.
int Parser::LibraryInit() {
  int r;
  if ((r = Next(93))) return r;
  if (Kind() != kSymFileName) return b.SyntaxError(93, kSymFileName);
  const std::string name = Text();
  CEUserLibrary* lib = b.UserCode().FindLibrary(name.c_str());
  // The library has to be declared in a LIBRARY declaration before INIT, and it can be given one
  // text; a second is refused.
  if (!lib) return RefuseNamed(119, 0, name);
  if (lib->HasInitText()) return RefuseNamed(118, 0, name);
  if ((r = Next(93)) || (r = b.Expect(93, kKwOpenParen))) return r;
  if (Kind() != kSymString) return b.SyntaxError(93, kSymString);
  lib->SetInitText(Text().c_str());
  if ((r = Next(93))) return r;
  return b.Expect(93, kKwCloseParen);
}

// ATTRIBUTES or KEYS ":" string { "," string }, each name once.
int Parser::LookupColumns(int rule, int listRule, bool keys, CELookupDecl& decl) {
  int r;
  if ((r = Next(94)) || (r = b.Expect(94, kKwColon))) return r;
  // The two lists are checked apart, so one name may stand among both the attributes and the keys,
  // but not twice in either.
  std::vector<std::string>& list = keys ? decl.keys : decl.attributes;
  for (;;) {
    if (Kind() != kSymString) return b.SyntaxError(rule, kSymString);
    const std::string name = Text();
    for (const std::string& n : list)
      if (StrICmp(n.c_str(), name.c_str()) == 0) {
        // The message names both the column and its lookup, so the second name is stored before
        // the refusal is raised.
        b.ErrorArgs().name2 = Keep(decl.name);
        return RefuseNamed(keys ? 124 : 122, 0, name);
      }
    list.push_back(name);
    if ((r = Next(rule))) return r;
    if (Kind() != kKwComma) return kParseOk;
    if ((r = Next(listRule))) return r;
  }
}

// LOOKUP string "{" [LOOKUPBUFFER ":" n] source ATTRIBUTES ... KEYS ... "}".
int Parser::LookupDeclaration() {
  int r;
  if ((r = Next(94))) return r;
  if (Kind() != kSymString) return b.SyntaxError(94, kSymString);
  const std::string name = Text();
  ScriptUserCode& code = b.UserCode();
  if (code.FindLookup(name.c_str())) return RefuseNamed(120, 0, name);
  // The longest accepted lookup name has 255 characters.
  if (name.size() >= 256) return Refuse(132, 0);
  auto decl = std::make_unique<CELookupDecl>();
  decl->name = name;
  // INIT can come before any expression has been parsed, so the expression space may not exist
  // yet, and the lookup's act is made in it.
  if (!b.ExprSpace()) b.InitExpressions();
  decl->act = b.ExprSpace()->Make<CELookUpAct>();
  CELookupDecl& d = *decl;
  // Inserted at the front: lookups A and B, declared in that order, are held as B, A. The entry
  // goes in before its body is read and is filled through d, which stays valid because the move
  // does not relocate the object.
  code.lookups.insert(code.lookups.begin(), std::move(decl));
  if ((r = Next(94)) || (r = b.Expect(94, kKwOpenBrace))) return r;
  if (Kind() == kKwLookupBuffer) {
    if ((r = Next(95)) || (r = b.Expect(95, kKwColon))) return r;
    if (Kind() != kSymInt) return b.SyntaxError(95, kSymInt);
    d.bufferSize = LookupBufferSize(strtoll(Text().c_str(), nullptr, 10));
    if ((r = Next(95))) return r;
  } else if (!In(Kind(), {kKwTable, kKwSql, kKwScript})) {
    return b.SyntaxError(95, 0);
  }
  const int source = Kind();
  // Fails just after a LOOKUPBUFFER clause; without one, the branch above has already made sure
  // that a source keyword is current.
  if (!In(source, {kKwTable, kKwSql, kKwScript})) return b.SyntaxError(96, 0);
  if ((r = Next(96)) || (r = b.Expect(96, kKwColon))) return r;
  if (source == kKwTable) {
    if (Kind() != kSymString) return b.SyntaxError(96, kSymString);
    d.sourceKind = kLookupTable;
    d.source = Text();
    if ((r = Next(96))) return r;
  } else if (source == kKwSql) {
    if (Kind() != kKwSelect) return b.SyntaxError(96, kKwSelect);
    // Has to be on while SELECT is consumed, so that the rest of the command arrives as a single
    // kSymSql symbol. It is cleared before the result is tested.
    lex.SqlCommandModeOn();
    r = Next(96);
    lex.SqlCommandModeOff();
    if (r) return r;
    if (Kind() != kSymSql) return b.SyntaxError(96, kSymSql);
    d.sourceKind = kLookupSql;
    d.source = Text();
    if ((r = Next(96))) return r;
  } else {
    if (Kind() != kSymFileName) return b.SyntaxError(96, kSymFileName);
    const std::string file = Text();
    if ((r = Next(96))) return r;
    // The script source is packed into one text, with COLUMN when no form is given. File a.txt,
    // TABLE and the string x give "a.txt;TABLE;x"; the file alone gives "a.txt;COLUMN".
    const char* form = "COLUMN";
    if (In(Kind(), {kKwColumn, kKwTable})) {
      if (Kind() == kKwTable) form = "TABLE";
      if ((r = Next(99))) return r;
    } else if (!In(Kind(), {kSymString, kKwAttributes})) {
      return b.SyntaxError(99, 0);
    }
    d.sourceKind = kLookupScript;
    d.source = file + ";" + form;
    if (Kind() == kSymString) {
      d.source += ";" + Text();
      if ((r = Next(100))) return r;
    } else if (Kind() != kKwAttributes) {
      return b.SyntaxError(100, 0);
    }
  }
  // ATTRIBUTES and KEYS are both required, in this order. LookupColumns stops at the first symbol
  // after a name that isn't a comma, so the keyword tests here see what follows the list.
  if (Kind() != kKwAttributes) return b.SyntaxError(94, kKwAttributes);
  if ((r = LookupColumns(97, 101, false, d))) return r;
  if (Kind() != kKwKeys) return b.SyntaxError(101, 0);
  if ((r = LookupColumns(98, 102, true, d))) return r;
  if (Kind() != kKwCloseBrace) return b.SyntaxError(102, 0);
  return Next(94);
}

// TYPE "{" groups of a type and names "}".
int Parser::TypeSection() {
  int r;
  if ((r = Next(18)) || (r = b.Expect(18, kKwOpenBrace))) return r;
  while (Kind() != kKwCloseBrace) {
    const int kind = Kind();
    if (!In(kind, {kKwInt, kKwFloat, kKwChar})) return b.SyntaxError(103, 0);
    const uint32_t type = kind == kKwInt ? kTypeInt : kind == kKwFloat ? kTypeFloat : kTypeChar;
    if ((r = Next(104))) return r;
    for (;;) {
      if (!In(Kind(), {kSymIdent, kSymPicture})) return b.SyntaxError(105, 0);
      if (lex.TextLength() > kMaxFieldName) return Refuse(67, kMaxFieldName);
      const std::string name = Text();
      // Compared with the names of all groups so far, so a name given under INT can't be given
      // again under FLOAT.
      for (const auto& t : ex.types)
        if (SameScriptName(b, t.first, name)) return RefuseNamed(33, 0, name);
      ex.types.emplace_back(name, type);
      if ((r = Next(105))) return r;
      // A comma keeps the same type; anything else ends the group. "INT a, b FLOAT c" gives a and
      // b the integer type and c the float type.
      if (Kind() != kKwComma) break;
      if ((r = Next(105))) return r;
    }
  }
  return Next(18);
}

// VAR "{" name expression ... "}": each value in a context of its own.
int Parser::VarSection() {
  int r;
  if ((r = Next(19)) || (r = b.Expect(19, kKwOpenBrace))) return r;
  while (Kind() != kKwCloseBrace) {
    if (Kind() != kSymIdent) return b.SyntaxError(106, 0);
    const std::string name = Text();
    // Tested before the value is parsed, while the name is still the current symbol.
    if (FindVariable(b, ex, name.c_str())) return RefuseNamed(34, 0, name);
    if ((r = Next(106))) return r;
    // Marks the name as being defined while its value is parsed. It enters the variable list after
    // that, so a lookup in the list during its own definition does not find it.
    ex.defining = name;
    CFieldExp* value = nullptr;
    if ((r = ParseExpressionRule(b, ex, kExprVar, nullptr, &value))) return r;
    ex.defining.clear();
    auto* v = b.ExprSpace()->Make<CEExpOpr>(*b.ExprSpace(), name.c_str(), value, value->Context());
    ex.variables.emplace_back(name, v);
  }
  return Next(19);
}

// Rule 2 with the head's action: the first source.
int Parser::FirstSource() {
  int kind = Kind();
  if (kind != kSymFileName && kind != kSymPipeName) return b.SyntaxError(2, 0);
  std::string name = Text();
  int r = Next(2);
  if (r) return r;
  // The name has been consumed by now, so this and the refusals below point back to the previous
  // symbol. The copy was taken before that step.
  if (name.size() > static_cast<size_t>(kMaxName)) return Refuse(69, kMaxName, true);
  const int type = b.GetScriptType();
  int source = SourceKind(kind, name);
  b.SetFirstSourceKind(source);
  // The name is the file to write, so it is taken as it stands and not expanded as a pattern.
  if (type == kScriptKvfExport) {
    s.kvfFile = name;
    ResetCrypto();
    return kParseOk;
  }
  if (type == kScriptKvfImport) {
    ResetCrypto();
    int e = AddPattern(name, true);
    if (e < 0) return RefuseNamed(9, 0, name, true);
    if (e) return Refuse(e, static_cast<int>(kMaxInputNames), true);
    return kParseOk;
  }
  // A pipe name must pass IsPipeName, except in an import with a stream source. For an export the
  // pipe goes on to the next test and becomes the output file.
  if (source == kSourcePipe) {
    if (!IsPipeName(name.c_str()) && !(b.StreamSource() && type == kScriptImport))
      return RefuseNamed(31, 0, name, true);
    if (type != kScriptExport) {
      s.firstDataFile = name;
      return kParseOk;
    }
  }
  if (type == kScriptExport) {
    s.outputFile = name;
    return kParseOk;
  }
  // Standard input leaves firstDataFile empty. EndOfDeclarations makes an exception for this
  // source kind when it demands a data file.
  if (source == kSourceStdin) return kParseOk;
  int e = AddPattern(name, false);
  if (e < 0) return RefuseNamed(9, 0, name, true);
  if (e) return Refuse(e, static_cast<int>(kMaxInputNames), true);
  return kParseOk;
}

// ------------------------------------------------------------ rules

int Parser::Dispatch(int rule) {
  switch (rule) {
    case 3: return Options(3);
    case 13: return Options(13);
    case 38: case 39: case 40: case 41: case 42: case 44: return Option(rule);
    case 43: return NullIndicator();
    case 4: return RecordSection();
    case 5: return SqlSection();
    case 6: return ExportRecordSection();
    case 7: return CryptoKey();
    case 8: return CryptoLevel();
    case 9: return TableName();
    case 10: return KvfFile();
    case 11: return DdlFile();
    case 12: return LoadClause();
    case 14: return OdbcDsn();
    case 15: return OdbcSelect();
    case 22: return FurtherSources();
    case 23: return PmmlFile();
    case 24: return SkipHeader();
    case 25: return FurtherKvf();
    case 47: return FieldDefinitions();
    case 31: return ExportFields();
    case 56: return CsvFormat();
    default: return kParseBadRule;
  }
}

int Parser::FurtherSources() {
  const int first = b.GetFirstSourceKind();
  bool any = false;
  while (Kind() == kSymFileName || Kind() == kSymPipeName) {
    any = true;
    int kind = Kind();
    std::string name = Text();
    int r = Next(2);
    if (r) return r;
    if (name.size() > static_cast<size_t>(kMaxName)) return Refuse(69, kMaxName, true);
    // A further name of another kind than the first source is consumed and passed over, not
    // refused. So are pipe names that fail IsPipeName and patterns without a match.
    if (SourceKind(kind, name) != first) continue;
    if (first == kSourcePipe) {
      if (!IsPipeName(name.c_str())) continue;
      int error = 0;
      if (!AddName(name, false, &error)) return Refuse(error, static_cast<int>(kMaxInputNames), true);
      continue;
    }
    int e = AddPattern(name, false);
    if (e > 0) return Refuse(e, static_cast<int>(kMaxInputNames), true);
  }
  // The loop ends at the first symbol that is not a name; the brace is tested here but left for
  // the statement to consume.
  if (Kind() != kKwOpenBrace) return b.SyntaxError(22, 0);
  // Further names after standard input leave no data file to read.
  if (any && s.firstDataFile.empty()) return Refuse(130, 0);
  return kParseOk;
}

// Options may come in any order. Rule 3 ends at a section keyword and rule 13 at a DSN keyword; in
// the ODBC form IGNORE is a syntax error.
int Parser::Options(int rule) {
  for (;;) {
    int k = Kind();
    if (rule == 3 && In(k, {kKwRecord, kKwLibrary, kKwInit, kKwType, kKwVar})) return kParseOk;
    if (rule == 13 && In(k, {kKwDsnStr, kKwDsnFile})) return kParseOk;
    if (!In(k, kOptions) || (rule == 13 && k == kKwIgnore)) return b.SyntaxError(rule, 0);
    static const int kRuleOf[][2] = {{kKwMaxErr, 38}, {kKwErrInc, 39}, {kKwSelfRef, 40},
                                     {kKwSkip, 41},   {kKwProcess, 42}, {kKwNull, 43},
                                     {kKwIgnore, 44}};
    int sub = 0;
    // The guard above has let through one of the seven options, and all seven are in the table, so
    // a rule number is found.
    for (const auto& e : kRuleOf)
      if (e[0] == k) sub = e[1];
    int r = Rule(sub);
    if (r) return r;
  }
}

int Parser::Option(int rule) {
  // Consumes the option's keyword and leaves its value current. SELFREF takes no value and returns
  // before one is looked for.
  int r = Next(rule);
  if (r) return r;
  if (rule == 40) {
    if (s.selfRef) return Refuse(4, 0, true);
    s.selfRef = true;
    return kParseOk;
  }
  // The value is converted before its kind is checked.
  int32_t value = static_cast<int32_t>(atol(lex.Text()));
  if (Kind() != kSymInt) return b.SyntaxError(rule, kSymInt);
  switch (rule) {
    case 38:
      // A negative maxErr stands for not given, so a second MAXERR is caught once a value of zero
      // or more is stored; process works the same way. errInc has a separate flag.
      if (s.maxErr >= 0) return Refuse(1, 0);
      s.maxErr = value;
      break;
    case 39:
      if (s.errIncGiven) return Refuse(2, 0);
      s.errIncGiven = true;
      s.errInc = value;
      break;
    case 41:
      if (s.skip != 0) return Refuse(7, 0);
      s.skip = value;
      break;
    case 42:
      if (s.process >= 0) return Refuse(3, 0);
      s.process = value;
      break;
    case 44:
      // SKIPHEADER adds to the same field and is read before the options, so IGNORE after a header
      // of nonzero length is refused too.
      if (s.ignore != 0) return Refuse(6, 0);
      s.ignore = value;
      break;
  }
  return Next(rule);
}

int Parser::NullIndicator() {
  if (s.nullGiven) return Refuse(8, 0);
  // On before NULL is consumed, so that the indicator after it is read under the rules for null
  // strings.
  lex.NullStringModeOn();
  int r = Next(43);
  lex.NullStringModeOff();
  if (r) return r;
  if (Kind() != kSymNullString) return b.SyntaxError(43, kSymNullString);
  // The limit applies to the text as written; decoding comes afterwards.
  if (lex.TextLength() > kMaxNullString) return Refuse(65, kMaxNullString);
  std::string text = Text();
  int32_t length = static_cast<int32_t>(text.size());
  std::vector<char> work(text.begin(), text.end());
  work.push_back(0);
  // Decodes in place and updates the length. The result is copied by that length, not up to a
  // terminator, so a zero byte inside the indicator is kept.
  DecodeNullIndicator(work.data(), &length);
  s.nullIndicator.assign(work.data(), static_cast<size_t>(length));
  s.nullGiven = true;
  s.flags |= 4;
  return Next(43);
}

int Parser::CryptoKey() {
  if (Kind() != kKwCryptoKey) return Absent(7);
  int r;
  if ((r = Next(7)) || (r = b.Expect(7, kKwColon))) return r;
  if (Kind() != kSymPicture) return b.SyntaxError(7, kSymPicture);
  std::string text = Text();
  // Filled and checked completely before it is copied to any file, so a refused key leaves the
  // stored ones unchanged.
  KeySlot slot;
  if (text.size() > 64) return Refuse(82, 0x40);
  if (text.empty()) {
    // An explicitly empty key is a state of its own, different from a slot for which no key clause
    // was given.
    slot.state = kKeyNoEncryption;
  } else {
    // A key is 32 to 64 digits in pairs: a shorter or odd key would protect
    // less than the user typed.
    for (char c : text)
      if (!(isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) return Refuse(82, 0x20);
    if (text.size() < 32 || text.size() % 2 != 0) return Refuse(82, 0x21);
    if (!HexToBytes(slot.key, text.c_str())) return Refuse(82, 0x20);
    // Two digits make one byte: 32 digits give 16 bytes and the full 64 give 32.
    slot.bytes = static_cast<int>(text.size() / 2);
    slot.state = kKeyGiven;
  }
  // The key goes to the files of the most recent name or pattern. firstDataFile is held apart from
  // the further list, so it has a flag of its own beside the range.
  if (s.keyFirst) s.firstKey = slot;
  for (size_t i = s.keyFrom; i < s.keyTo && i < s.further.size(); ++i) s.further[i].key = slot;
  s.keyGiven = true;
  return Next(7);
}

int Parser::CryptoLevel() {
  if (Kind() != kKwCryptoLevel) return Absent(8);
  int r;
  if ((r = Next(8)) || (r = b.Expect(8, kKwColon))) return r;
  int32_t value = static_cast<int32_t>(atol(lex.Text()));
  if (Kind() != kSymInt) return b.SyntaxError(8, kSymInt);
  // Levels 0 to 3 are accepted, both ends included.
  if (value < 0 || value > 3) return Refuse(82, 0x20);
  s.cryptoLevel = value;
  return Next(8);
}

// A file or pipe name clause's name (rule 2) of at most limit characters.
int Parser::NameRule(int rule, std::string* out, size_t limit, int number) {
  (void)rule;
  // A wrong symbol is reported under rule 2, whichever clause asked for the name. The clauses
  // differ in the limit they pass: 256 for the DDL file, kMaxName for the others.
  if (Kind() != kSymFileName && Kind() != kSymPipeName) return b.SyntaxError(2, 0);
  if (lex.TextLength() > static_cast<int>(limit)) return Refuse(number, static_cast<int>(limit));
  *out = Text();
  return Next(2);
}

int Parser::KvfFile() {
  if (Kind() != kKwKvfFile) return Absent(10);
  int r;
  if ((r = Next(10)) || (r = b.Expect(10, kKwColon))) return r;
  if ((r = NameRule(10, &s.kvfFile, kMaxName, 69))) return r;
  ResetCrypto();
  // Directs the next key clause to firstKey alone. Without the empty range, the key of this file
  // would also go to the input files that the last source pattern added.
  s.keyFirst = true;
  s.keyFrom = s.keyTo = 0;
  if ((r = Rule(7))) return r;
  return Rule(8);
}

int Parser::DdlFile() {
  if (Kind() != kKwDdlFile) return Absent(11);
  int r;
  if ((r = Next(11)) || (r = b.Expect(11, kKwColon))) return r;
  return NameRule(11, &s.ddlFile, 256, 69);
}

int Parser::Boolean(int rule, int* out) {
  // Any integer is accepted as a symbol, but just the text "1" counts as true among them: "0", "2"
  // and "01" all give 0.
  if (!In(Kind(), {kSymInt, kKwTrue, kKwFalse, kKwYes, kKwNo})) return b.SyntaxError(53, 0);
  if (lex.TextLength() > 128) return Refuse(73, 128);
  const char* t = lex.Text();
  *out = StrICmp(t, "TRUE") == 0 || StrICmp(t, "YES") == 0 || strcmp(t, "1") == 0 ? 1 : 0;
  return Next(rule);
}

int Parser::LoadClause() {
  if (Kind() != kKwLoad) return Absent(12);
  int r;
  if ((r = Next(12)) || (r = b.Expect(12, kKwColon))) return r;
  return Boolean(53, &s.loadFlag);
}

int Parser::PmmlFile() {
  if (Kind() != kKwPmmlImpFile) return Absent(23);
  int r;
  if ((r = Next(23)) || (r = b.Expect(23, kKwColon))) return r;
  return NameRule(23, &s.pmmlFile, kMaxName, 69);
}

int Parser::SkipHeader() {
  if (Kind() != kKwSkipHeader) return Absent(24);
  int r;
  if ((r = Next(24)) || (r = b.Expect(24, kKwOpenParen))) return r;
  // The header text comes first, then an optional comma and count. The text is limited by its
  // written length, before escapes are resolved.
  if (Kind() != kSymString) return b.SyntaxError(45, kSymString);
  if (lex.TextLength() > kMaxDelimiter) return Refuse(66, kMaxDelimiter);
  std::string text = Text();
  if ((r = Next(45))) return r;
  int32_t count = 1;
  if (Kind() == kKwComma) {
    if ((r = Next(46))) return r;
    int32_t value = static_cast<int32_t>(atol(lex.Text()));
    if (Kind() != kSymInt) return b.SyntaxError(46, kSymInt);
    // A count of 0 is treated like an omitted one and stays 1.
    if (value != 0) count = value;
    if ((r = Next(46))) return r;
  }
  if ((r = b.Expect(24, kKwCloseParen))) return r;
  std::vector<char> unescaped(text.size() + 1);
  int32_t n = UnescapeSeparator(unescaped.data(), text.c_str());
  // Reads the first data file during the parse, so the sources must be known by now. The length
  // found is added to the bytes to ignore.
  s.ignore += static_cast<int32_t>(HeaderSkipLength(s.firstDataFile.c_str(), unescaped.data(), n, count));
  return kParseOk;
}

int Parser::FurtherKvf() {
  while (Kind() == kSymFileName || Kind() == kSymPipeName) {
    std::string name = Text();
    int r = Next(2);
    if (r) return r;
    if (name.size() > static_cast<size_t>(kMaxName)) return Refuse(69, kMaxName, true);
    int e = AddPattern(name, true);
    if (e > 0) return Refuse(e, static_cast<int>(kMaxInputNames), true);
    if (e < 0) {
      // A pattern without a match is skipped; its key clause applies to nothing.
      s.keyFirst = false;
      s.keyFrom = s.keyTo = s.further.size();
    }
    // Run after each name, so every name can carry its own key clause or none.
    if ((r = Rule(7))) return r;
  }
  if (Kind() != kKwOpenBrace) return b.SyntaxError(25, 0);
  return kParseOk;
}

// ------------------------------------------------------------ ODBC source

int Parser::OdbcDsn() {
  int r;
  if (Kind() == kKwDsnStr) {
    if ((r = Next(14))) return r;
    // On before the brace is consumed, so that everything inside the braces is read as one
    // kSymBrace symbol.
    lex.BraceBlockModeOn();
    r = b.Expect(14, kKwOpenBrace);
    lex.BraceBlockModeOff();
    if (r) return r;
    if (Kind() != kSymBrace) return b.SyntaxError(14, kSymBrace);
    // With an interactive login the text is still parsed but not stored; OdbcConnect then gets a
    // null connection string and a request to prompt.
    if (!b.InteractiveOdbcLogin()) {
      s.dsnText = Text();
      s.dsnTextGiven = true;
    }
    if ((r = Next(14))) return r;
    return b.Expect(14, kKwCloseBrace);
  }
  if (Kind() != kKwDsnFile) return b.SyntaxError(14, 0);
  if ((r = Next(14))) return r;
  if (Kind() != kSymFileName) return b.SyntaxError(14, kSymFileName);
  if (lex.TextLength() > kMaxName) return Refuse(69, kMaxName);
  std::string name = Text();
  if ((r = Next(14))) return r;
  // An interactive login does not use the file, so it is neither resolved nor opened and need not
  // exist. The syntax and the length of the name have been checked all the same.
  if (b.InteractiveOdbcLogin()) return kParseOk;
  std::string path = ResolveDsnFile(name);
  if (path.empty()) return RefuseNamed(102, 0, name);
  s.dsnFile = path;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return RefuseNamed(101, 0, path);
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  bool failed = ferror(f) != 0;
  fclose(f);
  if (!failed) {  // a short read leaves no DSN text
    s.dsnText = text;
    s.dsnTextGiven = true;
  }
  return kParseOk;
}

int Parser::OdbcSelect() {
  if (Kind() != kKwSelect) return b.SyntaxError(15, kKwSelect);
  lex.SqlCommandModeOn();
  int r = Next(15);
  lex.SqlCommandModeOff();
  if (r) return r;
  if (Kind() != kSymSql) return b.SyntaxError(15, kSymSql);
  // The keyword was consumed as a symbol of its own, so it is put back in front of the command
  // text.
  std::string statement = "select " + Text();
  s.odbcStatement = statement;
  int missing = -1;
  int loaded = LoadOdbcLibrary(&missing);
  // A negative result and zero are separate failures with their own messages; for zero, the
  // message also carries the value stored in missing.
  if (loaded < 0) return Refuse(99, 0);
  if (loaded == 0) return Refuse(100, missing);
  // The connection is made while parsing, because the query's columns supply the number and names
  // of the record's fields.
  if (!OdbcConnect(s.dsnTextGiven ? s.dsnText.c_str() : nullptr, statement.c_str(),
                   b.InteractiveOdbcLogin() ? 1 : 0))
    return Refuse(32, 0);
  CRecordDesc& rec = b.Record();
  const int n = OdbcColumnCount();
  if (n < 1 || n > kMaxFields) return Refuse(83, kMaxFields);
  const char* sep = *b.GetFieldSeparator() ? b.GetFieldSeparator() : "\x7F";
  for (int i = 0; i < n; ++i) {
    const char* name = OdbcColumnName(i);
    std::string column = name ? name : "";
    if (rec.FindField(column.c_str())) return RefuseNamed(10, 0, column);
    CRecordField* f = rec.AddField(column.c_str());
    if (!f) return Refuse(83, kMaxFields);
    // Each column becomes a delimited field that follows the one before. With three columns the
    // first two end with the separator and the last with a newline.
    rec.SetOwnPosition(f, -1, -1, "", i + 1 < n ? sep : "\n");
  }
  // Without a NULL option a built-in six-byte indicator is used. It is set here, before
  // EndOfDeclarations passes the indicator on to the block.
  if (!s.nullGiven) {
    s.nullIndicator = "\xFF\xFE\xFD\xFC\xFB\xFA";
    s.nullGiven = true;
  }
  return Next(15);
}

// ------------------------------------------------------------ RECORD

int Parser::RecordSection() {
  if (Kind() != kKwRecord) return b.SyntaxError(4, 0);
  int r;
  if ((r = Next(4)) || (r = b.Expect(4, kKwOpenBrace))) return r;
  if ((r = Rule(47))) return r;
  if ((r = b.Expect(4, kKwCloseBrace))) return r;
  // SKIPIF stands after the closing brace and has to be read before EndOfDeclarations, which moves
  // the collected conditions into the record.
  if (Kind() == kKwSkipIf) {
    if ((r = SkipIf())) return r;
  } else if ((r = Absent(20))) {
    return r;
  }
  return EndOfDeclarations();
}

int Parser::ExportRecordSection() {
  if (Kind() != kKwRecord) return b.SyntaxError(6, 0);
  int r;
  if ((r = Next(6)) || (r = b.Expect(6, kKwOpenBrace))) return r;
  if ((r = Rule(31))) return r;
  // Tested without being consumed: consuming the brace would make the lexer read the start of the
  // query.
  if (Kind() != kKwCloseBrace) return b.SyntaxError(6, kKwCloseBrace);
  // The export query follows; it is never read as symbols.
  int64_t at = lex.Offset();
  while (at < b.ScriptTextLength() && isspace(static_cast<unsigned char>(b.ScriptText()[at]))) ++at;
  b.SetQueryPosition(at);
  if ((r = EndOfDeclarations())) return r;
  return kParseOk;
}

int Parser::FieldName(CRecordField** out) {
  lex.PositionRangesOff();
  if (Kind() != kSymIdent && Kind() != kSymPicture) return b.SyntaxError(32, 0);
  if (lex.TextLength() > kMaxFieldName) return Refuse(67, kMaxFieldName);
  std::string name = Text();
  CRecordDesc& rec = b.Record();
  // Tested before the field is added, so a duplicate leaves the record unchanged and the message
  // can name it.
  if (rec.FindField(name.c_str())) return RefuseNamed(10, 0, name);
  if (rec.FieldCount() >= kMaxFields) return Refuse(83, kMaxFields);
  *out = rec.AddField(name.c_str());
  if (!*out) return Refuse(83, kMaxFields);
  // Kept for the messages of the steps that follow, until the next field's name replaces it.
  b.ErrorArgs().currentField = FieldName(*out);
  // The symbol after the name may be a leading delimiter, so it is read in word mode.
  return NextWord(32);
}

int Parser::Delimiter(int rule, std::string* out) {
  out->clear();
  // A missing delimiter is no error and leaves out empty. A caller that needs one has to test the
  // symbol first, as Sequential does after "*".
  if (Kind() != kSymDelimiters) return kParseOk;
  if (lex.TextLength() > kMaxDelimiter) return Refuse(66, kMaxDelimiter);
  *out = Text();
  s.totalDelimiterLength += lex.TextLength();
  return Next(rule);
}

int Parser::Length(int rule, CRecordField* f, int32_t* out) {
  (void)f;
  int64_t value = atoll(lex.Text());
  if (Kind() != kSymInt) return b.SyntaxError(rule, kSymInt);
  // Compared as a 64-bit value, so a very large number can't wrap round into the valid range
  // before it is narrowed.
  if (value < 1 || value > kMaxRecordLength) return Refuse(21, 0);
  *out = static_cast<int32_t>(value);
  // The number is left unconsumed, so that the caller can decide how the symbol after it is read:
  // plainly before ")" and in word mode before a trailing delimiter.
  return kParseOk;
}

int Parser::Layout(CRecordField* f) {
  int r;
  CRecordDesc& rec = b.Record();
  if (Kind() == kKwOpenParen) {
    if ((r = Next(55))) return r;
    CRecordField* base = nullptr;
    if (Kind() == kSymIdent || Kind() == kSymPicture) {
      if (lex.TextLength() > kMaxFieldName) return Refuse(67, kMaxFieldName);
      std::string other = Text();
      base = rec.FindField(other.c_str());
      // The base field may be defined further down. It is declared here by name, and
      // EndOfDeclarations refuses names that are still undefined.
      if (!base) base = rec.FindOrDeclareField(other.c_str());
      if ((r = Next(32)) || (r = b.Expect(55, kKwColon))) return r;
    }
    int64_t position = atoll(lex.Text());
    if (Kind() != kSymInt) return b.SyntaxError(58, kSymInt);
    if (position < 1) return Refuse(20, 0);
    if ((r = Next(58)) || (r = b.Expect(55, kKwColon))) return r;
    int32_t length = 0;
    if ((r = Length(36, f, &length))) return r;
    lex.PositionRangesOn();
    if ((r = Next(36))) return r;
    if (Kind() != kKwCloseParen) return b.SyntaxError(55, kKwCloseParen);
    if (base) {
      // Positions are written from 1 and stored from 0, so position 5 is stored as 4. A
      // sub-field's position is relative to its base, and it takes no trailing delimiter.
      rec.SetSubField(f, base, static_cast<int32_t>(position - 1), length);
      return Next(55);
    }
    // A field with a position of its own may have a trailing delimiter after ")", so this
    // parenthesis is consumed in word mode, unlike that of a sub-field.
    if ((r = NextWord(55))) return r;
    std::string trail;
    if ((r = Delimiter(34, &trail))) return r;
    rec.SetOwnPosition(f, static_cast<int32_t>(position - 1), length, "", trail.c_str());
    return kParseOk;
  }
  return Sequential(f, 48, 54, 37, 54, 36);
}

// [lead] length [trail] or [lead] "*" trail, with the rule numbers of the
// import or the export form.
int Parser::Sequential(CRecordField* f, int layoutRule, int starRule, int trailRule, int lengthRule,
                       int valueRule) {
  int r;
  if (!In(Kind(), {kSymDelimiters, kKwStar, kSymInt})) return b.SyntaxError(layoutRule, 0);
  std::string lead, trail;
  lex.PositionRangesOn();
  if ((r = Delimiter(34, &lead))) return r;
  if (Kind() == kKwStar) {
    // The trail is read as a delimiter word, so "," and ":" can end a field.
    if ((r = NextWord(starRule))) return r;
    // With "*" there is no length to mark the field's end, so the trailing delimiter is required
    // here; with a length it is optional.
    if (Kind() != kSymDelimiters) return b.SyntaxError(trailRule, kSymDelimiters);
    if ((r = Delimiter(trailRule, &trail))) return r;
    // A position of -1 places the field after the one before it, and a length of -1 means that it
    // ends at its delimiter.
    b.Record().SetOwnPosition(f, -1, -1, lead.c_str(), trail.c_str());
    return kParseOk;
  }
  int32_t length = 0;
  if (Kind() != kSymInt) return b.SyntaxError(lengthRule, 0);
  if ((r = Length(valueRule, f, &length))) return r;
  if ((r = NextWord(valueRule))) return r;
  if ((r = Delimiter(34, &trail))) return r;
  b.Record().SetOwnPosition(f, -1, length, lead.c_str(), trail.c_str());
  return kParseOk;
}

int Parser::FieldRules(CRecordField* f) {
  // Counted per field: PIC, NULLIF and MISSINGIF may come in any order, each at most once, with a
  // message of its own for a repeat.
  int pics = 0, nullifs = 0, missingifs = 0;
  for (;;) {
    int k = Kind();
    // A name starts the next field, and the other two symbols end the list. The symbol is left for
    // the caller.
    if (In(k, {kSymIdent, kSymPicture, kKwCloseBrace, kKwCsvFormat})) return kParseOk;
    int r;
    if (k == kKwPic) {
      if (++pics > 1) return Refuse(115, 0);
      if ((r = Next(62))) return r;
      bool tilde = false;
      if (Kind() == kKwTilde) {
        tilde = true;
        if ((r = Next(64))) return r;
      }
      if (Kind() != kSymPicture) return b.SyntaxError(67, kSymPicture);
      if (lex.TextLength() > 256) return Refuse(68, 256);
      if (!b.Record().SetPicture(f, tilde, lex.Text(), lex.TextLength())) return Refuse(11, 0);
      // This flag makes EndOfDeclarations open the picture reject file.
      s.flags |= 8;
      if ((r = Next(67))) return r;
      continue;
    }
    if (k == kKwNullIf || k == kKwMissingIf) {
      if (k == kKwNullIf && ++nullifs > 1) return Refuse(116, 0);
      if (k == kKwMissingIf && ++missingifs > 1) return Refuse(117, 0);
      if ((r = Next(k == kKwNullIf ? 63 : 65))) return r;
      CLogicExp* condition = nullptr;
      if ((r = Condition(kExprRecordRules, &condition))) return r;
      if (k == kKwNullIf) {
        b.Record().SetNullIf(f, condition);
        // The same bit that NULL sets, so either way of giving a null value turns it on.
        s.flags |= 4;
      } else {
        b.Record().SetMissingIf(f, condition);
        s.flags |= 2;
      }
      continue;
    }
    return b.SyntaxError(61, 0);
  }
}

int Parser::FieldDefinitions() {
  for (;;) {
    if (Kind() == kKwCloseBrace) return kParseOk;
    // CSVFORMAT ends the list: whatever its rule leaves current must be the section's closing
    // brace.
    if (Kind() == kKwCsvFormat) return Rule(56);
    if (Kind() != kSymIdent && Kind() != kSymPicture) {
      lex.PositionRangesOn();
      return b.SyntaxError(47, 0);
    }
    CRecordField* f = nullptr;
    int r;
    if ((r = FieldName(&f))) return r;
    if ((r = Layout(f))) return r;
    lex.PositionRangesOn();
    if ((r = FieldRules(f))) return r;
  }
}

int Parser::CsvFormat() {
  int r;
  if ((r = Next(56))) return r;
  if (Kind() != kKwOpenParen) return b.SyntaxError(56, kKwOpenParen);
  s.csv = true;
  if ((r = Next(56))) return r;
  std::string fieldSep, recordSep;
  // The four parameters are optional but their order is fixed; one that is out of order ends in
  // the syntax error for the closing parenthesis.
  if (Kind() == kKwFieldNamesInFile) {
    if ((r = Next(49)) || (r = b.Expect(49, kKwColon))) return r;
    if ((r = Boolean(53, &s.fieldNamesInFile))) return r;
  }
  if (Kind() == kKwNumberOfFields) {
    if ((r = Next(50)) || (r = b.Expect(50, kKwColon))) return r;
    int32_t value = static_cast<int32_t>(atol(lex.Text()));
    if (Kind() != kSymInt) return b.SyntaxError(50, kSymInt);
    s.numberOfFields = value;
    if ((r = Next(50))) return r;
  }
  for (int rule : {51, 52}) {
    int kw = rule == 51 ? kKwFieldSeparator : kKwRecordSeparator;
    if (Kind() != kw) continue;
    if ((r = Next(rule)) || (r = b.Expect(rule, kKwColon))) return r;
    if (Kind() != kSymString) return b.SyntaxError(rule, kSymString);
    if (lex.TextLength() > kMaxDelimiter) return Refuse(66, kMaxDelimiter);
    (rule == 51 ? fieldSep : recordSep) = Text();
    s.totalDelimiterLength += lex.TextLength();
    if ((r = Next(rule))) return r;
  }
  if (Kind() != kKwCloseParen) return b.SyntaxError(56, kKwCloseParen);
  if (fieldSep.empty()) fieldSep = ",";
  // Kept in escaped form, a backslash and an n, like a separator typed in the script. It is
  // unescaped below for reading the header row.
  if (recordSep.empty()) recordSep = "\\n";
  s.csvFieldSeparator = fieldSep;
  s.csvRecordSeparator = recordSep;
  const bool stdinSource = b.GetFirstSourceKind() == kSourceStdin;
  // The row with the names is not data, so it adds one to the rows to skip: SKIP 2 with names in
  // the file gives 3.
  if (!stdinSource) s.skip += s.fieldNamesInFile;
  // Standard input must state either that names are in the data or how many fields there are,
  // since otherwise nothing here would give the field count.
  if (stdinSource && !s.fieldNamesInFile && !s.numberOfFields) {
    fputs("'FIELDNAMESINFILE:' parameter required in CSVFORMAT() when loading from standard input.\n",
          stdout);
    fflush(stdout);
    return Refuse(80, 0);
  }
  std::vector<std::string> names;
  int32_t count = s.numberOfFields;
  // The first row is read for its names, or just to count its columns when no number was given.
  // The count found replaces any NUMBEROFFIELDS.
  if (s.fieldNamesInFile == 1 || s.numberOfFields == 0) {
    auto unescape = [](const std::string& t) {
      std::vector<char> out(t.size() + 1);
      int n = UnescapeSeparator(out.data(), t.c_str());
      return std::string(out.data(), static_cast<size_t>(n));
    };
    count = ReadCsvHeaderRow(stdinSource ? nullptr : s.firstDataFile.c_str(), unescape(fieldSep),
                             unescape(recordSep), s.fieldNamesInFile == 1, &names);
    if (count < 1 || count > kMaxFields) return Refuse(80, 0);
  }
  if (count < 1 || count > kMaxFields) return Refuse(80, 0);
  CRecordDesc& rec = b.Record();
  for (int32_t i = 0; i < count; ++i) {
    // Without names in the file the fields are called F1, F2 and so on. With three of them, F1 and
    // F2 end with the field separator and F3 with the record separator.
    std::string name = s.fieldNamesInFile ? names[static_cast<size_t>(i)] : "F" + std::to_string(i + 1);
    CRecordField* f = rec.AddField(name.c_str());
    if (!f) return Refuse(83, kMaxFields);
    rec.SetOwnPosition(f, -1, -1, "", (i + 1 == count ? recordSep : fieldSep).c_str());
  }
  return Next(56);
}

int Parser::ExportFields() {
  for (;;) {
    if (Kind() == kKwCloseBrace) return kParseOk;
    if (Kind() == kKwCsvFormat) {
      int r;
      // The export form takes no parameters: the parentheses must be empty, and the section's
      // closing brace has to follow.
      if ((r = Next(57)) || (r = b.Expect(57, kKwOpenParen))) return r;
      s.csv = true;
      lex.PositionRangesOn();
      if (Kind() != kKwCloseParen) return b.SyntaxError(57, kKwCloseParen);
      // The section's "}" follows; the query after it is never read.
      r = Next(57);
      return r;
    }
    if (Kind() != kSymIdent && Kind() != kSymPicture) {
      lex.PositionRangesOn();
      return b.SyntaxError(31, 0);
    }
    CRecordField* f = nullptr;
    int r;
    if ((r = FieldName(&f))) return r;
    if ((r = ExportLayout(f))) return r;
    lex.PositionRangesOn();
  }
}

// The same layout as a sequential import field; just the rule numbers for the syntax messages
// differ. Explicit positions are not accepted in an export.
int Parser::ExportLayout(CRecordField* f) { return Sequential(f, 33, 35, 35, 35, 35); }

int Parser::EndOfDeclarations() {
  CRecordDesc& rec = b.Record();
  if (s.csv) rec.SetCsvMode(true);
  ActionErrorArgs& args = b.ErrorArgs();
  auto refuse = [&](uint32_t code) {
    // A code packs the message number into the upper 16 bits and an argument into the lower:
    // 0x000A0002 is message 10 with argument 2. An argument below the field count is also used as
    // a field index, to name that field.
    int number = static_cast<int>(code >> 16);
    int arg = static_cast<int>(code & 0xFFFF);
    if (arg < rec.FieldCount()) args.fieldByArg = Keep(rec.Field(arg)->name);
    if (number == 13) {
      std::vector<std::string> undefined = rec.UndefinedNames();
      if (!undefined.empty()) args.undefinedField = Keep(undefined.front());
    }
    return Refuse(number, arg);
  };
  // Names referred to and never defined first, then the layout.
  uint32_t code = rec.UndefinedNames().empty() ? 0 : MakeErrorCode(13, kNoOrdinal);
  // The first failure wins: each step runs just while no code is set, so sub-fields are checked
  // against a layout that was built.
  if (!code) code = rec.BuildRecordLayout();
  if (!code) code = rec.ValidateSubFields();
  if (code) return refuse(code);
  const int type = b.GetScriptType();
  // An import or SQL run needs a data file unless it reads standard input. The ODBC import takes
  // its rows from a query and is not tested.
  if ((type == kScriptImport || type == kScriptExecSql) && s.firstDataFile.empty() &&
      b.GetFirstSourceKind() != kSourceStdin)
    return Refuse(130, 0);
  if (rec.FixedLength() > 0 && (code = rec.CheckPositionReferences())) return refuse(code);
  // The first data file goes in before the further ones, which keeps the order in which the names
  // were added.
  if (!s.firstDataFile.empty()) rec.AddInputPath(s.firstDataFile.c_str());
  for (const InputName& n : s.further) rec.AddInputPath(n.name.c_str());
  // Done here because every field is now defined, including those that an expression named before
  // their definition.
  ResolveForwardFields(ex);
  if (ex.ruleContext) rec.SetRuleContext(ex.ruleContext);
  for (const auto& rule : ex.skipIfs) {
    std::string path = rule.second;
    if (path.empty()) {
      // The first data file's name with its extension replaced.
      path = s.firstDataFile;
      size_t slash = path.find_last_of('/');
      size_t dot = path.find_last_of('.');
      // The dot counts just in the last path part: "/data/a.txt" becomes "/data/a.skp", while
      // "/data/in.v1/a" keeps its directory and becomes "/data/in.v1/a.skp".
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
      path += ".skp";
    }
    if (rec.AddSkipIfRule(rule.first, path.c_str())) return RefuseNamed(19, 0, path);
  }
  if (s.nullGiven) b.SetNullString(s.nullIndicator.data(), static_cast<int32_t>(s.nullIndicator.size()));
  if (s.flags & 8) {
    code = rec.OpenPictureRejectFile();
    if (code) {
      args.rejectFile = Keep(rec.RejectPathError());
      return Refuse(23, 0);
    }
  }
  return kParseOk;
}

// ------------------------------------------------------------ SQL templates

bool IsWordByte(unsigned char c) { return isalnum(c) || c == '_' || c == '#' || c == '$'; }

// 0, or the message of the statement's keyword.
int BuildTemplate(int keyword, const std::string& command, const CRecordDesc& rec,
                  CStatementTemplate* t, std::string* text) {
  const char* word = keyword == kKwInsert ? "INSERT" : keyword == kKwDelete ? "DELETE" : "UPDATE";
  // Every failure below returns the keyword's own message, whether the table name is missing or
  // the segments run out.
  const int message = keyword == kKwInsert ? 25 : keyword == kKwDelete ? 26 : 27;
  *text = std::string(word) + " " + command;
  const std::string& x = *text;
  size_t p = strlen(word) + 1;
  auto blanks = [&] {
    while (p < x.size() && isspace(static_cast<unsigned char>(x[p]))) ++p;
  };
  blanks();
  // INSERT and DELETE have one more word, such as INTO or FROM, before the table name. It is
  // skipped whatever it is; in UPDATE the name comes directly.
  if (keyword != kKwUpdate) {
    while (p < x.size() && !isspace(static_cast<unsigned char>(x[p]))) ++p;
    blanks();
  }
  size_t tableStart = p;
  while (p < x.size() && !isspace(static_cast<unsigned char>(x[p]))) ++p;
  std::string table = x.substr(tableStart, p - tableStart);
  // Catches an UPDATE without a table, where SET would otherwise be taken for the name.
  if (table.empty() || StrICmp(table.c_str(), "SET") == 0) return message;
  snprintf(t->szTable, sizeof t->szTable, "%s", table.c_str());
  const size_t bodyStart = p;  // names never match in the keyword or the table name

  // Fields by decreasing name length, equal lengths in field order.
  std::vector<const CRecordField*> fields;
  for (int32_t i = 0; i < rec.FieldCount(); ++i)
    if (!rec.Field(i)->name.empty()) fields.push_back(rec.Field(i));
  // Longer names claim their bytes first. With fields ORDER-ID and ID, the text ORDER-ID must not
  // yield ID, which would match there because "-" is not a word byte.
  std::stable_sort(fields.begin(), fields.end(), [](const CRecordField* a, const CRecordField* c) {
    return a->name.size() > c->name.size();
  });
  std::vector<bool> claimed(x.size(), false);
  struct Hit {
    size_t start, length;
    int32_t field;
  };
  std::vector<Hit> hits;
  for (const CRecordField* f : fields) {
    const size_t n = f->name.size();
    for (size_t at = bodyStart; at + n <= x.size(); ++at) {
      if (StrNICmp(x.c_str() + at, f->name.c_str(), n) != 0) continue;
      // A name must stand alone: field ID matches in "=ID," but not in "IDX" or "MY_ID".
      if ((at > 0 && IsWordByte(static_cast<unsigned char>(x[at - 1]))) ||
          (at + n < x.size() && IsWordByte(static_cast<unsigned char>(x[at + n]))))
        continue;
      bool free = true;
      for (size_t k = at; k < at + n && free; ++k) free = !claimed[k];
      if (!free) continue;
      for (size_t k = at; k < at + n; ++k) claimed[k] = true;
      hits.push_back({at, n, f->nOrdinal});
      // Together with the loop's own step this continues right after the match.
      at += n - 1;
    }
  }
  // The hits were gathered field by field, and the segments below must be built from left to
  // right.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& c) { return a.start < c.start; });
  // Which bytes stand inside a single-quoted literal.
  std::vector<bool> quoted(x.size() + 1, false);
  bool in = false;
  for (size_t i = 0; i < x.size(); ++i) {
    // A doubled quote inside a literal switches the state twice, so the text after it still counts
    // as quoted. The quote bytes themselves are marked as outside.
    if (x[i] == '\'') {
      in = !in;
      continue;
    }
    quoted[i] = in;
  }
  t->nSegments = 0;
  // Adds a segment, or returns false when the table is full. Field -1 marks plain text; otherwise
  // the segment stands for that field's value.
  auto add = [&](int32_t field, size_t start, size_t length, uint8_t flags) {
    if (t->nSegments >= kMaxStatementSegments) return false;
    t->segments[t->nSegments++] = {field, static_cast<int32_t>(start), static_cast<int32_t>(length), flags};
    return true;
  };
  size_t cursor = 0;
  for (const Hit& h : hits) {
    size_t start = h.start, length = h.length;
    uint8_t flags = 0;
    if (quoted[h.start]) {
      flags = kSegInsideQuotes;
      // A name that fills a whole literal takes its quotes along. In "UPDATE T SET A = 'NAME'"
      // with a field NAME, the hit at 18 with length 4 becomes a segment at 17 with length 6. The
      // cursor test keeps it from overlapping the segment before.
      if (h.start > 0 && x[h.start - 1] == '\'' && h.start + h.length < x.size() &&
          x[h.start + h.length] == '\'' && h.start - 1 >= cursor) {
        flags = kSegWholeLiteral;
        start = h.start - 1;
        length = h.length + 2;
      }
    }
    if (start > cursor && !add(-1, cursor, start - cursor, 0)) return message;
    if (!add(h.field, start, length, flags)) return message;
    cursor = start + length;
  }
  // The text after the last field. With it the segments cover the whole statement without gaps.
  if (cursor < x.size() && !add(-1, cursor, x.size() - cursor, 0)) return message;
  t->nTextLength = static_cast<int32_t>(x.size());
  return 0;
}

int Parser::SqlStatement(bool alternate) {
  int r;
  // Braces are optional, but an opening one must be matched after the statement.
  bool braced = Kind() == kKwOpenBrace;
  if (braced && (r = Next(27))) return r;
  int keyword = Kind();
  if (!In(keyword, {kKwInsert, kKwDelete, kKwUpdate})) return b.SyntaxError(30, 0);
  lex.SqlCommandModeOn();
  r = Next(30);
  lex.SqlCommandModeOff();
  if (r) return r;
  if (Kind() != kSymSql) return b.SyntaxError(30, kSymSql);
  auto t = std::make_unique<CStatementTemplate>();
  std::string text;
  // Searches the fields of the finished record, so the RECORD section has to be parsed first.
  int message = BuildTemplate(keyword, Text(), b.Record(), t.get(), &text);
  if (message) return Refuse(message, 0);
  // The template and its text are handed over together, because the segments are offsets into
  // exactly this text, keyword included.
  b.SetStatement(alternate, std::move(t), std::move(text));
  s.flags |= alternate ? 32 : 16;
  if ((r = Next(30))) return r;
  if (braced) return b.Expect(27, kKwCloseBrace);
  return kParseOk;
}

int Parser::SqlSection() {
  int r;
  if (!In(Kind(), {kKwSql, kKwUpsert})) return b.SyntaxError(26, 0);
  if ((r = Next(26))) return r;
  if ((r = SqlStatement(false))) return r;
  // The alternate statement is optional. The statement's closing brace is tested here and consumed
  // by ExecSql.
  if (Kind() == kKwCloseBrace) return kParseOk;
  if (!In(Kind(), {kKwAlternateSql, kKwElse})) return b.SyntaxError(28, 0);
  if ((r = Next(29))) return r;
  return SqlStatement(true);
}

// ------------------------------------------------------------ table name

int Parser::TableName() {
  const int kind = Kind();
  if (!In(kind, {kSymIdent, kSymTableName, kSymPicture})) {
    lex.DottedWordModeOff();
    return b.SyntaxError(80, 0);
  }
  // Reads the current symbol, so it has to be called before Next. A quoted name gets its quotes
  // back.
  auto written = [&]() { return kind == kSymPicture ? "\"" + Text() + "\"" : Text(); };
  std::string name = written();
  if (name.size() > 261) return Refuse(72, 261);
  int r = Next(80);
  if (r) return r;
  // A kSymTableName symbol is taken as complete. Another first part may be followed by a separate
  // "." and a second part: ABC, "." and def give ABC."def".
  if (kind != kSymTableName && Kind() == kSymDelimiters && Text() == ".") {
    lex.DottedWordModeOff();
    if ((r = Next(80))) return r;
    if (!In(Kind(), {kSymIdent, kSymPicture})) return b.SyntaxError(81, 0);
    // A quoted part keeps its quotes; a plain one is put in quotes.
    std::string second = "\"" + Text() + "\"";
    name += "." + second;
    // Tested again, since the limit of 261 applies to the joined name with its quotes.
    if (name.size() > 261) return Refuse(72, 261);
    if ((r = Next(81))) return r;
  }
  lex.DottedWordModeOff();
  // The whole name is tested as the server reads it, so quoting a part
  // cannot hide a protected table.
  if (IsSystemTable(name.c_str())) return Refuse(81, 0);
  s.tableName = name;
  b.Columns().SetTableName(name.c_str());
  return kParseOk;
}

// ------------------------------------------------------------ SKIPIF

// One condition with an optional file, or pairs in braces; a condition
// without a file gets the default one.
int Parser::SkipIf() {
  int r;
  if ((r = Next(20))) return r;
  const bool braces = Kind() == kKwOpenBrace;
  if (braces && (r = Next(68))) return r;
  // A file name may reach this point classed as a table or column name, so those kinds are
  // accepted as well.
  auto isFile = [&]() {
    return In(Kind(), {kSymFileName, kSymPipeName, kSymTableName, kSymColumnName});
  };
  // The body runs before the closing brace is looked for, so empty braces are not accepted.
  do {
    CLogicExp* condition = nullptr;
    if ((r = Condition(kExprSkipIf, &condition))) return r;
    std::string file;
    if (isFile()) {
      file = Text();
      if (file.size() > static_cast<size_t>(kMaxName)) return Refuse(69, kMaxName);
      if ((r = Next(70))) return r;
    }
    // An empty file name is kept as a marker; EndOfDeclarations replaces it with a path made from
    // the first data file.
    ex.skipIfs.emplace_back(condition, file);
  } while (braces && Kind() != kKwCloseBrace);
  s.flags |= 1;
  if (braces) return b.Expect(71, kKwCloseBrace);
  return kParseOk;
}

// ------------------------------------------------------------ target

int Parser::Target() {
  int r;
  // Affects the symbols read from here on. It is set before TABLE is consumed so that the name
  // after it is read in dotted mode; TableName ends the mode.
  lex.DottedWordModeOn();
  if (Kind() == kKwTable && (r = Next(21))) return r;
  if ((r = Rule(9))) return r;
  if ((r = b.Expect(21, kKwOpenBrace)) || (r = Columns())) return r;
  // A target without columns is refused while the closing brace is still current.
  if (b.Columns().Count() == 0) return Refuse(131, 0);
  if ((r = Next(21))) return r;
  if (ex.columnContext) b.SetColumnExpressions(ex.columnContext);
  return kParseOk;
}

int Parser::Columns() {
  CColumnList& list = b.Columns();
  while (Kind() != kKwCloseBrace) {
    const int kind = Kind();
    if (!In(kind, {kSymIdent, kSymColumnName, kSymTableName, kSymPicture})) return b.SyntaxError(73, 0);
    if (lex.TextLength() > 256) return Refuse(70, 256);
    const std::string name = kind == kSymPicture ? "\"" + Text() + "\"" : Text();
    CScriptColumn* column = list.Add();
    if (!column) return Refuse(83, kMaxColumns);
    int r;
    if ((r = Next(74))) return r;
    CFieldExp* value = nullptr;
    if ((r = ParseExpressionRule(b, ex, kExprColumns, name.c_str(), &value))) return r;
    ScriptErrorValue error;
    bool given = false;
    if ((r = ErrorClause(&error, &given))) return r;
    // Columns were added to the list before this test, but the new one gets its name from Init
    // below, so it does not find itself here. Keep this order.
    if (list.FindColumn(name.c_str()) >= 0) return RefuseNamed(17, 0, name, true);
    column->Init(value, given ? &error : nullptr, name.c_str());
  }
  return kParseOk;
}

// IF ERROR THEN SET TO constant, or REJECT (no error value, as without it).
int Parser::ErrorClause(ScriptErrorValue* value, bool* given) {
  *given = false;
  if (Kind() != kKwIf) return kParseOk;
  int r;
  if ((r = Next(75)) || (r = b.Expect(75, kKwError)) || (r = b.Expect(75, kKwThen))) return r;
  // REJECT leaves given false, so the column is set up as if it had no error clause.
  if (Kind() == kKwReject) return Next(76);
  if ((r = b.Expect(76, kKwSet)) || (r = b.Expect(76, kKwTo))) return r;
  // The rule number under which the constant is consumed: 77 for a plain one and 79 after a sign.
  // A sign is accepted just before a number.
  int sign = 1, rule = 77;
  if (Kind() == kKwPlus || Kind() == kKwMinus) {
    sign = Kind() == kKwMinus ? -1 : 1;
    rule = 79;
    if ((r = Next(78))) return r;
    if (!In(Kind(), {kSymInt, kSymFloat})) return b.SyntaxError(79, 0);
  }
  const std::string text = Text();
  switch (Kind()) {
    case kSymInt: {
      long long v = strtoll(text.c_str(), nullptr, 10) * sign;
      // The sign is applied first, so -2147483648 fits while 2147483648 is refused. More than 10
      // digits are refused too, even with leading zeros. strtoll stops at its largest value, whose
      // negation still fits in 64 bits.
      if (v < INT32_MIN || v > INT32_MAX || text.size() > 10) return Refuse(36, 0);
      value->type = kKindInt;
      value->nInt = static_cast<int32_t>(v);
      break;
    }
    case kSymFloat:
      value->type = kKindFloat;
      value->dFloat = sign * strtod(text.c_str(), nullptr);
      break;
    case kSymString:
      value->type = kKindChar;
      // Copied into the expression space because Next below moves the lexer on, while the error
      // value is needed after the parse of this clause.
      value->pText = b.ExprSpace()->CopyText(lex.Text(), lex.TextLength());
      value->nLength = lex.TextLength();
      break;
    case kKwNull:
      // Type 0 stands for a null error value. It still counts as given, unlike REJECT.
      value->type = 0;
      break;
    default:
      return b.SyntaxError(77, 0);
  }
  *given = true;
  return Next(rule);
}

int RunStatement(CSyntBlock& block, int type) {
  Parser p(block);
  switch (type) {
    case kScriptImport: return p.Import();
    case kScriptExecSql: return p.ExecSql();
    case kScriptExport: return p.Export();
    case kScriptOdbcImport: return p.OdbcImport();
    case kScriptKvfImport: return p.KvfImport();
    case kScriptKvfExport: return p.KvfExport();
    default: return kParseBadRule;
  }
}

}  // namespace

int ParseImportStatement(CSyntBlock& b) { return RunStatement(b, kScriptImport); }
int ParseExecSqlStatement(CSyntBlock& b) { return RunStatement(b, kScriptExecSql); }
int ParseExportStatement(CSyntBlock& b) { return RunStatement(b, kScriptExport); }
int ParseOdbcImportStatement(CSyntBlock& b) { return RunStatement(b, kScriptOdbcImport); }
int ParseKvfImportStatement(CSyntBlock& b) { return RunStatement(b, kScriptKvfImport); }
int ParseKvfExportStatement(CSyntBlock& b) { return RunStatement(b, kScriptKvfExport); }

// Runs a single rule with a Parser of its own. This loses nothing between rules, since everything
// they share is in the block.
int ParseStatementRule(CSyntBlock& block, int rule) {
  Parser p(block);
  return p.Dispatch(rule);
}

}  // namespace loader
