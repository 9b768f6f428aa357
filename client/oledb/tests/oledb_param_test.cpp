// Parameters: the conversion of each (consumer type, server type) pair byte
// for byte, then executions with an accessor's values against a real
// corvaned, their refusals, and the parameter information.
#include <locale.h>

#include "client/oledb/tests/oledb_server_fixture.h"

namespace {

using oledbtest::Binding;
using oledbtest::Internal;
using oledbtest::LastDescription;

// The value's bytes in host order, as they would lie in a consumer's buffer. T must be trivially
// copyable, because the bytes are taken with memcpy.
template <class T>
std::vector<BYTE> BytesOf(T value) {
  std::vector<BYTE> v(sizeof value);
  memcpy(v.data(), &value, sizeof value);
  return v;
}

// Lays out consecutive 32-bit integers, the form in which dates and times are expected to be sent:
// three fields make the 12 bytes of a DATE or TIME, seven the 28 of a TIMESTAMP.
std::vector<BYTE> Fields(std::initializer_list<int32_t> values) {
  std::vector<BYTE> v;
  for (int32_t x : values) {
    BYTE b[4];
    memcpy(b, &x, 4);
    v.insert(v.end(), b, b + 4);
  }
  return v;
}

// `pad` is the final size, so the text is cut if it is longer. Text("abcdefgh", 9, 0) ends in a
// terminator, while Text("abcdefgh", 8, 0) has none.
std::vector<BYTE> Text(const std::string& text, size_t pad, char fill) {
  std::vector<BYTE> v(text.begin(), text.end());
  v.resize(pad, BYTE(fill));
  return v;
}

// The expected image of a VARCHAR: a 32-bit length, the text, then blanks up to `area`. For
// "abcde" in VARCHAR(5) that is 4 + 5 = 9 bytes within an area of 12. The length counts bytes, so
// "éé" has length 4.
std::vector<BYTE> Varchar(const std::string& text, size_t area) {
  std::vector<BYTE> v = BytesOf(int32_t(text.size()));
  v.insert(v.end(), text.begin(), text.end());
  v.resize(area, ' ');
  return v;
}

// `units` counts UTF-16 units and includes room for a terminator: u"abcdefgh" with 9 units gives
// 18 bytes, the last two zero. Longer text is cut.
std::vector<BYTE> Wide(const std::u16string& text, size_t units) {
  std::vector<BYTE> v(2 * units, 0);
  memcpy(v.data(), text.data(), 2 * std::min(units, text.size()));
  return v;
}

// Works on ConvertParameter alone, with no server. Each case describes a bound value and a server
// type, and the test compares the result code, the null indicator and the bytes that would be
// sent.
TEST(OleDbParameterTest, ConversionsTable) {
  // The expected bytes of the "é" cases are UTF-8, so the wide text has to be converted under a
  // UTF-8 locale. The setting is process-wide and is put back to "C" at the end, for the tests
  // that follow.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  oledbtest::InProcessServices services;
  // The conversion service is acquired once for the whole table and given back after the last
  // conversion, while `services` is still alive.
  ASSERT_NE(DataConvertAcquire(), nullptr);
  // Precision 10, scale 2, sign 1 for positive. The magnitude is little-endian: 31416 is 0x7AB8,
  // so val[0] is 0xB8 and val[1] is 0x7A, and scale 2 makes it 314.16.
  DB_NUMERIC numeric{10, 2, 1, {}};
  numeric.val[0] = 31416 & 0xFF;
  numeric.val[1] = 31416 >> 8;
  DB_NUMERIC wide = numeric;
  wide.val[3] = 1;  // 16,808,632.56 in a DECIMAL(3,1)
  DECIMAL decimal{};
  decimal.scale = 2;
  decimal.Lo64 = 31416;
  // 2^63, one more than the largest signed 64-bit value, so it cannot go into a BIGINT.
  const uint64_t big = 9223372036854775808ull;
  struct Case {
    const char* what;
    DBTYPE type;
    std::vector<BYTE> value;
    // The size of the consumer's buffer in bytes, for wide text too: 4 means two UTF-16 units. The
    // fixed-size types pass 0.
    DBLENGTH maxLen;
    // The server's declared length. For DECIMAL it packs the precision into the high byte and the
    // scale into the low one: 0x0A02 is (10,2) and 0x0301 is (3,1).
    int32_t serverType, sqllen;
    int32_t result;
    std::vector<BYTE> sent;
    // Compared only for kParamOk. In these rows it equals the declared length, so the conversion
    // does not replace that by the size of what it sends: "abc" for VARCHAR(10) leaves 10.
    int32_t sentLength;
  };
  // Numbers and texts treat overflow differently. 98765 does not fit a SMALLINT, whose maximum is
  // 32767, and is refused, yet into CHAR(3) it is cut to "987" and accepted. Texts are cut too,
  // but at whole characters: "éé€€" into VARCHAR(5) takes 2 + 2 bytes, and the 3 bytes of the next
  // character would make 7, so it stops at 4. Wide text for a CHAR is refused when its declared
  // buffer is as large as 9000 bytes.
  const Case cases[] = {
      {"I4 to INTEGER", DBTYPE_I4, BytesOf(int32_t(7)), 0, CORVANE_TYPE_INTEGER, 4, kParamOk, BytesOf(int32_t(7)), 4},
      {"I4 to SMALLINT", DBTYPE_I4, BytesOf(int32_t(12)), 0, CORVANE_TYPE_SMALLINT, 2, kParamOk, BytesOf(int16_t(12)), 2},
      {"I4 above SMALLINT", DBTYPE_I4, BytesOf(int32_t(98765)), 0, CORVANE_TYPE_SMALLINT, 2, kParamOutOfRange, {}, 2},
      {"I8 above INTEGER", DBTYPE_I8, BytesOf(int64_t(1) << 31), 0, CORVANE_TYPE_INTEGER, 4, kParamOutOfRange, {}, 4},
      {"UI2 to INTEGER", DBTYPE_UI2, BytesOf(uint16_t(65535)), 0, CORVANE_TYPE_INTEGER, 4, kParamOk,
       BytesOf(int32_t(65535)), 4},
      {"I4 cut into CHAR(3)", DBTYPE_I4, BytesOf(int32_t(98765)), 0, CORVANE_TYPE_CHAR, 3, kParamOk, Text("987", 3, ' '), 3},
      {"I2 padded in CHAR(3)", DBTYPE_I2, BytesOf(int16_t(5)), 0, CORVANE_TYPE_CHAR, 3, kParamOk, Text("5", 3, ' '), 3},
      {"I4 into VARCHAR(5)", DBTYPE_I4, BytesOf(int32_t(-42)), 0, CORVANE_TYPE_VARCHAR, 5, kParamOk, Varchar("-42", 12), 5},
      {"UI8 above the signed range", DBTYPE_UI8, BytesOf(big), 0, CORVANE_TYPE_BIGINT, 8, kParamOutOfRange, {}, 8},
      {"UI8 2^32 to BIGINT", DBTYPE_UI8, BytesOf(uint64_t(4294967296ull)), 0, CORVANE_TYPE_BIGINT, 8, kParamOk,
       BytesOf(int64_t(4294967296ll)), 8},
      {"I8 -5 to BIGINT", DBTYPE_I8, BytesOf(int64_t(-5)), 0, CORVANE_TYPE_BIGINT, 8, kParamOk, BytesOf(int64_t(-5)), 8},
      {"R8 to DOUBLE", DBTYPE_R8, BytesOf(2.5), 0, CORVANE_TYPE_DOUBLE, 8, kParamOk, BytesOf(2.5), 8},
      {"R4 to REAL", DBTYPE_R4, BytesOf(0.5f), 0, CORVANE_TYPE_REAL, 4, kParamOk, BytesOf(0.5f), 4},
      {"R8 to INTEGER", DBTYPE_R8, BytesOf(2.5), 0, CORVANE_TYPE_INTEGER, 4, kParamConversion, {}, 4},
      {"NUMERIC to DECIMAL(10,2)", DBTYPE_NUMERIC, BytesOf(numeric), 0, CORVANE_TYPE_DECIMAL, 0x0A02, kParamOk,
       Text("314.16", 12, 0), 0x0A02},
      {"NUMERIC beyond DECIMAL(3,1)", DBTYPE_NUMERIC, BytesOf(wide), 0, CORVANE_TYPE_DECIMAL, 0x0301, kParamConversion,
       {}, 0x0301},
      {"DECIMAL to DECIMAL(10,2)", DBTYPE_DECIMAL, BytesOf(decimal), 0, CORVANE_TYPE_DECIMAL, 0x0A02, kParamOk,
       Text("314.16", 12, 0), 0x0A02},
      {"STR ab then Z into CHAR(10)", DBTYPE_STR, Text(std::string("ab\0", 3), 20, 'Z'), 20, CORVANE_TYPE_CHAR, 10, kParamOk,
       Text("ab", 10, ' '), 10},
      {"STR cut into VARCHAR(5)", DBTYPE_STR, Text("abcdefgh", 9, 0), 9, CORVANE_TYPE_VARCHAR, 5, kParamOk,
       Varchar("abcde", 12), 5},
      {"STR within a short buffer", DBTYPE_STR, Text("abcdefgh", 8, 0), 3, CORVANE_TYPE_VARCHAR, 10, kParamOk,
       Varchar("abc", 16), 10},
      {"WSTR of 8 into VARCHAR(5)", DBTYPE_WSTR, Wide(u"abcdefgh", 9), 18, CORVANE_TYPE_VARCHAR, 5, kParamOk,
       Varchar("abcde", 12), 5},
      {"WSTR cut at a whole character", DBTYPE_WSTR, Wide(u"éé€€", 5), 10, CORVANE_TYPE_VARCHAR, 5, kParamOk,
       Varchar("éé", 12), 5},
      {"WSTR padded in CHAR(4)", DBTYPE_WSTR, Wide(u"é", 2), 40, CORVANE_TYPE_CHAR, 4, kParamOk, Text("é", 4, ' '), 4},
      {"WSTR within a short buffer", DBTYPE_WSTR, Wide(u"abcdef", 7), 4, CORVANE_TYPE_CHAR, 4, kParamOk,
       Text("ab", 4, ' '), 4},
      {"WSTR beyond 4056 into CHAR", DBTYPE_WSTR, Wide(u"a", 2), 9000, CORVANE_TYPE_CHAR, 10, kParamConversion, {}, 10},
      {"DBDATE to DATE", DBTYPE_DBDATE, BytesOf(DBDATE{-44, 3, 15}), 0, CORVANE_TYPE_DATE, 12, kParamOk,
       Fields({-44, 3, 15}), 12},
      {"DBTIME to TIME", DBTYPE_DBTIME, BytesOf(DBTIME{23, 59, 58}), 0, CORVANE_TYPE_TIME, 12, kParamOk,
       Fields({23, 59, 58}), 12},
      {"DBTIMESTAMP 1 ns to TIMESTAMP", DBTYPE_DBTIMESTAMP, BytesOf(DBTIMESTAMP{2024, 2, 29, 12, 30, 0, 1}), 0,
       CORVANE_TYPE_TIMESTAMP, 28, kParamOk, Fields({2024, 2, 29, 12, 30, 0, 1}), 28},
      {"DBTIMESTAMP to TIME", DBTYPE_DBTIMESTAMP, BytesOf(DBTIMESTAMP{2024, 2, 29, 12, 30, 7, 0}), 0,
       CORVANE_TYPE_TIME, 12, kParamOk, Fields({12, 30, 7}), 12},
      {"DBTIMESTAMP to DATE", DBTYPE_DBTIMESTAMP, BytesOf(DBTIMESTAMP{2024, 2, 29, 12, 30, 7, 0}), 0,
       CORVANE_TYPE_DATE, 12, kParamOk, Fields({2024, 2, 29}), 12},
      {"I4 to DATE", DBTYPE_I4, BytesOf(int32_t(1)), 0, CORVANE_TYPE_DATE, 12, kParamConversion, {}, 12},
      {"BSTR", DBTYPE_BSTR, BytesOf(uintptr_t(0)), 0, CORVANE_TYPE_VARCHAR, 5, kParamUnknownType, {}, 5},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> data(c.value);
    // Leaves at least 8 zero bytes after the value. The declared maxLen can still exceed the
    // buffer: "WSTR padded in CHAR(4)" claims 40 bytes but has 16, so the conversion must stop at
    // the terminator.
    data.resize(std::max<size_t>(data.size(), 8) + 8, 0);
    DBBINDING b = Binding(1, c.type, c.maxLen, 0, DBPART_VALUE);
    // The precision and scale of these two types are given in the binding, here matching the 10
    // and 2 of the values above.
    if (c.type == DBTYPE_NUMERIC || c.type == DBTYPE_DECIMAL) {
      b.bPrecision = 10;
      b.bScale = 2;
    }
    // The entry is input and output at once: type and length describe the server's column, and the
    // call fills in sqldata and sqlind.
    sqlvar entry{};
    entry.sqltype = c.serverType;
    entry.sqllen = c.sqllen;
    EXPECT_EQ(ConvertParameter(b, data.data(), &entry), c.result) << c.what;
    // The indicator is set even when the conversion is refused, so it is checked, and later freed,
    // for every case. It has to be an ASSERT because the next line reads through the pointer.
    ASSERT_NE(entry.sqlind, nullptr);
    EXPECT_EQ(*entry.sqlind, 0) << c.what;
    if (c.result == kParamOk) {
      ASSERT_NE(entry.sqldata, nullptr) << c.what;
      // Only as many bytes as the case expects are compared, so the expected vector has to spell
      // out the padding as well.
      std::vector<BYTE> sent(static_cast<BYTE*>(entry.sqldata), static_cast<BYTE*>(entry.sqldata) + c.sent.size());
      EXPECT_EQ(sent, c.sent) << c.what;
      EXPECT_EQ(entry.sqllen, c.sentLength) << c.what;
    }
    // What the call left in the entry belongs to the caller, after a refusal as after a success.
    CliMemFree(entry.sqldata);
    CliMemFree(entry.sqlind);
  }

  // A NULL status, a value by reference, no value part.
  BYTE data[64] = {};
  DBSTATUS null = DBSTATUS_S_ISNULL;
  // The status lies at offset 8, clear of the 4-byte value at 0, which is itself a valid zero. The
  // -1 in the indicator therefore comes from the status alone.
  memcpy(data + 8, &null, 4);
  DBBINDING b = Binding(1, DBTYPE_I4, 0, 0, DBPART_VALUE | DBPART_STATUS);
  b.obStatus = 8;
  sqlvar entry{};
  entry.sqltype = CORVANE_TYPE_INTEGER;
  entry.sqllen = 4;
  EXPECT_EQ(ConvertParameter(b, data, &entry), kParamOk);
  EXPECT_EQ(*entry.sqlind, -1);
  CliMemFree(entry.sqldata);
  CliMemFree(entry.sqlind);
  int32_t seven = 7;
  const int32_t* at = &seven;
  // With DBTYPE_BYREF the buffer holds a pointer to the value. The entry must receive the 7 itself
  // in a block of its own, since that block is freed below while `seven` is a local variable.
  memcpy(data + 16, &at, sizeof at);
  b = Binding(1, DBTYPE_I4 | DBTYPE_BYREF, 0, 16, DBPART_VALUE);
  entry = sqlvar{};
  entry.sqltype = CORVANE_TYPE_INTEGER;
  entry.sqllen = 4;
  EXPECT_EQ(ConvertParameter(b, data, &entry), kParamOk);
  EXPECT_EQ(memcmp(entry.sqldata, &seven, 4), 0);
  CliMemFree(entry.sqldata);
  CliMemFree(entry.sqlind);
  // Only the length is bound, so there is no value to convert, and the call must refuse instead of
  // reading offset 0 as if it were one.
  b = Binding(1, DBTYPE_I4, 0, 0, DBPART_LENGTH);
  entry = sqlvar{};
  entry.sqltype = CORVANE_TYPE_INTEGER;
  entry.sqllen = 4;
  EXPECT_EQ(ConvertParameter(b, data, &entry), kParamConversion);
  CliMemFree(entry.sqlind);
  DataConvertRelease();
  setlocale(LC_CTYPE, "C");
}

// The values of one parameter set; each binding's value at 64 * i.
struct Params {
  std::vector<DBBINDING> bindings;
  // 1024 bytes in slots of 64, so at most 16 values fit; nothing here checks that limit.
  std::vector<BYTE> data = std::vector<BYTE>(1024, 0);
  // Each call takes the next slot and the next ordinal: the third value lies at offset 128 and has
  // ordinal 3. The result is the object itself, so calls can be chained in marker order. Precision
  // and scale are not set, and a DBTYPE_NUMERIC value needs them filled in afterwards through
  // `bindings`.
  template <class T>
  Params& add(DBTYPE type, const T& value, DBLENGTH maxLen = 0) {
    DBBYTEOFFSET at = 64 * bindings.size();
    DBBINDING b = Binding(bindings.size() + 1, type, maxLen, at, DBPART_VALUE);
    b.eParamIO = DBPARAMIO_INPUT;
    memcpy(data.data() + at, &value, std::min<size_t>(sizeof value, 64));
    bindings.push_back(b);
    return *this;
  }
  Params& text(const std::string& value, DBLENGTH maxLen, char fill = 0) {
    DBBYTEOFFSET at = 64 * bindings.size();
    DBBINDING b = Binding(bindings.size() + 1, DBTYPE_STR, maxLen, at, DBPART_VALUE);
    // The slot is filled first and the text with its terminator written over it, so that `fill`
    // stays behind the terminator. With 'Z' a conversion that read past the end would show it. The
    // text can be 63 bytes long at most.
    memset(data.data() + at, fill, 64);
    memcpy(data.data() + at, value.c_str(), value.size() + 1);
    bindings.push_back(b);
    return *this;
  }
  Params& wide(const std::u16string& value) {
    DBBYTEOFFSET at = 64 * bindings.size();
    // 60 bytes are declared, so 29 units and a terminator fit. What follows in the slot is still
    // zero from the vector's construction.
    DBBINDING b = Binding(bindings.size() + 1, DBTYPE_WSTR, 60, at, DBPART_VALUE);
    memcpy(data.data() + at, value.c_str(), 2 * (value.size() + 1));
    bindings.push_back(b);
    return *this;
  }
};

// Gives each test the tables `p` and `w` and a session, with helpers that go through the
// provider's own interfaces both to execute with parameters and to read a row back as text.
class OleDbParamTest : public oledbtest::ServerTest {
 protected:
  void SetUp() override {
    // Has to come first: the tables and the session below are created through what the base class
    // sets up.
    ServerTest::SetUp();
    run({"CREATE TABLE p (i INTEGER, s SMALLINT, c CHAR(3), d DECIMAL(10,2), t TIMESTAMP)",
         "CREATE TABLE w (c CHAR(10), v VARCHAR(5))"});
    ASSERT_EQ(NewSession(ds_.get(), &session_), S_OK) << LastDescription();
  }
  ComPtr<ICommandText> NewCommand(const char16_t* text) {
    ComPtr<IDBCreateCommand> create;
    // The command is made by the session itself, reached through another of its interfaces, so
    // everything a test executes runs in the one session.
    session_->QueryInterface(IID_IDBCreateCommand, create.outVoid());
    ComPtr<ICommandText> command;
    EXPECT_EQ(create->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(command.out())), S_OK);
    EXPECT_EQ(command->SetCommandText(DBGUID_DEFAULT, text), S_OK);
    return command;
  }
  // Executes `text` with the values; cParamSets as given.
  HRESULT Exec(const char16_t* text, Params& params, DBROWCOUNT* affected, ComPtr<IRowset>* rowset = nullptr,
               DB_UPARAMS sets = 1) {
    // A new command for every call, since accessor handles belong to the object that created them.
    // Command and accessor are released on return, so a rowset handed to the caller has to live on
    // without them.
    ComPtr<ICommandText> command = NewCommand(text);
    ComPtr<IAccessor> accessor;
    command->QueryInterface(IID_IAccessor, accessor.outVoid());
    HACCESSOR h = 0;
    EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, params.bindings.size(), params.bindings.data(), 0,
                                       &h, nullptr),
              S_OK);
    // Points into the data of `params`, which must stay unchanged until Execute returns. `sets` is
    // passed on as it is, also when there is only one set of data, as the test of several sets
    // needs.
    DBPARAMS p{params.data.data(), sets, h};
    // IID_NULL together with a null result pointer says that no rowset is wanted; otherwise the
    // caller's pointer receives it.
    return command->Execute(nullptr, rowset != nullptr ? IID_IRowset : IID_NULL, &p, affected,
                            rowset != nullptr ? reinterpret_cast<IUnknown**>(rowset->out()) : nullptr);
  }
  // The first row of `query` as texts through DBTYPE_STR bindings.
  std::vector<std::string> FirstRow(const char16_t* query, int columns) {
    ComPtr<IRowset> rowset;
    ComPtr<ICommandText> command = NewCommand(query);
    DBROWCOUNT affected = 0;
    EXPECT_EQ(command->Execute(nullptr, IID_IRowset, nullptr, &affected, reinterpret_cast<IUnknown**>(rowset.out())),
              S_OK)
        << LastDescription();
    std::vector<std::string> values;
    // After a failed query the result is empty, so the caller's comparison fails with a message
    // and the null rowset is not used.
    if (!rowset) return values;
    ComPtr<IAccessor> accessor;
    rowset->QueryInterface(IID_IAccessor, accessor.outVoid());
    std::vector<DBBINDING> bindings;
    // Each column gets 40 bytes, terminator included, at 40 times its index. The 512-byte buffer
    // below thus has room for 12 columns.
    for (int i = 0; i < columns; ++i) bindings.push_back(Binding(i + 1, DBTYPE_STR, 40, 40 * i, DBPART_VALUE));
    HACCESSOR h = 0;
    accessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &h, nullptr);
    DBCOUNTITEM got = 0;
    HROW* handles = nullptr;
    // `handles` is null on entry, so the provider allocates the array. It is freed with
    // CoTaskMemFree, separately from the rows, which go back through ReleaseRows.
    rowset->GetNextRows(0, 0, 1, &got, &handles);
    if (got == 1) {
      char buffer[512] = {};
      EXPECT_EQ(rowset->GetData(handles[0], h, buffer), S_OK);
      for (int i = 0; i < columns; ++i) values.emplace_back(buffer + 40 * i);
      rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
    }
    CoTaskMemFree(handles);
    return values;
  }
  ComPtr<IOpenRowset> session_;
};

// Takes values the whole way: bound by an accessor, converted, stored by the server, and read back
// as text through a second command.
TEST_F(OleDbParamTest, ExecutesWithAnAccessorsValues) {
  DB_NUMERIC d{10, 2, 1, {}};
  d.val[0] = 31416 & 0xFF;
  d.val[1] = 31416 >> 8;
  Params values;
  values.add(DBTYPE_I4, int32_t(7)).add(DBTYPE_I4, int32_t(12)).add(DBTYPE_I4, int32_t(98765));
  values.add(DBTYPE_NUMERIC, d).add(DBTYPE_DBTIMESTAMP, DBTIMESTAMP{2024, 2, 29, 12, 30, 0, 1});
  // Index 3 is the DBTYPE_NUMERIC value, which `add` leaves without precision and scale.
  values.bindings[3].bPrecision = 10;
  values.bindings[3].bScale = 2;
  DBROWCOUNT affected = 0;
  ASSERT_EQ(Exec(u"INSERT INTO p (i, s, c, d, t) VALUES (?, ?, ?, ?, ?)", values, &affected), S_OK)
      << LastDescription();
  EXPECT_EQ(affected, 1);
  EXPECT_EQ(RowCount("SELECT * FROM p"), 1);  // committed
  // 98765 comes back as "987", because the column is CHAR(3) and the conversion cuts the digits
  // without an error.
  EXPECT_EQ(FirstRow(u"SELECT i, s, c, d, t FROM p", 5),
            (std::vector<std::string>{"7", "12", "987", "314.16", "2024-02-29 12:30:00.000001"}));

  // A query with a marker gives its rowset.
  Params seven;
  seven.add(DBTYPE_I4, int32_t(7));
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Exec(u"SELECT i FROM p WHERE i = ?", seven, &affected, &rowset), S_OK) << LastDescription();
  // A query reports -1, as it has no count of changed rows.
  EXPECT_EQ(affected, -1);
  DBCOUNTITEM got = 0;
  HROW* handles = nullptr;
  // Five rows are asked for and one matches. DB_S_ENDOFROWSET is a success code, and the single
  // row is still delivered.
  EXPECT_EQ(rowset->GetNextRows(0, 0, 5, &got, &handles), DB_S_ENDOFROWSET);
  EXPECT_EQ(got, 1u);
  CoTaskMemFree(handles);
  rowset = ComPtr<IRowset>();

  // Texts stop at their terminator and at whole characters.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Params texts;
  texts.text("ab", 20, 'Z').wide(u"abcdefgh");
  ASSERT_EQ(Exec(u"INSERT INTO w VALUES (?, ?)", texts, &affected), S_OK) << LastDescription();
  // The CHAR(10) column returns its blanks and the VARCHAR(5) does not. No 'Z' follows "ab", so
  // the conversion stopped at the terminator inside the 20 declared bytes.
  EXPECT_EQ(FirstRow(u"SELECT c, v FROM w", 2), (std::vector<std::string>{"ab        ", "abcde"}));
  Params whole;
  whole.text("x", 2).wide(u"éé€€");
  ASSERT_EQ(Exec(u"INSERT INTO w VALUES (?, ?)", whole, &affected), S_OK) << LastDescription();
  // The row holds 4 bytes of text in a column of 5, since the next character needs 3 and is left
  // out whole.
  EXPECT_EQ(FirstRow(u"SELECT c, v FROM w WHERE c = 'x'", 2), (std::vector<std::string>{"x         ", "éé"}));
  setlocale(LC_CTYPE, "C");
}

// Each case must fail with its own code, and the row count after the loop shows that none of them
// reached the table.
TEST_F(OleDbParamTest, RefusalsSendNothing) {
  struct Case {
    const char* what;
    const char16_t* text;
    Params values;
    DB_UPARAMS sets;
    HRESULT hr;
    const char* record;  // its end; null for none
  };
  Params small, bstr, one, three;
  // The first value is fine and the second too large for a SMALLINT, so a statement with one bad
  // parameter must not be sent with the good one.
  small.add(DBTYPE_I4, int32_t(1)).add(DBTYPE_I4, int32_t(98765));
  bstr.add(DBTYPE_BSTR, uintptr_t(0));
  one.add(DBTYPE_I4, int32_t(1));
  // Two values, one set's worth. The case passes 3 as the number of sets, which is refused for the
  // number itself.
  three.add(DBTYPE_I4, int32_t(1)).add(DBTYPE_I4, int32_t(2));
  const Case cases[] = {
      {"SMALLINT range", u"INSERT INTO p (i, s) VALUES (?, ?)", small, 1, DB_E_CANTCONVERTVALUE,
       "Value out of range for Corvane type: 1..\n"},
      {"BSTR", u"INSERT INTO p (c) VALUES (?)", bstr, 1, DB_E_CANTCONVERTVALUE, "Unknown OLE DB type: 8..\n"},
      {"three sets", u"INSERT INTO p (i, s) VALUES (?, ?)", three, 3, E_INVALIDARG,
       "Multiple parameter sets are not supported.\n"},
      {"no marker", u"INSERT INTO p (i) VALUES (1)", one, 1, DB_E_PARAMNOTOPTIONAL,
       "Parameter(s) specified, but not present in the command.\n"},
      {"a marker in a literal only", u"INSERT INTO p (c) VALUES ('?')", one, 1, DB_E_PARAMNOTOPTIONAL, nullptr},
  };
  for (const Case& c : cases) {
    // A copy, because the cases are const and Exec takes its values by non-const reference.
    Params values = c.values;
    DBROWCOUNT affected = 0;
    EXPECT_EQ(Exec(c.text, values, &affected, nullptr, c.sets), c.hr) << c.what;
    if (c.record != nullptr) {
      std::string line = LastDescription();
      // rfind with position 0 can match only at the start, so this checks the prefix; the next
      // line checks the end. What lies between them is left open.
      EXPECT_EQ(line.rfind("[Vorn OLE DB Provider][ICommandText::Execute()]:>> ", 0), 0u) << line;
      EXPECT_EQ(line.substr(line.size() - strlen(c.record)), c.record) << line;
    }
  }
  EXPECT_EQ(RowCount("SELECT * FROM p"), 0);

  // Handles that name no usable accessor of the command.
  ComPtr<ICommandText> command = NewCommand(u"INSERT INTO p (i) VALUES (?)");
  ComPtr<IAccessor> accessor;
  command->QueryInterface(IID_IAccessor, accessor.outVoid());
  // Two of the four handles tried below: one that was valid until released, and one for an
  // accessor without bindings. The others, 0 and 9, were not returned by any call here. Data and
  // set count are in order, so only the handle can be the cause of the refusal.
  HACCESSOR released = 0, empty = 0;
  accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, one.bindings.size(), one.bindings.data(), 0, &released, nullptr);
  accessor->ReleaseAccessor(released, nullptr);
  accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, 0, nullptr, 0, &empty, nullptr);
  for (HACCESSOR h : {HACCESSOR(0), released, empty, HACCESSOR(9)}) {
    DBPARAMS p{one.data.data(), 1, h};
    DBROWCOUNT affected = 0;
    EXPECT_EQ(command->Execute(nullptr, IID_NULL, &p, &affected, nullptr), DB_E_BADACCESSORHANDLE) << h;
  }
}

TEST_F(OleDbParamTest, ParameterInformation) {
  ComPtr<ICommandText> command = NewCommand(u"SELECT i, c FROM p WHERE i = ? AND c = ?");
  ComPtr<ICommandWithParameters> params;
  ASSERT_EQ(command->QueryInterface(IID_ICommandWithParameters, params.outVoid()), S_OK);
  DB_UPARAMS n = 9;
  DBPARAMINFO* infos = nullptr;
  OLECHAR* names = reinterpret_cast<OLECHAR*>(1);
  // Nothing has been described yet, and the provider says so without deriving the types itself.
  // The name pointer, preset to a value that is not null, must still be cleared.
  EXPECT_EQ(params->GetParameterInfo(&n, &infos, &names), DB_E_PARAMUNAVAILABLE);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(params->GetParameterInfo(nullptr, &infos, nullptr), E_INVALIDARG);

  DB_UPARAMS ordinals[] = {1, 2};
  DBPARAMBINDINFO bind[2] = {};
  bind[0].pwszDataSourceType = const_cast<LPOLESTR>(u"DBTYPE_I4");
  bind[0].dwFlags = DBPARAMFLAGS_ISINPUT;
  // In lower case on purpose: type names match regardless of case, and this one is reported as
  // DBTYPE_STR.
  bind[1].pwszDataSourceType = const_cast<LPOLESTR>(u"dbtype_varchar");
  bind[1].ulParamSize = 3;
  EXPECT_EQ(params->SetParameterInfo(2, ordinals, bind), S_OK);
  ASSERT_EQ(params->GetParameterInfo(&n, &infos, nullptr), S_OK);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(infos[0].wType, DBTYPE_I4);
  EXPECT_EQ(infos[0].dwFlags, DWORD(DBPARAMFLAGS_ISINPUT));
  EXPECT_EQ(infos[1].wType, DBTYPE_STR);
  EXPECT_EQ(infos[1].iOrdinal, 2u);
  EXPECT_EQ(infos[1].ulParamSize, 3u);
  EXPECT_EQ(infos[1].pwszName, nullptr);
  CoTaskMemFree(infos);
  // The same description again. The code is a success and only tells that earlier information was
  // replaced.
  EXPECT_EQ(params->SetParameterInfo(2, ordinals, bind), DB_S_TYPEINFOOVERRIDDEN);

  // Without names the markers' own types, learnt by a prepare of the query.
  DBPARAMBINDINFO unnamed[2] = {};
  // Without type names the provider has to find the types itself. The markers are compared with
  // `i`, an INTEGER, and `c`, a CHAR(3), hence DBTYPE_I4 and DBTYPE_STR.
  EXPECT_EQ(params->SetParameterInfo(2, ordinals, unnamed), DB_S_TYPEINFOOVERRIDDEN);
  ASSERT_EQ(params->GetParameterInfo(&n, &infos, nullptr), S_OK);
  EXPECT_EQ(infos[0].wType, DBTYPE_I4);
  EXPECT_EQ(infos[1].wType, DBTYPE_STR);
  CoTaskMemFree(infos);
  // The query has two markers, so ordinal 3 names none. The refusal also discards the descriptions
  // stored before, as the next call shows.
  DB_UPARAMS beyond[] = {3};
  EXPECT_EQ(params->SetParameterInfo(1, beyond, unnamed), E_INVALIDARG);
  EXPECT_EQ(params->GetParameterInfo(&n, &infos, nullptr), DB_E_PARAMUNAVAILABLE);  // freed

  // An INSERT is never run to learn its types.
  ComPtr<ICommandText> insert = NewCommand(u"INSERT INTO p (i) VALUES (?)");
  ComPtr<ICommandWithParameters> insertParams;
  insert->QueryInterface(IID_ICommandWithParameters, insertParams.outVoid());
  // The same request that worked for the query is refused for an INSERT.
  EXPECT_EQ(insertParams->SetParameterInfo(1, ordinals, unnamed), E_INVALIDARG);
  DBROWCOUNT affected = 0;
  ASSERT_EQ(NewCommand(u"INSERT INTO p (i) VALUES (5)")->Execute(nullptr, IID_NULL, nullptr, &affected, nullptr), S_OK);
  // The one row is that of the INSERT of 5 just executed, so the refused description has added
  // none.
  EXPECT_EQ(RowCount("SELECT * FROM p"), 1);

  // Names refused; the open rowset; names never mapped.
  DBPARAMBINDINFO odd[1] = {};
  odd[0].pwszDataSourceType = const_cast<LPOLESTR>(u"NOT_A_TYPE");
  EXPECT_EQ(params->SetParameterInfo(1, ordinals, odd), E_INVALIDARG);
  // Starts with a valid name but goes on after it; a match on the beginning alone must not be
  // enough.
  odd[0].pwszDataSourceType = const_cast<LPOLESTR>(u"DBTYPE_I4_______________________x");
  EXPECT_EQ(params->SetParameterInfo(1, ordinals, odd), E_INVALIDARG);
  EXPECT_EQ(params->SetParameterInfo(1, nullptr, odd), E_INVALIDARG);
  // Null arrays are accepted when the count is zero, while the line before refuses null ordinals
  // for a count of one.
  EXPECT_EQ(params->SetParameterInfo(0, nullptr, nullptr), S_OK);
  ComPtr<ICommandText> open = NewCommand(u"SELECT i FROM p");
  ComPtr<IRowset> rowset;
  ASSERT_EQ(open->Execute(nullptr, IID_IRowset, nullptr, &affected, reinterpret_cast<IUnknown**>(rowset.out())), S_OK);
  ComPtr<ICommandWithParameters> openParams;
  open->QueryInterface(IID_ICommandWithParameters, openParams.outVoid());
  // `rowset` is still held and blocks the change. This command has no markers at all, yet the
  // answer is about the open rowset, so that check comes before the one on the ordinals.
  EXPECT_EQ(openParams->SetParameterInfo(2, ordinals, bind), DB_E_OBJECTOPEN);
  const OLECHAR* wanted[] = {u"a"};
  DB_LPARAMS mapped[1];
  EXPECT_EQ(params->MapParameterNames(1, wanted, mapped), E_NOTIMPL);
}

}  // namespace
