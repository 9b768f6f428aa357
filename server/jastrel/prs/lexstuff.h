// Keyword tables and their context lookup, and the builders of parse nodes,
// symbols, stored texts and select-item headings.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/except.h"

struct rsrv_word {
  int64_t rsrv_value;   // token number
  const char* rsrv_id;  // lower-case keyword
};

// The tables the grammar searches directly.
extern const rsrv_word stSpecialRegisterToks[];
extern const int64_t iX_SpecialRegisterSize;
extern const rsrv_word stTransactionReserved[];
extern const int64_t iX_TransactionSize;
extern const rsrv_word stHandlerTypeReserved[];
extern const int64_t iX_HandlerTypeSize;

// Every table with its name, for checks over all of them.
struct prsKeywordTable {
  const char* name;
  const rsrv_word* words;
  int64_t size;
};
extern const prsKeywordTable prsAllKeywordTables[];
extern const int64_t prsNumKeywordTables;

// Binary search, case-insensitive: the word's token, 0 when absent.
int64_t XengSearchReserved(const char* string, const rsrv_word* pstReserveList, int64_t iNumReserved);

// The context table a keyword context selects: null (size 0) for none.
const rsrv_word* prsContextTable(int64_t context, int64_t* size);

// The token of a word in the current keyword context (*piCurrentState), 0 for
// a name. On the first word of a statement the context and the state's
// command type become its token (0 for a name).
int64_t Xenglookup(envblock* env, prsState* st, const char* string, int64_t* piCurrentState);

// Is the token one of the function words that may also be names?
bool xisvaltok(int64_t toknum);
// 1 when the session's dialect refuses the keyword (it then reads as a name).
int xtokcompat(envblock* env, int64_t tokval, int64_t compatflg);

// The session's dialect and century window (0 and 1900 without a session).
int64_t prsCompatMode(envblock* env);
int64_t prsPivotYear(envblock* env);

// Sets an abort code unless one is set already.
void prsSetAbort(envblock* env, int64_t code);

// ---- Parse nodes -------------------------------------------------------------

int64_t* prsBuildWords(envblock* env, parsecb* pstParse, int64_t size, int64_t nArgs, const int64_t* words);

// A node of numargs words, in the given order.
template <class... W>
int64_t* xbuildnode(envblock* env, parsecb* pstParse, int64_t numargs, W... word) {
  const int64_t w[] = {0, static_cast<int64_t>(word)...};
  XASSERT(numargs == static_cast<int64_t>(sizeof...(word)));
  return prsBuildWords(env, pstParse, numargs, numargs, w + 1);
}

int64_t* prsBuildTyped(envblock* env, parsecb* pstParse, prsNodeType_t nodeType, int64_t nArgs, const int64_t* words);

// A typed node: the descriptor's size, the first nArgs words given, the rest 0.
template <class... W>
int64_t* prsBuildNode(envblock* env, parsecb* pstParse, prsNodeType_t nodeType, int64_t nArgs, W... word) {
  const int64_t w[] = {0, static_cast<int64_t>(word)...};
  XASSERT(nArgs == static_cast<int64_t>(sizeof...(word)));
  return prsBuildTyped(env, pstParse, nodeType, nArgs, w + 1);
}

// A column-name symbol for the name at sptr (at most 128 characters kept).
tnode* xsymboltable(envblock* env, parsecb* pstParse, const char* sptr, int64_t corrpos, int64_t uSchemaPos);

// Correlation name and table order of a table_name node.
int64_t XengAddTabSymbInfo(envblock* env, parsecb* pstParse, int64_t uTabLocation, int64_t uCorrelationName,
                           int64_t shTableOrder);

// Link to a NUL-terminated copy of the statement text from offset
// sFirstTokenPos up to (not including) x_curp; raises -213 for an offset
// outside the text.
int64_t prsStoreText(envblock* env, parsecb* ptrparse, int64_t sFirstTokenPos, const char* x_curp);

// Reverses the list linked through word 1 whose first element *prpFirst holds;
// returns its length.
int64_t parse_node_reverse(int64_t* prpFirst);

// Select-item headings (only while the keyword context is 273).
void xass(envblock* env, const char* code, parsecb* ptrparse);
void xass1(envblock* env, char chr, parsecb* ptrparse);
void xchain(envblock* env, parsecb* ptrparse);
