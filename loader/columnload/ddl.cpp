// Table descriptions from a DDL file: the file read whole, its statements
// (SET SCHEMA, CREATE DOMAIN, CREATE TABLE/VIEW) parsed with the client
// library's SQL tokenizer, and the requested table's TABLE_HEADER built.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "loader/columnload/dclint.h"

namespace loader {

namespace {

// Turns DDL text into the TABLE_HEADER stored in s->Table. DCL_ReadDdlFile() loads the file and
// passes its text to DCL_ParseDdl(), which runs Parser in a fixed order: request() settles the
// wanted table, statements() gathers domains and columns until a table has kept at least one
// column, and build() groups those columns under their domains. Reader and DCL_ParseDdlType()
// share one position in the text, so the type parser continues exactly where the statement stands.
// A domain counts only if it is declared before the table, because reading stops there.
constexpr int64_t kMaxDdlFile = 0x8000000;
constexpr size_t kMaxName = 128;
// Applies to column names and to the second part of a dotted type name; schema, table and domain
// names stop at 128 bytes.
constexpr size_t kMaxColumnName = 256;

// Holds declared domains and the implicit ones made for columns with a plain type. seq links
// columns to their domain, and columns counts only kept columns, so a domain left at 0 never
// reaches the table header.
struct DdlDomain {
  std::string name;
  std::string schema;
  DCL_DDL_TYPE type;
  int32_t domainType;
  int32_t seq;
  int32_t columns;
};

struct DdlColumn {
  std::string name;
  DCL_DDL_TYPE type;
  int32_t nulls;
  int32_t domainSeq;
  // Zero-based place among the kept columns, not among all columns of the statement.
  int32_t number;
};

struct Token {
  int32_t kind;
  char text[kCliTokenTextSize];
  bool endOfText;  // an End that is the end of the text, not a ";"
};

// The statement reader: one token of look-ahead over the tokenizer.
class Reader {
 public:
  explicit Reader(const char* text) : text_(text) {}
  const Token& peek() {
    // Looking ahead moves only after_; pos_ stays put until next() takes the token. That is what
    // lets position() drop a peeked token without losing text.
    if (!peeked_) {
      after_ = pos_;
      tok_.kind = CliSqlNextToken(tok_.text, text_, &after_);
      // A ";" moves the position, whereas the end of the text leaves it where it was. The
      // comparison tells the two apart, since both come back as kCliTokenEnd.
      tok_.endOfText = tok_.kind == kCliTokenEnd && after_ == pos_;
      peeked_ = true;
    }
    return tok_;
  }
  // Returns a copy, so the caller can keep the token while it peeks further. The reference from
  // peek() is overwritten by the next token read.
  Token next() {
    peek();
    peeked_ = false;
    pos_ = after_;
    return tok_;
  }
  // Tests without consuming, so a match must be followed by next(). A quoted identifier never
  // matches a keyword.
  bool isWord(const char* word) {
    const Token& t = peek();
    return t.kind == kCliTokenIdentifier && strcasecmp(t.text, word) == 0;
  }
  // Skips to the end of the statement; false at a tokenizer error.
  bool skipStatement() {
    for (;;) {
      Token t = next();
      // The end of the text also counts as the end of a statement, so a last statement without ";"
      // is accepted.
      if (t.kind == kCliTokenEnd) return true;
      if (t.kind < 0) return false;
    }
  }
  const char* text() const { return text_; }
  // Lends pos_ to code that calls the tokenizer directly. The look-ahead must be dropped first:
  // after column() has peeked at the "(" of VARCHAR(20), the type parser has to read that "("
  // again, and a stale token would be returned later.
  int32_t* position() {
    peeked_ = false;
    return &pos_;
  }

 private:
  const char* text_;
  int32_t pos_ = 0;
  int32_t after_ = 0;
  bool peeked_ = false;
  Token tok_{};
};

bool isName(const Token& t) { return t.kind == kCliTokenIdentifier || t.kind == kCliTokenQuotedIdentifier; }

std::string upper(const char* s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

// A whole "(" number ")" or "(" number "," number ")" ahead, consumed only
// when it matches; numbers are plain digits, beyond int32 as -1.
int64_t digitsValue(const char* s) {
  int64_t v = 0;
  if (!*s) return -1;
  for (; *s; s++) {
    if (*s < '0' || *s > '9') return -1;
    v = v * 10 + (*s - '0');
    // Stops before the sum can overflow and returns 2147483648, a positive value, so the
    // parentheses still match and the caller's range check refuses the number. Only empty or
    // non-digit text gives -1, which readParens() treats as no match.
    if (v > 0x7FFFFFFFLL) return 0x80000000LL;
  }
  return v;
}

struct Parens {
  int32_t count = 0;  // 0: no match
  int64_t first = 0, second = 0;
};

Parens readParens(const char* text, int32_t* position, bool allowTwo) {
  Parens out;
  // Works on a copy of the position, so a failed match leaves the caller's untouched. With
  // allowTwo false, "(10,2)" gives count 0, and the unread "(" later makes the statement a syntax
  // error.
  int32_t p = *position;
  char tok[kCliTokenTextSize];
  if (CliSqlNextToken(tok, text, &p) != kCliTokenOpenParen) return out;
  if (CliSqlNextToken(tok, text, &p) != kCliTokenNumber || (out.first = digitsValue(tok)) < 0) return out;
  int32_t kind = CliSqlNextToken(tok, text, &p);
  if (kind == kCliTokenComma && allowTwo) {
    if (CliSqlNextToken(tok, text, &p) != kCliTokenNumber || (out.second = digitsValue(tok)) < 0) return out;
    if (CliSqlNextToken(tok, text, &p) != kCliTokenCloseParen) return out;
    out.count = 2;
  } else if (kind == kCliTokenCloseParen) {
    out.count = 1;
  } else {
    return out;
  }
  *position = p;
  return out;
}

struct Parser {
  Parser(SESSION_PARAMS* session, DCL_HANDLE* handle, const DCL_PARAMS* params, const char* text)
      : s(session), h(handle), p(params), r(text) {}
  SESSION_PARAMS* s;
  DCL_HANDLE* h;
  const DCL_PARAMS* p;
  Reader r;
  std::string schema;  // current schema
  std::string wantSchema, wantTable;
  bool wantAny = true;
  std::vector<DdlDomain> domains;
  std::vector<DdlColumn> columns;
  std::string tableSchema, tableName;
  int32_t nextSeq = 1;

  int32_t fail(const char* text) { return DclFail(s, text); }
  int32_t syntax() { return fail("DDL - Syntax error"); }

  // Compares names without case and without schema, so two domains of the same name clash even in
  // different schemas. The pointer goes stale when domains grows.
  DdlDomain* findDomain(const std::string& name) {
    for (DdlDomain& d : domains)
      if (strcasecmp(d.name.c_str(), name.c_str()) == 0) return &d;
    return nullptr;
  }

  bool listed(const std::string& name) const {
    const DCL_COLUMN_LIST* list = p->pColumnList;
    // A missing or empty list means that every column is kept; null entries in a list are passed
    // over.
    if (!list || list->count <= 0 || !list->names) return true;
    for (int32_t i = 0; i < list->count; i++)
      if (list->names[i] && strcasecmp(list->names[i], name.c_str()) == 0) return true;
    return false;
  }

  int32_t request() {
    const char* want = p->szTable;
    if (!want || !*want) return kDclOk;
    wantAny = false;
    Reader q(want);
    Token a = q.next();
    if (!isName(a)) return fail("DDL - Invalid table name provided");
    if (strlen(a.text) > kMaxName) return fail("DDL - Table name too long");
    wantTable = upper(a.text);
    // "sales.orders" gives wantSchema SALES and wantTable ORDERS. Without a dot wantSchema stays
    // empty, and createTable() then matches only a table that has no schema of its own and no SET
    // SCHEMA before it.
    if (q.peek().kind == kCliTokenDot) {
      q.next();
      Token b = q.next();
      if (!isName(b)) return fail("DDL - Invalid table name provided");
      if (strlen(b.text) > kMaxName) return fail("DDL - Table name too long");
      wantSchema = wantTable;
      wantTable = upper(b.text);
    }
    // Nothing may follow the name, not even a ";", which is an End token but not the end of the
    // text.
    if (!q.peek().endOfText) return fail("DDL - Invalid table name provided");
    return kDclOk;
  }

  int32_t setSchema() {
    Token n = r.next();
    if (!isName(n)) return syntax();
    if (strlen(n.text) > kMaxName) return fail("DDL - Domain name too long");
    if (r.next().kind != kCliTokenEnd) return syntax();
    // Stays in force for later statements until the next SET SCHEMA, and applies to names written
    // without a schema.
    schema = upper(n.text);
    return kDclOk;
  }

  int32_t createDomain() {
    Token n = r.next();
    if (!isName(n)) return syntax();
    if (strlen(n.text) > kMaxName) return fail("DDL - Domain name too long");
    std::string domSchema = schema, name = upper(n.text);
    if (r.peek().kind == kCliTokenDot) {
      r.next();
      Token m = r.next();
      if (!isName(m)) return syntax();
      if (strlen(m.text) > kMaxName) return fail("DDL - Table name too long");
      domSchema = name;
      name = upper(m.text);
    }
    if (findDomain(name)) return fail("DDL - Domain name already in use");
    DdlDomain d{name, domSchema, {}, 0, nextSeq++, 0};
    Token t = r.next();
    if (t.kind != kCliTokenIdentifier) return syntax();
    int32_t rc = DCL_ParseDdlType(s, h, &d.type, r.text(), r.position(), t.text);
    if (rc != kDclOk) return rc;
    // The domain kind follows from the type: large objects are binary, and with kDclQbd set BIGINT
    // becomes Cardinal and INTEGER or SMALLINT becomes QBD. The others keep 0, the regular kind.
    int32_t code = d.type.code;
    if (code == CORVANE_TYPE_BLOB || code == CORVANE_TYPE_CLOB || code == CORVANE_TYPE_UDCLOB)
      d.domainType = kDclDomainBinary;
    else if ((p->Flags & kDclQbd) && code == CORVANE_TYPE_BIGINT)
      d.domainType = kDclKindCardinal;
    else if ((p->Flags & kDclQbd) && (code == CORVANE_TYPE_INTEGER || code == CORVANE_TYPE_SMALLINT))
      d.domainType = kDclKindQbd;
    if (r.next().kind != kCliTokenEnd) return syntax();
    domains.push_back(std::move(d));
    return kDclOk;
  }

  // Columns with a plain type share one domain per family, so an INTEGER and a DECIMAL column both
  // land in _NUMBER. The default is reached only by UDCLOB, the one remaining code
  // DCL_ParseDdlType() can produce.
  static const char* implicitDomain(int32_t code) {
    switch (code) {
      case CORVANE_TYPE_SMALLINT:
      case CORVANE_TYPE_INTEGER:
      case CORVANE_TYPE_DOUBLE:
      case CORVANE_TYPE_DECIMAL:
      case CORVANE_TYPE_REAL:
      case CORVANE_TYPE_BIGINT:
        return "_NUMBER";
      case CORVANE_TYPE_DATE:
      case CORVANE_TYPE_TIMESTAMP:
      case CORVANE_TYPE_QELTIMESTAMP:
        return "_DATE";
      case CORVANE_TYPE_CHAR:
      case CORVANE_TYPE_VARCHAR:
        return "_STR";
      case CORVANE_TYPE_TIME:
        return "_TIME";
      case CORVANE_TYPE_BLOB:
        return "_BLOB";
      case CORVANE_TYPE_CLOB:
        return "_CLOB";
      default:
        return "_UDCLOB";
    }
  }

  int32_t column(int32_t* kept) {
    Token n = r.next();
    if (!isName(n)) return syntax();
    if (strlen(n.text) > kMaxColumnName) return fail("DDL - Column name too long");
    DdlColumn c{upper(n.text), {}, 1, 0, 0};
    // A column that is not listed is still parsed to its end, because the reader has to get past
    // it; a bad type there fails the statement too. It just adds no column, no domain and no
    // count.
    bool keep = listed(c.name);
    if (keep) {
      for (const DdlColumn& o : columns)
        if (o.name == c.name) return fail("DDL - Column name already in use");
      c.number = static_cast<int32_t>(columns.size());
    }
    Token t = r.next();
    if (!isName(t)) return syntax();
    if (strlen(t.text) > kMaxName) return fail("DDL - Domain or type name too long");
    if (r.peek().kind == kCliTokenDot) {
      r.next();
      // The second part replaces the first, as domains are looked up by name alone.
      t = r.next();
      if (!isName(t)) return syntax();
      if (strlen(t.text) > kMaxColumnName) return fail("DDL - Column name too long");
    }
    // Domains are tried before built-in types, so a declared domain named DATE wins over the type.
    // A quoted name can only mean a domain and fails if there is none.
    if (DdlDomain* d = findDomain(upper(t.text))) {
      c.type = d->type;
      c.domainSeq = d->seq;
      if (keep) d->columns++;
    } else if (t.kind == kCliTokenQuotedIdentifier) {
      return fail("DDL - No domain for column");
    } else {
      int32_t rc = DCL_ParseDdlType(s, h, &c.type, r.text(), r.position(), t.text);
      if (rc != kDclOk) return rc;
      if (keep) {
        const char* name = implicitDomain(c.type.code);
        DdlDomain* d = findDomain(name);
        if (!d) {
          // The new domain records the type of its first column only. Each column keeps its own
          // type in c.type, and build() reads that one.
          domains.push_back(DdlDomain{name, schema, c.type, 0, nextSeq++, 0});
          d = &domains.back();
        }
        d->columns++;
        c.domainSeq = d->seq;
      }
    }
    // NOT NULL is the only clause accepted after the type. Anything else is left for
    // createTable(), which expects a comma or ")" and reports a syntax error.
    if (r.isWord("NOT")) {
      r.next();
      if (!r.isWord("NULL")) return syntax();
      r.next();
      c.nulls = 0;
    }
    if (keep) {
      columns.push_back(std::move(c));
      (*kept)++;
    }
    return kDclOk;
  }

  // A table statement; *done when it kept columns.
  int32_t createTable(bool* done) {
    Token n = r.next();
    if (!isName(n)) return syntax();
    if (strlen(n.text) > kMaxName) return fail("DDL - Table name too long");
    std::string ts = schema, tn = upper(n.text);
    if (r.peek().kind == kCliTokenDot) {
      r.next();
      Token m = r.next();
      if (!isName(m)) return syntax();
      if (strlen(m.text) > kMaxName) return fail("DDL - Table name too long");
      ts = tn;
      tn = upper(m.text);
    }
    // Tables that were not asked for are skipped unparsed, so their columns may use syntax that
    // column() would refuse.
    if (!wantAny && (ts != wantSchema || tn != wantTable)) return r.skipStatement() ? kDclOk : syntax();
    if (r.next().kind != kCliTokenOpenParen) return syntax();
    int32_t kept = 0;
    for (;;) {
      int32_t rc = column(&kept);
      if (rc != kDclOk) return rc;
      Token t = r.next();
      if (t.kind == kCliTokenComma) continue;
      if (t.kind != kCliTokenCloseParen) return syntax();
      if (r.next().kind != kCliTokenEnd) return syntax();
      break;
    }
    // If the column list matched nothing here, the search goes on with the next table statement.
    // The columns vector is still empty then, so numbering starts at 0 again.
    if (kept > 0) {
      *done = true;
      tableSchema = ts;
      tableName = tn;
    }
    return kDclOk;
  }

  int32_t statements() {
    for (;;) {
      if (r.peek().endOfText) return fail("DDL - Table not found");
      Token t = r.next();
      if (t.kind < 0) return syntax();
      if (t.kind == kCliTokenEnd) continue;
      int32_t rc = kDclOk;
      bool done = false;
      bool handled = true;
      if (t.kind == kCliTokenIdentifier && strcasecmp(t.text, "SET") == 0 && r.isWord("SCHEMA")) {
        r.next();
        rc = setSchema();
      } else if (t.kind == kCliTokenIdentifier && strcasecmp(t.text, "CREATE") == 0) {
        if (r.isWord("DOMAIN")) {
          r.next();
          rc = createDomain();
        } else if (r.isWord("TABLE") || r.isWord("VIEW")) {
          r.next();
          rc = createTable(&done);
        } else {
          handled = false;
        }
      } else {
        handled = false;
      }
      if (rc != kDclOk) return rc;
      if (done) return kDclOk;
      // Handlers consume the End of their own statement, so skipping is only for unhandled ones;
      // after a handled statement it would swallow the following one.
      if (!handled && !r.skipStatement()) return syntax();
    }
  }

  int32_t build() {
    // Counts the domains with the same test the loop below uses to skip, so di stays within the
    // allocated headers.
    int32_t used = 0;
    for (const DdlDomain& d : domains)
      if (d.columns > 0) used++;
    TABLE_HEADER* t = DclAllocTable(used);
    if (!t) return kDclNoMemory;
    // Frees the partly built table on every early return. release() at the end hands ownership to
    // s->Table, so only a complete table gets there.
    std::unique_ptr<TABLE_HEADER, void (*)(TABLE_HEADER*)> guard(t, DCL_FreeTableHeader);
    if (tableSchema.empty())
      snprintf(t->name, sizeof t->name, "%s", tableName.c_str());
    else
      snprintf(t->name, sizeof t->name, "%s.%s", tableSchema.c_str(), tableName.c_str());
    t->NbColumns = static_cast<int32_t>(columns.size());
    int32_t di = 0;
    for (const DdlDomain& d : domains) {
      if (d.columns == 0) continue;
      DOMAIN_HEADER& dh = t->pDomHdr[di++];
      snprintf(dh.DomName, sizeof dh.DomName, "%.130s", d.name.c_str());
      dh.DomIdx = dh.DomID = d.seq;
      dh.CollTab = kCollBinary;
      dh.collationTable = CollationTable(kCollBinary);
      dh.DomainType = d.domainType;
      // column() raises d.columns once for each kept column it links to this domain, so the inner
      // loop fills exactly this many records.
      dh.pColHdr = static_cast<COLUMN_HEADER*>(calloc(static_cast<size_t>(d.columns), sizeof(COLUMN_HEADER)));
      if (!dh.pColHdr) return kDclNoMemory;
      // Columns are grouped by domain but keep their statement order as ids. For A INTEGER, B
      // CHAR(5), C DECIMAL(8,2) with no declared domains, _NUMBER gets A with ColId 0 and C with
      // ColId 2, and _STR gets B with ColId 1.
      for (const DdlColumn& c : columns) {
        if (c.domainSeq != d.seq) continue;
        COLUMN_HEADER& ch = dh.pColHdr[dh.NbColumns++];
        snprintf(ch.DomName, sizeof ch.DomName, "%.130s", d.name.c_str());
        snprintf(ch.ColName, sizeof ch.ColName, "%.130s", c.name.c_str());
        ch.DataType = c.type.code;
        ch.DataLen = c.type.length;
        ch.Precision = c.type.length;
        ch.Scale = c.type.scale;
        ch.Nulls = c.nulls;
        ch.DomIdx = d.seq;
        ch.ColIdx = c.number + 1;
        ch.ColId = c.number;
        if (!DclDescribeType(&ch, d.domainType, &dh.NumConv)) return fail("DDL - Unsupported datatype");
        // Taken after DclDescribeType(), so MaxLen reflects the length that call leaves in the
        // record.
        if (ch.DataLen > dh.MaxLen) dh.MaxLen = ch.DataLen;
      }
    }
    s->Table = guard.release();
    return kDclOk;
  }
};

}  // namespace

// name is the type word already read, and *position stands right behind it. The position moves
// only over text that belongs to the type; what follows is left for the caller.
int32_t DCL_ParseDdlType(SESSION_PARAMS* s, DCL_HANDLE* h, DCL_DDL_TYPE* type, const char* text,
                         int32_t* position, const char* name) {
  *type = {0, 0, 0};
  auto lengthOf = [&](int32_t fallback) -> int32_t {
    Parens n = readParens(text, position, false);
    if (n.count == 0) {
      type->length = fallback;
      return kDclOk;
    }
    if (n.first > 0x7FFFFFFFLL) return DclFail(s, "DDL - Invalid precision or length");
    type->length = static_cast<int32_t>(n.first);
    return kDclOk;
  };
  auto nextIs = [&](const char* word) {
    int32_t p = *position;
    char tok[kCliTokenTextSize];
    if (CliSqlNextToken(tok, text, &p) != kCliTokenIdentifier || strcasecmp(tok, word) != 0) return false;
    *position = p;
    return true;
  };
  auto is = [&](const char* word) { return strcasecmp(name, word) == 0; };
  if (is("CHAR") || is("CHARACTER")) {
    // VARYING has to be consumed before the length is read: CHARACTER VARYING(20) becomes VARCHAR
    // with length 20. Without parentheses the length is 1.
    type->code = nextIs("VARYING") ? CORVANE_TYPE_VARCHAR : CORVANE_TYPE_CHAR;
    return lengthOf(1);
  }
  if (is("VARCHAR")) {
    type->code = CORVANE_TYPE_VARCHAR;
    return lengthOf(1);
  }
  if (is("DECIMAL") || is("DEC") || is("NUMERIC")) {
    type->code = CORVANE_TYPE_DECIMAL;
    // DECIMAL(8,2) gives length 8 and scale 2, DECIMAL(8) gives scale 0, and a bare DECIMAL gives
    // length 1. An oversized scale arrives as 2147483648, more than any accepted precision, so the
    // scale test refuses it.
    Parens n = readParens(text, position, true);
    if (n.count == 2) {
      if (n.first < 1 || n.first > 0x7FFFFFFFLL) return DclFail(s, "DDL - Invalid precison");
      if (n.second > n.first) return DclFail(s, "DDL - Invalid scale");
      type->length = static_cast<int32_t>(n.first);
      type->scale = static_cast<int32_t>(n.second);
    } else if (n.count == 1) {
      if (n.first > 0x7FFFFFFFLL) return DclFail(s, "DDL - Invalid precision or length");
      type->length = static_cast<int32_t>(n.first);
    } else {
      type->length = 1;
    }
    return kDclOk;
  }
  // The comma expression stores the code and then returns kDclOk; the same form is used for the
  // types below that take no length.
  if (is("UNSIGNED")) return type->code = CORVANE_TYPE_BIGINT, kDclOk;
  if (is("INT") || is("INTEGER")) return type->code = CORVANE_TYPE_INTEGER, kDclOk;
  if (is("SMALLINT")) return type->code = CORVANE_TYPE_SMALLINT, kDclOk;
  if (is("FLOAT")) {
    type->code = CORVANE_TYPE_DOUBLE;
    return lengthOf(0);
  }
  // DOUBLE without PRECISION matches nothing further down and ends as an invalid datatype.
  if (is("DOUBLE") && nextIs("PRECISION")) return type->code = CORVANE_TYPE_DOUBLE, kDclOk;
  if (is("REAL")) return type->code = CORVANE_TYPE_REAL, kDclOk;
  if (is("DATE")) return type->code = CORVANE_TYPE_DATE, kDclOk;
  if (is("TIME")) return type->code = CORVANE_TYPE_TIME, kDclOk;
  if (is("TIMESTAMP"))
    return type->code = h && h->QelTimestamp ? CORVANE_TYPE_QELTIMESTAMP : CORVANE_TYPE_TIMESTAMP, kDclOk;
  if (is("BLOB")) return type->code = CORVANE_TYPE_BLOB, kDclOk;
  if (is("CLOB")) return type->code = CORVANE_TYPE_CLOB, kDclOk;
  if (is("UDCLOB")) return type->code = CORVANE_TYPE_UDCLOB, kDclOk;
  return DclFail(s, "DDL - Invalid datatype");
}

int32_t DCL_ParseDdl(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p, const char* text) {
  // Cleared first and set only as the last step of build(), so it is null after any parse failure.
  s->Table = nullptr;
  // The strings and vectors of the parser may throw; the exception is turned into a return code
  // here and does not reach the caller.
  try {
    Parser parser(s, h, p, text ? text : "");
    int32_t rc = parser.request();
    if (rc == kDclOk) rc = parser.statements();
    if (rc == kDclOk) rc = parser.build();
    return rc;
  } catch (const std::bad_alloc&) {
    return kDclNoMemory;
  }
}

int32_t DCL_ReadDdlFile(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p) {
  const char* path = p->szDDLFile;
  if (!path || !*path) return DclFail(s, "Invalid DDL file parameter");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DclFailf(s, "Cannot find or open DDL file '%.1024s'", path);
  // Closes the descriptor on every return below, including the one that runs the parser.
  struct FdGuard {
    int fd;
    ~FdGuard() { close(fd); }
  } guard{fd};
  struct stat st;
  // Only a regular file has a size that can be relied on to allocate and read the whole text.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return DclFailf(s, "Unable to read DDL file '%.1024s'", path);
  // The limit is 134217728 bytes, which also keeps every offset well inside the int32_t positions
  // of the reader.
  if (st.st_size > kMaxDdlFile) return DclFailf(s, "DDL file too large '%.1024s'", path);
  size_t size = static_cast<size_t>(st.st_size), got = 0;
  std::vector<char> text;
  try {
    text.resize(size + 1);
  } catch (const std::bad_alloc&) {
    return kDclNoMemory;
  }
  // read() may return less than asked, so it is repeated until size bytes are in. A file that
  // became shorter since fstat gives 0 and is refused; bytes added since are not read.
  while (got < size) {
    ssize_t n = read(fd, text.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return DclFailf(s, "Unable to read DDL file '%.1024s'", path);
    got += static_cast<size_t>(n);
  }
  text[size] = '\0';
  return DCL_ParseDdl(s, h, p, text.data());
}

}  // namespace loader
