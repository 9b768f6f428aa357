// The parser's error texts: "TYLDERROR %04d" with an optional position,
// then the scanner, syntax, action or driver message.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace loader {

// Writes "TYLDERROR %04d. " and the message into out (size bytes, always
// terminated); the positional form adds " in file '%s' at line %d" before
// ". " when line > 0, the line translated through the include map.
int FormatTyldError(char* out, size_t size, uint32_t code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int FormatTyldErrorAt(char* out, size_t size, uint32_t code, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Message 28: unclosed comment, too large, else "Invalid %s '%s'.".
void FormatScannerMessage(char* out, size_t size, int lexState, int kind, const char* text,
                          int line);

// The syntax message chosen by the failing rule, the expected kind and the
// found symbol; returns its number.
struct SyntaxContext {
  int rule = 0;
  int expected = 0;
  int kind = -1;
  const char* text = "";
  int line = 0;
  bool wordMode = false;
  bool parsingExpression = false;
};
int ChooseSyntaxMessage(const SyntaxContext& c, const char** phrase);
int FormatSyntaxMessage(char* out, size_t size, const SyntaxContext& c);
// The found symbol as "%s '%s'" or its kind's name (texts over 1,021
// characters cut with "...").
void DescribeSymbol(char* out, size_t size, int kind, const char* text);

// The status record of an expression whose argument types do not fit.
struct ArgTypeStatus {
  bool isFunction = false;
  const char* name = "";  // function or operator
  int count = 0;
  uint32_t given[16] = {};
  uint32_t allowed[16] = {};
  const char* givenName[16] = {};
  const char* allowedName[16] = {};
};

// What an action's message names besides its number and argument.
struct ActionErrorArgs {
  const char* name = "";             // the name or text as written, column name
  const char* name2 = "";            // a second name: the field, library or lookup
  const char* currentField = "";     // the field being defined
  const char* fieldByArg = nullptr;  // the field numbered by the argument, when it exists
  const char* undefinedField = nullptr;  // the first field referenced and never defined
  bool inColumnList = false;             // 18: the column list, else SKIPIF
  const char* rejectFile = "";           // 23
  const char* typeName = "";             // 29
  const char* functionName = "";         // 35
  int minArgs = 0;
  int maxArgs = 0;
  int givenArgs = 0;
  const ArgTypeStatus* status = nullptr;  // 41
  ArgTypeStatus refusedCall;              // what status points at after a refused call
  int value = 0;                          // 96, 97
};
// Formats the action message of the code; line is the reported symbol's line
// (used by the positional messages).
void FormatActionMessage(char* out, size_t size, uint32_t code, const ActionErrorArgs& a, int line);

// The banner before the first error written to a message file in this
// process: "\n==========================================\n\n%sPORTING DATA on %s".
bool TakeMessageFileBanner();
void ResetMessageFileBanner();  // tests

}  // namespace loader
