// Diagnostics: the keep-first rule, the record's message, the three reading
// functions, and the text conversions in and out of the driver.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/odbc/tests/odbc_helpers.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

namespace {

// Copies unit by unit up to the first zero unit, so the text must be terminated. The result
// compares directly with u"" literals, and a surrogate pair counts as two elements.
std::u16string Utf16(const SQLWCHAR* text) {
  std::u16string out;
  while (*text) out.push_back(char16_t(*text++));
  return out;
}

// The handles env, dbc, stmt and desc come from the base fixture. The tests put a record on one of
// them with post and then read it back through the public functions.
class DiagTest : public OdbcSessionTest {
 protected:
  // A record as a failing call of the implementation leaves it.
  static void post(SQLHANDLE handle, uint32_t packed, const char* message = nullptr) {
    // The cast from a void handle is right only while the header sits at the very start of each
    // handle's object.
    auto* h = static_cast<OdbcHandleHeader*>(handle);
    HandleLock(h);
    // The reset has to come before the posting: under the keep-first rule an error left from an
    // earlier step would win over the new one.
    DiagReset(&h->Diag);
    DiagPostText(&h->Diag, packed, nullptr, message);
    // This is the value that SQL_DIAG_RETURNCODE later reads back; posting a record and setting
    // the return code are separate steps.
    DiagSetReturnCode(&h->Diag, SQL_ERROR);
    HandleUnlock(h);
  }
};

// States of class 01 are warnings. An error replaces a warning, nothing replaces an error, and
// between two of the same rank the earlier one stays, so an area holds at most one record.
TEST(DiagAreaTest, KeepFirstRule) {
  struct Case {
    const char* name;
    std::vector<const char*> posted;
    // An empty string stands for no record at all, and the expected RecordCount is then 0 instead
    // of 1.
    const char* kept;
  } cases[] = {
      {"warning then error keeps the error", {"01004", "22003"}, "22003"},
      {"error then warning keeps the error", {"22003", "01004"}, "22003"},
      {"first error wins", {"HY001", "HY090"}, "HY001"},
      {"first warning wins", {"01004", "01S02"}, "01004"},
      {"00000 posts nothing", {"00000"}, ""},
      {"lower-case 00000 too", {"00000", "01004"}, "01004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiagArea area{};
    DiagInit(&area);
    // Here the state goes in as text with 0 for the packed code; further down the packed constant
    // is given and the text is null. The last argument is the column number, -1 for none.
    for (const char* state : c.posted) DiagPost(&area, 0, state, nullptr, -1);
    EXPECT_STREQ(area.SqlState, c.kept);
    EXPECT_EQ(area.RecordCount, c.kept[0] ? 1 : 0);
  }
  DiagArea area{};
  DiagInit(&area);
  DiagPost(&area, kStateHY010, nullptr, nullptr, 3);
  EXPECT_EQ(area.NativeCode, 287440912);
  EXPECT_EQ(area.ColumnNumber, 3);
  // DiagPost is given a column but no row, so the row number keeps its "none" value of -1.
  EXPECT_EQ(area.RowNumber, -1);
  EXPECT_STREQ(area.Message, "Function sequence error");
  DiagReset(&area);
  EXPECT_EQ(area.RecordCount, 0);
  EXPECT_EQ(area.NativeCode, -1);
  DiagPost(nullptr, kStateHY010, nullptr, nullptr, -1);  // no area: nothing happens
  // A long message is cut to 512 bytes at a whole UTF-8 character.
  std::string longText(511, 'x');
  // 511 letters and two characters of two bytes each make 515 bytes. A plain cut at 512 would keep
  // the first byte of the first é, so the cut moves back to 511.
  longText += "\xc3\xa9\xc3\xa9";
  DiagReset(&area);
  DiagPostText(&area, kStateHY000, nullptr, longText.c_str());
  EXPECT_EQ(std::strlen(area.Message), 511u);
  // Support errors of the client library: not-found codes post nothing.
  DiagReset(&area);
  // The return value tells the two cases apart: 0 when the code counts as not found and the area
  // stays empty, -1 when a record was posted.
  EXPECT_EQ(DiagPostClientError(&area, -104, uint32_t(-1), "KEY"), 0);
  EXPECT_EQ(area.RecordCount, 0);
  EXPECT_EQ(DiagPostClientError(&area, -105, uint32_t(-1), "KEY"), -1);
  EXPECT_STREQ(area.SqlState, "IM015");
}

TEST_F(DiagTest, MessageCarriesTheDataSourceNameInBrackets) {
  OdbcConnection* c = AsConnection(dbc);
  std::strcpy(c->DataSourceName, "Sales");
  // The origin set here outlasts the DiagReset inside post, which is why the name still appears in
  // the message read afterwards.
  DiagSetOrigin(&c->Header.Diag, c->DataSourceName, c->Netinfo.szConnection);
  post(dbc, kStateHY010);
  EXPECT_EQ(DiagMessage(SQL_HANDLE_DBC, dbc), "[ODBC][Corvane ODBC Driver][Sales]Function sequence error");
  // An environment belongs to no data source, so its message has only the first two brackets.
  post(env, kStateHY010);
  EXPECT_EQ(DiagMessage(SQL_HANDLE_ENV, env), "[ODBC][Corvane ODBC Driver]Function sequence error");
  // An empty message is not the same as a null one: null takes the state's standard text, while
  // the empty string ends up as "Error unknown".
  post(env, kStateHY000, "");
  EXPECT_EQ(DiagMessage(SQL_HANDLE_ENV, env), "[ODBC][Corvane ODBC Driver]Error unknown");
  // A statement built earlier takes the connection's name when it posts.
  post(stmt, kStateHY010);
  EXPECT_EQ(DiagMessage(SQL_HANDLE_STMT, stmt), "[ODBC][Corvane ODBC Driver][Sales]Function sequence error");
}

TEST_F(DiagTest, RecordNumbers) {
  post(dbc, kStateHY010);
  // The outputs start with junk so that the SQL_NO_DATA call below can be seen to overwrite each
  // of them with its empty value.
  SQLCHAR state[6] = "xxxxx";
  SQLINTEGER native = 99;
  SQLCHAR message[100] = "junk";
  SQLSMALLINT length = 99;
  // Record numbers start at 1. Zero and negative numbers are errors, while a number past the
  // single record is SQL_NO_DATA, the normal end of a reading loop.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 0, state, &native, message, 100, &length), SQL_ERROR);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, -1, state, &native, message, 100, &length), SQL_ERROR);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 2, state, &native, message, 100, &length), SQL_NO_DATA);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "00000");
  EXPECT_EQ(native, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(message), "");
  EXPECT_EQ(length, 0);
  // Reading posts nothing and keeps the record.
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY010");
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, 100, &length), SQL_SUCCESS);
  EXPECT_EQ(native, 287440912);
}

TEST_F(DiagTest, FieldsByHandleKind) {
  constexpr int E = 1, D = 2, S = 4, X = 8;  // environment, connection, statement, descriptor
  // The mask names the handle kinds on which a field can be read. Field 4711 has an empty mask, so
  // it must fail on all four handles.
  struct Field {
    SQLSMALLINT id;
    int kinds;
  } fields[] = {
      {SQL_DIAG_RETURNCODE, E | D | S | X},     {SQL_DIAG_NUMBER, E | D | S | X},
      {SQL_DIAG_ROW_COUNT, S},                  {SQL_DIAG_CURSOR_ROW_COUNT, S},
      {SQL_DIAG_DYNAMIC_FUNCTION, S},           {SQL_DIAG_DYNAMIC_FUNCTION_CODE, S},
      {SQL_DIAG_SQLSTATE, E | D | S | X},       {SQL_DIAG_NATIVE, E | D | S | X},
      {SQL_DIAG_MESSAGE_TEXT, E | D | S | X},   {SQL_DIAG_CLASS_ORIGIN, E | D | S | X},
      {SQL_DIAG_SUBCLASS_ORIGIN, E | D | S | X}, {SQL_DIAG_CONNECTION_NAME, D | S | X},
      {SQL_DIAG_SERVER_NAME, D | S | X},        {SQL_DIAG_ROW_NUMBER, S},
      {SQL_DIAG_COLUMN_NUMBER, S | X},          {4711, 0},
  };
  struct Handle {
    int bit;
    SQLSMALLINT kind;
    SQLHANDLE handle;
  } handles[] = {{E, SQL_HANDLE_ENV, env},
                 {D, SQL_HANDLE_DBC, dbc},
                 {S, SQL_HANDLE_STMT, stmt},
                 {X, SQL_HANDLE_DESC, desc}};
  for (const Handle& h : handles) {
    post(h.handle, kStateHY010);
    for (const Field& f : fields) {
      SCOPED_TRACE(testing::Message() << "kind " << h.kind << " field " << f.id);
      char info[600] = {};
      SQLSMALLINT length = 0;
      // Header fields such as SQL_DIAG_NUMBER are asked for with record number 1 here and must
      // still succeed, because the record number plays no part for them.
      SQLRETURN expected = (f.kinds & h.bit) ? SQL_SUCCESS : SQL_ERROR;
      EXPECT_EQ(SQLGetDiagField(h.kind, h.handle, 1, f.id, info, sizeof info, &length), expected);
    }
  }
  // Values on the statement.
  SQLCHAR text[600];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, text, sizeof text, &length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "HY010");
  EXPECT_EQ(length, 5);
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CLASS_ORIGIN, text, sizeof text, &length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "ISO 9075");
  SQLINTEGER native = 0;
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_NATIVE, &native, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(native, 287440912);
  // For fixed-size values the length output receives the type code, not a byte count, and the
  // buffer length of 0 passed in does no harm.
  EXPECT_EQ(length, SQL_IS_INTEGER);
  SQLRETURN code = 0;
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE, &code, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(code, SQL_ERROR);
  EXPECT_EQ(length, SQL_IS_SMALLINT);
  // Counts are SQLLEN: -1 reaches the upper half, large values stay whole.
  struct Count {
    SQLSMALLINT id;
    // The member pointer lets the test write the count straight into the statement's area, without
    // running a statement that would produce it.
    int64_t DiagArea::*member;
    int64_t value;
  } counts[] = {{SQL_DIAG_ROW_COUNT, &DiagArea::RowCount, -1},
                {SQL_DIAG_ROW_COUNT, &DiagArea::RowCount, 5000000000},
                {SQL_DIAG_CURSOR_ROW_COUNT, &DiagArea::CursorRowCount, 3000000000},
                {SQL_DIAG_ROW_NUMBER, &DiagArea::RowNumber, -1}};
  for (const Count& c : counts) {
    SCOPED_TRACE(c.id);
    AsStatement(stmt)->Header.Diag.*c.member = c.value;
    // The fill pattern exposes a write of only 32 bits: -1 would then leave 0x55555555 in the
    // other half. 5000000000 needs more than 32 bits, and 3000000000 would turn negative in a
    // signed 32-bit value.
    SQLLEN value = 0x5555555555555555;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, c.id, &value, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(value, c.value);
  }
  // Record numbers of record fields.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_SQLSTATE, text, sizeof text, &length),
            SQL_ERROR);
  SQLINTEGER number = 0;
  // Record 0 is an error for a record field like SQLSTATE but fine for a header field like
  // SQL_DIAG_NUMBER.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &number, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, text, sizeof text, &length),
            SQL_NO_DATA);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "00000");
  native = 5;
  // Past the last record the value is still written: the 5 stored before the call has to become 0.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_NATIVE, &native, 0, &length), SQL_NO_DATA);
  EXPECT_EQ(native, 0);
  // The row count is a statement field, so the connection refuses it even though it holds a valid
  // record number.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_ROW_COUNT, &native, 0, &length), SQL_ERROR);
}

TEST_F(DiagTest, SqlErrorReadsTheRecordOnceThenNoData) {
  post(stmt, kStateHY010);
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR message[200];
  SQLSMALLINT length = 0;
  // SQLError takes no record number, so the driver has to remember that the record was already
  // handed out. The first call returns it, the second reports SQL_NO_DATA.
  EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "HY010");
  EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length), SQL_NO_DATA);
  // A read in between starts the sequence again.
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY010");
  EXPECT_EQ(SQLError(nullptr, nullptr, stmt, state, &native, message, sizeof message, &length),
            SQL_SUCCESS);
  // The most specific handle given is read; none at all is invalid.
  post(dbc, kStateHY092);
  // With no statement given, the connection is the most specific handle left, so its HY092 is
  // returned and not the statement's HY010.
  EXPECT_EQ(SQLError(env, dbc, nullptr, state, &native, message, sizeof message, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "HY092");
  EXPECT_EQ(SQLError(nullptr, nullptr, nullptr, state, &native, message, sizeof message, &length),
            SQL_INVALID_HANDLE);
  // A statement passed in the connection's place is rejected, so the kind of a handle is checked
  // and not just whether it is null.
  EXPECT_EQ(SQLError(nullptr, stmt, nullptr, state, &native, message, sizeof message, &length),
            SQL_INVALID_HANDLE);
}

TEST_F(DiagTest, AnsiAndWideReadTheSameText) {
  OdbcConnection* c = AsConnection(dbc);
  // The name is stored as UTF-8 bytes, so é takes two of them here and one unit in the wide
  // result.
  std::strcpy(c->DataSourceName, "Caf\xc3\xa9");  // é
  DiagSetOrigin(&c->Header.Diag, c->DataSourceName, c->Netinfo.szConnection);
  post(dbc, kStateHY010);
  SQLCHAR state[6];
  SQLCHAR message[200];
  SQLSMALLINT ansiLength = 0, wideLength = 0;
  ASSERT_EQ(SQLGetDiagRecA(SQL_HANDLE_DBC, dbc, 1, state, nullptr, message, 200, &ansiLength),
            SQL_SUCCESS);
  SQLWCHAR wstate[6];
  SQLWCHAR wmessage[200];
  // The 200 here counts characters, and so does the returned length. SQLGetDiagFieldW below takes
  // and returns bytes, hence the sizeof there and the factor 2 in its expected length.
  ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, wstate, nullptr, wmessage, 200, &wideLength),
            SQL_SUCCESS);
  EXPECT_EQ(Utf16(wstate), u"HY010");
  std::u16string expected = u"[ODBC][Corvane ODBC Driver][Caf\u00e9]Function sequence error";
  EXPECT_EQ(Utf16(wmessage), expected);
  EXPECT_EQ(wideLength, SQLSMALLINT(expected.size()));
  EXPECT_EQ(ansiLength, wideLength + 1);  // é is two bytes in UTF-8
  EXPECT_STREQ(reinterpret_cast<char*>(message),
               "[ODBC][Corvane ODBC Driver][Caf\xc3\xa9]Function sequence error");
  // SQLGetDiagFieldW counts bytes.
  SQLSMALLINT bytes = 0;
  ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_MESSAGE_TEXT, wmessage,
                             sizeof wmessage, &bytes),
            SQL_SUCCESS);
  EXPECT_EQ(bytes, SQLSMALLINT(2 * expected.size()));
  EXPECT_EQ(Utf16(wmessage), expected);
}

TEST_F(DiagTest, ATextLongerThanTheBufferIsCutTerminatedAndReportedWhole) {
  post(env, kStateHY010);
  const std::string full = "[ODBC][Corvane ODBC Driver]Function sequence error";
  // The text has 50 characters without its terminator. A buffer of 51 holds it all, 50 leaves room
  // for 49, 49 for 48, and 1 for none; the reported length is 50 each time.
  const auto n = SQLSMALLINT(full.size());
  struct Case {
    const char* name;
    SQLSMALLINT buffer;
    SQLRETURN rc;
    std::string text;
  } cases[] = {{"room for text and terminator", SQLSMALLINT(n + 1), SQL_SUCCESS, full},
               {"exactly the text", n, SQL_SUCCESS_WITH_INFO, full.substr(0, size_t(n - 1))},
               {"one character short", SQLSMALLINT(n - 1), SQL_SUCCESS_WITH_INFO,
                full.substr(0, size_t(n - 2))},
               {"room for the terminator only", 1, SQL_SUCCESS_WITH_INFO, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four extra elements follow the size told to the driver. The check on the element at index
    // c.buffer catches a terminator written one place too far.
    std::vector<SQLCHAR> ansi(size_t(c.buffer) + 4, 'Z');
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_ENV, env, 1, nullptr, nullptr, ansi.data(), c.buffer, &length),
              c.rc);
    EXPECT_EQ(length, n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ansi.data())), c.text);
    EXPECT_EQ(ansi[size_t(c.buffer)], 'Z');
    std::vector<SQLWCHAR> wide(size_t(c.buffer) + 4, 'Z');
    length = 0;
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_ENV, env, 1, nullptr, nullptr, wide.data(), c.buffer, &length),
              c.rc);
    EXPECT_EQ(length, n);
    // Widening byte by byte is correct only because this text is pure ASCII.
    EXPECT_EQ(Utf16(wide.data()), std::u16string(c.text.begin(), c.text.end()));
    EXPECT_EQ(wide[size_t(c.buffer)], 'Z');
  }
  // Reading posts nothing, not even 01004 for its own cut.
  EXPECT_EQ(DiagState(SQL_HANDLE_ENV, env), "HY010");
  // No buffer: the length needed.
  SQLSMALLINT length = 0;
  // Asking for the length alone is plain success, not SQL_SUCCESS_WITH_INFO, although no text was
  // delivered.
  EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_ENV, env, 1, nullptr, nullptr, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, n);
  // A cut never splits a character: é is two UTF-8 bytes, and a surrogate pair two units.
  OdbcConnection* c = AsConnection(dbc);
  std::strcpy(c->DataSourceName, "\xc3\xa9\xf0\x9f\x98\x80");  // é and U+1F600
  DiagSetOrigin(&c->Header.Diag, c->DataSourceName, c->Netinfo.szConnection);
  post(dbc, kStateHY010);
  SQLCHAR name[8];
  // The name is 2 + 4 = 6 bytes. A buffer of 6 leaves 5 for text, which would split the four-byte
  // character, so only é is returned and the length still says 6.
  ASSERT_EQ(SQLGetDiagFieldA(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_CONNECTION_NAME, name, 6, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "\xc3\xa9");
  EXPECT_EQ(length, 6);
  SQLWCHAR wname[8];
  // Six bytes are three units, so two remain beside the terminator. é and half a surrogate pair
  // would fill them, so the pair is dropped whole.
  ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_CONNECTION_NAME, wname, 6, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Utf16(wname), u"\u00e9");
  EXPECT_EQ(length, 6);  // bytes of three UTF-16 units
}

TEST_F(DiagTest, OutputTextOfOtherFunctionsPosts01004WhenCut) {
  char cut[4];
  int64_t length = 0;
  auto* h = static_cast<OdbcHandleHeader*>(dbc);
  HandleLock(h);
  // Starting from an empty area makes sure that the 01004 found below comes from the cut itself.
  DiagReset(&h->Diag);
  HandleUnlock(h);
  // The second argument is the result of the call so far. The cut turns SQL_SUCCESS into
  // SQL_SUCCESS_WITH_INFO, while the length reports all 6 characters, not the 3 that fit.
  EXPECT_EQ(OdbcTextOut(h, SQL_SUCCESS, 0, false, false, "abcdef", cut, sizeof cut, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(cut, "abc");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "01004");
  // A failed call converts nothing and reports length 0.
  EXPECT_EQ(OdbcTextOut(h, SQL_ERROR, 0, false, false, "abcdef", cut, sizeof cut, &length), SQL_ERROR);
  EXPECT_EQ(length, 0);
  // Bytes no encoding accepts: HY090 and length 0.
  HandleLock(h);
  DiagReset(&h->Diag);
  HandleUnlock(h);
  SQLWCHAR wide[10];
  // The byte 0xFF never occurs in UTF-8, so the conversion fails and turns a call that had
  // succeeded into SQL_ERROR.
  EXPECT_EQ(OdbcTextOut(h, SQL_SUCCESS, 1, false, false, "a\xff", wide, 10, &length), SQL_ERROR);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY090");
}

TEST_F(DiagTest, TextArgumentsComeInConverted) {
  auto* h = static_cast<OdbcHandleHeader*>(dbc);
  const char16_t wide[] = u"abc\u00e9xyz";
  OdbcTextArg arg{};
  // SQL_NTS measures 16-bit units; the converted copy counts its terminator.
  ASSERT_EQ(OdbcTextIn(h, 1, false, wide, SQL_NTS, &arg), SQL_SUCCESS);
  // A non-null owned means that the conversion made its own copy. It has to be given back with
  // OdbcTextInRelease before arg is used for the next text.
  ASSERT_NE(arg.owned, nullptr);
  EXPECT_STREQ(static_cast<const char*>(arg.text), "abc\xc3\xa9xyz");
  // Seven units become eight bytes, as é needs two, and the terminator makes nine.
  EXPECT_EQ(arg.length, 9);
  OdbcTextInRelease(&arg);
  // A length of 4 characters is 8 bytes of UTF-16.
  ASSERT_EQ(OdbcTextIn(h, 1, false, wide, 4, &arg), SQL_SUCCESS);
  EXPECT_STREQ(static_cast<const char*>(arg.text), "abc\xc3\xa9");
  OdbcTextInRelease(&arg);
  // The same encoding on both sides passes the buffer on.
  const char ansi[] = "select 1";
  ASSERT_EQ(OdbcTextIn(h, 0, false, ansi, SQL_NTS, &arg), SQL_SUCCESS);
  // This compares addresses, not contents: the caller's buffer itself is passed on, so it must
  // outlive the use of arg. Its length of 8 leaves the terminator out, unlike that of a converted
  // copy.
  EXPECT_EQ(arg.text, ansi);
  EXPECT_EQ(arg.length, 8);
  EXPECT_EQ(arg.owned, nullptr);
  // No text, an empty text, a negative length.
  ASSERT_EQ(OdbcTextIn(h, 1, false, nullptr, 5, &arg), SQL_SUCCESS);
  EXPECT_EQ(arg.text, nullptr);
  // SQL_NTS is itself negative (-3), so it has to be told apart from other negative lengths. With
  // -7 the text is treated as absent, without an error.
  ASSERT_EQ(OdbcTextIn(h, 1, false, wide, -7, &arg), SQL_SUCCESS);
  EXPECT_EQ(arg.text, nullptr);
  // A lone surrogate cannot be converted.
  const char16_t broken[] = {u'a', char16_t(0xD800), u'b', 0};
  // 0xD800 opens a surrogate pair, but the unit after it is a plain letter. The failed call leaves
  // text null.
  EXPECT_EQ(OdbcTextIn(h, 1, false, broken, SQL_NTS, &arg), SQL_ERROR);
  EXPECT_EQ(arg.text, nullptr);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY009");
  EXPECT_EQ(DiagMessage(SQL_HANDLE_DBC, dbc), "[ODBC][Corvane ODBC Driver]unable to convert string");
}

TEST_F(DiagTest, AnAsciiCodesetRefusesWhatItCannotHold) {
  // The locale has to change before the connection is allocated: the new connection then shows
  // AnsiIsUtf8 as 0. The fixture's own connection was set up before this scope, so it cannot serve
  // here.
  LocaleScope ascii("C");
  SQLHDBC plain = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &plain), SQL_SUCCESS);
  auto* h = static_cast<OdbcHandleHeader*>(plain);
  EXPECT_EQ(AsConnection(plain)->AnsiIsUtf8, 0);
  OdbcTextArg arg{};
  // é has no code in ASCII. The text is refused with HY009, the same state as for a lone
  // surrogate, and no substitute character is put in.
  EXPECT_EQ(OdbcTextIn(h, 1, false, u"caf\u00e9", SQL_NTS, &arg), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, plain), "HY009");
  ASSERT_EQ(OdbcTextIn(h, 1, false, u"cafe", SQL_NTS, &arg), SQL_SUCCESS);
  EXPECT_STREQ(static_cast<const char*>(arg.text), "cafe");
  OdbcTextInRelease(&arg);
  // The session's UTF-8 is the driver side once the login says so.
  AsConnection(plain)->Netinfo.bUTF8 = 1;
  ASSERT_EQ(OdbcTextIn(h, 1, false, u"caf\u00e9", SQL_NTS, &arg), SQL_SUCCESS);
  EXPECT_STREQ(static_cast<const char*>(arg.text), "caf\xc3\xa9");
  OdbcTextInRelease(&arg);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, plain), SQL_SUCCESS);
}

// The length is both input and output: SQL_NTS is replaced by the measured length, and a null text
// sets it to 0 whatever was passed. The last argument is the upper limit.
TEST(InputLengthTest, Check) {
  DiagArea area{};
  DiagInit(&area);
  int32_t length = SQL_NTS;
  EXPECT_EQ(CheckInputLength(&area, "abcd", &length, 10), SQL_SUCCESS);
  EXPECT_EQ(length, 4);
  length = 3;
  EXPECT_EQ(CheckInputLength(&area, nullptr, &length, 10), SQL_SUCCESS);
  EXPECT_EQ(length, 0);
  length = 11;
  EXPECT_EQ(CheckInputLength(&area, "abcd", &length, 10), SQL_ERROR);
  EXPECT_STREQ(area.SqlState, "HY090");
  DiagReset(&area);
  length = -5;
  // A limit of 0 means no limit, but a negative length other than SQL_NTS still fails. The 1000
  // below passes with the same limit, so the length is not compared with the real size of the
  // text.
  EXPECT_EQ(CheckInputLength(&area, "abcd", &length, 0), SQL_ERROR);
  length = 1000;
  DiagReset(&area);
  EXPECT_EQ(CheckInputLength(&area, "abcd", &length, 0), SQL_SUCCESS);
}

}  // namespace

namespace {

// With the driver's trace on, every posting leaves one line.
TEST(DiagTraceTest, PostingWritesADiagLine) {
  TempDir dir;
  std::ofstream(dir.file("corvane.ini"))
      << "[Trace]\nODBCTrace=1\nTraceDestination=" << dir.path() << "\n";
  EnvScope settings("CORVANE", ("SUPPORT: " + dir.path()).c_str());
  // Settings are cached, so the cache has to be dropped after the file and the environment
  // variable are in place; otherwise values read earlier could still apply.
  CliConfigCacheReset();
  CliTraceFile* trace = OdbcTrace();
  // A trace opened by an earlier test is closed first, so that opening it again uses the settings
  // made here.
  CliTraceClose(trace);
  CliTraceOpen(trace, "ODBCTrace", "odbc.trc");
  ASSERT_TRUE(CliTraceIsOn(trace));
  DiagArea area{};
  area.Owner = &area;
  DiagInit(&area);
  DiagPostState(&area, kStateHY010);
  // Closing comes before reading, so that the posted line is in the file and not still held in a
  // buffer.
  CliTraceClose(trace);
  CliConfigCacheReset();
  std::ifstream in(dir.file("odbc.trc"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char expected[100];
  // The line starts with the area's address as 16 upper-case hex digits, padded with zeros.
  std::snprintf(expected, sizeof expected, "0x%016" PRIXPTR " [DIAG] HY010: Function sequence error\n",
                reinterpret_cast<uintptr_t>(&area));
  // A search is used because the trace file may hold other lines besides this one.
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST(ModuleTest, KeepsItsOwnFullPath) {
  char self[4096];
  // On Linux this link leads to the running program. The test expects the module's path to equal
  // it, which holds when the driver code is linked into the test program and not loaded as a
  // shared library.
  ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
  EXPECT_STREQ(OdbcModulePath(), self);
}

}  // namespace
