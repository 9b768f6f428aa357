// The parser entry: one statement text to parse chunks and a statement kind,
// under the server-wide parser mutex.
#pragma once

#include <cstdint>
#include <string>

#include "server/jastrel/prs/parsecb.h"

// Parses cmdstr into ptrparse's memory object and chunk source and returns
// the statement kind. A failed parse adds its diagnostics condition and
// raises "syntax error" with the negated abort code; errpos holds the
// lexer's position. The parser mutex is released on every path.
int64_t xparser(envblock* env, char* cmdstr, parsecb* ptrparse);

// The grammar driver xparser runs: 0 accepted, 1 stopped on an error. The
// statement grammar unless a test puts another in its place.
using prsGrammarFn = int64_t (*)(envblock* env, parsecb* ptrparse);
void prsSetGrammar(prsGrammarFn fn);  // null restores the statement grammar

// Server setting: every statement is parsed for the new engine.
extern int64_t x_bAllNewEngine;

// The text from byte `from` on with every secret (prsSecretSpans) shown as
// "******", for traces; a secret that begins before `from` and ends after it
// is shown whole as "******".
std::string prsMaskSecrets(const char* text, int64_t from = 0);
