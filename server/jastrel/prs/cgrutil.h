// The SQL lexer: statement text to tokens, with literal values and names
// stored in the parse memory object in their final form. The number scanner
// also converts character values to temporal values for the evaluator
// (conversion mode), touching nothing but its arguments.
#pragma once

#include <cstdint>

#include "server/jastrel/prs/parsecb.h"

// Starts lexing text: resets the state and the request's keyword context,
// list tail and error position bookkeeping, and reads the first character.
void prsLexReset(envblock* env, parsecb* ptrparse, prsState* st, const char* text);

// The next token; its value in the state's yylval.
int64_t yylex(envblock* env, parsecb* ptrparse);

// Syntax error of the grammar: code 20 and the current token's text in
// errvl1 unless a code is set already.
int yyerror(envblock* env, parsecb* ptrparse, const char* message);

// Numeric and temporal literals. In the lexer (frmyacc 1) tokptr/tokchar are
// the state's x_curp/x_lexch and the value goes to the parse memory object.
// In conversion mode (frmyacc 0, ptrparse null) *tokchar is the first
// character, *tokptr the position after it, ftype the wanted type, and the
// value is written to curptr (at least 28 bytes). Returns WDBTYPE or the
// error token with the code in env->error.
int64_t number(envblock* env, const char* baseptr, char* curptr, int frmyacc, const char** tokptr, char* tokchar,
               int64_t* ctype, int64_t ftype, parsecb* ptrparse);

// Skips blanks and comments; returns 0 or a directive-comment token.
int64_t xfilter(envblock* env, char* tokchar, const char** tokptr);

// Characters of a word: ASCII letters and digits, '_', '#', '$', '%', '&'.
bool prsIsNameChar(char c);

// Where a text's secrets lie, in text order: the token after the word
// PASSWORD (an '=' between them skipped), and in CREATE AUTHORIZATION, ALTER
// AUTHORIZATION, CREATE [FULL] CONNECTION and ALTER SESSION SET statements
// the token after '/'. Words are compared without regard to case; blanks,
// line breaks and comments may stand between tokens. A secret is a quoted
// literal ('' and "" doubled inside) or else every character up to a blank,
// a line break, ';', ',' or ')', whatever the lexer makes of it (the client
// library masks by the same rule).
std::vector<prsSecretSpan> prsSecretSpans(const char* text);

// Whether the bytes [from, from + len) of the state's text touch a secret
// (the first call scans the text).
bool prsTouchesSecret(prsState* st, const char* from, int64_t len);

// Whether the next character after blanks and comments is '(' (nothing consumed).
bool chkparen(char lexch, const char* curp);

// Stores a timestamp's 12 bytes: the value domains' packts unless a test
// puts another packer in its place.
using prsPacktsFn = void (*)(void* buffer, int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                             int64_t second, int64_t microsecond);
// Installs the timestamp packer; null restores packts.
void prsSetPackts(prsPacktsFn fn);
