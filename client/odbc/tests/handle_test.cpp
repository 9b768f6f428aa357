// Handles: the registry's validity test, allocation and free with their
// refusals, environment attributes, and many threads on one environment.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "client/odbc/tests/odbc_helpers.h"

namespace {

using HandleTest = OdbcTest;

TEST_F(HandleTest, InvalidHandlesAnswerInvalidHandleAndChangeNothing) {
  SQLHSTMT stmt = nullptr;
  SetSession(dbc);
  stmt = newStatement();
  SQLHENV freed = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &freed), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, freed), SQL_SUCCESS);
  // Never registered, though its kind word says environment.
  OdbcEnvironment stranger{};
  stranger.Header.Kind = SQL_HANDLE_ENV;

  struct Case {
    const char* name;
    SQLSMALLINT kind;
    SQLHANDLE handle;
  } cases[] = {{"null", SQL_HANDLE_ENV, nullptr},
               {"freed", SQL_HANDLE_ENV, freed},
               {"statement as connection", SQL_HANDLE_DBC, stmt},
               {"connection as environment", SQL_HANDLE_ENV, dbc},
               {"never registered", SQL_HANDLE_ENV, &stranger}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SQLINTEGER value = 0;
    if (c.kind == SQL_HANDLE_ENV) {
      EXPECT_EQ(SQLGetEnvAttr(c.handle, SQL_ATTR_ODBC_VERSION, &value, 4, nullptr),
                SQL_INVALID_HANDLE);
    }
    EXPECT_EQ(SQLFreeHandle(c.kind, c.handle), SQL_INVALID_HANDLE);
    SQLCHAR state[6];
    EXPECT_EQ(SQLGetDiagRec(c.kind, c.handle, 1, state, nullptr, nullptr, 0, nullptr),
              SQL_INVALID_HANDLE);
    SQLHANDLE out = nullptr;
    SQLSMALLINT child = c.kind == SQL_HANDLE_ENV ? SQL_HANDLE_DBC : SQL_HANDLE_STMT;
    EXPECT_EQ(SQLAllocHandle(child, c.handle, &out), SQL_INVALID_HANDLE);
  }
  // A registered object whose kind word no longer matches its entry.
  AsStatement(stmt)->Header.Kind = SQL_HANDLE_DBC;
  EXPECT_FALSE(RegistryCheck(stmt, SQL_HANDLE_STMT));
  EXPECT_FALSE(RegistryCheck(stmt, SQL_HANDLE_DBC));
  AsStatement(stmt)->Header.Kind = SQL_HANDLE_STMT;
  // Nothing changed: the statement and the connection still work.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, nullptr, &freed), SQL_INVALID_HANDLE);
  SQLHANDLE out = &out;
  EXPECT_EQ(SQLAllocHandle(7, env, &out), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_ENV, env), "");
}

TEST_F(HandleTest, FreedEntryIsReusedAndFreedHandleIsInvalid) {
  SQLHDESC first = nullptr, second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &first), SQL_SUCCESS);
  int32_t slot = RegistrySlot(first);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, first), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, first), SQL_INVALID_HANDLE);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &second), SQL_SUCCESS);
  EXPECT_EQ(RegistrySlot(second), slot);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, second), SQL_SUCCESS);
}

TEST_F(HandleTest, A8193rdHandleOpensASecondChunkAndAllStayValid) {
  std::vector<SQLHDESC> descs(kRegistryChunkEntries + 1);
  for (SQLHDESC& d : descs) ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d), SQL_SUCCESS);
  EXPECT_GE(RegistryChunkCount(), 2);
  EXPECT_TRUE(RegistryCheck(env, SQL_HANDLE_ENV));
  EXPECT_TRUE(RegistryCheck(dbc, SQL_HANDLE_DBC));
  for (SQLHDESC d : descs) ASSERT_TRUE(RegistryCheck(d, SQL_HANDLE_DESC));
  for (SQLHDESC d : descs) ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, d), SQL_SUCCESS);
}

// Checks take no lock: while one thread allocates and frees thousands of
// handles (the check table grows several times and fills with removed
// entries), other threads keep seeing their own handles valid, each under
// its kind only, and a stranger's address never.
TEST_F(HandleTest, ChecksStayRightWhileAnotherThreadAllocatesAndFrees) {
  constexpr int kReaders = 3;
  std::vector<SQLHDESC> stable(kReaders);
  for (SQLHDESC& d : stable) ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d), SQL_SUCCESS);
  OdbcDescriptor stranger{};
  stranger.Header.Kind = SQL_HANDLE_DESC;
  std::atomic<bool> done{false};
  std::atomic<int64_t> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      int64_t checks = 0;
      while (!done.load() || checks < 1000) {
        if (!RegistryCheck(stable[size_t(r)], SQL_HANDLE_DESC)) ++wrong;
        if (RegistryCheck(stable[size_t(r)], SQL_HANDLE_STMT)) ++wrong;
        if (RegistryCheck(&stranger, SQL_HANDLE_DESC)) ++wrong;
        if (!RegistryCheck(env, SQL_HANDLE_ENV)) ++wrong;
        ++checks;
      }
    });
  }
  std::vector<SQLHDESC> batch(3000);
  for (int round = 0; round < 4; ++round) {
    for (SQLHDESC& d : batch) ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d), SQL_SUCCESS);
    for (SQLHDESC d : batch) ASSERT_TRUE(RegistryCheck(d, SQL_HANDLE_DESC));
    for (SQLHDESC d : batch) ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, d), SQL_SUCCESS);
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (SQLHDESC d : stable) EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, d), SQL_SUCCESS);
  EXPECT_FALSE(RegistryCheck(stable[0], SQL_HANDLE_DESC));
}

TEST_F(HandleTest, ARegistryThatCannotGrowFailsTheAllocationWithHY001) {
  std::vector<SQLHDESC> descs;
  int32_t chunks = RegistryChunkCount();
  RegistryFailNextChunk();
  SQLRETURN rc = SQL_SUCCESS;
  while (rc == SQL_SUCCESS && descs.size() < 2u * kRegistryChunkEntries) {
    SQLHDESC d = &descs;
    rc = SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d);
    if (rc == SQL_SUCCESS) {
      descs.push_back(d);
    } else {
      EXPECT_EQ(d, nullptr);
    }
  }
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY001");
  EXPECT_EQ(RegistryChunkCount(), chunks);
  for (SQLHDESC d : descs) ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, d), SQL_SUCCESS);
}

TEST_F(HandleTest, StatementWithoutSessionGives08003) {
  SQLHSTMT stmt = &stmt;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_ERROR);
  EXPECT_EQ(stmt, nullptr);
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR message[200];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "08003");
  EXPECT_EQ(native, 0x00080003);
  EXPECT_STREQ(reinterpret_cast<char*>(message), "[ODBC][Corvane ODBC Driver]Connection not opened");
  EXPECT_EQ(length, SQLSMALLINT(std::strlen(reinterpret_cast<char*>(message))));
}

TEST_F(HandleTest, ParentsWithChildrenAreNotFreed) {
  // An environment with a connection keeps it and says why.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_ENV, env), "HY010");
  // A connection with a session, then with a statement.
  SetSession(dbc);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY010");
  SQLHSTMT stmt = newStatement();
  SetSession(dbc, 0);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY010");
  SQLINTEGER code = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_RETURNCODE, &code, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLRETURN(code), SQL_ERROR);
  EXPECT_TRUE(RegistryCheck(dbc, SQL_HANDLE_DBC));
  // An embedded descriptor belongs to its statement.
  SQLHDESC ard = AsStatement(stmt)->CurrentArd;
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DESC, ard), "HY017");
  EXPECT_TRUE(RegistryCheck(ard, SQL_HANDLE_DESC));
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  EXPECT_FALSE(RegistryCheck(ard, SQL_HANDLE_DESC));
}

TEST_F(HandleTest, StatementLimitRefusesWithHY014UntilOneIsFreed) {
  SetSession(dbc);
  AsConnection(dbc)->MaximumStatements = 2;
  SQLHSTMT a = newStatement(), b = newStatement(), c = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &c), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY014");
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, a), SQL_SUCCESS);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &c), SQL_SUCCESS);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "");
  // The list survives frees from its middle and head.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, b), SQL_SUCCESS);
  EXPECT_EQ(AsConnection(dbc)->FirstStatement, c);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, c), SQL_SUCCESS);
  EXPECT_EQ(AsConnection(dbc)->FirstStatement, nullptr);
}

TEST_F(HandleTest, FreeingAnExplicitArdGivesTheStatementItsOwnBack) {
  SetSession(dbc);
  SQLHSTMT stmt = newStatement();
  SQLHDESC desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  OdbcStatement* s = AsStatement(stmt);
  s->CurrentArd = static_cast<OdbcDescriptor*>(desc);
  s->CurrentApd = static_cast<OdbcDescriptor*>(desc);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
  EXPECT_EQ(s->CurrentArd, &s->EmbeddedArd);
  EXPECT_EQ(s->CurrentApd, &s->EmbeddedApd);
  EXPECT_EQ(AsConnection(dbc)->FirstDescriptor, nullptr);
}

TEST_F(HandleTest, ConnectionResetFreesStatementsAndExplicitDescriptors) {
  SetSession(dbc);
  SQLHSTMT stmt = newStatement();
  SQLHDESC desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  OdbcConnection* c = AsConnection(dbc);
  std::strcpy(c->Netinfo.szDatePicture, "yyyy-mm-dd");
  std::strcpy(c->Netinfo.szConnection, "server1");
  HandleLock(&c->Header);
  OdbcConnectionReset(c);
  HandleUnlock(&c->Header);
  EXPECT_FALSE(RegistryCheck(stmt, SQL_HANDLE_STMT));
  EXPECT_FALSE(RegistryCheck(desc, SQL_HANDLE_DESC));
  EXPECT_EQ(c->Receipt, 0);
  EXPECT_EQ(c->ConnectionDead, 1);
  EXPECT_STREQ(c->Netinfo.szDatePicture, "yyyy-mm-dd");
  EXPECT_STREQ(c->Netinfo.szConnection, "");
}

TEST_F(HandleTest, EnvironmentAttributes) {
  SQLHENV fresh = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fresh), SQL_SUCCESS);
  struct Case {
    SQLINTEGER attribute;
    intptr_t value;
    SQLRETURN rc;
    const char* state;
  } sets[] = {
      {SQL_ATTR_ODBC_VERSION, 5, SQL_ERROR, "HY024"},
      {SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3_80, SQL_ERROR, "HY024"},
      {SQL_ATTR_OUTPUT_NTS, 2, SQL_ERROR, "HY024"},
      {SQL_ATTR_CONNECTION_POOLING, SQL_CP_OFF, SQL_ERROR, "HY092"},
      {SQL_ATTR_CP_MATCH, SQL_CP_STRICT_MATCH, SQL_ERROR, "HY092"},
      {4711, 0, SQL_ERROR, "HY092"},
      {SQL_ATTR_OUTPUT_NTS, SQL_FALSE, SQL_SUCCESS, ""},
      {SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3, SQL_SUCCESS, ""},
  };
  for (const Case& c : sets) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(SQLSetEnvAttr(fresh, c.attribute, reinterpret_cast<SQLPOINTER>(c.value), 0), c.rc);
    EXPECT_EQ(DiagState(SQL_HANDLE_ENV, fresh), c.state);
  }
  SQLINTEGER version = 0, length = 0;
  EXPECT_EQ(SQLGetEnvAttr(fresh, SQL_ATTR_ODBC_VERSION, &version, 4, &length), SQL_SUCCESS);
  EXPECT_EQ(version, SQL_OV_ODBC3);
  EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 4, &length), SQL_SUCCESS);
  EXPECT_EQ(version, SQL_OV_ODBC2);
  EXPECT_EQ(SQLGetEnvAttr(fresh, SQL_ATTR_OUTPUT_NTS, &version, 4, &length), SQL_SUCCESS);
  EXPECT_EQ(version, SQL_FALSE);
  EXPECT_EQ(SQLGetEnvAttr(fresh, SQL_ATTR_CONNECTION_POOLING, &version, 4, &length), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_ENV, fresh), "HY092");

  // The width written follows BufferLength; the rest of the variable is untouched.
  struct Width {
    SQLINTEGER bufferLength;
    SQLINTEGER reported;
    uint64_t expected;
  } widths[] = {{8, 8, 0x0000000000000003},
                {4, 4, 0xAAAAAAAA00000003},
                {2, 2, 0xAAAAAAAAAAAA0003},
                {1, 1, 0xAAAAAAAAAAAAAA03},
                {3, 4, 0xAAAAAAAA00000003},
                {0, 4, 0xAAAAAAAA00000003}};
  for (const Width& w : widths) {
    SCOPED_TRACE(w.bufferLength);
    uint64_t value = 0xAAAAAAAAAAAAAAAA;
    length = 0;
    EXPECT_EQ(SQLGetEnvAttr(fresh, SQL_ATTR_ODBC_VERSION, &value, w.bufferLength, &length),
              SQL_SUCCESS);
    EXPECT_EQ(value, w.expected);
    EXPECT_EQ(length, w.reported);
  }
  length = 0;
  EXPECT_EQ(SQLGetEnvAttr(fresh, SQL_ATTR_ODBC_VERSION, nullptr, 8, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 4);

  // Once a connection exists the attributes are fixed.
  EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(3), 0),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_ENV, env), "HY010");
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, fresh), SQL_SUCCESS);
}

TEST_F(HandleTest, BulkOperationsAreNotImplemented) {
  SetSession(dbc);
  SQLHSTMT stmt = newStatement();
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HYC00");
  EXPECT_EQ(DiagMessage(SQL_HANDLE_STMT, stmt),
            "[ODBC][Corvane ODBC Driver]The driver implements no bulk operation");
  EXPECT_EQ(SQLBulkOperations(dbc, SQL_ADD), SQL_INVALID_HANDLE);
}

// Threads allocate, use and free their own connections, statements and
// descriptors on one shared environment.
TEST_F(HandleTest, ThreadsShareOneEnvironment) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 150;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        SQLHDBC c = nullptr;
        if (SQLAllocHandle(SQL_HANDLE_DBC, env, &c) != SQL_SUCCESS) {
          ++failures[t];
          continue;
        }
        SQLHSTMT unconnected = nullptr;
        if (SQLAllocHandle(SQL_HANDLE_STMT, c, &unconnected) != SQL_ERROR) ++failures[t];
        SQLINTEGER count = 0;
        SQLGetDiagField(SQL_HANDLE_DBC, c, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
        if (count != 1) ++failures[t];
        SetSession(c, t + 1);
        SQLHSTMT s[3] = {};
        SQLHDESC d = nullptr;
        for (SQLHSTMT& h : s)
          if (SQLAllocHandle(SQL_HANDLE_STMT, c, &h) != SQL_SUCCESS) ++failures[t];
        if (SQLAllocHandle(SQL_HANDLE_DESC, c, &d) != SQL_SUCCESS) ++failures[t];
        if (SQLBulkOperations(s[1], SQL_ADD) != SQL_ERROR) ++failures[t];
        SQLCHAR state[6];
        if (SQLError(nullptr, nullptr, s[1], state, nullptr, nullptr, 0, nullptr) != SQL_SUCCESS)
          ++failures[t];
        for (SQLHSTMT h : s)
          if (SQLFreeHandle(SQL_HANDLE_STMT, h) != SQL_SUCCESS) ++failures[t];
        SetSession(c, 0);
        if (SQLFreeHandle(SQL_HANDLE_DBC, c) != SQL_SUCCESS) ++failures[t];
        if (RegistryCheck(d, SQL_HANDLE_DESC)) ++failures[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(AsConnection(dbc)->Next, nullptr);
  EXPECT_EQ(static_cast<OdbcEnvironment*>(env)->FirstConnection, dbc);
}

}  // namespace

namespace {

TEST(Odbc2MappingTest, AllocAndFreeThroughTheOldNames) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = &stmt;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  EXPECT_TRUE(RegistryCheck(dbc, SQL_HANDLE_DBC));
  EXPECT_EQ(SQLAllocStmt(dbc, &stmt), SQL_ERROR);  // not connected
  EXPECT_EQ(stmt, nullptr);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "08003");
  SetSession(dbc);
  ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(dbc), SQL_ERROR);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  SetSession(dbc, 0);
  EXPECT_EQ(SQLFreeEnv(env), SQL_ERROR);
  EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(env), SQL_INVALID_HANDLE);
}

}  // namespace
