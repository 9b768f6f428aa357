/*
 * Turns SQL text into typed tokens in two stages. Tokenizer::nextToken pulls code points through
 * read, with one slot of pushBack for lookahead, and looks unquoted words up in a TokenList to
 * give them keyword types. TokenizerAdv copies that stream into a vector, then replaces the vector
 * twice: adjacent words and dots become one Word, and listed keyword sequences become one group
 * token whose type is a sum of squares. The default keyword table is shared by the whole process
 * and is built under a lock on first use.
 */
#include "controls/sqlpane/sqltokenizer.h"

#include <algorithm>
#include <array>
#include <string>

namespace Atomic::SQL {

namespace {

// One row of the default table; type is what TokenList::lookup returns for the word, so it must
// not be 0, which lookup uses for a miss.
struct DefaultKeyword {
  const char16_t* word;
  int32_t type;
};

// Row order has no effect, because each row is hashed into its own bucket by add. The types also
// feed groupCode, so the group tables below depend on the same numbers.
constexpr DefaultKeyword kDefaultKeywords[] = {
    {u"SELECT", KW_SELECT}, {u"INSERT", KW_INSERT}, {u"DELETE", KW_DELETE}, {u"UPDATE", KW_UPDATE},
    {u"CREATE", KW_CREATE}, {u"DROP", KW_DROP}, {u"ALTER", KW_ALTER}, {u"RENAME", KW_RENAME},
    {u"GRANT", KW_GRANT}, {u"REVOKE", KW_REVOKE}, {u"COMMIT", KW_COMMIT}, {u"ROLLBACK", KW_ROLLBACK},
    {u"SHUTDOWN", KW_SHUTDOWN}, {u"SET", KW_SET}, {u"USE", KW_USE}, {u"TRUNCATE", KW_TRUNCATE},
    {u"SCHEMA", KW_SCHEMA}, {u"TABLE", KW_TABLE}, {u"VIEW", KW_VIEW}, {u"DOMAIN", KW_DOMAIN},
    {u"COLUMN", KW_COLUMN}, {u"AUTHORIZATION", KW_AUTHORIZATION}, {u"SESSION", KW_SESSION},
    {u"FROM", KW_FROM}, {u"WHERE", KW_WHERE}, {u"ORDER", KW_ORDER}, {u"GROUP", KW_GROUP}, {u"BY", KW_BY},
    {u"HAVING", KW_HAVING}, {u"DISTINCT", KW_DISTINCT}, {u"INTO", KW_INTO}, {u"ADD", KW_ADD}, {u"IN", KW_IN},
    {u"NOT", KW_NOT}, {u"UNION", KW_UNION}, {u"ALL", KW_ALL}, {u"AND", KW_AND}, {u"OR", KW_OR}, {u"AS", KW_AS},
    {u"OF", KW_OF}, {u"VALUES", KW_VALUES},
    {u"UNIQUE", KW_UNIQUE}, {u"ANY", KW_ANY}, {u"ASC", KW_ASC}, {u"DESC", KW_DESC}, {u"JOIN", KW_JOIN},
    {u"INNER", KW_INNER}, {u"OUTER", KW_OUTER}, {u"RIGHT", KW_RIGHT}, {u"LEFT", KW_LEFT}, {u"FULL", KW_FULL},
    {u"MATCH", KW_MATCH}, {u"ON", KW_ON}, {u"NULL", KW_NULL}, {u"BETWEEN", KW_BETWEEN}, {u"TIMEOUT", KW_TIMEOUT},
    {u"DOMINDEX", KW_DOMINDEX}, {u"PASSWORD", KW_PASSWORD}, {u"DEFAULT", KW_DEFAULT}, {u"DIVISION", KW_DIVISION},
    {u"CONSTRAINT", KW_CONSTRAINT}, {u"WORK", KW_WORK}, {u"WITH", KW_WITH}, {u"SAMPLE", KW_SAMPLE},
    {u"TRANSACTION", KW_TRANSACTION}, {u"READ", KW_READ}, {u"ONLY", KW_ONLY}, {u"WRITE", KW_WRITE},
    {u"IMMEDIATE", KW_IMMEDIATE}, {u"DEFERRED", KW_DEFERRED}, {u"KEEP", KW_KEEP}, {u"CHANGE", KW_CHANGE},
    {u"LIKE", KW_LIKE}, {u"FACTOR", KW_FACTOR}, {u"IS", KW_IS}, {u"ESCAPE", KW_ESCAPE}, {u"TO", KW_TO},
    {u"CHAR", KW_CHAR}, {u"VARCHAR", KW_VARCHAR}, {u"INTEGER", KW_INTEGER}, {u"SMALLINT", KW_SMALLINT},
    {u"TIMESTAMP", KW_TIMESTAMP}, {u"TIME", KW_TIME}, {u"DATE", KW_DATE},
};
static_assert(std::size(kDefaultKeywords) == 84);

// Pairs that joinKeywordGroups merges, as sums of squares; ORDER BY is 1202 * 1202 + 1204 * 1204 +
// 10000 = 2904420. A pair that begins or ends a three-word group must stay out: with LEFT OUTER
// listed here, the two would merge at once and a following JOIN would no longer find LEFT and
// OUTER as separate tokens.
constexpr int32_t kTwoKeywordGroups[] = {
    groupCode(KW_CREATE, KW_SCHEMA), groupCode(KW_CREATE, KW_TABLE), groupCode(KW_CREATE, KW_VIEW),
    groupCode(KW_CREATE, KW_DOMAIN), groupCode(KW_CREATE, KW_AUTHORIZATION),
    groupCode(KW_DROP, KW_SCHEMA), groupCode(KW_DROP, KW_TABLE), groupCode(KW_DROP, KW_VIEW),
    groupCode(KW_DROP, KW_DOMAIN), groupCode(KW_DROP, KW_COLUMN), groupCode(KW_DROP, KW_AUTHORIZATION),
    groupCode(KW_DROP, KW_CONSTRAINT),
    groupCode(KW_ALTER, KW_TABLE), groupCode(KW_ALTER, KW_AUTHORIZATION), groupCode(KW_ALTER, KW_SESSION),
    groupCode(KW_ALTER, KW_DIVISION),
    groupCode(KW_RENAME, KW_TABLE), groupCode(KW_RENAME, KW_DOMAIN), groupCode(KW_RENAME, KW_COLUMN),
    groupCode(KW_SET, KW_SCHEMA), groupCode(KW_SET, KW_DOMINDEX), groupCode(KW_SET, KW_PASSWORD),
    groupCode(KW_SET, KW_TRANSACTION),
    groupCode(KW_ADD, KW_COLUMN), groupCode(KW_ADD, KW_CONSTRAINT), groupCode(KW_SCHEMA, KW_DEFAULT),
    GR_DELETE_FROM, GR_INSERT_INTO, GR_SELECT_DISTINCT, GR_SELECT_ALL,
    groupCode(KW_COMMIT, KW_WORK), groupCode(KW_ROLLBACK, KW_WORK), groupCode(KW_SHUTDOWN, KW_IMMEDIATE),
    groupCode(KW_SHUTDOWN, KW_DEFERRED),
    GR_ORDER_BY, GR_GROUP_BY, GR_UNION_ALL,
    GR_INNER_JOIN, GR_LEFT_JOIN, GR_RIGHT_JOIN, GR_FULL_JOIN,
    groupCode(KW_READ, KW_ONLY), groupCode(KW_READ, KW_WRITE), groupCode(KW_KEEP, KW_CHANGE),
};
static_assert(std::size(kTwoKeywordGroups) == 44);

// Tried only when the last two keywords form no pair, so the first two words wait in the output
// list as ordinary tokens until the third arrives.
constexpr int32_t kThreeKeywordGroups[] = {
    GR_LEFT_OUTER_JOIN, GR_RIGHT_OUTER_JOIN, GR_FULL_OUTER_JOIN, GR_LEFT_MATCH_JOIN, GR_RIGHT_MATCH_JOIN,
    GR_WITH_SAMPLE_OF,
};

// Appends one code point as UTF-16. Above U+FFFF it takes a surrogate pair: for 0x1F600 the
// remainder is 0xF600, its upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200 give
// 0xDE00.
void appendCodePoint(std::u16string& s, uint32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    s.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    s.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    s.push_back(static_cast<char16_t>(c));
  }
}

String* newString(const std::u16string& s) { return String::FromWide(s.c_str()); }

// The const_cast is there because Clone is not a const method. Null stays null, so a token without
// texts can be copied.
String* cloneString(const String* s) { return s == nullptr ? nullptr : static_cast<String*>(const_cast<String*>(s)->Clone()); }

// Characters that end an unquoted word under way.
bool endsWord(int32_t c) {
  // The end of input (-1) counts as an ending, which lets the word loop treat it like any
  // delimiter. A back quote is absent on purpose of the word loop, which reads a back-quoted part
  // as a piece of the word.
  switch (c) {
    case -1: case '"': case '\'': case ' ': case '\t': case '\r': case '\n': case '(': case ')': case '*':
    case '+': case ',': case '-': case '.': case '/': case ';': case '<': case '=': case '>':
      return true;
    default:
      return false;
  }
}

bool isDigit(int32_t c) { return c >= '0' && c <= '9'; }

// Read and written under LockKey in defaultKeywords, which uses the address of this variable as
// the key.
TokenList* gDefaultKeywords = nullptr;

// Cleanup callback registered by defaultKeywords. Resetting the pointer matters as much as the
// delete: a later call sees null and builds a new table instead of returning a freed one.
void dropDefaultKeywords(void*) {
  delete gDefaultKeywords;
  gDefaultKeywords = nullptr;
}

}  // namespace

namespace {

// Every token asks twice: sorted once, searched by halves.
template <size_t N>
std::array<int32_t, N> sortedCodes(const int32_t (&codes)[N]) {
  std::array<int32_t, N> sorted;
  std::copy(std::begin(codes), std::end(codes), sorted.begin());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

}  // namespace

bool isTwoKeywordGroup(int32_t code) {
  // The static is initialised once, even with concurrent first calls, and is only read afterwards.
  // The binary search depends on the ascending order that sortedCodes produces.
  static const auto sorted = sortedCodes(kTwoKeywordGroups);
  return std::binary_search(sorted.begin(), sorted.end(), code);
}
bool isThreeKeywordGroup(int32_t code) {
  static const auto sorted = sortedCodes(kThreeKeywordGroups);
  return std::binary_search(sorted.begin(), sorted.end(), code);
}

// ---------------------------------------------------------------- Token

Token::Token(const Token& other) : Object() { *this = other; }

// A deep copy: both Strings are cloned, so the two tokens can be destroyed in either order.
Token& Token::operator=(const Token& other) {
  if (this == &other) return *this;
  startOffset = other.startOffset;
  endOffset = other.endOffset;
  startColumn = other.startColumn;
  endColumn = other.endColumn;
  startLine = other.startLine;
  endLine = other.endLine;
  type = other.type;
  setTexts(cloneString(other.text), cloneString(other.sourceText));
  return *this;
}

Token::~Token() { setTexts(nullptr, nullptr); }

// The two arguments must be distinct objects, since both are deleted later, and neither may be a
// String this token already holds, since those are deleted first.
void Token::setTexts(String* newText, String* newSourceText) {
  delete text;
  delete sourceText;
  text = newText;
  sourceText = newSourceText;
}

// ---------------------------------------------------------------- TokenList

TokenList::~TokenList() {
  // An entry's destructor frees its keyword but not its successor, so the chain is walked here and
  // next is saved before each delete.
  for (TokenListEntry*& head : m_buckets) {
    while (head != nullptr) {
      TokenListEntry* next = head->next;
      delete head;
      head = next;
    }
  }
}

// Stores an upper-cased copy, so the caller keeps its own String and may delete it afterwards, as
// addDefaultKeywords does.
void TokenList::add(const String* keyword, int32_t type) {
  auto* entry = new TokenListEntry;
  entry->keyword = ToUpperString(keyword);
  entry->type = type;
  // Masking with 127 keeps the index within the 128 buckets, for negative hashes too: a hash of
  // 300 lands in bucket 44, a hash of -1 in bucket 127. lookup must use the same mask.
  TokenListEntry*& head = m_buckets[entry->keyword->HashCode() & 127];
  entry->next = head;
  head = entry;
}

// Case-insensitive because both sides are upper-cased: "Select" finds SELECT. The hash only picks
// the bucket; Equals decides. The temporary upper-cased String is freed on a hit and on a miss
// alike.
int32_t TokenList::lookup(const String* word) const {
  String* upper = ToUpperString(word);
  int32_t type = 0;
  for (TokenListEntry* e = m_buckets[upper->HashCode() & 127]; e != nullptr; e = e->next) {
    if (e->keyword->Equals(static_cast<const String*>(upper))) {
      type = e->type;
      break;
    }
  }
  delete upper;
  return type;
}

void TokenList::addDefaultKeywords() {
  for (const DefaultKeyword& k : kDefaultKeywords) {
    String* word = String::FromStatic(k.word);
    add(word, k.type);
    delete word;
  }
}

TokenList* defaultKeywords() {
  // Check, fill and publish happen under one lock, so concurrent first callers get the same table.
  LockKey(&gDefaultKeywords);
  if (gDefaultKeywords == nullptr) {
    auto* table = new TokenList;
    table->addDefaultKeywords();
    // Published only after it is filled.
    gDefaultKeywords = table;
    // Its memory goes back with the environment: the holder must not outlive it.
    if (Module* module = Module::GetCurrent()) module->AddCleanup(&dropDefaultKeywords, nullptr);
  }
  // Copied while the lock is still held; callers then use the table without locking, which
  // requires that nobody adds to it later.
  TokenList* table = gDefaultKeywords;
  UnlockKey(&gDefaultKeywords);
  return table;
}

// ---------------------------------------------------------------- Tokenizer

Tokenizer::Tokenizer(const String* text, TokenList* table)
    : m_reader(text != nullptr ? text->OpenReader() : nullptr), m_table(table != nullptr ? table : defaultKeywords()) {}

Tokenizer::~Tokenizer() {
  if (m_reader != nullptr) m_reader->Close();
  delete m_reader;
}

// Returns the next code point or -1 at the end, taking a pushed-back one first. Column and offset
// advance by one per code point, so a character stored as a surrogate pair counts once; the end of
// input is not counted.
int32_t Tokenizer::read() {
  int32_t c = m_pushed;
  if (c >= 0) {
    m_pushed = -1;
  } else {
    uint32_t r = m_reader != nullptr ? m_reader->Read() : IO::EndOfText;
    if (r == IO::EndOfText) return -1;
    c = static_cast<int32_t>(r);
  }
  m_column++;
  m_offset++;
  return c;
}

// The character goes back uncounted.
void Tokenizer::pushBack(int32_t c) {
  // Handing back the end of input does nothing, so callers can push back whatever they read
  // without testing it. There is one slot, so a second push before the next read would overwrite
  // the first.
  if (c < 0) return;
  m_pushed = c;
  // Undoing column and offset is enough even for a newline, because the line number changes only
  // when nextToken consumes the newline as whitespace.
  m_column--;
  m_offset--;
}

// A state machine over type: EndOfInput means nothing has been read yet, Space and Word go round
// the loop one character at a time, and the other kinds are read to their end in one pass and
// leave by break. The returned pointer is to m_token, so a caller that keeps tokens must copy
// them.
Token* Tokenizer::nextToken() {
  // Assigning an empty token also frees the previous token's Strings.
  m_token = Token();
  m_token.startLine = m_line;
  m_token.startColumn = m_column;
  m_token.startOffset = m_offset;
  std::u16string text, source;
  bool quoted = false;
  int32_t type = EndOfInput;

  for (;;) {
    int32_t c = read();
    if (type == EndOfInput || type == Space) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        type = Space;
        text.push_back(static_cast<char16_t>(c));
        if (c == '\n') {
          m_line++;
          // Set after read has already advanced the column, so the character after the newline is
          // in column 1.
          m_column = 1;
        }
        continue;
      }
      // The first character after a run of whitespace belongs to the next token. At the end of
      // input the run is still returned, and null comes with the following call.
      if (type == Space) {
        pushBack(c);
        break;
      }
    }
    if (type == Word) {
      if (endsWord(c)) {
        pushBack(c);
        break;
      }
      appendCodePoint(text, static_cast<uint32_t>(c));
      if (c == '`') {
        // A back-quoted part inside a word: read to its closing quote.
        for (int32_t previous = 0;;) {
          int32_t q = read();
          if (q < 0) break;
          appendCodePoint(text, static_cast<uint32_t>(q));
          if (q == '`' && previous != '\\') break;
          previous = q;
        }
      }
      continue;
    }
    // The first character of a new token.
    if (c < 0) return nullptr;
    // Single quotes give a Literal, double quotes a Word. Source keeps the quotes and text drops
    // them: 'it''s' has the source 'it''s' and the text it's. A missing closing quote ends the
    // token at the end of the input.
    if (c == '\'' || c == '"') {
      type = c == '\'' ? Literal : Word;
      quoted = true;
      source.push_back(static_cast<char16_t>(c));
      for (;;) {
        int32_t q = read();
        if (q < 0) break;
        appendCodePoint(source, static_cast<uint32_t>(q));
        if (q == c) {
          // One more character decides whether this quote closes the token or is the first half of
          // a doubled one.
          int32_t after = read();
          if (after == c) {
            source.push_back(static_cast<char16_t>(c));
            text.push_back(static_cast<char16_t>(c));
            continue;
          }
          pushBack(after);
          break;
        }
        appendCodePoint(text, static_cast<uint32_t>(q));
      }
      break;
    }
    // Unlike the other quotes, a back quote is escaped by a preceding backslash, not by doubling,
    // and the backslash stays in the text.
    if (c == '`') {
      type = Word;
      quoted = true;
      source.push_back(u'`');
      for (int32_t previous = 0;;) {
        int32_t q = read();
        if (q < 0) break;
        appendCodePoint(source, static_cast<uint32_t>(q));
        if (q == '`' && previous != '\\') break;
        appendCodePoint(text, static_cast<uint32_t>(q));
        previous = q;
      }
      break;
    }
    // Takes digits and dots without checking the form, so 1.2.3 is one Number. A letter ends it:
    // 1e5 gives the Number 1 and the Word e5.
    if (isDigit(c)) {
      type = Number;
      text.push_back(static_cast<char16_t>(c));
      for (;;) {
        int32_t d = read();
        if (!isDigit(d) && d != '.') {
          pushBack(d);
          break;
        }
        text.push_back(static_cast<char16_t>(d));
      }
      break;
    }
    // One character of lookahead separates three cases: -- starts a comment, a digit directly
    // behind makes a signed Number, and anything else leaves a Minus. So -5 is one token, while -
    // 5 is Minus, Space and Number.
    if (c == '-') {
      int32_t d = read();
      if (d == '-') {
        type = Comment;
        text = u"--";
        for (;;) {
          int32_t e = read();
          if (e < 0) break;
          // The newline is left for the whitespace branch, which is where lines are counted.
          if (e == '\n') {
            pushBack(e);
            break;
          }
          appendCodePoint(text, static_cast<uint32_t>(e));
        }
      } else if (isDigit(d)) {
        type = Number;
        text = u"-";
        text.push_back(static_cast<char16_t>(d));
        for (;;) {
          int32_t e = read();
          if (!isDigit(e) && e != '.') {
            pushBack(e);
            break;
          }
          text.push_back(static_cast<char16_t>(e));
        }
      } else {
        type = Minus;
        text = u"-";
        pushBack(d);
      }
      break;
    }
    if (c == '<' || c == '>') {
      int32_t d = read();
      if (d == '=') {
        type = c == '<' ? LessEqual : GreaterEqual;
        text = c == '<' ? u"<=" : u">=";
      } else if (c == '<' && d == '>') {
        type = NotEqual;
        text = u"<>";
      } else {
        type = c == '<' ? Less : Greater;
        text = c == '<' ? u"<" : u">";
        pushBack(d);
      }
      break;
    }
    if (c == '*') {
      // Only the last significant token decides: the star in "select *" or "c.*" is AllColumns,
      // the one in "a * b" is Multiply. m_previousType is 0 before the first significant token.
      bool startsList = m_previousType == 0 || m_previousType == Comma || m_previousType == Dot ||
                        m_previousType == KW_SELECT || m_previousType == KW_DISTINCT;
      type = startsList ? AllColumns : Multiply;
      text = u"*";
      break;
    }
    int32_t single = EndOfInput;
    switch (c) {
      case '+': single = Plus; break;
      case '/': single = Divide; break;
      case '(': single = LeftParen; break;
      case ')': single = RightParen; break;
      case ';': single = Semicolon; break;
      case '.': single = Dot; break;
      case '=': single = Equal; break;
      case ',': single = Comma; break;
      default: break;
    }
    if (single != EndOfInput) {
      type = single;
      text.push_back(static_cast<char16_t>(c));
      break;
    }
    // A character with no meaning of its own starts an unquoted word; the loop goes on in the Word
    // branch until endsWord stops it.
    type = Word;
    appendCodePoint(text, static_cast<uint32_t>(c));
  }

  m_token.endLine = m_line;
  m_token.endColumn = m_column;
  m_token.endOffset = m_offset;
  m_token.type = type;
  String* value = newString(text);
  // Unquoted tokens get a clone, not the same pointer, because the token deletes both Strings.
  m_token.setTexts(value, quoted ? newString(source) : cloneString(value));
  // Quoting keeps a name out of the keyword table: "select" in double quotes stays a Word.
  if (type == Word && !quoted) {
    int32_t keyword = m_table->lookup(value);
    if (keyword != 0) m_token.type = keyword;
  }
  // Runs after the keyword type is set, so a star can recognise KW_SELECT. Whitespace and comments
  // leave the previous type alone.
  if (m_token.isSignificant()) m_previousType = m_token.type;
  return &m_token;
}

// ---------------------------------------------------------------- TokenizerAdv

int32_t lastSignificantIndex(Vector<Token>* list, int32_t before) {
  int32_t i = before == -1 ? static_cast<int32_t>(list->Size()) : before;
  while (--i >= 0)
    if (list->At(static_cast<uint32_t>(i))->isSignificant()) return i;
  return -1;
}

namespace {

// Adds with doubling room: the vector's own step of 5 would make a long
// text's list quadratic to build.
void addToken(Vector<Token>* list, Token* token) {
  // The minimum of 16 is needed for an empty vector, where doubling 0 would give no room.
  if (list->Size() == list->Capacity()) list->EnsureCapacity(std::max<uint32_t>(16, list->Size() * 2));
  list->Add(token);
}

// Deleting the vector does not delete the tokens it points to, so they go first.
void deleteTokens(Vector<Token>* list) {
  for (uint32_t i = 0; i < list->Size(); i++) delete list->At(i);
  delete list;
}

}  // namespace

// The order of the calls is fixed by data: both joining passes rewrite the list that readAllTokens
// fills. Each pass swaps in a new vector, so token pointers and indexes from before it are stale.
TokenizerAdv::TokenizerAdv(const String* text, TokenList* table) : m_tokens(new Vector<Token>(0, 5)) {
  readAllTokens(text, table);
  joinQualifiedNames();
  joinKeywordGroups();
}

TokenizerAdv::~TokenizerAdv() { deleteTokens(m_tokens); }

Token* TokenizerAdv::current() {
  // A negative cursor is tested here because the cast would make it a huge index; past the last
  // token it relies on ElementAt returning null.
  return m_cursor >= 0 ? m_tokens->ElementAt(static_cast<uint32_t>(m_cursor)) : nullptr;
}

Token* TokenizerAdv::next() {
  m_cursor++;
  return current();
}

Token* TokenizerAdv::nextSignificant() {
  m_cursor++;
  while (current() != nullptr && !current()->isSignificant()) m_cursor++;
  return current();
}

void TokenizerAdv::readAllTokens(const String* text, TokenList* table) {
  // The scanner reuses one token, hence the copy for each entry in the list.
  Tokenizer scanner(text, table);
  while (Token* t = scanner.nextToken()) addToken(m_tokens, new Token(*t));
}

// Replaces each run that starts with a Word and continues with Words or Dots: c.name becomes one
// Word, while c.* becomes the Word "c." followed by AllColumns. Whitespace breaks a run, and a Dot
// with no Word before it stays a token of its own.
void TokenizerAdv::joinQualifiedNames() {
  auto* out = new Vector<Token>(0, 5);
  uint32_t n = m_tokens->Size();
  for (uint32_t i = 0; i < n;) {
    Token* t = m_tokens->At(i);
    if (t->type != Word) {
      addToken(out, t);
      i++;
      continue;
    }
    std::u16string joined;
    uint32_t j = i;
    for (; j < n && (j == i || m_tokens->At(j)->type == Word || m_tokens->At(j)->type == Dot); j++) {
      // Built from the source texts, so quotes survive the join. A lone Word goes through here
      // too: after this pass a quoted identifier has its quotes in text as well, and its positions
      // are 0.
      joined += m_tokens->At(j)->sourceText->GetChars();
      delete m_tokens->At(j);
    }
    auto* word = new Token;
    word->type = Word;
    String* value = newString(joined);
    word->setTexts(value, cloneString(value));
    addToken(out, word);
    i = j;
  }
  delete m_tokens;  // its tokens moved or went
  m_tokens = out;
}

// Builds the output token by token and asks, for each incoming one, whether it completes a group
// with the last one or two significant tokens already there. For LEFT OUTER JOIN, JOIN arrives
// with p1 at OUTER and p2 at LEFT; OUTER with JOIN is no pair, but the three sum to 4511883, which
// is listed.
void TokenizerAdv::joinKeywordGroups() {
  auto* out = new Vector<Token>(0, 5);
  for (uint32_t i = 0; i < m_tokens->Size(); i++) {
    Token* incoming = m_tokens->At(i);
    int32_t p1 = lastSignificantIndex(out, -1);
    int32_t p2 = p1 >= 0 ? lastSignificantIndex(out, p1) : -1;
    int32_t from = -1, code = 0;
    if (p1 >= 0 && isTwoKeywordGroup(groupCode(out->At(static_cast<uint32_t>(p1))->type, incoming->type))) {
      from = p1;
      code = groupCode(out->At(static_cast<uint32_t>(p1))->type, incoming->type);
    } else if (p2 >= 0) {
      int32_t three = groupCode(out->At(static_cast<uint32_t>(p2))->type, out->At(static_cast<uint32_t>(p1))->type,
                                incoming->type);
      if (isThreeKeywordGroup(three)) {
        from = p2;
        code = three;
      }
    }
    if (from < 0) {
      addToken(out, incoming);
      continue;
    }
    std::u16string text, source;
    // Everything from the group's first word on is folded in, including whitespace and comments
    // between the words. RemoveAt moves the rest down, so the same index yields the next member
    // until the list is back to its length before the group.
    while (out->Size() > static_cast<uint32_t>(from)) {
      Token* member = out->At(static_cast<uint32_t>(from));
      // Each Space or Comment token becomes one blank in text, while source keeps it as written:
      // ORDER and BY two blanks apart give the text "ORDER BY" with a single blank.
      text += member->isSignificant() ? member->text->GetChars() : u" ";
      source += member->sourceText->GetChars();
      delete member;
      out->RemoveAt(static_cast<uint32_t>(from));
    }
    text += incoming->text->GetChars();
    source += incoming->sourceText->GetChars();
    delete incoming;
    auto* group = new Token;
    group->type = code;
    group->setTexts(newString(text), newString(source));
    addToken(out, group);
  }
  delete m_tokens;
  m_tokens = out;
}

}  // namespace Atomic::SQL
