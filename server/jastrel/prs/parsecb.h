// The parse control block a caller hands to the parser, and the per-call
// state of the lexer and the grammar. All of that state lives in one object
// owned by the call, so nothing the lexer touches is shared between threads.
#pragma once

#include <cstdint>
#include <vector>

#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"

struct prsState;

// A secret in a statement text: bytes [begin, end) from its start.
struct prsSecretSpan {
  int64_t begin;
  int64_t end;
};

struct parsecb {
  char* projbuf;  // flat heading buffer: unused, every caller supplies Headings
  char* fldbuf;
  int64_t projsize;
  char* pcCommonSpace;  // base of parse-tree positions: always null
  char acReservedWord[129];  // text of the last keyword returned
  char* cmdstr;              // statement text, NUL-terminated
  CHUNK Chunkmgr;            // receives the parse chunks
  char* pstTree;             // not used by the parser
  int64_t ulMaxTreeSize;
  MOB Headings;  // select-item headings of the outermost select list
  MOB Mob;       // parse nodes, symbols and literals of the statement
  int64_t cmdtype;      // statement kind, 0 until the grammar sets it
  int64_t nofhostvars;  // host variables of the current statement
  prsState* pstState;   // the call's lexer and grammar state
};

// Lexer and grammar state of one parse (or one conversion-mode number).
struct prsState {
  const char* pcText;   // start of the statement text
  char x_lexch;         // look-ahead: the first character not yet consumed
  const char* x_curp;   // position just after the look-ahead
  const char* x_symstr; // start of the current token
  int64_t x_symlen;
  int64_t x_operand;    // the previous token was an operand (name, literal or ')')
  int64_t x_hostvar;    // the previous token was ':'
  int64_t x_prevsymb;   // keyword context taking effect at the next token
  int64_t x_ctype;      // data type code of the last numeric or temporal literal
  int64_t x_SingExprType;  // function token behind the last SINGLE_EXPR
  int64_t yylval;
  int64_t ix_CommandType;  // first keyword of the statement (273 once expressions start)
  // Secrets of the text, found on the first traced token (traces only).
  bool bSecretsScanned;
  std::vector<prsSecretSpan> secrets;
  // Grammar state, reset with the lexer's.
  int64_t x_counter;
  int64_t x_listp1;
  int64_t x_listp2;
  int64_t x_tplist;
  int64_t bx_CursorNameToken;
  int64_t querno;  // query blocks counted in the statement (more than 32 refused)
  char acRefusal[64];  // the text of a code 20 refusal that says more than "syntax error"
};
