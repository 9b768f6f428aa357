// The JDBC native methods of the driver library against a running server,
// called through a JNIEnv without a JVM as a Java program would call them:
// connect, execute with parameters, fetch each kind, commit and its failure.
#include <dlfcn.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "client/odbc/testing/fakejni.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

// The value kinds and result codes a Java program sees.
constexpr jint kJdbcKindString = 1, kJdbcKindFloat = 14, kJdbcKindDouble = 15, kJdbcKindDate = 16,
               kJdbcKindTimestamp = 18, kJdbcKindNull = -1;
// Both codes are negative, while a connection slot or statement number is zero or more, so a
// caller tells a usable number from a failure by its sign alone.
constexpr jint kJdbcFailed = -10001, kJdbcNoData = -10003;

// The methods, found in the loaded driver by their exported names.
struct Methods {
  // The pointers below are unset until load() succeeds, and they point into this library, so they
  // hold only while it stays loaded.
  void* library = nullptr;
  jboolean (*entry)(JNIEnv*, jclass);
  jint (*connect)(JNIEnv*, jclass, jstring, jobjectArray);
  jint (*disconnect)(JNIEnv*, jclass, jint);
  // The last argument picks whose message is read: a statement number after a failed execute or
  // fetch, 4096 after a commit, which has no statement.
  jstring (*error)(JNIEnv*, jclass, jint, jint);
  // Answers a new statement number or a negative code; on failure there is no statement to ask, so
  // the text comes back in element 0 of the last array.
  jint (*execDirect)(JNIEnv*, jclass, jint, jstring, jboolean, jint, jint, jintArray, jintArray, jintArray,
                     jobjectArray);
  jint (*prepare)(JNIEnv*, jclass, jint, jstring, jboolean, jobjectArray);
  jint (*execute)(JNIEnv*, jclass, jint, jint, jintArray, jintArray, jobjectArray, jint, jint, jintArray,
                  jintArray, jintArray);
  jint (*fetch)(JNIEnv*, jclass, jint, jint, jint, jintArray, jobjectArray);
  jint (*dropStmt)(JNIEnv*, jclass, jint, jint);
  jint (*commit)(JNIEnv*, jclass, jint, jboolean);
  // F is deduced from the field, so the symbol is cast to that field's signature; nothing compares
  // it with the exported function. "Entry" looks up Java_corvane_Driver_JDBCEntry.
  template <typename F>
  bool find(F* f, const char* name) {
    *f = reinterpret_cast<F>(dlsym(library, (std::string("Java_corvane_Driver_JDBC") + name).c_str()));
    return *f != nullptr;
  }
  // Stops at the first name it cannot find, leaving the later pointers unset; dlerror() then tells
  // the caller which lookup failed.
  bool load() {
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a call; RTLD_LOCAL
    // keeps the driver's symbols from serving later lookups by other libraries.
    library = dlopen(VORNODBC_PATH, RTLD_NOW | RTLD_LOCAL);
    return library && find(&entry, "Entry") && find(&connect, "Connect") && find(&disconnect, "Disconnect") &&
           find(&error, "Error") && find(&execDirect, "ExecDirect") && find(&prepare, "Prepare") &&
           find(&execute, "Execute") && find(&fetch, "FetchScroll") && find(&dropStmt, "DropStmt") &&
           find(&commit, "Commit");
  }
};

TEST(E2eJdbc, ConnectExecuteFetchAndCommit) {
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  // The temporary stream closes at the end of the statement, so the file is complete before
  // connect needs it. AUTOCOMMIT=0 leaves the work pending until the explicit commits below.
  std::ofstream(folder.path() + "/odbc.ini")
      << "[corvane_off]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\nAUTOCOMMIT=0\n";
  // The driver runs inside this process, so the variables set here reach it; they must be in place
  // before the connect.
  setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  Methods m;
  ASSERT_TRUE(m.load()) << dlerror();
  FakeJni jni;
  JNIEnv* e = jni.env();
  ASSERT_TRUE(m.entry(e, nullptr));
  jobjectArray message = jni.objects(1);
  jint slot = m.connect(e, nullptr, jni.string("DSN=corvane_off;UID=DBA;PWD="), message);
  ASSERT_GE(slot, 0) << jni.textAt(message, 0);
  // Captures slot by reference, so the same lambda serves the second connection once slot is
  // reassigned.
  auto run = [&](const char* sql) {
    jint stmt = m.execDirect(e, nullptr, slot, jni.string(sql), JNI_TRUE, 0, 0, nullptr, nullptr, nullptr, message);
    EXPECT_GE(stmt, 0) << sql << ": " << jni.textAt(message, 0);
    if (stmt >= 0) m.dropStmt(e, nullptr, slot, stmt);
  };
  run("CREATE TABLE j (k INTEGER NOT NULL, r REAL, d DOUBLE PRECISION, v VARCHAR(10), dt DATE, ts TIMESTAMP, "
      "n INTEGER)");
  EXPECT_EQ(m.commit(e, nullptr, slot, JNI_TRUE), 0) << FakeJni::textOf(m.error(e, nullptr, slot, 4096));
  // One row through typed parameters, the last a NULL of its type.
  jint insert = m.prepare(e, nullptr, slot, jni.string("INSERT INTO j VALUES (?, ?, ?, ?, ?, ?, ?)"), JNI_TRUE,
                          message);
  ASSERT_GE(insert, 0) << jni.textAt(message, 0);
  jintArray rowCount = jni.ints({0});
  // The three arrays run in parallel, one element per marker: "7" travels as a string for an
  // INTEGER column, and the last parameter pairs the null kind with SQL_INTEGER and a null object.
  ASSERT_EQ(m.execute(e, nullptr, slot, insert,
                      jni.ints({kJdbcKindString, kJdbcKindFloat, kJdbcKindDouble, kJdbcKindString, kJdbcKindDate,
                                kJdbcKindTimestamp, kJdbcKindNull}),
                      jni.ints({SQL_INTEGER, SQL_REAL, SQL_DOUBLE, SQL_VARCHAR, SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP,
                                SQL_INTEGER}),
                      jni.objects({jni.string("7"), jni.floatObject(1.5f), jni.doubleObject(-2.25),
                                   jni.string("abc"), jni.string("2024-02-03"),
                                   jni.string("2024-02-03 10:11:12.5"), nullptr}),
                      0, 0, nullptr, nullptr, rowCount),
            0)
      << FakeJni::textOf(m.error(e, nullptr, slot, insert));
  EXPECT_EQ(FakeJni::of(rowCount)->ints[0], 1);
  EXPECT_EQ(m.commit(e, nullptr, slot, JNI_TRUE), 0) << FakeJni::textOf(m.error(e, nullptr, slot, 4096));
  jint select = m.execDirect(e, nullptr, slot, jni.string("SELECT k, r, d, v, dt, ts, n FROM j"), JNI_TRUE, 0, 0,
                             nullptr, nullptr, nullptr, message);
  ASSERT_GE(select, 0) << jni.textAt(message, 0);
  // Filled with zeros, which none of the expected kinds equals, so a kind the fetch did not write
  // shows up.
  jintArray kinds = jni.ints(std::vector<jint>(7, 0));
  jobjectArray values = jni.objects(7);
  ASSERT_EQ(m.fetch(e, nullptr, slot, select, SQL_FETCH_NEXT, kinds, values), 0)
      << FakeJni::textOf(m.error(e, nullptr, slot, select));
  // The INTEGER columns come back as strings, and the NULL in n does too: a null object marks it,
  // not its kind.
  EXPECT_EQ(FakeJni::of(kinds)->ints, (std::vector<jint>{kJdbcKindString, kJdbcKindFloat, kJdbcKindDouble,
                                                         kJdbcKindString, kJdbcKindDate, kJdbcKindTimestamp,
                                                         kJdbcKindString}));
  std::vector<jobject>& got = FakeJni::of(values)->objects;
  EXPECT_EQ(jni.textAt(values, 0), "7");
  ASSERT_NE(got[1], nullptr);
  // 1.5 and -2.25 are exact in binary, so REAL and DOUBLE PRECISION can be compared without a
  // tolerance.
  EXPECT_EQ(FakeJni::of(got[1])->number, 1.5);
  ASSERT_NE(got[2], nullptr);
  EXPECT_EQ(FakeJni::of(got[2])->number, -2.25);
  EXPECT_EQ(jni.textAt(values, 3), "abc");
  EXPECT_EQ(jni.textAt(values, 4), "2024-02-03");
  // The first 20 characters end with the point; only the first digit of the fraction is then
  // compared, so trailing digits may follow.
  EXPECT_EQ(jni.textAt(values, 5).substr(0, 20), "2024-02-03 10:11:12.");
  EXPECT_EQ(jni.textAt(values, 5).substr(20, 1), "5");
  EXPECT_EQ(got[6], nullptr);
  EXPECT_EQ(m.fetch(e, nullptr, slot, select, SQL_FETCH_NEXT, kinds, values), kJdbcNoData);
  EXPECT_EQ(m.dropStmt(e, nullptr, slot, select), 0);
  // A statement that fails names its cause; the connection goes on.
  EXPECT_EQ(m.execDirect(e, nullptr, slot, jni.string("SELECT nothere FROM j"), JNI_TRUE, 0, 0, nullptr, nullptr,
                         nullptr, message),
            kJdbcFailed);
  std::string text = jni.textAt(message, 0);
  EXPECT_EQ(text.back(), ']') << text;
  EXPECT_EQ(m.commit(e, nullptr, slot, JNI_FALSE), 0) << FakeJni::textOf(m.error(e, nullptr, slot, 4096));
  // JNI array elements that native code obtains must be released again; the count has to be back
  // at zero after successful and failed calls alike.
  EXPECT_EQ(jni.outstandingElements, 0);
  EXPECT_EQ(m.disconnect(e, nullptr, slot), 0);
  // A commit once the server is gone fails and leaves a pending message.
  slot = m.connect(e, nullptr, jni.string("DSN=corvane_off;UID=DBA;PWD="), message);
  ASSERT_GE(slot, 0) << jni.textAt(message, 0);
  run("INSERT INTO j VALUES (8, 0, 0, 'x', NULL, NULL, NULL)");
  // SIGKILL gives the server no chance to end the session, and the insert is still uncommitted, so
  // the next commit has real work to fail on.
  ASSERT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
  EXPECT_LT(m.commit(e, nullptr, slot, JNI_TRUE), 0);
  std::string pending = FakeJni::textOf(m.error(e, nullptr, slot, 4096));
  EXPECT_EQ(pending.back(), ']') << pending;
  // The result goes unchecked because the server is already gone.
  m.disconnect(e, nullptr, slot);
}

}  // namespace
