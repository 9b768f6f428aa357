// The in-process Java machine: a real JVM started from a spawned thread, one
// per process (the Child suites run in processes of their own).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "talvo/jni/talvojni.h"
#include "talvo/jni/tests/jvmtest.h"

namespace {

using talvo_test::makeTempDir;
using talvo_test::onThread;
using talvo_test::readFile;
using talvo_test::removeTree;
using talvo_test::runChild;

// JNI's FindClass takes the slash-separated form of a class name, not the dotted one.
const char kStartUp[] = "com/vorntechnology/talvo/jniclient/StartUp";

// A null text becomes "<null>", so a comparison fails with a readable value instead of
// dereferencing null. The copy from jGetCopy goes back through jFreeCopy once the std::string
// holds the characters.
std::string utf8(const TalvoWChar* text) {
  char* copy = jGetCopy(text ? text : u"<null>");
  std::string out = copy;
  jFreeCopy(copy);
  return out;
}

// An installation folder with LOG and a code base, the log switched to it.
struct Install {
  // Members are initialised in declaration order and code is built from dir, so dir has to stay
  // first.
  std::string dir = makeTempDir();
  std::string code = dir + "/code";
  Install() {
    mkdir((dir + "/LOG").c_str(), 0700);
    mkdir(code.c_str(), 0700);
    initLog(dir.c_str());
  }
  ~Install() { removeTree(dir); }
  // The caller deletes the machine. The folder and code base given here are what the tests later
  // look for in the Java properties and in main's arguments.
  JavaMachine* machine(const char* cls, const char* jvm = TALVO_TEST_LIBJVM) const {
    return new JavaMachine(
        new JavaArgumentsPredefined(jvm, TALVO_TEST_FIXTURES_JAR, dir.c_str(), code.c_str(), "true"), cls);
  }
  std::string log() const { return readFile(dir + "/LOG/jniclient_c.log"); }
};

std::string javaText(JNIEnv* env, jstring s) {
  if (!s) return "<null>";
  // The characters belong to the JVM until ReleaseStringUTFChars, so they are copied into out
  // first.
  const char* p = env->GetStringUTFChars(s, nullptr);
  std::string out = p;
  env->ReleaseStringUTFChars(s, p);
  return out;
}

// Reads a property by calling System.getProperty; one that is not set comes back as "<null>". The
// local references are deleted by hand because a native thread has no returning Java frame to
// release them.
std::string property(JNIEnv* env, const char* name) {
  jclass sys = env->FindClass("java/lang/System");
  jmethodID get = env->GetStaticMethodID(sys, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring key = env->NewStringUTF(name);
  auto value = static_cast<jstring>(env->CallStaticObjectMethod(sys, get, key));
  std::string out = javaText(env, value);
  env->DeleteLocalRef(key);
  env->DeleteLocalRef(value);
  env->DeleteLocalRef(sys);
  return out;
}

// StartUp's record of its runs: the count and the last arguments.
std::pair<int, std::vector<std::string>> startUpRecord(JNIEnv* env) {
  jclass cls = env->FindClass(kStartUp);
  jint runs = env->GetStaticIntField(cls, env->GetStaticFieldID(cls, "runs", "I"));
  auto args = static_cast<jobjectArray>(
      env->GetStaticObjectField(cls, env->GetStaticFieldID(cls, "lastArgs", "[Ljava/lang/String;")));
  std::vector<std::string> out;
  // A null lastArgs skips the loop and gives an empty vector, and each element's reference is
  // dropped before the next is fetched.
  for (jsize i = 0; args && i < env->GetArrayLength(args); ++i) {
    auto s = static_cast<jstring>(env->GetObjectArrayElement(args, i));
    out.push_back(javaText(env, s));
    env->DeleteLocalRef(s);
  }
  env->DeleteLocalRef(args);
  env->DeleteLocalRef(cls);
  return {runs, out};
}

// Passes when fn throws a CTalvoError with this code and message and an empty detail. An exception
// of another type is not caught here and reaches the caller, which onThread then carries back to
// the test.
void expectError(const std::function<void()>& fn, int code, const std::string& message) {
  try {
    fn();
    ADD_FAILURE() << "no CTalvoError " << code;
  } catch (const CTalvoError& e) {
    EXPECT_EQ(e.getErrorCode(), code);
    EXPECT_EQ(utf8(e.getErrorMessage()), message);
    EXPECT_EQ(utf8(e.getDetailedMessage()), "");
  }
}

TEST(MachineChild, StartsTheStartUpClassAndAttachesASecond) {
  TALVO_CHILD_ONLY();
  Install in;
  onThread([&] {
    JavaMachine* m = in.machine(kStartUp);
    m->start();
    JNIEnv* env = m->getEnv();
    // ASSERT returns from the lambda alone, so the outer test body goes on after a failure here.
    ASSERT_NE(env, nullptr);
    auto [runs, args] = startUpRecord(env);
    EXPECT_EQ(runs, 1);
    // main received the installation folder and the "true" that Install::machine passes last.
    EXPECT_EQ(args, (std::vector<std::string>{in.dir, "true"}));
    EXPECT_EQ(property(env, "talvoserver_dir"), in.dir);
    EXPECT_EQ(property(env, "java.library.path"), in.dir);
    EXPECT_EQ(property(env, "java.rmi.server.codebase"), "file:///" + in.code);
    // With the folder /tmp/x the expected path is ".:", the fixtures jar, ":/tmp/x/code" and a
    // closing ":".
    EXPECT_EQ(property(env, "java.class.path"), std::string(".:") + TALVO_TEST_FIXTURES_JAR + ":" + in.code + ":");
    m->start();  // started: nothing happens
    EXPECT_EQ(startUpRecord(env).first, 1);
    delete m;
  });
  // The process keeps its VM: a new machine, on another thread, attaches to it.
  onThread([&] {
    JavaMachine* m = in.machine(kStartUp);
    m->start();
    // The count goes from 1 to 2 in the same StartUp class, which shows that main ran again in the
    // VM the first machine created, not in a fresh one.
    EXPECT_EQ(startUpRecord(m->getEnv()).first, 2);
    delete m;
  });
  EXPECT_EQ(in.log(), "");
}

TEST(Machine, StartsTheStartUpClassAndAttachesASecond) {
  // The parent half runs the test above in its own process, so the VM it creates does not stay in
  // this one. The child's output is shown on failure.
  talvo_test::ChildResult r = runChild("MachineChild.StartsTheStartUpClassAndAttachesASecond");
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(MachineChild, ReportsClassAndMethodErrors) {
  TALVO_CHILD_ONLY();
  Install in;
  onThread([&] {
    // The machines run one after another in one process, so each failed start must leave the VM
    // usable for the next one.
    JavaMachine* missing = in.machine("no/such/Class");
    expectError([&] { missing->start(); }, ERROR_NOCLASS, "Class no/such/Class not found");
    delete missing;
    JavaMachine* noMain = in.machine("fixtures/NoMain");
    expectError([&] { noMain->start(); }, ERROR_NOMETHOD,
                "Method main not found in class fixtures/NoMain with signature ([Ljava/lang/String;)V");
    delete noMain;
    // A main that throws is not reported by start: its exception stays pending.
    JavaMachine* throwing = in.machine("fixtures/ThrowingStartUp");
    EXPECT_NO_THROW(throwing->start());
    // The pending exception is the sole sign that main threw. It is cleared before the delete
    // because few JNI functions may be called while one is pending.
    EXPECT_TRUE(throwing->getEnv()->ExceptionCheck());
    throwing->getEnv()->ExceptionClear();
    delete throwing;
  });
  // Two lines for three machines: the throwing main adds nothing to the log.
  EXPECT_EQ(in.log(),
            "ERROR:Class no/such/Class not found\n"
            "ERROR:Method main not found in class fixtures/NoMain with signature ([Ljava/lang/String;)V\n");
}

TEST(Machine, ReportsClassAndMethodErrors) {
  talvo_test::ChildResult r = runChild("MachineChild.ReportsClassAndMethodErrors");
  EXPECT_EQ(r.status, 0) << r.output;
}

// These never create a VM: they run in the test's own process.
TEST(Machine, RefusesALibraryThatIsNoJvm) {
  Install in;
  std::string text = in.dir + "/not-a-library.so";
  talvo_test::writeFile(text, "plain text\n");
  // The first path is a text file the loader cannot open as a library, the second is the library
  // named by TALVO_TEST_NOJVM. Both must end in the same error and leave getEnv null.
  for (const std::string& path : {text, std::string(TALVO_TEST_NOJVM)}) {
    onThread([&] {
      JavaMachine* m = in.machine(kStartUp, path.c_str());
      expectError([&] { m->start(); }, ERROR_DLLNOTLOADED, "JVM DLL " + path + " was not loaded");
      EXPECT_EQ(m->getEnv(), nullptr);
      delete m;
    });
    // The process's memory map names each mapped file, so the path's absence shows that a library
    // which was loaded and then refused has been unloaded again.
    EXPECT_EQ(readFile("/proc/self/maps").find(path), std::string::npos) << path;
  }
  EXPECT_EQ(in.log(), "ERROR:JVM DLL " + text + " was not loaded\nERROR:JVM DLL " + TALVO_TEST_NOJVM +
                          " was not loaded\n");
}

TEST(Machine, ReportsAFailedCreation) {
  Install in;
  onThread([&] {
    // The stub library loads and has the expected entry points, but its JNI_CreateJavaVM returns
    // -1, so start gets as far as creating the VM and fails there.
    JavaMachine* m = in.machine(kStartUp, TALVO_TEST_STUBJVM);
    expectError([&] { m->start(); }, ERROR_CREATEJVM, "invokeJVM, Create the JVM");
    delete m;
  });
  EXPECT_EQ(in.log(), "ERROR:invokeJVM, Create the JVM\n");
  // A machine that never started releases only what it made.
  delete in.machine(kStartUp);
}

}  // namespace
