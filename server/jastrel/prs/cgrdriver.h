// Included in the prologue of a byacc grammar of the SQL parser: the value
// type, the 500-entry stack, the keyword retry at the error hook, the lexer
// and error calls, and the YYDEBUG trace on standard output.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "server/jastrel/prs/cgrutil.h"
#include "server/jastrel/prs/parsecb.h"

#define YYSTYPE int64_t
#define YYSTYPE_IS_DECLARED 1
#define YYMAXDEPTH 500
#define YYINITSTACKSIZE 500
#define YYDEBUG 1

// byacc's two stacks, allocated once at their full size, live in areas of
// the thread's own: an action that raises (a memory error, an internal
// error) leaves nothing allocated behind. One parse runs on a thread at a
// time (the parser mutex), and byacc's free of an area does nothing.
// A grammar defines realloc and free as these at the end of its prologue,
// after every header.
void* prsStackArea(void* old, size_t size);
void prsStackRelease(void* area);

// A keyword the grammar cannot take where it stands is retried once as a
// name in the same state. yyerrflag stays 0, so byacc's loop reports a
// failure right after the retry instead of recovering silently. Before the
// failure the grammar's PRS_NOTE_EXPECTED(state) notes what the state takes
// (its tables are the generated source's own).
#define YYERROR_CALL(msg)                                              \
  do {                                                                 \
    if (prsRetryAsName(env, pcb, msg, &yychar, &yylval)) goto yyloop;  \
    PRS_NOTE_EXPECTED(yystate);                                        \
    prsSyntaxError(env, pcb, msg);                                     \
  } while (0)

// byacc's debug lines, reworded and sent to standard output.
#define fprintf prsYyTrace
#define fputc prsYyTraceChar
#define fputs prsYyTraceText

// The retry: true when the look-ahead keyword became IDENTIFIER with its
// text as the value.
bool prsRetryAsName(envblock* env, parsecb* pcb, const char* msg, int* yychar, int64_t* yylval);
int prsSyntaxError(envblock* env, parsecb* pcb, const char* msg);
int prsYyTrace(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int prsYyTraceChar(int c, FILE* stream);
int prsYyTraceText(const char* text, FILE* stream);

// The lexer as byacc's pure parser calls it.
inline int yylex(int64_t* lval, envblock* env, parsecb* pcb) {
  int64_t t = yylex(env, pcb);
  *lval = pcb->pstState->yylval;
  return static_cast<int>(t < 0 ? 0 : t);
}
