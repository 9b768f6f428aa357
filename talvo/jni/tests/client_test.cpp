// CTalvo: the process's machine, the Java factory and the root's operations,
// against the recording TalvoApi of the fixtures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "talvo/jni/talvojni.h"
#include "talvo/jni/tests/clientjvm.h"
#include "talvo/jni/tests/jvmtest.h"

namespace {

using talvo_test::ClientJvm;
using talvo_test::script;
using talvo_test::takeCalls;
using talvo_test::utf8;

// Answers and failures are scripted into the Java fakes first, then each root operation is called
// and its trace is read back from the recorder.
TEST(Client, RootOperationsReachJava) {
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    // With answer false checkVersion gives false, and the same call gives true once the script is
    // changed below, so the result does come from Java.
    script(env, "", 0, "", "", false);
    CTalvo* client = CTalvo::create();
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->checkVersion());
    script(env, "", 0, "", "", true);
    EXPECT_TRUE(client->checkVersion());
    EXPECT_EQ(utf8(client->encryptPassword(u"").GetBuffer()), "enc:");
    EXPECT_EQ(utf8(client->decryptPassword(u"p\u00e9").GetBuffer()), "dec:p\xc3\xa9");
    EXPECT_EQ(client->connect(u"D", u"u", u"x", u"h", 7), 42);
    client->disconnect();
    CDatabaseStorage* storage = client->getDatabaseStorage();
    ASSERT_NE(storage, nullptr);
    EXPECT_STREQ(storage->getClassName(), "com/vorntechnology/talvo/jniclient/api/DatabaseStorageApi");
    EXPECT_TRUE(storage->instanceOf(storage->getClassName()));
    // The wrappers that the getters return belong to the caller, so each one is deleted here.
    delete storage;
    delete client->getDirectoryManager();
    delete client->getFile();
    delete client->getAccountManager();
    delete client->getLogManager();
    std::string calls = takeCalls(env);
    // The cut at the last newline drops the final entry: getLogManager was called last, yet the
    // expected text ends at getAccountManager.
    EXPECT_EQ(calls.substr(0, calls.rfind('\n')),
              "create\ncheckVersion(4011)\ncheckVersion(4011)\nencryptPassword[]\ndecryptPassword[p\u00e9]\n"
              "connect(D,u,x,h,7)\ndisconnect\ngetDatabaseStorage\ngetDirectoryManager\ngetFile\n"
              "getAccountManager");
    script(env, "", 0, "", "", false, true);  // every getter answers null
    EXPECT_EQ(client->getDatabaseStorage(), nullptr);
    EXPECT_EQ(client->getDirectoryManager(), nullptr);
    EXPECT_EQ(client->getFile(), nullptr);
    EXPECT_EQ(client->getAccountManager(), nullptr);
    EXPECT_EQ(client->getLogManager(), nullptr);
    EXPECT_EQ(CTalvo::create(), nullptr);  // a factory answering null
    // A scripted Java failure must arrive as a CTalvoError with its code, message and detail in
    // their own places; ADD_FAILURE is reached only if connect returns.
    script(env, "api", 5, "refused", "no such user");
    try {
      client->connect(u"D", u"u", u"x", u"h", 7);
      ADD_FAILURE();
    } catch (const CTalvoError& e) {
      EXPECT_EQ(e.getErrorCode(), 5);
      EXPECT_EQ(utf8(e.getErrorMessage()), "refused");
      EXPECT_EQ(utf8(e.getDetailedMessage()), "no such user");
    }
    // The failure is switched off before the delete, because deleting the wrapper calls destroy in
    // Java, which would fail too and write to the log.
    script(env);
    delete client;
    // The recorder is shared by the tests of the process, so it is emptied for the next one.
    takeCalls(env);
  });
}

// A copied wrapper stands for the same Java object, and each wrapper sends its own destroy when it
// is deleted.
TEST(Client, DestroyOncePerWrapper) {
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    script(env);
    CTalvo* client = CTalvo::create();
    CTalvo* copy = new CTalvo(*client);
    takeCalls(env);
    delete client;
    std::string first = takeCalls(env);
    EXPECT_EQ(first.rfind("destroy ", 0), 0u) << first;
    delete copy;
    EXPECT_EQ(takeCalls(env), first);  // the same Java object again
    // A destroy that throws is logged; the program goes on.
    client = CTalvo::create();
    // The log is compared whole below, so older lines have to go first.
    jvm.clearLog();
    script(env, "api", 3, "gone", "");
    talvo_test::CaptureOutput err(2);
    delete client;
    err.text();
    script(env);
    EXPECT_EQ(jvm.log(), "ERROR:TALVO, destroy failed: 3 gone\n");
    takeCalls(env);
  });
}

// Needs a process without a machine: where one already runs, initialize returns at once and the
// missing library would not be noticed.
TEST(ClientChild, InitializeRules) {
  TALVO_CHILD_ONLY();
  std::string dir = talvo_test::makeTempDir();
  // The log folder must exist before the failing initialize, or the error would be about the log
  // file instead of the path.
  mkdir((dir + "/LOG").c_str(), 0700);
  talvo_test::onThread([&] {
    const char* jar = TALVO_TEST_FIXTURES_JAR;
    std::string missing = dir + "/no-libjvm.so";
    try {
      CTalvo::initialize(missing.c_str(), jar, dir.c_str(), dir.c_str(), "true");
      ADD_FAILURE();
    } catch (const CTalvoError& e) {
      EXPECT_EQ(e.getErrorCode(), ERROR_PATHINARG);
    }
    // No machine: create says so.
    try {
      delete CTalvo::create();
      ADD_FAILURE();
    } catch (const CTalvoError& e) {
      EXPECT_EQ(e.getErrorCode(), ERROR_CREATEJVM);
      EXPECT_EQ(utf8(e.getDetailedMessage()), "CTalvo::initialize has not run");
    }
    // The failed attempt above leaves nothing behind that stops a correct one.
    CTalvo::initialize(TALVO_TEST_LIBJVM, jar, dir.c_str(), dir.c_str(), "true");
    CTalvo::initialize("garbage", "garbage", "garbage", "garbage", "garbage");  // returns at once
    CTalvo* client = CTalvo::create();
    ASSERT_NE(client, nullptr);
    delete client;
    CTalvo::deinitialize();
    // After deinitialize a new initialize must again give a client that can connect.
    CTalvo::initialize(TALVO_TEST_LIBJVM, jar, dir.c_str(), dir.c_str(), "true");
    client = CTalvo::create();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->connect(u"a", u"b", u"c", u"d", 1), 42);
    delete client;
    CTalvo::deinitialize();
  });
  std::string log = talvo_test::readFile(dir + "/LOG/jniclient_c.log");
  EXPECT_NE(log.find("ERROR:JAVAARGUMENTS, path " + dir + "/no-libjvm.so in argument JAVABINPATH was not found\n"),
            std::string::npos)
      << log;
  talvo_test::removeTree(dir);
}

// Runs the body above in a child process by its full test name and shows the child's output if it
// fails.
TEST(Client, InitializeRules) {
  talvo_test::ChildResult r = talvo_test::runChild("ClientChild.InitializeRules");
  EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
