// Commands against a real corvaned: texts run and committed, rowsets read
// with the command's accessors, open queries ended once, column information
// that runs nothing, refusals, the row limit, cancel and the trace.
#include <atomic>
#include <fstream>
#include <thread>

#include "client/oledb/tests/oledb_server_fixture.h"

namespace {

using oledbtest::Binding;
using oledbtest::Internal;
using oledbtest::IntProp;
using oledbtest::LastDescription;

// Any dialect other than DBGUID_DEFAULT will do here: SetCommandText refuses it and GetCommandText
// replaces it.
const GUID kOtherDialect{0xC8B521FA, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

// Each test gets a new session on the data source of the base fixture and makes its commands from
// it. Helpers that return a value use EXPECT, since the ASSERT macros need a function returning
// void.
class OleDbCommandTest : public oledbtest::ServerTest {
 protected:
  void SetUp() override {
    // The base comes first because NewSession needs its ds_.
    ServerTest::SetUp();
    ASSERT_EQ(NewSession(ds_.get(), &session_), S_OK) << LastDescription();
  }
  // Called without a text, it returns a command that has none set, which is how the tests reach
  // the DB_E_NOCOMMAND answers.
  ComPtr<ICommandText> NewCommand(const char16_t* text = nullptr) {
    ComPtr<IDBCreateCommand> create;
    EXPECT_EQ(session_->QueryInterface(IID_IDBCreateCommand, create.outVoid()), S_OK);
    ComPtr<ICommandText> command;
    EXPECT_EQ(create->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(command.out())), S_OK)
        << LastDescription();
    if (text != nullptr) {
      EXPECT_EQ(command->SetCommandText(DBGUID_DEFAULT, text), S_OK);
    }
    return command;
  }
  // Executes through ICommand (the consumer's usual road).
  HRESULT Exec(ICommandText* command, DBROWCOUNT* affected, ComPtr<IRowset>* rowset = nullptr) {
    // ICommand and ICommandText are separate interface objects of one command and do not behave
    // alike: their error prefixes differ, and so does Cancel. The query for ICommand is therefore
    // needed. Without a rowset argument the call passes IID_NULL, and a query then stays open on
    // the command.
    ComPtr<ICommand> plain;
    command->QueryInterface(IID_ICommand, plain.outVoid());
    return plain->Execute(nullptr, rowset != nullptr ? IID_IRowset : IID_NULL, nullptr, affected,
                          rowset != nullptr ? reinterpret_cast<IUnknown**>(rowset->out()) : nullptr);
  }
  HRESULT Run(const char16_t* text, DBROWCOUNT* affected = nullptr) {
    DBROWCOUNT ignored = 0;
    // The command is a temporary and is released at the end of this statement, which also ends a
    // query it left open.
    return Exec(NewCommand(text).get(), affected != nullptr ? affected : &ignored);
  }
  // Every row of `rowset`: the INTEGER of column 1 through `accessor`.
  std::vector<int32_t> Ints(IRowset* rowset, HACCESSOR accessor) {
    // Reads three rows at a time. Nine rows take three full rounds and a fourth that brings none;
    // five rows take one full round and a second with two rows.
    std::vector<int32_t> values;
    for (;;) {
      DBCOUNTITEM got = 0;
      // A null array asks the provider to allocate one, so every round releases the rows first and
      // then frees the array.
      HROW* handles = nullptr;
      HRESULT hr = rowset->GetNextRows(0, 0, 3, &got, &handles);
      for (DBCOUNTITEM i = 0; i < got; ++i) {
        BYTE buffer[512] = {};
        EXPECT_EQ(rowset->GetData(handles[i], accessor, buffer), S_OK);
        // The accessor must bind column 1 as DBTYPE_I4 at offset 0, since the first four bytes are
        // read whatever else it binds.
        int32_t v;
        memcpy(&v, buffer, 4);
        values.push_back(v);
      }
      rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
      CoTaskMemFree(handles);
      // Tested only after the rows are taken, because the call that reaches the end can still
      // deliver some.
      if (hr != S_OK) break;
    }
    return values;
  }
  HACCESSOR MakeAccessor(IUnknown* owner, std::vector<DBBINDING> bindings) {
    ComPtr<IAccessor> accessor;
    EXPECT_EQ(owner->QueryInterface(IID_IAccessor, accessor.outVoid()), S_OK);
    HACCESSOR h = 0;
    // The null last argument means that no status is asked for each binding, only the result of
    // the whole call.
    EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &h, nullptr), S_OK);
    return h;
  }
  ComPtr<IOpenRowset> session_;
};

TEST_F(OleDbCommandTest, TextsRunAreCommittedAndQueriesGiveRowsets) {
  DBROWCOUNT affected = 7;
  ASSERT_EQ(Run(u"CREATE TABLE ct (i INTEGER, v VARCHAR(10))", &affected), S_OK) << LastDescription();
  ASSERT_EQ(Run(u"INSERT INTO ct VALUES (1, 'a')", &affected), S_OK) << LastDescription();
  EXPECT_EQ(affected, 1);
  // The rows of t with a equal to 1 and 2 become 2 and 3 in ct. With the row inserted before, ct
  // holds 1, 2 and 3.
  ASSERT_EQ(Run(u"INSERT INTO ct SELECT a + 1, 'x' FROM t WHERE a <= 2", &affected), S_OK) << LastDescription();
  EXPECT_EQ(affected, 2);
  EXPECT_EQ(RowCount("SELECT * FROM ct"), 3);  // another session sees them: committed

  // An accessor made on the command before Execute reads the rowset under its handle.
  ComPtr<ICommandText> query = NewCommand(u"SELECT i, v FROM ct ORDER BY i");
  // The last argument of Binding is where the column's part of the buffer starts. The text begins
  // at 16, clear of the four bytes of the integer.
  HACCESSOR h = MakeAccessor(query.get(), {Binding(1, DBTYPE_I4, 0, 0), Binding(2, DBTYPE_STR, 10, 16)});
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Exec(query.get(), &affected, &rowset), S_OK) << LastDescription();
  // A query reports -1, as the number of its rows is not known when Execute returns.
  EXPECT_EQ(affected, -1);
  ASSERT_TRUE(rowset);
  EXPECT_EQ(Ints(rowset.get(), h), (std::vector<int32_t>{1, 2, 3}));

  // Its specification is the command; the rowset converts as the library does.
  ComPtr<IRowsetInfo> info;
  rowset->QueryInterface(IID_IRowsetInfo, info.outVoid());
  ComPtr<ICommand> creator;
  ASSERT_EQ(info->GetSpecification(IID_ICommand, reinterpret_cast<IUnknown**>(creator.out())), S_OK);
  ComPtr<IConvertType> convert;
  ASSERT_EQ(rowset->QueryInterface(IID_IConvertType, convert.outVoid()), S_OK);
  EXPECT_EQ(convert->CanConvert(DBTYPE_I4, DBTYPE_STR, DBCONVERTFLAGS_COLUMN), S_OK);
  EXPECT_EQ(convert->CanConvert(DBTYPE_I4, DBTYPE_IUNKNOWN, DBCONVERTFLAGS_COLUMN), S_FALSE);
  ComPtr<IUnknown> sessionBack;
  EXPECT_EQ(creator->GetDBSession(IID_IUnknown, sessionBack.out()), S_OK);
  IUnknown* sessionUnknown = nullptr;
  session_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&sessionUnknown));
  // COM objects are compared through IID_IUnknown, because pointers to different interfaces of one
  // object may differ.
  EXPECT_EQ(sessionBack.get(), sessionUnknown);
  sessionUnknown->Release();
  EXPECT_EQ(creator->GetDBSession(IID_IRowset, sessionBack.out()), E_NOINTERFACE);
  EXPECT_EQ(query->GetDBSession(IID_IRowset, sessionBack.out()), E_NOINTERFACE);
  EXPECT_EQ(LastDescription(),
            "[Vorn OLE DB Provider][GetDBSession()]:>> Cannot return interface pointer on the session object.\n");
}

// Every rowset gets all of the command's accessors under their own handles.
TEST_F(OleDbCommandTest, CommandAccessorsReachEveryRowsetUnderTheirHandles) {
  ComPtr<ICommandText> query = NewCommand(u"SELECT a, v FROM t ORDER BY a");
  HACCESSOR rows = MakeAccessor(query.get(), {Binding(1, DBTYPE_I4, 0, 0)});
  // Ordinal 7 is accepted here although the query has two columns. It shows only when data is
  // fetched through the accessor.
  HACCESSOR other = MakeAccessor(query.get(), {Binding(2, DBTYPE_STR, 10, 0), Binding(7, DBTYPE_I4, 0, 32)});
  HACCESSOR released = MakeAccessor(query.get(), {Binding(1, DBTYPE_I4, 0, 0)});
  ComPtr<IAccessor> commandAccessor;
  query->QueryInterface(IID_IAccessor, commandAccessor.outVoid());
  // The third handle is released before the first execution. Its number is not given out again,
  // which the counts below rely on.
  EXPECT_EQ(commandAccessor->ReleaseAccessor(released, nullptr), S_OK);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(other, 2u);
  for (int run = 0; run < 2; ++run) {
    ComPtr<IRowset> rowset;
    DBROWCOUNT affected = 0;
    ASSERT_EQ(Exec(query.get(), &affected, &rowset), S_OK) << LastDescription();
    DBCOUNTITEM got = 0;
    HROW* handles = nullptr;
    ASSERT_EQ(rowset->GetNextRows(0, 0, 1, &got, &handles), S_OK);
    BYTE buffer[512] = {};
    ASSERT_EQ(rowset->GetData(handles[0], rows, buffer), S_OK);
    int32_t a;
    memcpy(&a, buffer, 4);
    EXPECT_EQ(a, 1) << run;
    // Handle 2 has the other bindings: ordinal 7 names no column of the rowset.
    EXPECT_EQ(rowset->GetData(handles[0], other, buffer), DB_S_ERRORSOCCURRED) << run;
    // One bad binding does not spoil the others: the text of column 2 arrived, and only the
    // binding of ordinal 7 carries an error status.
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "row1");
    DBSTATUS status;
    // The second binding starts at 32 and has its status 264 bytes further on. With its four bytes
    // it ends at 300, inside the buffer of 512.
    memcpy(&status, buffer + 32 + 264, 4);
    EXPECT_EQ(status, DBSTATUS_E_BADACCESSOR);
    EXPECT_EQ(rowset->GetData(handles[0], released, buffer), DB_E_BADACCESSORHANDLE);
    // The rowset's own accessors come after the command's.
    ComPtr<IAccessor> own;
    rowset->QueryInterface(IID_IAccessor, own.outVoid());
    HACCESSOR mine = 0;
    DBBINDING b = Binding(1, DBTYPE_I4, 0, 0);
    EXPECT_EQ(own->CreateAccessor(DBACCESSOR_ROWDATA, 1, &b, 0, &mine, nullptr), S_OK);
    // In the first round the command has used handles 1 to 3, so the rowset's own is 4. The
    // accessor made and released below uses up handle 4 on the command, so in the second round the
    // rowset's own is 5.
    EXPECT_EQ(mine, 4u + run);
    // One made on the command now is not handed to the open rowset.
    HACCESSOR later = MakeAccessor(query.get(), {Binding(1, DBTYPE_I4, 0, 0)});
    // The size is that of the command's accessors at Execute plus the rowset's own one: 3 + 1 in
    // the first round and 4 + 1 in the second.
    EXPECT_EQ(Internal<CRowset>(rowset.get())->m_accessors.size(), 4u + run);
    commandAccessor->ReleaseAccessor(later, nullptr);
    rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
    CoTaskMemFree(handles);
  }
}

TEST_F(OleDbCommandTest, OpenQueriesAreEndedExactlyOnce) {
  ComPtr<ICommandText> query = NewCommand(u"SELECT a FROM t");
  HACCESSOR h = MakeAccessor(query.get(), {Binding(1, DBTYPE_I4, 0, 0)});
  CCommand* c = Internal<CCommand>(query.get());
  CDBSession* s = Internal<CDBSession>(session_.get());
  // Asks the server to end the query and expects a refusal, which shows that it had already been
  // ended. The session's lock is held because m_ca is shared by the calls of the session.
  auto endFails = [&](int32_t id) {
    CMTLockHeld held(s->m_callLock);
    return EngApiQend(&s->m_ca, uint32_t(id)) < 0;
  };

  // IID_NULL leaves the query open; the next execution ends it first.
  DBROWCOUNT affected = 0;
  ASSERT_EQ(Exec(query.get(), &affected), S_OK);
  // The id is kept here because the next execution overwrites the member. It is positive while a
  // query is open and -1 when there is none.
  int32_t open = c->m_iQueryId;
  ASSERT_GT(open, 0);
  ASSERT_EQ(query->SetCommandText(DBGUID_DEFAULT, u"INSERT INTO t VALUES (9, '2024-03-01', 'row9')"), S_OK);
  ASSERT_EQ(Exec(query.get(), &affected), S_OK);
  // The INSERT opens no query of its own, so nothing takes the place of the ended one.
  EXPECT_EQ(c->m_iQueryId, -1);
  EXPECT_TRUE(endFails(open)) << "the query was left open";

  // A kept rowset loses its query to the next execution, which may reuse the
  // id: releasing the first rowset must not end the second's query.
  ASSERT_EQ(query->SetCommandText(DBGUID_DEFAULT, u"SELECT a FROM t ORDER BY a"), S_OK);
  ComPtr<IRowset> first, second;
  ASSERT_EQ(Exec(query.get(), &affected, &first), S_OK);
  ASSERT_EQ(Exec(query.get(), &affected, &second), S_OK) << LastDescription();
  // The second execution cleared the id in the first rowset. Had the rowset kept it, its release
  // could end the query that second is still reading.
  EXPECT_EQ(Internal<CRowset>(first.get())->m_iQueryId, -1);
  first = ComPtr<IRowset>();
  // The nine rows include the one inserted above. A full count shows that the release of first
  // left this query open.
  EXPECT_EQ(Ints(second.get(), h).size(), 9u);

  // A restarted rowset keeps its command on the new query.
  ASSERT_EQ(second->RestartPosition(0), S_OK) << LastDescription();
  // RestartPosition opens a new query, and the command must learn its id to be able to end it
  // later.
  EXPECT_EQ(c->m_iQueryId, Internal<CRowset>(second.get())->m_iQueryId);
  EXPECT_EQ(Ints(second.get(), h).size(), 9u);
  second = ComPtr<IRowset>();
  // The rowset ended the query when it went and cleared the id in the command too, so the command
  // does not end it a second time.
  EXPECT_EQ(c->m_iQueryId, -1);

  // Cancel ends an open query; a command that goes ends its own.
  ASSERT_EQ(Exec(query.get(), &affected), S_OK);
  open = c->m_iQueryId;
  ComPtr<ICommand> plain;
  query->QueryInterface(IID_ICommand, plain.outVoid());
  // It has to be ICommand::Cancel, since the one of ICommandText does not touch the server.
  EXPECT_EQ(plain->Cancel(), S_OK);
  EXPECT_TRUE(endFails(open));
  ASSERT_EQ(Exec(query.get(), &affected), S_OK);
  open = c->m_iQueryId;
  // Both interfaces must go before the command is destroyed. From here on c dangles, so only the
  // saved id is used.
  plain = ComPtr<ICommand>();
  query = ComPtr<ICommandText>();
  EXPECT_TRUE(endFails(open));
}

// Column information prepares a query and runs nothing else.
TEST_F(OleDbCommandTest, ColumnInformationRunsNothing) {
  ASSERT_EQ(Run(u"CREATE TABLE ci (i INTEGER, v VARCHAR(10))"), S_OK);
  ASSERT_EQ(Run(u"INSERT INTO ci VALUES (1, 'a')"), S_OK);
  struct Case {
    const char16_t* text;
    HRESULT hr;
    DBORDINAL columns;
  };
  // Statements without a result succeed with no columns. A text starting with WITH counts as a
  // query like one starting with SELECT, and a query the server cannot prepare gives its error.
  const Case cases[] = {{u"INSERT INTO ci VALUES (3, 'c')", S_OK, 0},
                        {u"DELETE FROM ci", S_OK, 0},
                        {u"SELECT I, V FROM ci", S_OK, 2},
                        {u"with w as (select i from ci) select * from w", S_OK, 1},
                        {u"SELECT nope FROM ci", DB_E_ERRORSINCOMMAND, 0}};
  for (const Case& k : cases) {
    ComPtr<ICommandText> command = NewCommand(k.text);
    ComPtr<IColumnsInfo> info;
    ASSERT_EQ(command->QueryInterface(IID_IColumnsInfo, info.outVoid()), S_OK);
    // Starts at 99 so that a result of 0 proves the method wrote it, on failure as well.
    DBORDINAL n = 99;
    DBCOLUMNINFO* cols = nullptr;
    OLECHAR* names = nullptr;
    EXPECT_EQ(info->GetColumnInfo(&n, &cols, &names), k.hr) << LastDescription();
    EXPECT_EQ(n, k.columns);
    // Only one case has two columns. Its second, at index 1, has ordinal 2, because ordinals start
    // at 1.
    if (k.columns == 2) {
      EXPECT_EQ(std::u16string(cols[1].pwszName), u"V");
      EXPECT_EQ(cols[1].wType, DBTYPE_STR);
      // For VARCHAR(10) the reported size is one above the declared length.
      EXPECT_EQ(cols[1].ulColumnSize, 11u);
      DBID id{};
      id.eKind = DBKIND_NAME;
      id.uName.pwszName = const_cast<LPOLESTR>(u"V");
      DBORDINAL ordinal = 0;
      EXPECT_EQ(info->MapColumnIDs(1, &id, &ordinal), S_OK);
      EXPECT_EQ(ordinal, 2u);
    }
    if (FAILED(k.hr)) {
      std::string line = LastDescription();
      // rfind with position 0 tests only the start of the line, so this asks whether the line
      // begins with the prefix.
      EXPECT_EQ(line.rfind("[Vorn OLE DB Provider][IColumnsInfo::GetColumnInfo()]:>> ", 0), 0u) << line;
      // The prefix alone has 57 characters, so more than 70 means that a message of some length
      // follows it.
      EXPECT_GT(line.size(), 70u) << line;  // the server's message
    }
    CoTaskMemFree(cols);
    CoTaskMemFree(names);
  }
  // A later commit finds nothing of the INSERT or the DELETE.
  ASSERT_EQ(Run(u"INSERT INTO ci VALUES (2, 'b')"), S_OK);
  // The rows with 1 and 2 remain. Had the INSERT run, its row 3 would be there too; had the DELETE
  // run, row 1 would be missing.
  EXPECT_EQ(RowCount("SELECT * FROM ci"), 2);

  ComPtr<IColumnsInfo> empty;
  // The command itself is a temporary, but the interface held in empty keeps it alive for the call
  // below.
  NewCommand()->QueryInterface(IID_IColumnsInfo, empty.outVoid());
  DBORDINAL n = 0;
  DBCOLUMNINFO* cols = nullptr;
  OLECHAR* names = nullptr;
  EXPECT_EQ(empty->GetColumnInfo(&n, &cols, &names), DB_E_NOCOMMAND);
}

TEST_F(OleDbCommandTest, RefusalsOfCreationAndExecution) {
  ComPtr<IDBCreateCommand> create;
  session_->QueryInterface(IID_IDBCreateCommand, create.outVoid());
  EXPECT_EQ(create->CreateCommand(nullptr, IID_ICommand, nullptr), E_INVALIDARG);
  // A pointer that is not null, so that the check below shows the failing call cleared it.
  IUnknown* made = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(create->CreateCommand(session_.get(), IID_ICommand, &made), DB_E_NOAGGREGATION);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(LastDescription(),
            "[Vorn OLE DB Provider][IDBCreateCommand::CreateCommand()]:>> Cannot create command object.\n");
  EXPECT_EQ(create->CreateCommand(nullptr, IID_IRowset, &made), E_NOINTERFACE);

  ComPtr<ICommandText> command = NewCommand();
  ComPtr<ICommand> plain;
  command->QueryInterface(IID_ICommand, plain.outVoid());
  DBROWCOUNT affected = 0;
  IUnknown* rowset = nullptr;
  EXPECT_EQ(plain->Execute(nullptr, IID_IRowset, nullptr, &affected, &rowset), DB_E_NOCOMMAND);
  ASSERT_EQ(command->SetCommandText(DBGUID_DEFAULT, u"SELEC 1"), S_OK);
  // Asking for a rowset with nowhere to put it is refused before the text is run; otherwise the
  // bad statement would give DB_E_ERRORSINCOMMAND. The same holds for the outer object in the next
  // call.
  EXPECT_EQ(plain->Execute(nullptr, IID_IRowset, nullptr, &affected, nullptr), E_INVALIDARG);
  EXPECT_EQ(plain->Execute(session_.get(), IID_IRowset, nullptr, &affected, &rowset), DB_E_NOAGGREGATION);
  struct Way {
    ICommand* command;
    const char* prefix;
  };
  // Both interfaces execute the same command, but the record names the one that was called.
  for (const Way& w : {Way{plain.get(), "[Vorn OLE DB Provider][ICommand::Execute()]:>> "},
                       Way{command.get(), "[Vorn OLE DB Provider][ICommandText::Execute()]:>> "}}) {
    EXPECT_EQ(w.command->Execute(nullptr, IID_IRowset, nullptr, &affected, &rowset), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(affected, -1);
    EXPECT_EQ(rowset, nullptr);
    std::string line = LastDescription();
    EXPECT_EQ(line.rfind(w.prefix, 0), 0u) << line;
    EXPECT_NE(line.find("SELEC"), std::string::npos) << line;  // the server's message
    // The message ends with a full stop and one line feed.
    EXPECT_EQ(line.substr(line.size() - 2), ".\n") << line;
  }
  // An escape that cannot be resolved gives the same code as a statement the server rejects.
  ASSERT_EQ(command->SetCommandText(DBGUID_DEFAULT, u"SELECT {fn nosuch(}"), S_OK);
  EXPECT_EQ(plain->Execute(nullptr, IID_IRowset, nullptr, &affected, &rowset), DB_E_ERRORSINCOMMAND);
}

TEST_F(OleDbCommandTest, TextsDialectsAndOpenRowsets) {
  ComPtr<ICommandText> command = NewCommand(u"SELECT a FROM t");
  GUID dialect = DBGUID_DEFAULT;
  LPOLESTR text = nullptr;
  ComPtr<ICommandText> bare = NewCommand();
  EXPECT_EQ(bare->GetCommandText(&dialect, &text), DB_E_NOCOMMAND);
  // The dialect is cleared when there is no text to describe, so the value passed in does not
  // survive the failure.
  EXPECT_TRUE(IsEqualGUID(dialect, GUID{}));
  EXPECT_EQ(bare->GetCommandText(nullptr, nullptr), E_INVALIDARG);
  dialect = kOtherDialect;
  // The text is returned even though another dialect was asked for, and the argument then tells
  // which dialect it has. A caller that passes no dialect, as below, gets a plain S_OK. Each
  // returned text must be freed with CoTaskMemFree.
  ASSERT_EQ(command->GetCommandText(&dialect, &text), DB_S_DIALECTIGNORED);
  EXPECT_EQ(std::u16string(text), u"SELECT a FROM t");
  EXPECT_TRUE(IsEqualGUID(dialect, DBGUID_DEFAULT));
  CoTaskMemFree(text);
  EXPECT_EQ(command->GetCommandText(nullptr, &text), S_OK);
  CoTaskMemFree(text);
  EXPECT_EQ(command->SetCommandText(kOtherDialect, u"SELECT 1"), DB_E_DIALECTNOTSUPPORTED);

  ComPtr<IRowset> rowset;
  DBROWCOUNT affected = 0;
  ASSERT_EQ(Exec(command.get(), &affected, &rowset), S_OK);
  // An open rowset freezes both the text and the properties of its command. Releasing it below
  // makes the command changeable again.
  EXPECT_EQ(command->SetCommandText(DBGUID_DEFAULT, u"SELECT 2"), DB_E_OBJECTOPEN);
  EXPECT_EQ(LastDescription(), "[Vorn OLE DB Provider][ICommandText::SetCommandText()]:>> Cannot set the command text.\n");
  ComPtr<ICommandProperties> props;
  command->QueryInterface(IID_ICommandProperties, props.outVoid());
  DBPROP limit = IntProp(DBPROP_MAXROWS, 5);
  DBPROPSET set{&limit, 1, DBPROPSET_ROWSET};
  EXPECT_EQ(props->SetProperties(1, &set), DB_E_OBJECTOPEN);
  // A call that sets nothing succeeds even while the rowset is open.
  EXPECT_EQ(props->SetProperties(0, nullptr), S_OK);
  rowset = ComPtr<IRowset>();
  EXPECT_EQ(command->SetCommandText(DBGUID_DEFAULT, nullptr), S_OK);  // cleared
  EXPECT_EQ(command->GetCommandText(nullptr, &text), DB_E_NOCOMMAND);
  ComPtr<IConvertType> convert;
  ASSERT_EQ(command->QueryInterface(IID_IConvertType, convert.outVoid()), S_OK);
  EXPECT_EQ(convert->CanConvert(DBTYPE_NUMERIC, DBTYPE_STR, DBCONVERTFLAGS_PARAMETER), S_OK);
}

TEST_F(OleDbCommandTest, RowLimitAndCancel) {
  ComPtr<ICommandText> command = NewCommand(u"SELECT a FROM t ORDER BY a");
  HACCESSOR h = MakeAccessor(command.get(), {Binding(1, DBTYPE_I4, 0, 0)});
  ComPtr<ICommandProperties> props;
  command->QueryInterface(IID_ICommandProperties, props.outVoid());
  DBPROP limit = IntProp(DBPROP_MAXROWS, 5);
  DBPROPSET set{&limit, 1, DBPROPSET_ROWSET};
  ASSERT_EQ(props->SetProperties(1, &set), S_OK);
  DBPROPID id = DBPROP_MAXROWS;
  DBPROPIDSET ids{&id, 1, DBPROPSET_ROWSET};
  ULONG n = 0;
  DBPROPSET* sets = nullptr;
  ASSERT_EQ(props->GetProperties(1, &ids, &n, &sets), S_OK);
  EXPECT_EQ(sets[0].rgProperties[0].vValue.lVal, 5);
  FreePropertySets(&n, &sets);
  ComPtr<IRowset> rowset;
  DBROWCOUNT affected = 0;
  ASSERT_EQ(Exec(command.get(), &affected, &rowset), S_OK);
  // The limit ends the rowset after five rows, although t holds more.
  EXPECT_EQ(Ints(rowset.get(), h), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // The rowset has to go first, or SetCommandText would answer DB_E_OBJECTOPEN.
  rowset = ComPtr<IRowset>();

  // ICommand::Cancel after a statement without columns commits the session's
  // work; ICommandText::Cancel only answers.
  ASSERT_EQ(command->SetCommandText(DBGUID_DEFAULT, u"UPDATE t SET a = 100 WHERE a = 8"), S_OK);
  ASSERT_EQ(Exec(command.get(), &affected), S_OK);
  EXPECT_EQ(affected, 1);
  CDBSession* s = Internal<CDBSession>(session_.get());
  // Runs an update on the session's own connection, past the command object, so nothing commits
  // it. The lock keeps other calls of the session away from m_ca meanwhile.
  auto uncommitted = [&](const char* update) {
    CMTLockHeld held(s->m_callLock);
    ASSERT_GE(EngApiCommand(&s->m_ca, update), 0) << s->m_ca.szError;
  };
  uncommitted("UPDATE t SET a = 101 WHERE a = 7");
  EXPECT_EQ(command->Cancel(), S_OK);
  // RowCount looks from another session, so it finds the row with 101 only once the update is
  // committed: 0 rows after ICommandText::Cancel and 1 after ICommand::Cancel.
  EXPECT_EQ(RowCount("SELECT a FROM t WHERE a = 101"), 0);
  ComPtr<ICommand> plain;
  command->QueryInterface(IID_ICommand, plain.outVoid());
  EXPECT_EQ(plain->Cancel(), S_OK);
  EXPECT_EQ(RowCount("SELECT a FROM t WHERE a = 101"), 1);

  // While an execution runs, both refuse.
  CCommand* c = Internal<CCommand>(command.get());
  // Setting the flag by hand gives the state of a running execution without a second thread, so
  // the refusal does not depend on timing.
  c->m_dwStatus.fetch_or(kCommandExecuting);
  EXPECT_EQ(plain->Cancel(), DB_E_CANTCANCEL);
  EXPECT_EQ(LastDescription(), "[Vorn OLE DB Provider][ICommand::Cancel()]:>> Cannot cancel the command.\n");
  EXPECT_EQ(command->Cancel(), DB_E_CANTCANCEL);
  c->m_dwStatus.fetch_and(~kCommandExecuting);
  // The refused calls changed nothing: the text is still set and the command still counts as
  // executed.
  EXPECT_EQ(c->m_dwStatus.load(), uint32_t(kCommandTextSet | kCommandExecuted));
}

// Cancel and the property methods from another thread while executions run.
TEST_F(OleDbCommandTest, CancelWhileAnotherThreadExecutes) {
  ComPtr<ICommandText> command = NewCommand(u"SELECT a FROM t");
  ComPtr<ICommand> plain;
  command->QueryInterface(IID_ICommand, plain.outVoid());
  std::atomic<bool> done{false};
  // Plain integers are enough, because only the cancelling thread writes them and they are read
  // after join.
  int refused = 0, answered = 0;
  std::thread canceller([&] {
    ComPtr<ICommandProperties> props;
    command->QueryInterface(IID_ICommandProperties, props.outVoid());
    while (!done.load()) {
      HRESULT hr = plain->Cancel();
      // Which answer comes depends on timing: DB_E_CANTCANCEL while an execution runs, S_OK
      // between two of them. Any other result is an error.
      EXPECT_TRUE(hr == S_OK || hr == DB_E_CANTCANCEL) << hr;
      (hr == S_OK ? answered : refused)++;
      DBPROPID id = DBPROP_MAXROWS;
      DBPROPIDSET ids{&id, 1, DBPROPSET_ROWSET};
      ULONG n = 0;
      DBPROPSET* sets = nullptr;
      // Reading properties must work during an execution as well, so no refusal is accepted here.
      EXPECT_EQ(props->GetProperties(1, &ids, &n, &sets), S_OK);
      FreePropertySets(&n, &sets);
    }
  });
  for (int i = 0; i < 20; ++i) {
    DBROWCOUNT affected = 0;
    // No rowset is asked for, so each round leaves its query open. It is ended either by the other
    // thread's Cancel or by the next execution, and both threads reach for the same id.
    EXPECT_EQ(Exec(command.get(), &affected), S_OK) << LastDescription();
  }
  done.store(true);
  canceller.join();
  EXPECT_GT(refused + answered, 0);
}

// Also where the server's message quotes the statement.
TEST_F(OleDbCommandTest, StatementTextsAreMaskedInTheTrace) {
  TempDir dir;
  std::ofstream(folder_.settingsFile(), std::ios::app) << "\n[Trace]\nOLEDBTrace=1\nTraceDestination=" << dir.path()
                                                       << "\n";
  // The order counts: the settings are written first, then the cached ones are dropped, and only
  // then is the trace opened, so that it reads the new section.
  CliConfigCacheReset();
  OleDbTraceOpen();
  // This statement fails and the next one succeeds, so the masking is tested both with and without
  // an error message.
  EXPECT_EQ(Run(u"CREATE USER u2 PASSWORD 'pw9'"), DB_E_ERRORSINCOMMAND);
  EXPECT_EQ(Run(u"CREATE AUTHORIZATION u3 / \"Pw9-x8y7\""), S_OK) << LastDescription();
  // The trace is closed before the file is read, so that the text checked is complete.
  OleDbTraceClose();
  std::string text = e2e::ReadText(dir.file("oledb.trc"));
  EXPECT_NE(text.find("> ExecuteCommand(), executing command:\n>CREATE USER u2 PASSWORD ******\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(">CREATE AUTHORIZATION u3 / ******\n"), std::string::npos) << text;
  // The search covers the whole file, so it would also find the text in a line that holds the
  // server's message.
  EXPECT_EQ(text.find("pw9"), std::string::npos) << text;
  EXPECT_EQ(text.find("Pw9"), std::string::npos) << text;
}

}  // namespace
