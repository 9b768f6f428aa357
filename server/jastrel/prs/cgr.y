%{
// The SQL statement grammar. Actions decide how the text is read (keyword
// contexts, the operand flag, list tails, refusals), build each statement's
// parse tree and chunks, and set the statement kind.
//
// The productions have no conflicts: %expect and %expect-rr pin that, so
// the build fails when a change brings one in.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// The toy grammar of the driver tests links beside this one.
#define yyparse prsCgrParse
#define yydebug prsCgrDebug

#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/cgrdriver.h"
#include "server/jastrel/prs/grammar.h"
#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/prs/prssubq.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

namespace {

int64_t* node(int64_t v) { return reinterpret_cast<int64_t*>(v); }

bool isUnion(int64_t v);

int64_t lk(const void* p) { return reinterpret_cast<int64_t>(p); }

int64_t words(envblock* env, parsecb* pcb, std::initializer_list<int64_t> w) {
  return lk(prsBuildWords(env, pcb, static_cast<int64_t>(w.size()), static_cast<int64_t>(w.size()), w.begin()));
}

int64_t typed(envblock* env, parsecb* pcb, prsNodeType_t type, std::initializer_list<int64_t> w) {
  return lk(prsBuildTyped(env, pcb, type, static_cast<int64_t>(w.size()), w.begin()));
}

// The length word the lexer stores in front of a literal's text.
int64_t textLength(int64_t text) {
  int32_t n = 0;
  std::memcpy(&n, reinterpret_cast<const char*>(text) - 4, 4);
  return n;
}

// A literal's value becomes a constant node in place: the lexer left room for
// the node's three leading words in front of the value.
int64_t numConst(int64_t value, int64_t type) {
  auto* n = reinterpret_cast<int64_t*>(value - 24);
  n[0] = semTAG_PCON;
  n[1] = type;
  n[2] = 0;
  return lk(n);
}

// A SMALLINT constant; the words behind the value leave the room a constant
// of the lexer has.
int64_t smallConst(envblock* env, parsecb* pcb, int64_t v) {
  return words(env, pcb, {semTAG_PCON, smallintT, 0, v, 0, 0});
}

// A string literal node (text and length) as a character constant.
int64_t charConst(envblock* env, parsecb* pcb, int64_t literal) {
  const int64_t* s = node(literal);
  return words(env, pcb, {semTAG_PCON, characterT + s[2], 0, s[1]});
}

// The one-blank constant of TRIM and the pad functions, with its length word.
int64_t blankConst(envblock* env, parsecb* pcb) {
  auto* area = static_cast<char*>(mobAlloc(env, pcb->Mob, 8));
  const int32_t one = 1;
  std::memcpy(area, &one, 4);
  area[4] = ' ';
  area[5] = 0;
  return words(env, pcb, {semTAG_PCON, characterT + 1, 0, lk(area + 4)});
}

int64_t nullNode(envblock* env, parsecb* pcb) { return words(env, pcb, {semTAG_NULL_CONSTANT, 0}); }

int64_t pred(envblock* env, parsecb* pcb, int64_t left, int64_t right, int64_t op) {
  return typed(env, pcb, predicate, {semTAG_PREDICATE, left, right, op});
}

// BETWEEN as comparisons; the tested expression and the bounds are shared.
int64_t between(envblock* env, parsecb* pcb, int64_t x, int64_t a, int64_t b, bool negated, bool symmetric) {
  auto one = [&](int64_t lo, int64_t hi) {
    return negated ? words(env, pcb, {semTAG_OR, pred(env, pcb, x, lo, 7), pred(env, pcb, x, hi, 6)})
                   : words(env, pcb, {semTAG_AND, 2, pred(env, pcb, x, lo, 10), pred(env, pcb, x, hi, 9)});
  };
  if (!symmetric) return one(a, b);
  return negated ? words(env, pcb, {semTAG_AND, 2, one(a, b), one(b, a)})
                 : words(env, pcb, {semTAG_OR, one(a, b), one(b, a)});
}

int64_t substring(envblock* env, parsecb* pcb, int64_t s, int64_t start, int64_t length) {
  return length ? words(env, pcb, {1200, s, start, length, 0}) : words(env, pcb, {1078, s, start, 0, 0});
}

// GREATEST (op >=) and LEAST (op <=) as a CASE: each argument is the result
// when it compares so with every other one. Fewer than two arguments give 0,
// and so do more than prsExtremumMaxArgs (n arguments make n(n - 1)
// comparisons), with the refusal's text.
int64_t extremum(envblock* env, parsecb* pcb, int64_t args, int64_t op) {
  if (!args || !node(args)[expr_list_next]) return 0;
  int64_t n = 0;
  for (int64_t e = args; e; e = node(e)[expr_list_next])
    if (++n > prsExtremumMaxArgs) {
      std::snprintf(pcb->pstState->acRefusal, sizeof pcb->pstState->acRefusal, "%s takes at most %ld arguments",
                    op == 10 ? "GREATEST" : "LEAST", static_cast<long>(prsExtremumMaxArgs));
      return 0;
    }
  int64_t chain = 0;
  for (int64_t e = args; e; e = node(e)[expr_list_next]) {
    int64_t x = node(e)[expr_list_rpExpr];
    int64_t cond = 0;
    for (int64_t f = args; f; f = node(f)[expr_list_next]) {
      if (f == e) continue;
      int64_t p = pred(env, pcb, x, node(f)[expr_list_rpExpr], op);
      cond = cond ? words(env, pcb, {semTAG_AND, 2, cond, p}) : p;
    }
    chain = words(env, pcb, {semTAG_WHEN, chain, cond, x});
  }
  return words(env, pcb, {semTAG_CASE, chain, nullNode(env, pcb)});
}

// A DECODE search or result value: an empty or blank character constant
// stands for NULL. Only character constants lose trailing blanks, and their
// type and length word keep the trimmed length; binary bytes stay as written.
int64_t decodeValue(envblock* env, parsecb* pcb, int64_t v) {
  int64_t* n = node(v);
  if (n[0] != semTAG_PCON) return v;
  int64_t cls = (n[1] >> 28) & 0xF;
  if (cls != 4 && cls != 6) return v;
  char* text = reinterpret_cast<char*>(n[3]);
  int64_t len = text ? textLength(n[3]) : 0;
  while (len > 0 && xisspace(static_cast<unsigned char>(text[len - 1]))) --len;
  if (len == 0) return nullNode(env, pcb);
  text[len] = 0;
  const int32_t stored = static_cast<int32_t>(len);
  std::memcpy(text - 4, &stored, 4);
  n[1] = (n[1] & ~int64_t{0x0FFFFFFF}) + len;
  return v;
}

// A query block or union used as a derived table.
int64_t derivedTable(envblock* env, parsecb* pcb, int64_t q, int64_t corr, int64_t names) {
  return typed(env, pcb, table_ref,
               {semTAG_SUBQ_TABLE, 0, typed(env, pcb, subq_table, {q, corr, names, 0, semTAG_SUBQ_TABLE})});
}

// A parenthesised union in an expression: a block selecting the column _N_k
// of the union used as the derived table _N_k, each union block's single
// column headed _N_k.
int64_t namedUnion(envblock* env, parsecb* pcb, int64_t u) {
  char name[32];
  std::snprintf(name, sizeof name, "_N_%ld", static_cast<long>(++pcb->pstState->querno));
  auto* text = static_cast<char*>(mobAlloc(env, pcb->Mob, static_cast<int64_t>(std::strlen(name)) + 1));
  std::memcpy(text, name, std::strlen(name) + 1);
  bool star = false;
  auto visit = [&](int64_t b) {
    int64_t* block = node(b);
    XASSERT(block[query_tag] == semTAG_NESTED_QUERY);
    block[query_tag] = semTAG_QUERY;
    int64_t items = node(block[query_rpSelectList])[select_item_rpProjList];
    if (!items || node(items)[0] == semTAG_SEL_SETNAME_STAR) {
      star = true;
      return;
    }
    XASSERT(node(items)[0] == semTAG_SEL_SETNAME_EXPR);
    node(items)[sel_setname_rpszHeading] = lk(text);
  };
  int64_t v = u;
  for (; isUnion(v); v = node(v)[union_op_rpLeft]) visit(node(v)[union_op_rpRight]);
  visit(v);
  int64_t select = 0;
  if (!star) {
    int64_t column =
        typed(env, pcb, field_name_in_expr, {semTAG_FIELD_NAME, lk(xsymboltable(env, pcb, text, 0, 0)), 0});
    int64_t item = typed(env, pcb, sel_setname_expr, {semTAG_SEL_SETNAME_EXPR, 0, 0, column, 0});
    select = typed(env, pcb, select_item, {semTAG_SELECT_ITEM, item});
  }
  return typed(env, pcb, query, {semTAG_NESTED_QUERY, 0, select, derivedTable(env, pcb, u, lk(text), 0)});
}

// A query block: the select list, FROM, WHERE, directives, the host
// variables counted so far, the first token's offset, the engine flag, the
// clauses and INTO.
int64_t queryNode(envblock* env, parsecb* pcb, int64_t tag, int64_t sel, int64_t from, int64_t where,
                  int64_t dirs, int64_t firstTok, int64_t group, int64_t having, int64_t sample, int64_t order,
                  int64_t fetch, int64_t into) {
  return lk(prsBuildNode(env, pcb, query, 16, tag, 0, sel, from, where, dirs, pcb->nofhostvars, firstTok,
                         env->shUseNewEngine & 4, group, having, sample, order, fetch, 0, into));
}

// UPDATE and DELETE without FROM: the first nine words of a query block.
int64_t dmlNode(envblock* env, parsecb* pcb, int64_t tag, int64_t sel, int64_t from, int64_t where, int64_t dirs,
                int64_t firstTok, int64_t flags) {
  return lk(prsBuildNode(env, pcb, query, 9, tag, 0, sel, from, where, dirs, pcb->nofhostvars, firstTok, flags));
}

bool isUnion(int64_t v) { return v && (node(v)[0] == semTAG_UNION || node(v)[0] == semTAG_UNION_ALL); }

// The last query block of a union tree (walking right operands).
int64_t lastBlock(int64_t v) {
  while (isUnion(v)) v = node(v)[2];
  return v;
}

// An ORDER BY without FETCH FIRST means nothing in a view body, WITH element
// or derived table.
void dropOrderBy(int64_t q) {
  int64_t* b = node(lastBlock(q));
  if (b && b[13] == 0) b[12] = 0;
}

// List appended at the tail through the request context's x_listp.
int64_t appendFirst(envblock* env, int64_t e) { return env->x_listp = e; }
int64_t appendNext(envblock* env, int64_t list, int64_t e) {
  node(env->x_listp)[1] = e;
  env->x_listp = e;
  return list;
}
// List pushed at the head.
int64_t pushHead(int64_t list, int64_t e) {
  node(e)[1] = list;
  return e;
}

// More than 32 query blocks in one statement are refused (code 81).
bool countQuery(envblock* env, parsecb* pcb) {
  if (++pcb->pstState->querno > 32) {
    prsSetAbort(env, 81);
    return false;
  }
  return true;
}

bool isWord(int64_t text, const char* word) {
  const char* s = reinterpret_cast<const char*>(text);
  size_t n = std::strlen(word);
  if (!s || std::strlen(s) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if ((s[i] >= 'A' && s[i] <= 'Z' ? s[i] | 0x20 : s[i]) != word[i]) return false;
  return true;
}

// A number of a numeric, date-time, decimal or interval class.
bool numericClass(int64_t ctype) {
  return static_cast<uint64_t>(ctype) <= 0x0500FFFF || ((ctype >> 28) & 0xF) == 1 || ((ctype >> 28) & 0xF) == 2;
}

// A view or partition node; the column names come back into written order.
int64_t viewNode(envblock* env, parsecb* pcb, int64_t tag, int64_t name, int64_t names, int64_t partition) {
  parse_node_reverse(&names);
  return reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, tag, name, names, partition, 0));
}

// A partitioning node with its member list back in written order.
int64_t members(envblock* env, parsecb* pcb, int64_t tag, int64_t key, int64_t list, int64_t paren) {
  parse_node_reverse(&list);
  return reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, tag, key, list, paren));
}

// The offset of the next token: the look-ahead when one is held, else the
// first non-blank after the last token read.
int64_t nextTokenOffset(parsecb* pcb, int yychar) {
  const prsState* st = pcb->pstState;
  if (yychar >= 0) return st->x_symstr - st->pcText;
  const char* p = st->x_symstr + st->x_symlen;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return p - st->pcText;
}

// The node of a data-change statement that carries its text: the last block
// of a union of queries.
int64_t* dmlTextNode(int64_t v) {
  while (isUnion(v)) v = node(v)[2];
  return node(v);
}

// Replaces the first-token offset of a data-change statement by its text.
void storeDmlText(envblock* env, parsecb* pcb, int64_t stmt) {
  int64_t* n = dmlTextNode(stmt);
  n[7] = prsStoreText(env, pcb, n[7], pcb->pstState->x_curp);
}

bool isDml(int64_t v) {
  int64_t tag = v ? node(v)[0] : 0;
  return tag == semTAG_INSERT || tag == semTAG_UPDATE || tag == semTAG_DELETE || tag == semTAG_INSERT_SELECT;
}

// A statement ended by '~': its stored text ends in ';' like any other.
void tildeEnds(int64_t stmt) {
  if (!isDml(stmt)) return;
  char* text = reinterpret_cast<char*>(dmlTextNode(stmt)[7]);
  if (!text) return;
  for (size_t n = std::strlen(text); n > 0; --n) {
    char& c = text[n - 1];
    if (c == '~') c = ';';
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
  }
}

// Routine statements are written as chunks in text order; the next word
// starts a statement again. When that word is already read, the context it
// left stays.
int64_t emitted(envblock* env, parsecb* pcb, int64_t v, int yychar) {
  int64_t context = env->x_symbtype;
  prsEmitChunk(env, pcb, v);
  if (yychar >= 0) env->x_symbtype = context;
  return v;
}

// The head of a routine: written as a chunk before its body. Only the
// outermost routine names the statement; a routine declared inside a body
// does not turn a function into a procedure.
int64_t routineHead(envblock* env, parsecb* pcb, int yychar, int64_t tag, int64_t name, int64_t params, int64_t returns) {
  if (pcb->cmdtype == 0) {
    const char* text = reinterpret_cast<const char*>(node(name)[0]);
    std::snprintf(env->acRoutineName, sizeof env->acRoutineName, "%s", text ? text : "");
    pcb->cmdtype = tag;
  }
  int64_t head = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 7, tag, name, params, returns, 0, 0, 0));
  return emitted(env, pcb, head, yychar);
}

bool isHandlerType(int64_t text) {
  const char* s = reinterpret_cast<const char*>(text);
  return s && XengSearchReserved(s, stHandlerTypeReserved, 3) != 0;
}

// One element of CREATE SCHEMA: the element's statement as a chunk from the
// mark, then its descriptor as a chunk of its own.
int64_t schemaElement(envblock* env, parsecb* pcb, int64_t mark, int64_t start, int64_t stmt, int64_t end) {
  if (pcb->cmdtype == 0) pcb->cmdtype = node(stmt)[0];
  int64_t kind = pcb->cmdtype;
  prsPopChunk(env, pcb, stmt, mark);
  int64_t type = 0;
  bool headings = false;
  switch (kind) {
    case 352: type = 2249; break;
    case 1059: type = 2246, headings = true; break;
    case 1081: type = 2255, headings = true; break;
    case 2010: type = 2245; break;
    case 2022: type = 2245, headings = true; break;
    case 2080: type = 2248; break;
    case 2091: case 2092: type = 2247; break;
    case 2214: type = 2244; break;
    default: return 0;
  }
  int64_t texts = 0;
  if (headings && pcb->Headings) {
    mobPutChar(env, pcb->Headings, 0);
    texts = reinterpret_cast<int64_t>(mobCompact(env, pcb->Headings, 0));
  }
  int64_t at = mobVirtualSize(pcb->Mob);
  int64_t desc = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, type, start, end, kind, texts));
  prsPopChunk(env, pcb, desc, at);
  pcb->Headings = mobInstantiate(env, 400, 200, x_CallHeap);
  pcb->cmdtype = 0;
  return type;
}

// The user's current schema copied into the parse memory, or 0 when none is
// set.
int64_t currentSchema(envblock* env, parsecb* pcb) {
  if (!env->xactive || !env->xactive->achCurrentSqlid[0]) return 0;
  const char* id = env->xactive->achCurrentSqlid;
  size_t n = std::strlen(id);
  auto* copy = static_cast<char*>(mobAlloc(env, pcb->Mob, static_cast<int64_t>(n + 1)));
  std::memcpy(copy, id, n + 1);
  return lk(copy);
}

void setCurrentSchema(envblock* env, int64_t name) {
  if (!env->xactive) return;
  std::snprintf(env->xactive->achCurrentSqlid, sizeof env->xactive->achCurrentSqlid, "%s",
                reinterpret_cast<const char*>(name));
}

// CREATE TABLE makes a dimension table when DIMENSION OF is written, or when
// the user's partition setting asks for it and the table is not LOCAL.
bool dimensionForm(envblock* env, int64_t local, int64_t dimensionOf) {
  return dimensionOf || (!local && env->xactive && env->xactive->PartnView > 0);
}

// A domain's dimension word: none for LOCAL, else the session's partition
// view in MPP mode (the DDL then reads no reference), else DIMENSION OF's.
int64_t domainDimension(envblock* env, int64_t local, int64_t dimensionOf) {
  if (local) return 0;
  return env->xactive && env->xactive->PartnView > 0 ? env->xactive->PartnView : dimensionOf;
}

void unsupportedType(envblock* env) {
  if (env->error == 0) std::snprintf(env->errvl1, sizeof env->errvl1, "%s", "  Datatype not supported");
  prsSetAbort(env, 65);
}

}  // namespace

// Nodes of a tag and one or two words.
#define N1(t, a) reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, (t), (a)))
#define N2(t, a, b) reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, (t), (a), (b)))
#define NODE(...) words(env, pcb, {__VA_ARGS__})
#define TYPED(t, ...) typed(env, pcb, (t), {__VA_ARGS__})
#define PRED(a, b, op) pred(env, pcb, (a), (b), (op))
#define NULLNODE() nullNode(env, pcb)
#define SYMBOL(name, corr, schema) lk(xsymboltable(env, pcb, reinterpret_cast<const char*>(name), (corr), (schema)))
#define EMITTED(v) emitted(env, pcb, (v), yychar)
#define CONTEXT(n) (env->x_symbtype = (n))
#define REFUSE(code)           \
  do {                         \
    prsSetAbort(env, (code));  \
    yyerror(env, pcb, "syntax error"); \
    YYABORT;                   \
  } while (0)

#include <stdlib.h>  // byacc's skeleton includes it: before the two names change
#define realloc prsStackArea
#define free prsStackRelease

// A grammar error notes the tokens its state takes (errvl2), for the
// message's second line.
static void noteExpected(envblock* env, int state);
#define PRS_NOTE_EXPECTED(state) noteExpected(env, (state))
%}
%pure-parser
%parse-param { envblock* env } { parsecb* pcb }
%lex-param { envblock* env } { parsecb* pcb }
%expect 0
%expect-rr 0
%token ERRTOK 257 FROM 271 WHERE 272 SELECT 273 OR 274 AND 275
%token WDB_IN 276 CREATE 277 TABLE 278 XCHAR 279 SNAP 280 ON 281
%token DROP 282 INSERT 283 INTO 284 WDB_DELETE 285 REFRESH 286 SET 287
%token UPDATE 288 SMALLINT 289 COUNT 290 XMAX 291 XMIN 292 SUM 293
%token AVG 294 UNIQUE 296 LIKE 297 XNULL 298 INDEXED 299 MATERIALIZED 301
%token WDBTYPE 302 UNION 303 IDENTIFIER 304 QUOTED_STRING 305 UNSIGNED 309 LONGINT 310
%token WDB_FLOAT 311 DATE 312 NOT 313 MONEY 318 ALTER 319 ADD 320
%token MODIFY 321 RENAME 322 AGE 323 TODAY 324 VALUES 325 ORDER 326
%token BY 327 ASCEND 328 DESCND 329 DISTINCT 330 GROUP 331 HAVING 332
%token WDB_ALL 333 WDB_ANY 334 EXISTS 335 IS 336 LEVEL 337 PREVIOUS 338
%token SELPAREN 339 BETWEEN 340 XSTDDEV 347 XVAR 348 BOTTOM 349 AS 350
%token VIEW 351 GRANT 352 REVOKE 353 PUBLIC 354 PRIVILEGES 355 TO 356
%token DATABASE 357 DBADM 358 COMMIT 359 ROLLBACK 360 WORK 361 LOG 362
%token OFF 363 XPOWER 365 XBLOB 369 XUPPER 371 XLOWER 372 COPY 375
%token FOR 376 COLUMN 377 TIME 381 FORWARD 382 BACKWARD 383 XUSER 385
%token LOCK 388 MODE 389 ISOLATION 390 SHARE 391 UNLOCK 392 EXTERNAL 393
%token OF 398 SAMPLE 399 CHECK 400 OPTION 401 WITH 402 KEY 403
%token PRIMARY 404 FOREIGN 405 REFERENCES 406 DECIMAL 407 VARCHAR 409 COMPACT 410
%token DIRECTORIES 411 HOST 413 VARIABLE 414 CREATETAB 415 CONNECTION 416 DIMENSION 417
%token REMOUNT 418 WDB_CLOSE 429 CURRENT 431 SOME 432 TIMESTAMP 433 DIGITS 434
%token VALUE 454 COALESCE 457 IFNULL 458 NVLFUN 459 DECODE 460 CGRWDB 461
%token LPAD 465 RPAD 466 RESTRICT 467 CASCADE 468 HEX 473 XTRIM 475
%token LTRIM 476 RTRIM 477 POSITION 478 CONCAT 479 CURSOR 481 WDB_EXECUTE 483
%token IMMEDIATE 486 PLAN 490 WDB_LOCAL 492 ROLLFORWARD 493 DOUBLE 494 MOD 495
%token WDB_ROUND 500 TRUNCATE 501 PI 502 MONTHSBTWN 509 SUMSQ 510 MEDIAN 511
%token MEANDEV 512 SKEWNESS 513 KURTOSIS 514 SUMCUBE 515 SUMQUAD 516 CTRMOM2 517
%token CTRMOM3 518 CTRMOM4 519 ONEOF 520 WDB_CONNECT 522 PASSWORD 523 BACKUP 524
%token WEEKSBTWN 527 SHUTDOWN 528 AT 531 SINGLE_EXPR 532 EXPLAIN 536 WDB_SQLID 538
%token TIMEZONE 539 WDB_SERVER 540 OWNER 544 WDB_READ 549 WDB_TRACE 593 WDB_BOTH 596
%token WDB_FETCH 597 SYSDATE 600 SYSTIME 601 SYSTIMESTAMP 602 CGR_SYSTEM 605 CGR_DEC31 611
%token CGR_SORT 612 CGR_START 614 CGR_STOP 615 BGGC 616 STOP 617 EXECUTE 618
%token GC 619 SOUNDS 621 SPELLED 622 WITHIN 623 REGEXP 624 RPU_APPEND 630
%token RPU_RENUMBER 631 BINARY 640 WDB_SIZE 644 XDECLARE 654 WDB_REAL 656 TRIGGER 661
%token REFERENCING 662 OLD 663 NEW 664 BEGIN 667 END 668 ENABLED 669
%token DISABLED 670 EACH 671 STATEMENT 672 ROW 673 WHEN 674 XAFTER 675
%token XBEFORE 676 STATEMENT_TEXT 678 REMOTE_STATEMENT 679 PROCEDURE 680 FUNCTION 681 WDB_OUT 682
%token INOUT 683 C 684 WDB_COBOL 685 SQL 686 RETURNS 688 NAME 690
%token CALL 691 CASE 692 IF 693 ELSEIF 694 ELSE 695 THEN 696
%token WDB_RETURN 697 DEFAULT 698 CURRENT_USER 699 SESSION_USER 700 SYSTEM_USER 701 EXCEPTION 702
%token WDB_LEAVE 705 LOOP 706 DO 707 LABEL 708 WHILE 709 WDB_OPEN 710
%token XSQLSTATE 711 XSQLCODE 712 HANDLER 713 XSQLEXCEPTION 714 XSQLWARNING 715 XFOUND 716
%token XVALUE 717 XNUMBER 718 XMORE 719 XCOMMAND_FUNCTION 720 XCOMMAND_FUNCTION_CODE 721 XROW_COUNT 722
%token XTRANSACTIONS_COMMITTED 723 XTRANSACTIONS_ROLLED_BACK 724 XTRANSACTION_ACTIVE 725 XCONDITION_NUMBER 726 XRETURNED_SQLSTATE 727 XSCHEMA_NAME 728
%token XTABLE_NAME 729 XCOLUMN_NAME 730 XCURSOR_NAME 731 XMESSAGE_TEXT 732 XMESSAGE_LENGTH 733 GET 734
%token DIAGNOSTICS 735 FNEXT 736 FPRIOR 737 FLAST 738 FFIRST 739 FABSOLUTE 740
%token FRELATIVE 741 HCONTINUE 742 HEXIT 743 HUNDO 745 SIGNAL 746 ATOMIC 747
%token SCHEMA 748 AUTHORIZATION 749 WDB_TABLE_SCAN 750 WDB_INDEX_SCAN 751 WDB_NESTED_LOOP 752 WDB_MERGE_JOIN 753
%token OPTIMIZER_COMMENT 754 END_COMMENT 755 RECOMPILE 756 CONSTRAINT 757 BINARY_CONSTANT 758 PDOMAIN 759
%token CHECKPOINT 760 FOREACH 765 MATCH 766 INNER 767 OUTER 768 LEFT 769
%token RIGHT 770 FULL 771 JOIN 772 REPEAT 773 UNTIL 774 CONDITION 775
%token XCONSTRAINT_SCHEMA 776 XCONSTRAINT_NAME 777 XTRIGGER_SCHEMA 778 XTRIGGER_NAME 779 XROUTINE_SCHEMA 780 XROUTINE_NAME 781
%token XPARAMETER_NAME 782 USAGE 801 ROUTINE 802 ENABLE 804 DISABLE 805 CONSTRAINTS 806
%token BOOLEAN 809 PRESERVE 810 PRECISION 811 START 813 STARTUP 814 DEFERRED 815
%token SAVEPOINT 816 TRANSACTION 817 COMMITTED 818 SERIALIZABLE 819 DIAGNOSTIC 820 ONLY 821
%token WRITE 822 VARYING 823 SESSION 824 DIVISION 825 COLLATE 826 BINARY_UPCASE 827
%token LATIN01 828 LATIN01_UPCASE 829 EXCLUSIVE 830 TIMEOUT 831 KEEP 832 CHANGE 833
%token MATCHES 834 DICTIONARY 835 LATIN02 836 LATIN02_UPCASE 837 ENCRYPTED 838 HASH 850
%token RANGE 851 ROBIN 852 LESS 853 THAN 854 ASYMMETRIC 901 SYMMETRIC 902
%token UNKNOWN 903 LIT_TRUE 904 LIT_FALSE 905 NULLIF 906 SUBSTRING 907 LEADING 908
%token TRAILING 909 EXTRACT 910 TIMEZONE_HOUR 911 TIMEZONE_MINUTE 912 GREATEST 913 LEAST 914
%token OVER 920 ROW_NUMBER 921 NTILE 922 RANK 923 DENSE_RANK 924 PERCENT_RANK 925
%token CUME_DIST 926 PARTITION 927 NULLS 928 LEAD 929 LAG 930 CASTFUNC 5680
%token TRUNC 5683 XATAN2 5685 XATAN2D 5686 XGCD 5687 XLCM 5688 NTHROOT 5689
%token DATA_ENC 5690 DATA_DEC 5691 GENKEY 5692 RELEVANCE 5693 YEARS 5694 MONTHS 5695
%token HOURS 5696 MINUTES 5697 SECONDS 5698 MICROSECONDS 5699 DAY 5701 MONTH 5702
%token YEAR 5703 HOUR 5704 MINUTE 5705 SECOND 5706 MICROSECOND 5707 DAYS 5708
%token XLN 5709 FIRST_DAY 5710 LAST_DAY 5711 LENGTH 5712 XLOG10 5713 XEXP 5714
%token QUARTERBEG 5715 YEARBEG 5717 QUARTER 5718 WEEKDAY 5719 DAYOFYEAR 5720 WEEKOFYEAR 5721
%token XSQRT 5722 XABS 5723 SIGN 5724 CEILING 5725 FLOOR 5726 FACTORIAL 5727
%token CHR 5728 ASCII 5729 INITCAP 5730 XSIN 5731 XSIND 5732 XSINH 5733
%token XCOS 5734 XCOSD 5735 XCOSH 5736 XTAN 5737 XTAND 5738 XTANH 5739
%token XASIN 5740 XASIND 5741 XASINH 5742 XACOS 5743 XACOSD 5744 XACOSH 5745
%token XATAN 5746 XATAND 5747 XATANH 5748
%token UMINUS 5900

%left OR
%left AND
%right NOT
%left '+' '-'
%left '*' '/'
%right UMINUS
%left '|'

%start sql_statement
%%

sql_statement
    : statement ';'
        {
          if (pcb->cmdtype == 0) pcb->cmdtype = node($1)[0];
          prsEmitChunk(env, pcb, $1);
          env->shUseNewEngine &= ~int64_t{5};
          YYACCEPT;
        }
    ;

statement
    : query_statement
    | dml_statement { storeDmlText(env, pcb, $1); $$ = $1; }
    | ddl_statement
    | grant_statement
    | revoke_statement
    | alter_session_statement
    | log_statement
    | shutdown
    | explain
    | call_stmt
    | set_schema
    | open_cursor
    | close_cursor
    | compile_file
    | remote_statement
    | domain_query
    ;

dml_statement : deletion | update | insertion ;

statement_to_explain : query_statement | dml_statement ;

ddl_statement
    : query_list INTO table_name
        {
          prsPopChunk(env, pcb, $1, 0);
          $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, semTAG_CREATE_TABLE_AS, $3, 0, 0, 0));
        }
    | create_table
    | create_routine
    | create_database
    | create_connection
    | create_view
    | refresh_table
    | drop
    | rename
    | alter_table
    | create_trigger
    | alter_trigger
    | create_schema
    | create_domain
    | create_authid
    | alter_authid
    | recompile_routine
    | enable_command
    | disable_command
    | create_matjoin
    | drop_matjoin
    | refresh_matjoin
    ;

remote_statement
    : EXECUTE REMOTE_STATEMENT WITH CONNECTION connection_name
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2078, $2, $5)); }
    ;

connection_name : IDENTIFIER ;

/* Query expressions, FROM clause and query clauses. */

query_statement
    : query_list
    | WITH with_query_list query_list
        {
          int64_t with = $2;
          parse_node_reverse(&with);
          node(lastBlock($3))[query_rpWithSubs] = with;
          $$ = $3;
        }
    ;

with_query_list
    : with_query
    | with_query_list ',' with_query { $$ = pushHead($1, $3); }
    ;

with_query
    : IDENTIFIER opt_view_names AS nested_query_begin query_list ')'
        {
          int64_t names = $2;
          parse_node_reverse(&names);
          CONTEXT($4);
          dropOrderBy($5);
          $$ = derivedTable(env, pcb, $5, $1, names);
        }
    ;

query_list
    : SELPAREN query_list ')' { $$ = $2; }
    | no_paren_query
    | query_list union_phrase query { $$ = TYPED(union_op, $2, $1, $3); }
    ;

union_phrase
    : UNION { $$ = 303; }
    | UNION WDB_ALL { $$ = 333; }
    ;

query
    : SELPAREN query ')' { $$ = $2; }
    | no_paren_query
    ;

no_paren_query_list
    : query { if (!countQuery(env, pcb)) YYABORT; $$ = $1; }
    | no_paren_query_list union_phrase query
        {
          if (!countQuery(env, pcb)) YYABORT;
          $$ = TYPED(union_op, $2, $1, $3);
        }
    ;

no_paren_query
    : SELECT optimizer_directive_clause select_item into_clause FROM from_list where_clause grp_by_clause
      having_clause with_sample_of ord_by_clause fetch_first_only
        { $$ = queryNode(env, pcb, semTAG_QUERY, $3, $6, $7, $2, $1, $8, $9, $10, $11, $12, $4); }
    ;

into_clause
    : /* empty */ { $$ = 0; }
    | INTO host_ident_list { $$ = $1; }
    ;

host_ident_list
    : host_ident_part
    | host_ident_part ',' host_ident_list
    ;

host_ident_part
    : host_ident
    | ':' host_ident
    ;

nested_query_begin
    : SELPAREN { $$ = env->x_symbtype; CONTEXT(2197); }
    ;

nested_query_select
    : SELECT { CONTEXT(2197); }
    ;

nested_query_list
    : nested_query_block
    | nested_query_list union_phrase nested_query_block { $$ = TYPED(union_op, $2, $1, $3); }
    ;

nested_query_block
    : nested_query_select optimizer_directive_clause select_item FROM from_list where_clause grp_by_clause
      having_clause ord_by_clause fetch_first_only
        {
          if (ProjHasWindowExpr(env, $3)) REFUSE(64);
          int64_t order = ($9 && !$10) ? 0 : $9;
          $$ = queryNode(env, pcb, semTAG_NESTED_QUERY, $3, $5, $6, $2, 0, $7, $8, 0, order, $10, 0);
          node($$)[query_nHostVars] = 0;
          node($$)[query_flags] = 0;
        }
    ;

nested_query
    : nested_query_begin nested_query_list ')'
        {
          CONTEXT($1);
          $$ = isUnion($2) ? namedUnion(env, pcb, $2) : $2;
        }
    ;

from_list
    : from_list0
        {
          int64_t list = $1;
          parse_node_reverse(&list);
          $$ = list;
          CONTEXT(272);
        }
    ;

from_list0
    : from_name
    | from_list0 ',' from_name { $$ = pushHead($1, $3); }
    ;

from_name
    : joined_table
    | table_ref
    | subquery_as_table_ref
    | remote_as_table_ref
    ;

table_ref
    : table_name { $$ = TYPED(table_ref, semTAG_TABLE_REF, 0, $1); }
    | table_name optional_as IDENTIFIER
        {
          XengAddTabSymbInfo(env, pcb, $1, $3, 0);
          $$ = TYPED(table_ref, semTAG_TABLE_REF, 0, $1);
        }
    ;

subquery_as_table_ref
    : nested_query_begin query_list ')' optional_as IDENTIFIER
        {
          CONTEXT($1);
          dropOrderBy($2);
          $$ = derivedTable(env, pcb, $2, $5, 0);
        }
    | nested_query_begin domain_query ')' optional_as IDENTIFIER
        { CONTEXT($1); $$ = derivedTable(env, pcb, $2, $5, 0); }
    ;

remote_as_table_ref
    : '(' REMOTE_STATEMENT WITH CONNECTION connection_name ')' optional_as IDENTIFIER
        { $$ = TYPED(table_ref, semTAG_REMOTE_TABLE, 0, TYPED(remote_table, $2, $8, $5, 0, semTAG_REMOTE_TABLE)); }
    ;

joined_table
    : from_name kind_of_join JOIN from_name ON join_condition
        { $$ = TYPED(table_ref, semTAG_JOINED_TABLE, 0, TYPED(joined_table, $1, $4, $2, $6, semTAG_JOINED_TABLE)); }
    | '(' joined_table ')' { $$ = $2; }
    ;

kind_of_join
    : /* empty */ { $$ = 2207; }
    | INNER { $$ = 2207; }
    | LEFT MATCH { $$ = 2203; }
    | RIGHT MATCH { $$ = 2204; }
    | LEFT optional_outer { $$ = 2205; }
    | RIGHT optional_outer { $$ = 2206; }
    | FULL optional_outer { $$ = 2208; }
    ;

optional_outer : /* empty */ | OUTER ;
optional_as : /* empty */ | AS ;

join_condition
    : '(' join_condition ')' { $$ = $2; }
    | NOT join_condition { $$ = NODE(semTAG_NOT, $2); }
    | join_condition OR join_condition { $$ = NODE(semTAG_OR, $1, $3); }
    | join_condition AND join_condition { $$ = NODE(semTAG_AND, 2, $1, $3); }
    | join_predicate
    ;

join_predicate
    : expr num_comp_op_not expr { $$ = PRED($1, $3, $2); }
    | expr null_comp_op null_constant_explicit { $$ = PRED($1, $3, $2); }
    | expr like_comp_op paren_like_expr escape_clause { $$ = TYPED(predicate, semTAG_PREDICATE, $1, $3, $2, $4); }
    | expr in_op '(' no_null_constant_list ')'
        { $$ = TYPED(inlist_predicate, semTAG_INLIST_PREDICATE, $1, $4, $2, $2 == 1056 ? 1055 : 1054); }
    | expr BETWEEN symmetry expr AND expr { $$ = between(env, pcb, $1, $4, $6, false, $3 == 2); }
    | expr NOT BETWEEN symmetry expr AND expr { $$ = between(env, pcb, $1, $5, $7, true, $4 == 2); }
    ;

where_clause
    : /* empty */ { $$ = 0; CONTEXT(0); }
    | WHERE boolean { $$ = $2; CONTEXT(0); }
    ;

grp_by_clause
    : /* empty */ { $$ = 0; }
    | GROUP BY grp_list { $$ = NODE(1052, $3); CONTEXT(0); }
    ;

grp_list
    : group_defn { $$ = appendFirst(env, $1); }
    | grp_list ',' group_defn { $$ = appendNext(env, $1, $3); }
    ;

group_defn
    : expr { $$ = NODE(1049, 0, $1, 0); }
    ;

having_clause
    : /* empty */ { $$ = 0; }
    | HAVING boolean { $$ = $2; CONTEXT(0); }
    ;

ord_by_clause
    : /* empty */ { $$ = 0; CONTEXT(13); }
    | ORDER BY ord_list { $$ = NODE(1046, $3); CONTEXT(13); }
    ;

ord_list
    : order_defn { $$ = appendFirst(env, $1); }
    | ord_list ',' order_defn { $$ = appendNext(env, $1, $3); }
    ;

order_defn
    : expr sort_order { $$ = NODE(1049, 0, $1, $2); }
    ;

sort_order
    : /* empty */ { $$ = 114; }
    | ASCEND { $$ = 114; }
    | NULLS FLAST { $$ = 114; }
    | ASCEND NULLS FLAST { $$ = 114; }
    | NULLS FFIRST { $$ = 113; }
    | ASCEND NULLS FFIRST { $$ = 113; }
    | DESCND { $$ = 116; }
    | DESCND NULLS FLAST { $$ = 116; }
    | DESCND NULLS FFIRST { $$ = 115; }
    ;

fetch_first_only
    : /* empty */ { $$ = 0; }
    | fetch FFIRST int_constant ONLY { $$ = NODE(2139, $3, 0); CONTEXT(0); }
    | fetch FFIRST int_constant WDB_IN int_constant ONLY { $$ = NODE(2139, $3, $5); CONTEXT(0); }
    ;

fetch
    : WDB_FETCH { CONTEXT(597); }
    ;

with_sample_of
    : /* empty */ { $$ = 0; }
    | WITH SAMPLE OF int_constant { $$ = NODE(semTAG_WITH_SAMPLE, $4, 0); }
    | WITH SAMPLE OF int_constant WDB_IN int_constant { $$ = NODE(semTAG_WITH_SAMPLE, $4, $6); }
    ;

optimizer_directive_clause
    : /* empty */ { $$ = 0; }
    | OPTIMIZER_COMMENT { CONTEXT(754); } directive_list END_COMMENT { $$ = $3; CONTEXT(0); }
    ;

directive_list
    : directive
    | directive_list directive { $$ = $2 ? pushHead($1, $2) : $1; }
    ;

directive
    : JOIN ORDER '(' ellipsis table_name_lst trailing_ellipsis ')' { $$ = NODE(2011, 0, $5, $4 + 2 * $6); }
    | error { yyerrok; yyclearin; env->error = 0; $$ = 0; }
    | ';' { REFUSE(25); }
    ;

ellipsis
    : /* empty */ { $$ = 0; }
    | '.' '.' '.' { $$ = 1; }
    ;

trailing_ellipsis
    : /* empty */ { $$ = 0; }
    | ',' '.' '.' '.' { $$ = 1; }
    ;

table_name_lst
    : table_name_item { $$ = pcb->pstState->x_tplist = $1; }
    | table_name_lst ',' table_name_item
        {
          node(pcb->pstState->x_tplist)[1] = $3;
          pcb->pstState->x_tplist = $3;
          $$ = $1;
        }
    ;

table_name_item
    : table_name { $$ = NODE($1, 0); }
    ;

/* Select list, aggregate and window functions. */

select_item
    : select_expr { $$ = TYPED(select_item, semTAG_SELECT_ITEM, $1); CONTEXT(271); }
    | WDB_ALL select_expr { $$ = TYPED(select_item, semTAG_SELECT_ITEM, $2); CONTEXT(271); }
    | DISTINCT select_expr { $$ = TYPED(select_item, 1051, $2); CONTEXT(271); }
    ;

select_expr
    : '*' { $$ = 0; xchain(env, pcb); }
    | sel_expr_list
    ;

sel_expr_list
    : sel_setname { xchain(env, pcb); }
    | sel_expr_list ',' sel_setname { $$ = pushHead($1, $3); xchain(env, pcb); }
    ;

sel_setname
    : sel_expr_nulls { $$ = TYPED(sel_setname_expr, semTAG_SEL_SETNAME_EXPR, 0, 0, $1, 0); }
    | sel_expr_nulls optional_as new_attr_name { $$ = TYPED(sel_setname_expr, semTAG_SEL_SETNAME_EXPR, 0, 0, $1, $3); }
    | IDENTIFIER '.' '*' { $$ = TYPED(sel_setname_star, semTAG_SEL_SETNAME_STAR, 0, 0, $1, 0); }
    ;

new_attr_name : IDENTIFIER | QUOTED_STRING ;

sel_expr_nulls
    : expr
    | null_constant_explicit { xass(env, "NULL", pcb); }
    ;

/* COUNT(*) carries an empty DISTINCT word like every other aggregate. */
sel_fun
    : COUNT '(' '*' ')' { $$ = NODE(1102, 0, 0); }
    | COUNT '(' all_distinct expr ')' { $$ = NODE(1102, $4, $3); }
    | select_function '(' all_distinct expr ')' { $$ = NODE($1, $4, $1 == 1103 || $1 == 1104 ? 0 : $3); }
    ;

select_function
    : XMAX { $$ = 1103; }
    | XMIN { $$ = 1104; }
    | SUM { $$ = 1105; }
    | AVG { $$ = 1107; }
    | XVAR { $$ = 1109; }
    | XSTDDEV { $$ = 1110; }
    | SKEWNESS { $$ = 1111; }
    | KURTOSIS { $$ = 1112; }
    | SUMSQ { $$ = 1113; }
    | MEDIAN { $$ = 1114; }
    | MEANDEV { $$ = 1115; }
    | SUMCUBE { $$ = 1116; }
    | SUMQUAD { $$ = 1117; }
    | CTRMOM2 { $$ = 1118; }
    | CTRMOM3 { $$ = 1119; }
    | CTRMOM4 { $$ = 1120; }
    | ONEOF { $$ = 1121; }
    ;

all_distinct
    : /* empty */ { $$ = 0; }
    | WDB_ALL { $$ = 0; }
    | DISTINCT { $$ = 1050; }
    ;

sel_fun_or_window_expr
    : sel_fun
        {
          int64_t context = env->x_symbtype;
          if (context == 272 || context == 400 || context == 271) REFUSE(67);
          if (ExprHasSelFun(env, node($1)[sel_fun_rpExpr])) REFUSE(72);
          if (ExprHasWindowExpr(env, node($1)[sel_fun_rpExpr])) REFUSE(77);
          $$ = NODE(1108, $1, -1, 0);
        }
    | sel_fun window_over '(' window_partition window_order ')'
        {
          CONTEXT($2);
          env->x_listp = pcb->pstState->x_listp2;
          if (ExprHasWindowExpr(env, node($1)[sel_fun_rpExpr])) REFUSE(77);
          // Ten words: the window's domain id is the last, zero here.
          $$ = TYPED(window_expr, semTAG_WINDOW, $1, node($1)[sel_fun_rpExpr], 0, 0, 0, $4, $5, 0);
        }
    | window_function window_over '(' window_partition window_order ')'
        {
          CONTEXT($2);
          env->x_listp = pcb->pstState->x_listp2;
          if ($5 == 0) REFUSE(20);
          $$ = TYPED(window_expr, semTAG_WINDOW, $1, 0, 0, 0, 0, $4, $5, 0);
          int64_t fn = node($1)[0];
          if (fn == 1039 || fn == 1040) {
            node($$)[window_fun_rpExpr] = node($1)[1];
            node($$)[window_fun_rpCont] = node($1)[3];
          }
        }
    ;

window_over
    : OVER { $$ = env->x_symbtype; pcb->pstState->x_listp2 = env->x_listp; }
    ;

window_function
    : rank_type '(' ')' { $$ = NODE($1, 0); }
    | ROW_NUMBER '(' ')' { $$ = NODE(1025, 0); }
    | NTILE '(' int_constant ')' { $$ = NODE(1030, $3); }
    | offset_type '(' expr opt_offset_default ')' { $$ = NODE($1, $3, node($4)[0], node($4)[1]); }
    ;

rank_type
    : RANK { $$ = 1027; }
    | DENSE_RANK { $$ = 1028; }
    | PERCENT_RANK { $$ = 1029; }
    | CUME_DIST { $$ = 1026; }
    ;

offset_type
    : LEAD { $$ = 1040; }
    | LAG { $$ = 1039; }
    ;

opt_offset_default
    : /* empty */ { $$ = NODE(smallConst(env, pcb, 1), NULLNODE()); }
    | ',' int_constant { $$ = NODE($2, NULLNODE()); }
    | ',' int_constant ',' offset_default { $$ = NODE($2, $4); }
    ;

offset_default
    : null_constant_explicit
    | host_variable
    | num_constant
    | special_register { $$ = TYPED(semSPEC_CONT, semTAG_SPEC, $1); }
    | string_constant { $$ = charConst(env, pcb, $1); }
    ;

window_partition
    : /* empty */ { $$ = 0; }
    | PARTITION BY partition_list { $$ = $3; }
    ;

partition_list
    : partition_field { $$ = appendFirst(env, $1); }
    | partition_list ',' partition_field { $$ = appendNext(env, $1, $3); }
    ;

partition_field
    : field_name_in_expr { $$ = NODE(1049, 0, $1, 0); }
    ;

window_order
    : /* empty */ { $$ = 0; }
    | ORDER BY ord_list { $$ = $3; }
    ;

/* Search conditions and predicates. */

boolean
    : '(' boolean ')' { $$ = $2; }
    | NOT boolean { $$ = NODE(semTAG_NOT, $2); }
    | boolean OR boolean { $$ = NODE(semTAG_OR, $1, $3); }
    | boolean AND boolean { $$ = NODE(semTAG_AND, 2, $1, $3); }
    | predicate
    ;

predicate
    : expr num_comp_op quant_pred nested_query
        { $$ = TYPED(basic_subquery_predicate, semTAG_BASIC_SUBQUERY_PREDICATE, $1, $4, $2, $3); }
    | expr in_op nested_query
        {
          bool in = $2 == 1056;
          $$ = TYPED(basic_subquery_predicate, semTAG_BASIC_SUBQUERY_PREDICATE, $1, $3, in ? 5 : 8, in ? 1055 : 1054);
        }
    | exist_op nested_query { $$ = TYPED(exists_predicate, semTAG_EXISTS_PREDICATE, $2); }
    | expr in_op '(' no_null_constant_list ')'
        { $$ = TYPED(inlist_predicate, semTAG_INLIST_PREDICATE, $1, $4, $2, $2 == 1056 ? 1055 : 1054); }
    | predicate null_comp_op truth_constant { REFUSE(64); }
    | expr null_comp_op null_constant_explicit { $$ = PRED($1, $3, $2); }
    | expr num_comp_op_not expr { $$ = PRED($1, $3, $2); }
    | expr BETWEEN symmetry expr AND expr { $$ = between(env, pcb, $1, $4, $6, false, $3 == 2); }
    | expr NOT BETWEEN symmetry expr AND expr { $$ = between(env, pcb, $1, $5, $7, true, $4 == 2); }
    | expr like_comp_op paren_like_expr escape_clause { $$ = TYPED(predicate, semTAG_PREDICATE, $1, $3, $2, $4); }
    | expr SOUNDS LIKE paren_like_expr { $$ = PRED($1, $4, 13); }
    | expr REGEXP LIKE paren_like_expr { $$ = PRED($1, $4, 15); }
    | expr SPELLED LIKE paren_like_expr WITHIN int_constant { $$ = TYPED(predicate, semTAG_PREDICATE, $1, $4, 17, $6); }
    | field_name_in_expr MATCHES paren_like_expr { $$ = PRED($1, $3, 19); }
    ;

symmetry
    : /* empty */ { $$ = 1; }
    | ASYMMETRIC { $$ = 1; }
    | SYMMETRIC { $$ = 2; }
    ;

null_comp_op
    : IS { $$ = 1; }
    | IS NOT { $$ = 2; }
    ;

num_comp_op_not
    : num_comp_op
    | NOT num_comp_op { $$ = $2 + 16; }
    ;

num_comp_op
    : '=' { $$ = 5; }
    | '>' { $$ = 6; }
    | '<' { $$ = 7; }
    | '!' '=' { $$ = 8; }
    | '<' '>' { $$ = 8; }
    | '<' '=' { $$ = 9; }
    | '>' '=' { $$ = 10; }
    ;

in_op
    : WDB_IN { $$ = 1056; }
    | NOT WDB_IN { $$ = 1057; }
    ;

exist_op : EXISTS { $$ = 1; } ;

like_comp_op
    : LIKE { $$ = 11; }
    | NOT LIKE { $$ = 12; }
    ;

quant_pred
    : WDB_ALL { $$ = 1054; }
    | WDB_ANY { $$ = 1055; }
    | SOME { $$ = 1055; }
    ;

truth_constant
    : LIT_TRUE { $$ = 1; }
    | LIT_FALSE { $$ = 0; }
    | UNKNOWN { $$ = 2; }
    ;

paren_like_expr
    : '(' like_expr ')' { $$ = $2; }
    | like_expr
    ;

like_expr
    : special_register { $$ = TYPED(semSPEC_CONT, semTAG_SPEC, $1); }
    | host_variable
    | string_constant { $$ = charConst(env, pcb, $1); }
    ;

escape_clause
    : /* empty */ { $$ = 0; }
    | IDENTIFIER escape_choices
        {
          if (!isWord($1, "escape")) yyerror(env, pcb, "syntax error");
          $$ = $2;
        }
    ;

escape_choices
    : host_variable { $$ = NODE(semTAG_HOSTVAR, $1); }
    | QUOTED_STRING { $$ = NODE(305, $1); }
    ;

no_null_constant_list
    : no_null_constant { $$ = TYPED(sel_setname_expr, 1007, 0, 0, $1); }
    | no_null_constant_list ',' no_null_constant { $$ = pushHead($1, TYPED(sel_setname_expr, 1007, 0, 0, $3)); }
    ;

no_null_constant
    : string_constant { $$ = charConst(env, pcb, $1); }
    | num_constant
    | host_variable
    | special_register { $$ = TYPED(semSPEC_CONT, semTAG_SPEC, $1); }
    ;

/* Value expressions, constants, names and host variables. */

expr
    : expr '+' expr { $$ = NODE(51, $1, $3); }
    | expr '-' expr { $$ = NODE(52, $1, $3); }
    | expr '*' expr { $$ = NODE(53, $1, $3); }
    | expr '/' expr { $$ = NODE(54, $1, $3); }
    | '-' expr %prec UMINUS { $$ = NODE(52, smallConst(env, pcb, 0), $2); }
    | expr '|' '|' expr { $$ = NODE(1079, $1, $4, 0); }
    | special_register { $$ = TYPED(semSPEC_CONT, semTAG_SPEC, $1); }
    | labeled_duration
    | labeled_expr
    | nested_query { $$ = TYPED(scalar_subquery, semTAG_SCALAR_SUBQUERY, $1); }
    ;

labeled_duration
    : labeled_expr interval_op { $$ = NODE($2, $1); pcb->pstState->x_operand = 1; }
    ;

interval_op
    : YEAR { $$ = 77; } | YEARS { $$ = 77; }
    | MONTH { $$ = 78; } | MONTHS { $$ = 78; }
    | DAY { $$ = 79; } | DAYS { $$ = 79; }
    | HOUR { $$ = 80; } | HOURS { $$ = 80; }
    | MINUTE { $$ = 81; } | MINUTES { $$ = 81; }
    | SECOND { $$ = 82; } | SECONDS { $$ = 82; }
    | MICROSECOND { $$ = 83; } | MICROSECONDS { $$ = 83; }
    ;

labeled_expr
    : '(' expr ')' { $$ = $2; }
    | DIGITS '(' expr ')' { $$ = NODE(1122, $3, 0); }
    | string_functions
    | numeric_functions
    | datetime_functions
    | single_expr_functions
    | cast_function
    | value_fn
    | num_constant
    | string_constant
        {
          const int64_t* s = node($1);
          $$ = NODE(semTAG_PCON, (s[0] == 758 ? binaryT : characterT) + s[2], 0, s[1]);
        }
    | field_name_in_expr
    | function_invocation
    | host_variable
    | sel_fun_or_window_expr
    | case_expr { pcb->pstState->x_operand = 1; }
    | PREVIOUS '(' expr ')' { REFUSE(64); }
    | LEVEL { REFUSE(64); }
    | GENKEY '(' expr_list ')' { $$ = NODE(semTAG_GENKEY, $3); }
    | RELEVANCE '(' field_name_in_expr ',' string_constant ')' { $$ = NODE(1204, $3, charConst(env, pcb, $5)); }
    ;

value_keyword : VALUE ;

value_fn
    : value_keyword '(' value_fn_expr_list ')' { REFUSE(64); }
    ;

value_fn_expr_list
    : expr
    | value_fn_expr_list ',' expr { $$ = TYPED(semBINARY_FUNC, 1144, $3, $1); }
    ;

value_expr : expr ;

field_name_in_expr
    : field_name { $$ = TYPED(field_name_in_expr, semTAG_FIELD_NAME, $1, 0); }
    ;

field_name
    : IDENTIFIER { $$ = SYMBOL($1, 0, 0); }
    | IDENTIFIER '.' IDENTIFIER { $$ = SYMBOL($3, $1, 0); }
    | IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER { $$ = SYMBOL($5, $3, $1); }
    ;

name_field_name
    : IDENTIFIER { $$ = SYMBOL($1, 0, 0); }
    | IDENTIFIER '.' IDENTIFIER { $$ = SYMBOL($3, $1, 0); }
    ;

string_constant
    : QUOTED_STRING { $$ = NODE(varcharT, $1, textLength($1)); }
    | BINARY_CONSTANT { $$ = NODE(758, $1, textLength($1)); }
    ;

null_constant_explicit
    : XNULL { $$ = NULLNODE(); }
    ;

null_constant
    : /* empty */ { $$ = NULLNODE(); }
    | null_constant_explicit
    ;

num_constant
    : WDBTYPE
        {
          if (!numericClass(pcb->pstState->x_ctype)) yyerror(env, pcb, "syntax error");
          $$ = numConst($1, pcb->pstState->x_ctype);
        }
    ;

int_constant
    : WDBTYPE
        {
          int64_t t = pcb->pstState->x_ctype;
          if (t != smallintT && t != integerT) yyerror(env, pcb, "syntax error");
          $$ = numConst($1, t);
        }
    ;

special_register
    : XUSER { $$ = 1120; }
    | SYSDATE { $$ = 1118; }
    | SYSTIME { $$ = 1119; }
    | SYSTIMESTAMP { $$ = 1121; }
    | CURRENT current_qualifier { $$ = $2; }
    | CURRENT IDENTIFIER
        {
          if (isWord($2, "timezone")) $$ = 1123;
          else if (isWord($2, "server")) $$ = 1190;
          else if (isWord($2, "sqlid")) $$ = 1189;
          else { yyerror(env, pcb, "syntax error"); $$ = 0; }
        }
    ;

current_qualifier
    : DATE { $$ = 1118; }
    | TIME { $$ = 1119; }
    | TIMESTAMP { $$ = 1121; }
    ;

host_variable
    : '?' { $$ = TYPED(semHOSTVAR, semTAG_HOSTVAR, 0, pcb->nofhostvars++); }
    | ':' host_ident { $$ = $2; }
    | ':' host_ident ':' host_ident
        {
          node($2)[semHOSTVAR_tag] = semTAG_HOSTVAR_INDICATOR;
          --pcb->nofhostvars;
          $$ = $2;
        }
    | ':' LABEL host_ident
        {
          // ":v:i" written without blanks: the lexer reads "v:" as a label.
          // The indicator took the variable's sequence number and is not kept.
          $$ = TYPED(semHOSTVAR, semTAG_HOSTVAR_INDICATOR, 0, pcb->nofhostvars - 1, $2);
        }
    ;

host_ident
    : IDENTIFIER { $$ = TYPED(semHOSTVAR, semTAG_HOSTVAR, 0, pcb->nofhostvars++, $1); }
    | IDENTIFIER '.' IDENTIFIER { $$ = TYPED(semHOSTVAR, semTAG_HOSTVAR, 0, pcb->nofhostvars++, $1, $3); }
    | int_constant { $$ = TYPED(semHOSTVAR, semTAG_HOSTVAR_NUMBERED, 0, pcb->nofhostvars++, 0, 0, $1); }
    ;

function_name
    : IDENTIFIER { $$ = TYPED(three_part_name, $1); }
    | IDENTIFIER '.' IDENTIFIER { $$ = TYPED(three_part_name, $3, $1); }
    | IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER { $$ = TYPED(three_part_name, $5, $3, $1); }
    ;

function_invocation
    : function_name '(' expr_list ')'
        {
          int64_t args = $3;
          int64_t n = parse_node_reverse(&args);
          $$ = TYPED(function_invocation, 152, $1, args, n);
        }
    | function_name '(' ')' { $$ = TYPED(function_invocation, 152, $1); }
    | function_name '(' '+' ')'
        {
          const int64_t* name = node($1);
          tnode* sym = xsymboltable(env, pcb, reinterpret_cast<const char*>(name[0]), name[1], name[2]);
          sym->typesymb = static_cast<char>(sym->typesymb | 0x80);
          $$ = TYPED(field_name_in_expr, semTAG_FIELD_NAME, lk(sym), 0);
        }
    ;

expr_list
    : expr { $$ = TYPED(expr_list, $1); }
    | expr_list ',' expr { $$ = TYPED(expr_list, $3, $1); }
    ;

case_expr
    : CASE value_expr case_when_value_expr_list case_else_expr_clause END
        {
          for (int64_t e = $3; e; e = node(e)[1]) node(e)[2] = PRED($2, node(e)[2], 5);
          $$ = NODE(semTAG_CASE, $3, $4);
        }
    | CASE case_when_bool_expr_list case_else_expr_clause END { $$ = NODE(semTAG_CASE, $2, $3); }
    | case_abbreviation
    ;

case_when_bool_expr_list
    : case_when_bool_expr
    | case_when_bool_expr_list case_when_bool_expr { $$ = pushHead($1, $2); }
    ;

case_when_bool_expr
    : WHEN boolean THEN case_when_expr_value { $$ = NODE(semTAG_WHEN, 0, $2, $4); }
    ;

case_when_value_expr_list
    : case_when_value_expr
    | case_when_value_expr_list case_when_value_expr { $$ = pushHead($1, $2); }
    ;

case_when_value_expr
    : WHEN value_expr THEN case_when_expr_value { $$ = NODE(semTAG_WHEN, 0, $2, $4); }
    ;

case_else_expr_clause
    : /* empty */ { $$ = NULLNODE(); }
    | ELSE case_when_expr_value { $$ = $2; }
    ;

case_when_expr_value
    : value_expr
    | null_constant_explicit
    ;

case_abbreviation
    : COALESCE '(' coalesce_value_expr_list ')' { $$ = NODE(semTAG_CASE, $3, NULLNODE()); }
    | NULLIF '(' value_expr ',' value_expr ')'
        { $$ = NODE(semTAG_CASE, NODE(semTAG_WHEN, 0, PRED($3, $5, 5), NULLNODE()), $3); }
    | IFNULL '(' value_expr ',' value_expr ')'
        { $$ = NODE(semTAG_CASE, NODE(semTAG_WHEN, 0, PRED($3, NULLNODE(), 2), $3), $5); }
    | NVLFUN '(' value_expr ',' value_expr ')'
        {
          $$ = NODE(semTAG_CASE, NODE(semTAG_WHEN, 0, TYPED(predicate, semTAG_PREDICATE, $3, NULLNODE(), 12, 0), $3),
                    $5);
        }
    | GREATEST '(' expr_list ')' { $$ = extremum(env, pcb, $3, 10); if (!$$) REFUSE(20); }
    | LEAST '(' expr_list ')' { $$ = extremum(env, pcb, $3, 9); if (!$$) REFUSE(20); }
    | DECODE '(' value_expr decode_value_expr_list decode_default ')'
        {
          for (int64_t e = $4; e; e = node(e)[1]) {
            int64_t s = node(e)[2];
            node(e)[2] = PRED($3, s, node(s)[0] == semTAG_NULL_CONSTANT ? 1 : 5);
          }
          $$ = NODE(semTAG_CASE, $4, $5);
        }
    ;

coalesce_value_expr_list
    : value_expr { $$ = NODE(semTAG_WHEN, 0, PRED($1, NULLNODE(), 2), $1); }
    | coalesce_value_expr_list ',' value_expr { $$ = pushHead($1, NODE(semTAG_WHEN, 0, PRED($3, NULLNODE(), 2), $3)); }
    ;

decode_value_expr_list
    : decode_value_expr
    | decode_value_expr_list decode_value_expr { $$ = pushHead($1, $2); }
    ;

decode_value_expr
    : ',' decode_expr_value ',' decode_expr_value { $$ = NODE(semTAG_WHEN, 0, $2, $4); }
    ;

decode_default
    : /* empty */ { $$ = NULLNODE(); }
    | ',' decode_expr_value { $$ = $2; }
    ;

decode_expr_value
    : case_when_expr_value { $$ = decodeValue(env, pcb, $1); }
    ;

/* Casts and built-in scalar functions. */

cast_function
    : CASTFUNC '(' expr AS DECIMAL ')' { $$ = NODE(71, $3, 0, 0); }
    | CASTFUNC '(' expr AS DECIMAL '(' int_constant ')' ')' { $$ = NODE(1201, $3, $7, 0); }
    | CASTFUNC '(' expr AS DECIMAL '(' int_constant ',' int_constant ')' ')' { $$ = NODE(1202, $3, $7, $9); }
    | CASTFUNC '(' expr AS SMALLINT ')' { $$ = NODE(73, $3, 0); }
    | CASTFUNC '(' expr AS LONGINT ')' { $$ = NODE(73, $3, 0); }
    | CASTFUNC '(' expr AS DOUBLE PRECISION ')' { $$ = NODE(72, $3, 0); }
    | CASTFUNC '(' expr AS WDB_FLOAT ')' { $$ = NODE(72, $3, 0); }
    | CASTFUNC '(' expr AS WDB_REAL ')' { $$ = NODE(72, $3, 0); }
    | CASTFUNC '(' expr AS WDB_FLOAT '(' int_constant ')' ')' { $$ = NODE(1206, $3, $7); }
    | CASTFUNC '(' expr AS TIMESTAMP ')' { $$ = NODE(87, $3, 0); }
    | CASTFUNC '(' expr AS DATE ')' { $$ = NODE(1143, $3, 0); }
    | CASTFUNC '(' expr AS TIME ')' { $$ = NODE(74, $3, 0); }
    | CASTFUNC '(' expr AS XCHAR ')' { $$ = NODE(1142, $3); }
    | CASTFUNC '(' expr AS XCHAR '(' int_constant ')' ')' { $$ = NODE(1142, $3); }
    | CASTFUNC '(' expr AS VARCHAR ')' { $$ = NODE(1142, $3); }
    | CASTFUNC '(' expr AS VARCHAR '(' int_constant ')' ')' { $$ = NODE(1142, $3); }
    | CASTFUNC '(' expr AS XCHAR VARYING ')' { $$ = NODE(1142, $3); }
    | CASTFUNC '(' expr AS XCHAR VARYING '(' int_constant ')' ')' { $$ = NODE(1142, $3); }
    ;

numeric_functions
    : MOD '(' expr ',' expr ')' { $$ = NODE(1166, $3, $5, 0); }
    | XPOWER '(' expr ',' expr ')' { $$ = NODE(1075, $3, $5); }
    | WDB_ROUND '(' expr ',' expr ')' { $$ = NODE(1167, $3, $5, 0); }
    | PI '(' ')' { $$ = NODE(1169, 0); }
    | LONGINT '(' expr ')' { $$ = NODE(73, $3, 0); }
    | DECIMAL '(' expr ',' int_constant ',' int_constant ')' { $$ = NODE(1202, $3, $5, $7); }
    | DECIMAL '(' expr ',' int_constant ')' { $$ = NODE(1201, $3, $5, 0); }
    | DECIMAL '(' expr ')' { $$ = NODE(71, $3, 0, 0); }
    | WDB_FLOAT '(' expr ')' { $$ = NODE(72, $3, 0); }
    | WDB_FLOAT '(' expr ',' int_constant ')' { $$ = NODE(1206, $3, $5); }
    | XATAN2 '(' expr ',' expr ')' { $$ = NODE(5685, $3, $5); }
    | XATAN2D '(' expr ',' expr ')' { $$ = NODE(5686, $3, $5); }
    | XGCD '(' expr ',' expr ')' { $$ = NODE(5687, $3, $5); }
    | XLCM '(' expr ',' expr ')' { $$ = NODE(5688, $3, $5); }
    | XLN '(' expr ',' expr ')' { $$ = NODE(1205, $3, $5); }
    | NTHROOT '(' expr ',' expr ')' { $$ = NODE(5689, $3, $5); }
    | not_yet_numeric_functions { REFUSE(64); }
    ;

not_yet_numeric_functions
    : TRUNCATE '(' expr ',' expr ')' { $$ = NODE(1168, $3, $5, 0); }
    ;

single_tok
    : SINGLE_EXPR
        {
          int64_t t = pcb->pstState->x_SingExprType;
          if ((t >= 5715 && t <= 5721) || t == 5728 || t == 5729) REFUSE(64);
          $$ = t;
        }
    ;

single_expr_functions
    : single_tok '(' expr ')' { $$ = NODE($1, $3, 0); }
    | TRUNC '(' expr ')' { $$ = NODE(1143, $3, 0); }
    | XLN '(' expr ')' { $$ = NODE(5709, $3, 0); }
    ;

datetime_functions
    : YEAR '(' expr ')' { $$ = NODE(5703, $3, 0); }
    | MONTH '(' expr ')' { $$ = NODE(5702, $3, 0); }
    | DAY '(' expr ')' { $$ = NODE(5701, $3, 0); }
    | HOUR '(' expr ')' { $$ = NODE(5704, $3, 0); }
    | MINUTE '(' expr ')' { $$ = NODE(5705, $3, 0); }
    | SECOND '(' expr ')' { $$ = NODE(5706, $3, 0); }
    | MICROSECOND '(' expr ')' { $$ = NODE(5707, $3, 0); }
    | EXTRACT '(' extract_field FROM expr ')'
        {
          if ($3 == 90 || $3 == 89) REFUSE(64);
          $$ = NODE($3, $5, 0);
        }
    | DATE '(' expr ')' { $$ = NODE(1143, $3, 0); }
    | DATE '(' expr ',' date_pic ')' { $$ = NODE(1141, $3, $5); }
    | DATE '(' expr ',' expr ',' expr ')' { $$ = NODE(1074, $3, $5, $7); }
    | TODAY '(' ')' { $$ = TYPED(semSPEC_CONT, semTAG_SPEC, 1118); }
    | TIME '(' expr ')' { $$ = NODE(74, $3, 0); }
    | TIMESTAMP '(' expr ')' { $$ = NODE(87, $3, 0); }
    | not_yet_datetime_functions { REFUSE(64); }
    ;

extract_field
    : YEAR { $$ = 5703; }
    | MONTH { $$ = 5702; }
    | DAY { $$ = 5701; }
    | HOUR { $$ = 5704; }
    | MINUTE { $$ = 5705; }
    | SECOND { $$ = 5706; }
    | MICROSECOND { $$ = 5707; }
    | TIMEZONE_HOUR { $$ = 90; }
    | TIMEZONE_MINUTE { $$ = 89; }
    ;

not_yet_datetime_functions
    : AGE '(' expr ',' expr ')' { $$ = NODE(56, $3, $5); }
    | MONTHSBTWN '(' expr ',' expr ')' { $$ = NODE(1176, $3, $5); }
    | WEEKSBTWN '(' expr ',' expr ')' { $$ = NODE(1181, $3, $5); }
    ;

date_pic
    : host_variable
    | string_constant { $$ = charConst(env, pcb, $1); }
    ;

string_functions
    : character_substring_function
    | trim_function
    | pad_function
    | XUPPER '(' expr ')' { $$ = NODE(1082, $3, 0); }
    | XLOWER '(' expr ')' { $$ = NODE(1087, $3, 0); }
    | POSITION '(' expr ',' expr ')' { $$ = NODE(1175, $3, $5); }
    | POSITION '(' expr WDB_IN expr ')' { $$ = NODE(1175, $5, $3); }
    | CONCAT '(' expr ',' expr ')' { $$ = NODE(1079, $3, $5, 0); }
    | XCHAR '(' expr ')' { $$ = NODE(1142, $3); }
    | XCHAR '(' expr ',' date_pic ')' { $$ = NODE(1188, $3, $5); }
    | DATA_ENC '(' expr ')' { $$ = NODE(1135, $3); }
    | DATA_DEC '(' expr ')' { $$ = NODE(1136, $3); }
    ;

character_substring_function
    : SUBSTRING '(' expr FROM expr for_char_substr_count ')' { $$ = substring(env, pcb, $3, $5, $6); }
    | SUBSTRING '(' expr ',' expr char_substr_count ')' { $$ = substring(env, pcb, $3, $5, $6); }
    | LEFT '(' expr ',' expr ')' { $$ = NODE(1200, $3, smallConst(env, pcb, 1), $5, 0); }
    | RIGHT '(' expr ',' expr ')'
        {
          int64_t start = NODE(52, NODE(5712, $3, 0), NODE(52, $5, smallConst(env, pcb, 1)));
          $$ = NODE(1200, $3, start, $5, 0);
        }
    ;

for_char_substr_count
    : /* empty */ { $$ = 0; }
    | FOR expr { $$ = $2; }
    ;

char_substr_count
    : /* empty */ { $$ = 0; }
    | ',' expr { $$ = $2; }
    ;

trim_function
    : XTRIM '(' expr FROM expr ')' { $$ = NODE(1126, $5, $3); }
    | XTRIM '(' trim_spec expr FROM expr ')' { $$ = NODE($3, $6, $4); }
    | XTRIM '(' trim_spec FROM expr ')' { $$ = NODE($3, $5, blankConst(env, pcb)); }
    | XTRIM '(' expr ')' { $$ = NODE(1126, $3, blankConst(env, pcb)); }
    | LTRIM '(' expr ')' { $$ = NODE(1162, $3, blankConst(env, pcb)); }
    | RTRIM '(' expr ')' { $$ = NODE(1203, $3, blankConst(env, pcb)); }
    ;

trim_spec
    : LEADING { $$ = 1162; }
    | TRAILING { $$ = 1203; }
    | WDB_BOTH { $$ = 1126; }
    ;

pad_function
    : LPAD '(' expr ',' expr pad_string ')' { $$ = NODE(1210, $3, $5, $6 ? $6 : blankConst(env, pcb)); }
    | RPAD '(' expr ',' expr pad_string ')' { $$ = NODE(1211, $3, $5, $6 ? $6 : blankConst(env, pcb)); }
    ;

pad_string
    : /* empty */ { $$ = 0; }
    | ',' expr { $$ = $2; }
    ;

/* INSERT, UPDATE, DELETE and table names. */

insertion
    : INSERT optimizer_directive_clause INTO single_table_list opt_name_list_and_values '(' insert_value_list ')'
        {
          $$ = queryNode(env, pcb, semTAG_INSERT, TYPED(select_item, semTAG_SELECT_ITEM, $7), 0, 0, $2, $1, 0, 0, 0, 0,
                         0, $5);
          node($$)[query_rpSubjectTable] = node($4)[single_table_list_rpTableElement];
        }
    | INSERT optimizer_directive_clause INTO single_table_list opt_name_list no_paren_query_list
        {
          pcb->cmdtype = 2033;
          dropOrderBy($6);
          int64_t* last = node(lastBlock($6));
          last[query_tag] = semTAG_INSERT_SELECT;
          last[query_sFirstTokenPos] = $1;
          last[query_rpSubjectTable] = node($4)[single_table_list_rpTableElement];
          last[insertion_rpNamesList] = $5;
          if ($2) last[query_rpOptimizerDirectives] = $2;
          $$ = $6;
        }
    ;

opt_name_list_and_values
    : '(' name_list ')' VALUES { $$ = $2; }
    | '(' name_list ')' { $$ = $2; }
    | VALUES { $$ = 0; }
    ;

opt_name_list
    : /* empty */ { $$ = 0; CONTEXT(0); }
    | '(' name_list ')' { $$ = $2; CONTEXT(0); }
    ;

insert_value_list
    : expr_allowing_nulls { $$ = TYPED(sel_setname_expr, 1007, 0, 0, $1); }
    | insert_value_list ',' expr_allowing_nulls { $$ = pushHead($1, TYPED(sel_setname_expr, 1007, 0, 0, $3)); }
    ;

expr_allowing_nulls : null_constant | expr ;

single_table_list
    : table_name { $$ = NODE(1002, 0, $1); CONTEXT(272); }
    ;

update
    : UPDATE optimizer_directive_clause single_table_list SET set_clause_list delupd_where_clause
        {
          $$ = dmlNode(env, pcb, semTAG_UPDATE, TYPED(select_item, semTAG_SELECT_ITEM, $5), $3, $6, $2, $1,
                       env->shUseNewEngine & 4);
        }
    | UPDATE optimizer_directive_clause single_table_list SET set_clause_list FROM from_list where_clause
        {
          $$ = queryNode(env, pcb, semTAG_UPDATE, TYPED(select_item, semTAG_SELECT_ITEM, $5), $7, $8, $2, $1, 0, 0, 0, 0,
                         0, 0);
          node($$)[query_rpSubjectTable] = node($3)[single_table_list_rpTableElement];
        }
    | UPDATE optimizer_directive_clause single_table_list SET set_from delupd_where_clause
        { $$ = dmlNode(env, pcb, semTAG_UPDATE, TYPED(select_item, semTAG_SELECT_ITEM, $5), $3, $6, $2, $1, 16); }
    ;

set_clause_list
    : set_clause
    | set_clause_list ',' set_clause { $$ = pushHead($1, $3); }
    ;

set_clause
    : unqualified_field_name '=' sel_expr_nulls { $$ = TYPED(sel_setname_expr, 1027, 0, $1, $3); }
    ;

set_from
    : unqualified_field_name FROM QUOTED_STRING
        { $$ = TYPED(sel_setname_expr, 1027, 0, $1, charConst(env, pcb, NODE(varcharT, $3, textLength($3)))); }
    ;

unqualified_field_name : IDENTIFIER ;

deletion
    : WDB_DELETE optimizer_directive_clause FROM single_table_list delupd_where_clause
        { $$ = dmlNode(env, pcb, semTAG_DELETE, 0, $4, $5, $2, $1, env->shUseNewEngine & 4); }
    | WDB_DELETE optimizer_directive_clause where_current_clause { REFUSE(64); }
    ;

delupd_where_clause : where_current_clause | where_clause ;

where_current_clause
    : where_current cursor_name { REFUSE(64); }
    ;

where_current : WHERE CURRENT OF ;

cursor_name : IDENTIFIER ;

table_name : one_part_tbname | two_part_tbname | three_part_tbname ;

one_part_tbname : IDENTIFIER { $$ = TYPED(table_name, $1, currentSchema(env, pcb), 0, 0, 129); } ;
two_part_tbname : IDENTIFIER '.' IDENTIFIER { $$ = TYPED(table_name, $3, $1, 0, 0, 129); } ;
three_part_tbname : IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER { $$ = TYPED(table_name, $5, $3, $1, 0, 129); } ;

alter_table
    : ALTER TABLE table_name alt_start alt_function
        {
          if (node($5)[0] == 2031 || node($5)[0] == 2032) {
            node($5)[1] = $3;
            $$ = $5;
          } else {
            $$ = reinterpret_cast<int64_t>(
                xbuildnode(env, pcb, 4, 2026, reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 0, 0, $3)), $5, $4));
          }
        }
    ;

// The offset of the look-ahead: the alteration's first word.
alt_start : /* empty */ { $$ = nextTokenOffset(pcb, yychar); } ;

alt_function
    : ADD opt_column field_defn
        {
          if (node($3)[0] == 2184) {
            yyerror(env, pcb, "syntax error");
            YYABORT;
          }
          $$ = N1(2027, $3);
        }
    | ADD referential_defn { $$ = N1(2233, $2); }
    | ALTER opt_column field_name alter_column_action { $$ = N2(2029, $3, $4); }
    | RENAME opt_column IDENTIFIER optional_to IDENTIFIER { $$ = N2(2030, $3, $5); }
    | DROP alt_drop { $$ = N1(2042, $2); }
    | EXECUTE RPU_RENUMBER { $$ = N1(2043, 0); }
    | ENABLE RPU_APPEND { $$ = N1(2044, 0); }
    | DISABLE RPU_APPEND { $$ = N1(2045, 0); }
    | ENABLE CONSTRAINT constraint_name drop_behavior opt_exception_clause
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2222, $3, $4, $5)); }
    | DISABLE CONSTRAINT constraint_name drop_behavior { $$ = N2(2226, $3, $4); }
    | ENABLE CONSTRAINTS drop_behavior opt_exception_clause
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2222, 0, $3, $4)); }
    | DISABLE CONSTRAINTS drop_behavior { $$ = N2(2226, 0, $3); }
    | DIMENSION OF table_name { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2031, 0, 0, $3, 0)); }
    | ADD DIMENSION { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2031, 0, 0, 0, 0)); }
    | DROP DIMENSION { $$ = N1(2032, 0); }
    ;

alter_column_action
    : DROP DEFAULT { REFUSE(64); }
    | SET col_default_clause { REFUSE(64); }
    ;

alt_drop
    : CONSTRAINT constraint_name drop_behavior { $$ = N2(2061, $2, $3); }
    | opt_column IDENTIFIER drop_behavior { $$ = N2(2234, $2, $3); }
    ;

opt_column : /* empty */ | COLUMN ;

opt_exception_clause
    : /* empty */ { $$ = 0; }
    | IDENTIFIER INTO table_name
        {
          if (isWord($1, "exceptions")) N1(2225, $3);
          REFUSE(64);
        }
    ;

create_domain
    : CREATE symb_domain table_name opt_dimension_of optional_dom_as field_type opt_domain_option
      opt_col_default_clause
        {
          if ($2 && $4) {
            yyerror(env, pcb, "syntax error");
            YYABORT;
          }
          int64_t w[] = {2214, $3, $6, $8, domainDimension(env, $2, $4), 0, $5, $7};
          $$ = reinterpret_cast<int64_t>(prsBuildWords(env, pcb, 8, 8, w));
        }
    | CREATE symb_domain table_name opt_dimension_of optional_dom_as field_type_char COLLATE collation_table
      opt_domain_option
        {
          if ($2 && $4) {
            yyerror(env, pcb, "syntax error");
            YYABORT;
          }
          int64_t w[] = {2214, $3, $6, 0, domainDimension(env, $2, $4), $8, $5, $9};
          $$ = reinterpret_cast<int64_t>(prsBuildWords(env, pcb, 8, 8, w));
        }
    | CREATE symb_domain table_name opt_dimension_of optional_dom_as field_type_char ENCRYPTED opt_domain_option
        {
          if ($2 && $4) {
            yyerror(env, pcb, "syntax error");
            YYABORT;
          }
          int64_t w[] = {2214, $3, $6, 0, domainDimension(env, $2, $4), 2270, $5, $8};
          $$ = reinterpret_cast<int64_t>(prsBuildWords(env, pcb, 8, 8, w));
        }
    | ALTER PDOMAIN table_name ADD DICTIONARY table_name dict_lang
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2256, $3, 2027, $6, $7)); }
    | ALTER PDOMAIN table_name DROP DICTIONARY
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2256, $3, 2042, 0)); }
    ;

symb_domain
    : PDOMAIN { $$ = 0; }
    | WDB_LOCAL PDOMAIN { $$ = 492; }
    ;

// The offset of the look-ahead: where the data type's text begins.
optional_dom_as : optional_as { $$ = nextTokenOffset(pcb, yychar); } ;

dict_lang
    : /* empty */ { $$ = 209; }
    | IDENTIFIER
        {
          if (isWord($1, "english")) $$ = 209;
          else if (isWord($1, "english_stem")) $$ = 210;
          else { yyerror(env, pcb, "syntax error"); $$ = 0; }
        }
    ;

collation_table
    : BINARY { $$ = 2260; }
    | BINARY_UPCASE { $$ = 2261; }
    | LATIN01 { $$ = 2262; }
    | LATIN01_UPCASE { $$ = 2263; }
    | LATIN02 { $$ = 2268; }
    | LATIN02_UPCASE { $$ = 2269; }
    ;

opt_col_default_clause
    : /* empty */ { $$ = 0; }
    | col_default_clause
    ;

opt_domain_option
    : /* empty */ { $$ = 0; }
    | NOT INDEXED { $$ = 1157; }
    ;

/* CALL, RECOMPILE, compile files, cursors, and the refused trigger and
   constraint switches. */

call_stmt
    : CALL routine_name '(' ')' { $$ = N2(semTAG_PCALL, $2, 0); }
    | CALL routine_name '(' value_expr_comma_list ')' { $$ = N2(semTAG_PCALL, $2, $4); }
    ;

value_expr_comma_list
    : value_expr { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, $1, 0)); }
    | value_expr_comma_list ',' value_expr { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, $3, $1)); }
    ;

recompile_routine : RECOMPILE routine_name { $$ = N1(semTAG_RECOMPILE_ROUTINE, $2); } ;

compile_file
    : IDENTIFIER IDENTIFIER QUOTED_STRING
        {
          if (isWord($1, "compile") && isWord($2, "file")) {
            if (env->error == 0) std::snprintf(env->errvl1, sizeof env->errvl1, "%s", "  Cannot compile routines yet");
            prsSetAbort(env, 65);
            YYABORT;
          }
          yyerror(env, pcb, "syntax error");
        }
    ;

open_cursor : WDB_OPEN IDENTIFIER { $$ = N1(semTAG_OPEN, $2); } ;
close_cursor : WDB_CLOSE IDENTIFIER { $$ = N1(semTAG_CLOSE, $2); } ;

trigger_state
    : /* empty */ { $$ = 1; }
    | ENABLED { $$ = 1; }
    | DISABLED { $$ = 0; }
    ;

alter_trigger : ALTER TRIGGER trigger_name trigger_state { REFUSE(64); } ;

enable_command
    : ENABLE TRIGGER trigger_name { REFUSE(64); }
    | ENABLE WDB_ALL CONSTRAINTS opt_exception_clause { REFUSE(64); }
    ;

disable_command
    : DISABLE TRIGGER trigger_name { REFUSE(64); }
    | DISABLE WDB_ALL CONSTRAINTS { REFUSE(64); }
    ;

/* Stored routines: heads, bodies and their control statements. Every
   statement of a body, every declaration and every begin marker is written
   as a chunk in text order; end markers are values of their statements and
   are written by the enclosing list. */

create_routine : routine_with_body sql_proc_stmt { $$ = $2; } ;

routine_0 : routine_with_body sql_proc_stmt { $$ = $2; } ;

routine_with_body
    : create PROCEDURE routine_name '(' parameter_list ')'
        { $$ = routineHead(env, pcb, yychar, 2091, $3, $5, 0); }
    | create FUNCTION routine_name '(' parameter_list ')' returns_clause
        { $$ = routineHead(env, pcb, yychar, 2092, $3, $5, $7); }
    ;

create : CREATE { CONTEXT(680); } ;
declare : XDECLARE { CONTEXT(680); } ;

parameter_list
    : /* empty */ { $$ = 0; }
    | parameter_list0
    ;

parameter_list0
    : parameter_decl
    | parameter_list0 ',' parameter_decl { $$ = pushHead($1, $3); }
    ;

parameter_decl
    : parameter_mode IDENTIFIER field_type
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, $1, 0, $2, $3, 0)); }
    ;

parameter_mode
    : /* empty */ { $$ = 0; }
    | WDB_IN { $$ = 1; }
    | WDB_OUT { $$ = 2; }
    | INOUT { $$ = 3; }
    ;

returns_clause : RETURNS field_type { $$ = $2; } ;

sql_proc_stmt : sql_data_stmt | sql_ctrl_stmt | sql_trxn_stmt | sql_diag_stmt ;

sql_data_stmt
    : open_cursor
    | fetch_stmt
    | close_cursor
    | select_one_row_stmt
    | dml_statement { storeDmlText(env, pcb, $1); $$ = $1; }
    ;

sql_ctrl_stmt
    : call_stmt
    | return_stmt
    | compound_stmt
    | if_stmt
    | assignment_stmt
    | case_stmt
    | for_stmt
    | loop_stmt
    | while_stmt
    | repeat_stmt
    | leave_stmt
    | signal_stmt
    ;

sql_stmt_list
    : sql_proc_stmt sql_stmt_term
        {
          if ($2) tildeEnds($1);
          $$ = EMITTED($1);
        }
    | sql_stmt_list sql_proc_stmt sql_stmt_term
        {
          if ($3) tildeEnds($2);
          $$ = EMITTED($2);
        }
    ;

sql_stmt_term
    : ';' { $$ = 0; }
    | '~'
        {
          // Stored statement texts end in ';' whichever terminator was written.
          if ($1 > 0) pcb->cmdstr[$1 - 1] = ';';
          $$ = 1;
        }
    ;

sql_trxn_stmt
    : COMMIT opt_work { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, semTAG_COMMIT)); }
    | ROLLBACK opt_work { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, semTAG_ROLLBACK)); }
    ;

opt_work : /* empty */ | WORK ;

compound_stmt
    : begin opt_local_decl_list sql_stmt_list end { $$ = $4; }
    | begin opt_local_decl_list end { $$ = $3; }
    ;

// The word after BEGIN is read as a statement's first word (SIGNAL and the
// COMMIT words are keywords only there), although ATOMIC may still come.
begin : begin_opt_label BEGIN { CONTEXT(-1); } atomic { $$ = EMITTED(N2(semTAG_BEGIN, $1, $4)); } ;

begin_opt_label
    : /* empty */ { $$ = 0; }
    | LABEL
    ;

atomic
    : /* empty */ { $$ = 0; }
    | ATOMIC
    ;

end : END end_opt_label { $$ = N1(semTAG_END, $2); } ;

end_opt_label
    : /* empty */ { $$ = 0; }
    | IDENTIFIER
    ;

if_stmt
    : if_1 sql_stmt_list opt_if_elseif_clause_list if_else_clause END IF
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, semTAG_END_IF)); }
    ;

if_1 : IF boolean THEN { $$ = EMITTED(N1(semTAG_IF, $2)); } ;

opt_if_elseif_clause_list : /* empty */ | if_elseif_clause_list ;

if_elseif_clause_list
    : if_elseif_clause sql_stmt_list
    | if_elseif_clause_list if_elseif_clause sql_stmt_list
    ;

if_elseif_clause : ELSEIF boolean THEN { $$ = EMITTED(N1(semTAG_ELSEIF, $2)); } ;

if_else_clause : /* empty */ | ifelse sql_stmt_list ;

ifelse : ELSE { $$ = EMITTED(reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, semTAG_ELSE))); } ;

case_stmt
    : case_1 case_when_clause_list case_else_clause END CASE
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, semTAG_END_CASE)); }
    ;

case_1 : CASE value_expr { $$ = EMITTED(N1(semTAG_CASE, $2)); } ;

case_when_clause_list
    : case_when_clause sql_stmt_list
    | case_when_clause_list case_when_clause sql_stmt_list
    ;

case_when_clause : WHEN value_expr THEN { $$ = EMITTED(N1(semTAG_WHEN, $2)); } ;

case_else_clause : /* empty */ | case_else sql_stmt_list ;

case_else : ELSE { $$ = EMITTED(reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, semTAG_CASE_ELSE))); } ;

for_stmt : for_stmt1 sql_stmt_list END FOR end_opt_label { $$ = N1(semTAG_END_FOR, $5); } ;

for_stmt1
    : begin_opt_label FOR host_var_or_id AS opt_cursor_name_spec cursor_spec DO
        { $$ = EMITTED(reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, semTAG_FOR, $3, $6, $5, $1))); }
    ;

opt_cursor_name_spec
    : /* empty */ { $$ = 0; }
    | IDENTIFIER CURSOR FOR { $$ = $1; }
    ;

cursor_spec : query_list ;

loop_stmt : loop_stmt1 sql_stmt_list END LOOP end_opt_label { $$ = N1(semTAG_END_LOOP, $5); } ;

loop_stmt1 : begin_opt_label LOOP { $$ = EMITTED(N2(semTAG_LOOP, 0, $1)); } ;

while_stmt : while_stmt1 sql_stmt_list END WHILE end_opt_label { $$ = N1(semTAG_END_LOOP, $5); } ;

while_stmt1 : begin_opt_label WHILE boolean DO { $$ = EMITTED(N2(semTAG_LOOP, $3, $1)); } ;

repeat_stmt
    : repeat_stmt1 sql_stmt_list UNTIL boolean END REPEAT end_opt_label { $$ = N2(semTAG_END_REPEAT, $7, $4); }
    ;

repeat_stmt1 : begin_opt_label REPEAT { $$ = EMITTED(N1(semTAG_REPEAT, $1)); } ;

leave_stmt : WDB_LEAVE IDENTIFIER { $$ = N1(semTAG_LEAVE, $2); } ;

return_stmt
    : WDB_RETURN value_expr { $$ = N1(semTAG_RETURN, $2); }
    | WDB_RETURN { $$ = N1(semTAG_RETURN, 0); }
    ;

assignment_stmt : SET optional_colon target_spec '=' value_expr { $$ = N2(semTAG_SET, $3, $5); } ;

optional_colon : /* empty */ | ':' ;

target_spec : target_variable ;

target_variable
    : IDENTIFIER { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, $1, 0, 0)); }
    | IDENTIFIER '.' IDENTIFIER { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, $3, $1, 0)); }
    | IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, $5, $3, $1)); }
    ;

select_one_row_stmt
    : SELECT optimizer_directive_clause select_item INTO host_var_list { pcb->nofhostvars = 0; }
      FROM from_list where_clause
        {
          int64_t text = prsStoreText(env, pcb, $1, pcb->pstState->x_curp);
          $$ = queryNode(env, pcb, semTAG_SELECT_INTO, $3, $8, $9, $2, text, 0, 0, 0, 0, 0, $5);
        }
    ;

host_var_list
    : host_var_or_id
    | host_var_list ',' host_var_or_id { $$ = pushHead($1, $3); }
    ;

host_var_or_id
    : host_variable
    | IDENTIFIER { $$ = TYPED(semHOSTVAR, semTAG_HOSTVAR, 0, ++pcb->nofhostvars, $1); }
    ;

sql_varlist_decl
    : declare host_var_list psm_field_type opt_col_default_clause
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, semTAG_DECLARE_VAR, $2, $3, $4)); }
    ;

psm_field_type : field_type | row_field_type ;

row_field_type
    : ROW '(' field_type_list ')' { REFUSE(64); }
    | row_like TABLE table_name { REFUSE(64); }
    | row_like var_name { REFUSE(64); }
    ;

row_like : ROW LIKE ;
var_name : IDENTIFIER ;

field_type_list
    : IDENTIFIER field_type { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, $1, 0, $2)); }
    | field_type_list ',' IDENTIFIER field_type
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, $3, $1, $4)); }
    ;

/* Routine declarations, cursors, handlers, conditions, SIGNAL and GET
   DIAGNOSTICS. */

opt_local_decl_list : /* empty */ | local_decl_list ;

local_decl_list
    : local_decl sql_stmt_term { $$ = EMITTED($1); }
    | local_decl_list local_decl sql_stmt_term { $$ = EMITTED($2); }
    ;

local_decl
    : sql_varlist_decl
    | diagnostic_decl
    | declare_cursor_psm
    | exception_decl
    | exception_handler_decl
    | routine_0
    ;

diagnostic_decl : declare IDENTIFIER DIAGNOSTICS { $$ = N1(semTAG_DECLARE_DIAGNOSTICS, $2); } ;

declare_cursor_psm
    : declare IDENTIFIER CURSOR { CONTEXT(-1); } with_hold_psm FOR query_list opt_updatability_clause
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, semTAG_DECLARE_CURSOR, $2, $5, $7, $8)); }
    ;

with_hold_psm
    : /* empty */ { $$ = 0; }
    | WITH IDENTIFIER
        {
          if (!isWord($2, "hold")) yyerror(env, pcb, "syntax error");
          $$ = 1;
        }
    ;

opt_updatability_clause
    : /* empty */ { $$ = 0; }
    | FOR WDB_READ ONLY { $$ = N1(2215, 0); }
    | FOR UPDATE opt_col_list { $$ = $3; }
    ;

opt_col_list
    : /* empty */ { $$ = N2(1, 0, 0); }
    | OF name_list_noqual { $$ = N2(1, 0, $2); }
    ;

name_list_noqual
    : /* empty */ { $$ = 0; }
    | name_defn_list_noqual
    ;

name_defn_list_noqual
    : name_defn_noqual { $$ = appendFirst(env, $1); }
    | name_defn_list_noqual ',' name_defn_noqual { $$ = appendNext(env, $1, $3); }
    ;

name_defn_noqual
    : fldname_w_noqualifier { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 1008, 0, $1, 0)); }
    ;

fldname_w_noqualifier : IDENTIFIER { $$ = SYMBOL($1, 0, 0); } ;

fetch_stmt
    : fetch fetch_direction IDENTIFIER opt_into_list
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, semTAG_FETCH, $3, $4, $2)); }
    ;

fetch_direction
    : /* empty */ { $$ = 0; }
    | FNEXT { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, semTAG_FETCH_NEXT)); }
    | FFIRST { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, 2139)); }
    | FPRIOR { REFUSE(64); }
    | FLAST { REFUSE(64); }
    | FABSOLUTE int_const_or_variable { REFUSE(64); }
    | FRELATIVE int_const_or_variable { REFUSE(64); }
    ;

int_const_or_variable
    : int_constant
    | IDENTIFIER { $$ = N1(semTAG_HOSTVAR, $1); }
    ;

opt_into_list
    : /* empty */ { $$ = 0; }
    | INTO host_var_list { $$ = $2; }
    ;

signal : SIGNAL { CONTEXT(702); } ;
condition : CONDITION { CONTEXT(702); } ;
handler : HANDLER { CONTEXT(713); } ;

exception_name : IDENTIFIER ;

exception_decl
    : declare exception_name condition opt_for_exception_decl { $$ = N2(semTAG_DECLARE_CONDITION, $2, $4); }
    ;

opt_for_exception_decl
    : /* empty */ { $$ = 0; }
    | FOR sqlstate_value { $$ = $2; }
    ;

exception_handler_decl
    : exception_handler_with_stmt sql_proc_stmt { $$ = $2; }
    | exception_handler_no_stmt
    ;

exception_handler_with_stmt
    : declare IDENTIFIER handler FOR exception_value_list_wo_sqlcode
        {
          if (!isHandlerType($2)) yyerror(env, pcb, "syntax error");
          $$ = EMITTED(reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, semTAG_HANDLER, 0, 0, $2, $5)));
        }
    ;

exception_handler_no_stmt
    : declare IDENTIFIER handler FOR exception_value_list_wo_sqlcode routine_name '(' value_expr_comma_list ')'
        {
          if (!isHandlerType($2)) yyerror(env, pcb, "syntax error");
          $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, semTAG_HANDLER, $6, $8, $2, $5));
        }
    | declare IDENTIFIER handler FOR exception_value_list_wo_sqlcode routine_name '(' ')'
        {
          if (!isHandlerType($2)) yyerror(env, pcb, "syntax error");
          $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, semTAG_HANDLER, $6, 0, $2, $5));
        }
    ;

exception_value_list_wo_sqlcode : sqlstate_value_etc ;

sqlstate_value_etc : sqlstate_value | exception_value_other ;

sqlstate_value : XSQLSTATE value sqlstate_list { $$ = N2(2131, 0, $3); } ;

value : /* empty */ | XVALUE ;

sqlstate_list
    : QUOTED_STRING { $$ = N1($1, 0); }
    | sqlstate_list ',' QUOTED_STRING { $$ = N1($3, $1); }
    ;

exception_value_other
    : exception_name { $$ = N2(2133, 0, $1); }
    | XSQLEXCEPTION { $$ = N1(2134, 0); }
    | XSQLWARNING { $$ = N1(2135, 0); }
    | NOT XFOUND { $$ = N1(2136, 0); }
    ;

signal_stmt
    : signal exception_name signal_parameter_list
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, semTAG_SIGNAL, 2133, $2, $3)); }
    | signal XSQLSTATE value QUOTED_STRING signal_parameter_list
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, semTAG_SIGNAL, 2131, $4, $5)); }
    ;

signal_parameter_list
    : /* empty */ { $$ = 0; }
    | '(' value_expr_comma_list ')' { $$ = $2; }
    ;

get_diagnostics : GET DIAGNOSTICS { CONTEXT(735); } ;

sql_diag_stmt
    : get_diagnostics stmt_info { $$ = N1(semTAG_GET_DIAGNOSTICS, $2); }
    | get_diagnostics EXCEPTION condition_num condition_info_item_list
        { $$ = N2(semTAG_GET_DIAGNOSTICS_CONDITION, $4, $3); }
    ;

condition_num : labeled_expr ;

stmt_info
    : stmt_info_item
    | stmt_info ',' stmt_info_item { $$ = pushHead($1, $3); }
    ;

stmt_info_item
    : optional_colon IDENTIFIER '.' stmt_info_item_name
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, $4, 0, $2)); }
    ;

stmt_info_item_name
    : XNUMBER { $$ = 718; }
    | XMORE { $$ = 719; }
    | XCOMMAND_FUNCTION { $$ = 720; }
    | XCOMMAND_FUNCTION_CODE { $$ = 721; }
    | XROW_COUNT { $$ = 722; }
    | XTRANSACTION_ACTIVE { $$ = 725; }
    ;

condition_info_item_list
    : condition_info_item
    | condition_info_item_list ',' condition_info_item { $$ = pushHead($1, $3); }
    ;

condition_info_item
    : IDENTIFIER '.' condition_info_item_name
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, $3, 0, $1)); }
    ;

condition_info_item_name
    : XCONDITION_NUMBER { $$ = 726; }
    | XRETURNED_SQLSTATE { $$ = 727; }
    | XSCHEMA_NAME { $$ = 728; }
    | XTABLE_NAME { $$ = 729; }
    | XCOLUMN_NAME { $$ = 730; }
    | XCURSOR_NAME { $$ = 731; }
    | XMESSAGE_TEXT { $$ = 732; }
    | XMESSAGE_LENGTH { $$ = 733; }
    | XCONSTRAINT_SCHEMA { $$ = 776; }
    | XCONSTRAINT_NAME { $$ = 777; }
    | XTRIGGER_SCHEMA { $$ = 778; }
    | XTRIGGER_NAME { $$ = 779; }
    | XROUTINE_SCHEMA { $$ = 780; }
    | XROUTINE_NAME { $$ = 781; }
    | XPARAMETER_NAME { $$ = 782; }
    ;

/* Triggers: the header and the action statements are written as chunks,
   then the statement is refused. */

create_trigger
    : create_trigger_start trigger_action trigger_state_node
        {
          pcb->cmdtype = 2080;
          REFUSE(64);
        }
    ;

create_trigger_start
    : CREATE TRIGGER trigger_name trigger_action_time trigger_event ON table_name trigger_order_clause
      trigger_reference_clause for_each_row_stmt trigger_when_clause
        {
          int64_t head =
              reinterpret_cast<int64_t>(xbuildnode(env, pcb, 9, semTAG_TRIGGER, $3, $4, $5, $7, $8, $9, $10, $11));
          $$ = EMITTED(head);
        }
    ;

trigger_action_time
    : XAFTER { $$ = 2087; }
    | XBEFORE { $$ = 2088; }
    ;

trigger_event
    : INSERT { $$ = N2(semTAG_INSERT, 0, 0); }
    | WDB_DELETE { $$ = N2(semTAG_DELETE, 0, 0); }
    | UPDATE trigger_update_clause { $$ = N2(semTAG_UPDATE, $2, pcb->pstState->x_counter); }
    ;

trigger_update_clause
    : /* empty */ { $$ = 0; }
    | OF init_counter fieldname_list { $$ = $3; }
    ;

init_counter : /* empty */ { pcb->pstState->x_counter = 0; } ;

trigger_order_clause
    : /* empty */ { $$ = 0; }
    | ORDER int_constant { $$ = $2; }
    ;

trigger_reference_clause
    : /* empty */ { $$ = 0; }
    | REFERENCING old_new_values_aliases { $$ = $2; }
    ;

old_new_values_aliases
    : old_new_values_alias
    | old_new_values_aliases old_new_values_alias { $$ = pushHead($1, $2); }
    ;

old_new_values_alias
    : OLD row_table_alias optional_as IDENTIFIER { $$ = N2($2 ? 2083 : 2085, 0, $4); }
    | NEW row_table_alias optional_as IDENTIFIER { $$ = N2($2 ? 2084 : 2086, 0, $4); }
    ;

row_table_alias
    : /* empty */ { $$ = 0; }
    | ROW { $$ = 0; }
    | TABLE { $$ = 1; }
    ;

for_each_row_stmt
    : /* empty */ { $$ = 0; }
    | FOREACH EACH ROW { $$ = 1; }
    | FOREACH EACH STATEMENT { $$ = 0; }
    ;

trigger_when_clause
    : /* empty */ { $$ = 0; }
    | WHEN trigger_when_clause_start boolean trigger_when_clause_finish
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, $3, 0, $2, $4 - $2)); }
    ;

trigger_when_clause_start : '(' { $$ = $1; } ;
trigger_when_clause_finish : ')' { $$ = $1 - 1; } ;

trigger_action : sql_stmt_list ;

trigger_state_node : trigger_state { $$ = N1(semTAG_TRIGGER_STATE, $1); } ;

/* CREATE SCHEMA: each element becomes its statement's chunk and a
   descriptor chunk. */

create_schema
    : CREATE SCHEMA create_schema_name_clause opt_schema_elem_list { $$ = N2(2150, $3, $4); }
    ;

/* The elements' one-part names resolve into the new schema: the current
   schema stays changed until the request dispatch restores it. */
create_schema_name_clause
    : IDENTIFIER { setCurrentSchema(env, $1); $$ = N2(2237, $1, 0); }
    | AUTHORIZATION IDENTIFIER { setCurrentSchema(env, $2); $$ = N2(2237, 0, $2); }
    | IDENTIFIER AUTHORIZATION IDENTIFIER { setCurrentSchema(env, $1); $$ = N2(2237, $1, $3); }
    ;

opt_schema_elem_list
    : /* empty */ { $$ = 0; }
    | schema_elem_list
    ;

schema_elem_list
    : schema_elem { $$ = N1($1, 0); }
    | schema_elem_list schema_elem { $$ = N1($2, $1); }
    ;

schema_elem
    : push_parse_chunk schema_elem_start schema_elem_pop schema_elem_end
        {
          $$ = schemaElement(env, pcb, $1, $2, $3, $4);
          if ($$ == 0) REFUSE(64);
        }
    ;

schema_elem_start : /* empty */ { $$ = nextTokenOffset(pcb, yychar); } ;

schema_elem_pop
    : create_table
    | create_trigger
    | create_view
    | grant_statement
    | create_domain
    | create_routine
    ;

schema_elem_end : /* empty */ { $$ = pcb->pstState->x_curp - pcb->pstState->pcText - 1; } ;

/* Authorization ids, connections, SET SCHEMA, GRANT and REVOKE. */

set_schema : SET SCHEMA IDENTIFIER { $$ = N1(2508, $3); } ;

create_authid
    : CREATE AUTHORIZATION authid_pwd authid_defaults authid_external
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2213, $3, $4, $5)); }
    ;

authid_defaults
    : /* empty */ { $$ = 0; }
    | DEFAULT SCHEMA IDENTIFIER { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, $3)); }
    | DEFAULT DATABASE IDENTIFIER DEFAULT SCHEMA IDENTIFIER { REFUSE(64); }
    ;

authid_external
    : /* empty */ { $$ = 0; }
    | EXTERNAL NAME QUOTED_STRING { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 1, $3)); }
    ;

alter_authid
    : ALTER AUTHORIZATION IDENTIFIER alter_auth_opt { $$ = N2(2251, $3, $4); }
    ;

alter_auth_opt
    : SET PASSWORD IDENTIFIER { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, $3, 0, 0, 0, 0)); }
    | SET DEFAULT SCHEMA IDENTIFIER { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 0, 0, $4, 0, 0)); }
    | SET EXTERNAL NAME QUOTED_STRING { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 0, 0, 0, $4, 0)); }
    | SET DEFAULT PARTITION table_name { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 0, 0, 0, 0, $4)); }
    ;

create_database
    : CREATE DATABASE database_name WDB_IN QUOTED_STRING { REFUSE(64); }
    ;

create_connection
    : CREATE opt_full_connect CONNECTION connection_name FOR connection_name TO DATABASE database_name WITH
      AUTHORIZATION authid_pwd
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 6, 2024, $4, $6, $9, $12, $2)); }
    ;

grant_statement
    : GRANT auth_spec TO authname_phrase with_opt_phrase
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 352, $2, $4, $5)); }
    ;

revoke_statement
    : REVOKE revoke_auth_spec FROM authname_phrase drop_behavior
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 353, $2, $4, $5)); }
    ;

revoke_auth_spec
    : GRANT IDENTIFIER FOR auth_spec
        {
          if (!isWord($2, "option")) yyerror(env, pcb, "syntax error");
          $$ = N1(803, $4);
        }
    | auth_spec
    ;

auth_spec
    : OWNER onphrase table_name_auth
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 1063, N1(1060, 0), $2, $3)); CONTEXT(15); }
    | all_phrase PRIVILEGES onphrase table_name_auth
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2252, 0, $3, $4)); CONTEXT(15); }
    | priv_list onphrase table_name_auth
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 1063, $1, $2, $3)); CONTEXT(15); }
    | IDENTIFIER
        {
          if (!isWord($1, "dba")) yyerror(env, pcb, "syntax error");
          $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 1063, N1(2238, $1), 0, 0));
          CONTEXT(15);
        }
    ;

all_phrase : WDB_ALL ;

priv_list : priv_lst { $$ = N1(1061, $1); } ;

priv_lst
    : priv { $$ = pcb->pstState->x_listp1 = $1; }
    | priv_lst ',' priv
        {
          node(pcb->pstState->x_listp1)[1] = $3;
          pcb->pstState->x_listp1 = $3;
          $$ = $1;
        }
    ;

priv
    : WDB_DELETE { $$ = N1(285, 0); }
    | INSERT { $$ = N1(283, 0); }
    | SELECT { $$ = N1(273, 0); }
    | reference_tok { $$ = N1(406, 0); }
    | USAGE { $$ = N2(801, 0, 0); }
    | TRIGGER { $$ = N2(661, 0, 0); }
    | WDB_EXECUTE { $$ = N2(483, 0, 0); }
    | EXECUTE { $$ = N2(483, 0, 0); }  /* the always-reserved word shadows the privilege word */
    | UPDATE { $$ = N2(288, 0, 0); }
    | INSERT '(' fieldname_list ')' { $$ = N2(2218, 0, $3); }
    | SELECT '(' fieldname_list ')' { $$ = N2(2217, 0, $3); }
    | reference_tok '(' fieldname_list ')' { $$ = N2(2219, 0, $3); }
    | UPDATE '(' fieldname_list ')' { $$ = N2(2216, 0, $3); }
    ;

reference_tok
    : IDENTIFIER { if (!isWord($1, "references")) yyerror(env, pcb, "syntax error"); }
    ;

onphrase
    : ON { $$ = 278; CONTEXT(0); }
    | ON TABLE { $$ = 278; CONTEXT(0); }
    | ON PDOMAIN { $$ = 759; CONTEXT(0); }
    | ON SCHEMA { $$ = 748; CONTEXT(0); }
    | routine_type
    ;

routine_type
    : ON FUNCTION { $$ = 681; CONTEXT(0); }
    | ON PROCEDURE { $$ = 680; CONTEXT(0); }
    | ON ROUTINE { $$ = 802; CONTEXT(0); }
    ;

table_name_auth : table_name_item { $$ = N1(1111, $1); } ;

authname_phrase
    : authname { $$ = pcb->pstState->x_listp1 = $1; }
    | authname_phrase ',' authname
        {
          node(pcb->pstState->x_listp1)[1] = $3;
          pcb->pstState->x_listp1 = $3;
          $$ = $1;
        }
    ;

authname
    : PUBLIC { $$ = N1(1065, 0); }
    | IDENTIFIER { $$ = N2(0, 0, $1); }
    ;

with_opt_phrase
    : /* empty */ { $$ = 0; }
    | WITH GRANT OPTION { $$ = 1; }
    ;

/* Session, transaction, shutdown and EXPLAIN statements. */

alter_session_statement
    : ALTER SESSION ALTER DIVISION { pcb->cmdtype = 2243; }
    | ALTER SESSION SET IDENTIFIER authid_pwd
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2090, $4, $5)); }
    | ALTER SESSION SET IDENTIFIER '=' int_constant
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2090, $4, $6)); }
    | ALTER SESSION SET IDENTIFIER '=' QUOTED_STRING
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2090, $4, charConst(env, pcb, NODE(varcharT, $6, textLength($6))))); }
    | ALTER SESSION START BGGC { pcb->cmdtype = 2257; }
    | ALTER SESSION STOP BGGC { pcb->cmdtype = 2258; }
    | ALTER SESSION EXECUTE GC { pcb->cmdtype = 2259; }
    | ALTER SESSION EXECUTE RPU_RENUMBER { pcb->cmdtype = 2077; }
    ;

authid_pwd
    : IDENTIFIER { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, $1, 0)); }
    | IDENTIFIER '/' IDENTIFIER { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, $1, $3)); }
    ;

explain
    : EXPLAIN PLAN FOR statement_to_explain { REFUSE(64); }
    | EXPLAIN PLAN STATEMENT NAME IDENTIFIER FOR statement_to_explain { REFUSE(64); }
    | EXPLAIN PLAN INTO IDENTIFIER FOR statement_to_explain { REFUSE(64); }
    | EXPLAIN PLAN STATEMENT NAME IDENTIFIER INTO IDENTIFIER FOR statement_to_explain { REFUSE(64); }
    ;

log_statement
    : COMMIT { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, semTAG_COMMIT, 0)); }
    | COMMIT WORK release_state { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, semTAG_COMMIT, 0)); }
    | COMMIT WORK REMOUNT DATABASE { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, semTAG_COMMIT, 418)); }
    | ROLLBACK { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, semTAG_ROLLBACK, 0, 0)); }
    | ROLLBACK WORK { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, semTAG_ROLLBACK, 361, 0)); }
    | ROLLBACK TO SAVEPOINT IDENTIFIER
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, semTAG_ROLLBACK, 0, $4)); }
    | ROLLBACK WORK TO SAVEPOINT IDENTIFIER
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, semTAG_ROLLBACK, 361, $5)); }
    | SAVEPOINT IDENTIFIER { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, 2503, $2)); }
    | START TRANSACTION transaction_mode_list { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, 2509, $3)); }
    | SET TRANSACTION transaction_mode_list { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, 2509, $3)); }
    | SET IDENTIFIER commit_switch
        {
          if (!isWord($2, "commit")) {
            yyerror(env, pcb, "syntax error");
            YYABORT;
          }
          $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 2, semTAG_SET_COMMIT, $3));
        }
    ;

// SET COMMIT ON and OFF: "commit" is a keyword only at a statement's start.
commit_switch
    : ON { $$ = 1; }
    | OFF { $$ = 0; }
    ;

release_state
    : /* empty */ { $$ = 0; }
    | IDENTIFIER { if (!isWord($1, "release")) yyerror(env, pcb, "syntax error"); }
    ;

transaction_mode_list
    : transaction_mode
    | transaction_mode_list transaction_mode { $$ = pushHead($1, $2); }
    ;

transaction_mode
    : isolation_level { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2510, 0, $1)); }
    | access_mode { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2511, 0, $1)); }
    | diagnostic_size { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2512, 0, $1)); }
    | duration_time { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2513, 0, $1)); }
    ;

isolation_level
    : ISOLATION LEVEL iso_level { $$ = $3; }
    | ISOLATION iso_level { $$ = $2; }
    ;

iso_level
    : WDB_READ IDENTIFIER
        {
          if (isWord($2, "committed")) $$ = 818;
          else if (isWord($2, "varying")) $$ = 823;
          else { yyerror(env, pcb, "syntax error"); $$ = 0; }
        }
    | IDENTIFIER
        {
          if (!isWord($1, "serializable")) yyerror(env, pcb, "syntax error");
          $$ = 819;
        }
    | immediate
    ;

immediate
    : EXCLUSIVE { $$ = 830; }
    | EXCLUSIVE IMMEDIATE { $$ = 486; }
    ;

access_mode
    : WDB_READ ONLY { $$ = 549; }
    | WDB_READ WRITE { $$ = 822; }
    ;

diagnostic_size
    : IDENTIFIER WDB_SIZE int_constant { if (!isWord($1, "diagnostic")) yyerror(env, pcb, "syntax error"); $$ = $3; }
    ;

duration_time
    : IDENTIFIER int_constant { if (!isWord($1, "timeout")) yyerror(env, pcb, "syntax error"); $$ = $2; }
    ;

shutdown_symbol
    : SHUTDOWN { CONTEXT(528); }
    ;

shutdown_type
    : /* empty */ { $$ = 486; }
    | IMMEDIATE { $$ = 486; }
    | DEFERRED { $$ = 529; }
    ;

shutdown
    : shutdown_symbol shutdown_type { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2502, $2, 0, 0, 0)); }
    | shutdown_symbol shutdown_type KEEP CHANGE
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2502, $2, 1, 0, 0)); }
    | shutdown_symbol shutdown_type KEEP CHANGE QUOTED_STRING
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2502, $2, 1, $5, 0)); }
    | shutdown_symbol shutdown_type KEEP CHANGE SET CURRENT
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2502, $2, 1, 0, 1)); }
    | shutdown_symbol shutdown_type KEEP CHANGE QUOTED_STRING SET CURRENT
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2502, $2, 1, $5, 1)); }
    ;

/* CREATE TABLE, views, partitions and column definitions. */

create_table
    : CREATE symb_table table_name opt_dimension_of optional_as query_list_chunk
        {
          if ($2 && $4) {
            yyerror(env, pcb, "syntax error");
            YYABORT;
          }
          $$ = dimensionForm(env, $2, $4) ? reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2034, $3, $6, $4))
                  : reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, semTAG_CREATE_TABLE_AS, $3, 0, $6, 0));
        }
    | CREATE symb_table table_name opt_dimension_of '(' field_ref_defn_list ')'
        {
          if ($2 && $4) {
            yyerror(env, pcb, "syntax error");
            YYABORT;
          }
          int64_t list = $6;
          parse_node_reverse(&list);
          $$ = dimensionForm(env, $2, $4) ? reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2031, $3, list, $4, $5))
                  : reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2010, $3, list, 0, 0));
        }
    | CREATE symb_table table_name WITH CONNECTION connection_name FOR table_name
        {
          if ($2) yyerror(env, pcb, "syntax error");
          $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2023, $3, $6, $8, 0));
        }
    | CREATE symb_table table_name WITH CONNECTION connection_name FOR no_paren_query
        {
          if ($2) yyerror(env, pcb, "syntax error");
          $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 2023, $3, $6, 0, $8));
        }
    ;

symb_table
    : TABLE { $$ = 0; CONTEXT(0); }
    | WDB_LOCAL TABLE { $$ = 492; CONTEXT(0); }
    ;

opt_dimension_of
    : /* empty */ { $$ = 0; }
    | DIMENSION OF table_name { $$ = $3; }
    ;

query_list_chunk
    : push_parse_chunk query_list
        {
          dropOrderBy($2);
          prsPopChunk(env, pcb, $2, $1);
          $$ = 0;
        }
    | push_parse_chunk domain_query
        {
          prsPopChunk(env, pcb, $2, $1);
          $$ = 0;
        }
    ;

push_parse_chunk
    : /* empty */ { $$ = mobVirtualSize(pcb->Mob); }
    ;

create_view
    : CREATE symb_view table_name opt_view_names AS view_query { $$ = viewNode(env, pcb, 1059, $3, $4, 0); }
    | CREATE symb_snapshot table_name opt_view_names AS view_query { $$ = viewNode(env, pcb, 1081, $3, $4, 0); }
    | CREATE symb_view table_name opt_view_names PARTITION BY partition_clause
        { $$ = viewNode(env, pcb, 2021, $3, $4, $7); }
    | CREATE symb_partition table_name opt_view_names PARTITION BY partition_clause
        { $$ = viewNode(env, pcb, 2021, $3, $4, $7); }
    | CREATE symb_partition table_name '(' partn_table_defn ')'
        {
          $$ = reinterpret_cast<int64_t>(
              xbuildnode(env, pcb, 5, 2021, $3, 0, members(env, pcb, 2302, 0, $5, $4), 0));
        }
    ;

view_query : query_list_chunk ;

symb_partition : PARTITION TABLE { CONTEXT(0); } ;

partition_clause
    : HASH '(' fieldname_list ')' '(' partn_table_defn ')' { $$ = members(env, pcb, 2300, $3, $6, $5); }
    | RANGE '(' long_item ')' '(' partn_table_defn ')' { $$ = members(env, pcb, 2301, $3, $6, $5); }
    | WDB_ROUND ROBIN '(' partn_table_defn ')' { $$ = members(env, pcb, 2302, 0, $4, $3); }
    ;

partn_table_defn : field_ref_defn_list | partn_table_list ;

partn_table_list
    : PARTITION table_range { $$ = $2; }
    | partn_table_list PARTITION table_range { $$ = pushHead($1, $3); }
    ;

table_range
    : table_name VALUES LESS THAN string_constant
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2303, 0, $1, $5)); }
    | table_name { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2303, 0, $1, 0)); }
    ;

refresh_table
    : REFRESH symb_snapshot table_name { $$ = N1(2018, $3); }
    | REFRESH DIMENSION TABLE table_name { $$ = N1(2019, $4); }
    ;

field_ref_defn_list
    : field_ref_defn
    | field_ref_defn_list ',' field_ref_defn { $$ = pushHead($1, $3); }
    ;

field_ref_defn : field_defn | referential_defn ;

field_defn
    : LIKE table_name { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2184, 0, $2)); }
    | field_name field_type opt_null_type opt_type_mod_list
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 5, 1008, 0, $1, $2, $4)); }
    ;

opt_null_type : /* empty */ | XNULL ;

opt_type_mod_list
    : /* empty */ { $$ = 0; }
    | type_mod_list
    ;

type_mod_list
    : type_mod
    | type_mod_list type_mod { $$ = pushHead($1, $2); }
    ;

type_mod
    : opt_constraint_name NOT XNULL { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2183, 0, $1)); }
    | opt_constraint_name PRIMARY KEY { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2179, 0, $1)); }
    | opt_constraint_name UNIQUE { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, 2180, 0, $1)); }
    | col_default_clause
    | references_clause
    | check_constraint
    ;

referential_defn
    : opt_constraint_name PRIMARY KEY '(' name_list ')'
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2040, 0, $5, $1)); }
    | opt_constraint_name UNIQUE '(' name_list ')'
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2039, 0, $4, $1)); }
    | opt_constraint_name FOREIGN KEY '(' name_list ')' REFERENCES table_name opt_ref_col_list ref_phrase
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 7, 2041, 0, $5, $1, $8, $9, $10)); }
    | check_constraint
    ;

references_clause
    : opt_constraint_name REFERENCES table_name opt_ref_col_list ref_phrase
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 7, 2041, 0, 0, $1, $3, $4, $5)); }
    ;

opt_constraint_name
    : /* empty */ { $$ = 0; }
    | CONSTRAINT constraint_name { $$ = node($2)[0]; }
    ;

constraint_name : IDENTIFIER { $$ = N1($1, 0); } ;

check_constraint
    : opt_constraint_name CHECK '(' boolean ')'
        {
          if (pcb->nofhostvars) yyerror(env, pcb, "syntax error");
          $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 6, 2038, 0, $1, $4, $3, $5 - 1));
        }
    ;

opt_ref_col_list
    : /* empty */ { $$ = 0; }
    | '(' fieldname_list ')' { $$ = $2; }
    ;

ref_phrase
    : /* empty */ { $$ = N2(2050, 0, 0); }
    | on_delete_tok action_clause { $$ = N2(2264, $2, 0); }
    | on_delete_tok action_clause on_update_tok action_clause { $$ = N2(2266, $2, $4); }
    | on_update_tok action_clause { $$ = N2(2265, $2, 0); }
    | on_update_tok action_clause on_delete_tok action_clause { $$ = N2(2267, $2, $4); }
    ;

on_delete_tok : ON WDB_DELETE { $$ = 285; CONTEXT(6); } ;
on_update_tok : ON UPDATE { $$ = 288; CONTEXT(24); } ;

action_clause
    : RESTRICT { $$ = 2050; CONTEXT(0); }
    | CASCADE { $$ = 2051; CONTEXT(0); }
    | SET XNULL { $$ = 2052; CONTEXT(0); }
    | SET DEFAULT { $$ = 2076; CONTEXT(0); }
    ;

col_default_clause
    : DEFAULT col_default_value
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 3, semTAG_DEFAULT_CLAUSE, 0, $2)); }
    ;

col_default_value
    : /* empty */ { $$ = 0; }
    | expr
        {
          if (ExprHasSelFun(env, $1)) REFUSE(67);
          if (ExprHasWindowExpr(env, $1)) REFUSE(78);
        }
    | null_constant_explicit
    ;

field_type : field_type_char | field_type_other ;

field_type_char
    : XCHAR { $$ = N1(characterT, smallConst(env, pcb, 1)); }
    | XCHAR '(' int_constant ')' { $$ = N1(characterT, $3); }
    | VARCHAR { $$ = N1(varcharT, smallConst(env, pcb, 4056)); }
    | XCHAR VARYING { $$ = N1(varcharT, smallConst(env, pcb, 4056)); }
    | VARCHAR '(' int_constant ')' { $$ = N1(varcharT, $3); }
    | XCHAR VARYING '(' int_constant ')' { $$ = N1(varcharT, $4); }
    ;

field_type_other
    : DECIMAL { $$ = N2(decimalT, 0, 0); }
    | DECIMAL '(' int_constant ')' { $$ = N2(decimalT, $3, 0); }
    | DECIMAL '(' int_constant ',' int_constant ')' { $$ = N2(decimalT, $3, $5); }
    | WDB_FLOAT '(' int_constant ')' { $$ = N2(decimalT, 0, $3); }
    | SMALLINT { $$ = NODE(smallintT); }
    | LONGINT { $$ = NODE(integerT); }
    | UNSIGNED { $$ = NODE(unsignedT); }
    | WDB_FLOAT { $$ = NODE(double_floatT); }
    | DOUBLE PRECISION { $$ = NODE(double_floatT); }
    | WDB_REAL { $$ = NODE(floatT); }
    | TIMESTAMP { $$ = NODE(timestampT); }
    | DATE { $$ = NODE(dateT); }
    | TIME { $$ = NODE(timeT); }
    | XBLOB { $$ = N1(binaryT, smallConst(env, pcb, 0)); }
    | BOOLEAN { unsupportedType(env); YYABORT; }
    | ROW { unsupportedType(env); YYABORT; }
    | opt_domain_keyword table_name { $$ = N1(1, $2); }
    ;

opt_domain_keyword : /* empty */ | PDOMAIN ;

fieldname_list : long_id_lst ;

long_id_lst
    : long_item { $$ = pcb->pstState->x_tplist = $1; }
    | long_id_lst ',' long_item
        {
          node(pcb->pstState->x_tplist)[1] = $3;
          pcb->pstState->x_tplist = $3;
          $$ = $1;
        }
    ;

long_item : IDENTIFIER { $$ = N1($1, 0); } ;

/* DROP, RENAME and material joins. */

drop
    : DROP TABLE table_name drop_behavior { $$ = N2(2012, $3, $4); }
    | DROP symb_view table_name drop_behavior { $$ = N2(semTAG_DROP_VIEW, $3, $4); }
    | DROP symb_snapshot table_name drop_behavior { $$ = N2(1083, $3, $4); }
    | DROP DATABASE database_name drop_behavior { REFUSE(64); }
    | DROP TRIGGER trigger_name { REFUSE(64); }
    | DROP FUNCTION routine_name { $$ = N1(semTAG_DROP_ROUTINE, $3); }
    | DROP PROCEDURE routine_name { $$ = N1(semTAG_DROP_ROUTINE, $3); }
    | DROP SCHEMA IDENTIFIER drop_behavior { $$ = N2(2229, $3, $4); }
    | DROP PDOMAIN table_name drop_behavior { $$ = N2(2230, $3, $4); }
    | DROP AUTHORIZATION IDENTIFIER drop_behavior_with_preserve { $$ = N2(2231, $3, $4); }
    | DROP opt_full_connect CONNECTION connection_name drop_behavior
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 2025, $4, $5, $2)); }
    ;

rename
    : RENAME TABLE table_name optional_to IDENTIFIER { $$ = N2(2253, $3, $5); }
    | RENAME PDOMAIN table_name optional_to IDENTIFIER { $$ = N2(2254, $3, $5); }
    ;

optional_to : /* empty */ | TO ;

drop_behavior
    : /* empty */ { $$ = 2050; CONTEXT(0); }
    | RESTRICT { $$ = 2050; CONTEXT(0); }
    | CASCADE { $$ = 2051; CONTEXT(0); }
    ;

drop_behavior_with_preserve
    : /* empty */ { $$ = 2050; CONTEXT(0); }
    | PRESERVE { $$ = 2232; CONTEXT(0); }
    | CASCADE { $$ = 2051; CONTEXT(0); }
    | RESTRICT { $$ = 2050; CONTEXT(0); }
    ;

symb_view : VIEW { CONTEXT(0); } ;
symb_snapshot : SNAP TABLE { CONTEXT(0); } ;

opt_full_connect
    : /* empty */ { $$ = 0; }
    | FULL { $$ = $1; }
    ;

database_name : IDENTIFIER ;
authid_name : IDENTIFIER ;

routine_name
    : IDENTIFIER { $$ = N1($1, 0); }
    | IDENTIFIER '.' IDENTIFIER { $$ = N1($3, $1); }
    ;

trigger_name
    : IDENTIFIER { $$ = N1($1, 0); }
    | authid_name '.' IDENTIFIER { $$ = N1($3, $1); }
    ;

create_matjoin
    : CREATE MATERIALIZED JOIN material_name FROM material_join { $$ = N2(1137, $4, $6); }
    ;

material_name : one_part_tbname | two_part_tbname ;

material_join
    : matjoin_table kind_of_join JOIN matjoin_table ON matjoin_condition
        { $$ = TYPED(table_ref, semTAG_JOINED_TABLE, 0, TYPED(joined_table, $1, $4, $2, $6, semTAG_JOINED_TABLE)); }
    | '(' material_join ')' { $$ = $2; }
    ;

matjoin_table : material_join | table_ref ;

matjoin_condition
    : matjoin_predicate
    | matjoin_condition AND matjoin_predicate
        { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, semTAG_AND, 2, $1, $3)); }
    | '(' matjoin_condition ')' { $$ = $2; }
    ;

matjoin_predicate
    : field_name_in_expr num_comp_op field_name_in_expr { $$ = PRED($1, $3, $2); }
    ;

drop_matjoin
    : DROP MATERIALIZED JOIN material_name { $$ = N1(1138, $4); }
    ;

refresh_matjoin
    : REFRESH MATERIALIZED JOIN material_name { $$ = N1(1139, $4); }
    ;

/* Names shared with the DDL statements. */

opt_view_names
    : /* empty */ { $$ = 0; }
    | '(' name_list ')' { $$ = $2; }
    ;

name_list
    : /* empty */ { $$ = 0; }
    | name_defn_list
    ;

name_defn_list
    : name_defn
    | name_defn_list ',' name_defn { $$ = pushHead($1, $3); }
    ;

name_defn
    : name_field_name { $$ = reinterpret_cast<int64_t>(xbuildnode(env, pcb, 4, 1008, 0, $1, 0)); }
    ;


/* Domain queries: the values of a domain's value store, their number, the
   smallest or the largest. */

domain_query
    : SELECT PDOMAIN domain_item FROM table_name { $$ = N2(semTAG_DOMAIN_QUERY, $3, $5); }
    ;

domain_item
    : VALUES { $$ = N1(1121, 0); }
    | COUNT { $$ = N1(1102, 0); }
    | XMIN domain_num { $$ = N1(1104, $2); }
    | XMAX domain_num { $$ = N1(1103, $2); }
    ;

domain_num
    : /* empty */ { $$ = 0; }
    | '(' int_constant ')' { $$ = $2; }
    ;

%%

// The tokens a state shifts or reduces on, named as a user writes them:
// a character in quotes, a keyword in capitals, a kind of token by its kind;
// at most eight, then "...". Where a value may begin (names, constants and
// the functions' keywords) the list says so in place of its first eight.
// Only the first error of a request notes them.
static void noteExpected(envblock* env, int state) {
  if (env->error != 0 || state < 0) return;
  const auto name = [](int t) -> std::string {
    if (t == 0) return "the end of the statement";
    if (t < 256) return std::string("'") + static_cast<char>(t) + "'";
    if (t == IDENTIFIER) return "a name";
    if (t == QUOTED_STRING) return "a string";
    if (t == WDBTYPE) return "a constant";
    for (int64_t k = 0; k < prsNumKeywordTables; k++)
      for (int64_t i = 0; i < prsAllKeywordTables[k].size; i++)
        if (prsAllKeywordTables[k].words[i].rsrv_value == t) {
          std::string w = prsAllKeywordTables[k].words[i].rsrv_id;
          for (char& c : w) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
          return w;
        }
    return "";
  };
  std::vector<std::string> taken;
  bool value = false, constant = false;
  for (int t = 0; t <= YYMAXTOKEN; t++) {
    if (t == YYERRCODE) continue;
    bool takes = false;
    for (const YYINT* index : {yysindex, yyrindex}) {
      const int base = index[state];
      if (base == 0) continue;
      const int at = base + t;
      takes = takes || (at >= 0 && at <= YYTABLESIZE && yycheck[at] == t);
    }
    if (!takes) continue;
    std::string n = name(t);
    if (n.empty()) continue;
    value = value || t == IDENTIFIER;
    constant = constant || t == WDBTYPE;
    taken.push_back(std::move(n));
  }
  std::string names;
  if (taken.size() > 8 && value && constant) {
    names = "a value (a name, a constant, '(', a function)";
  } else {
    for (size_t i = 0; i < taken.size() && i < 8; i++) names += (i ? ", " : "") + taken[i];
    if (taken.size() > 8) names += ", ...";
  }
  const size_t n = std::min(names.size(), sizeof env->errvl2 - 1);
  std::memcpy(env->errvl2, names.data(), n);
  env->errvl2[n] = 0;
}

int64_t prsStatementGrammar(envblock* env, parsecb* pcb) {
  pcb->pstState->querno = 0;
  return yyparse(env, pcb);
}
