/*
 * Keeps one Java machine for a test process and lets tests steer and inspect the recording fixture
 * inside it. ClientJvm starts the machine on a thread of its own, and run sends test bodies to
 * that thread, where the saved JNIEnv is valid. A test scripts the fixture's answers, drives the
 * wrappers and then drains the recorded calls. Script, recorder and log are shared by the tests of
 * the process, so what one leaves behind reaches the next.
 */
#include "talvo/jni/tests/clientjvm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "talvo/jni/talvotext.h"
#include "talvo/jni/tests/jvmtest.h"

namespace talvo_test {

namespace {

// First called inside ClientJvm's constructor, so this static is complete before the ClientJvm one
// and is destroyed after it; the destructor can still reset it.
std::unique_ptr<JvmThread>& thread() {
  static std::unique_ptr<JvmThread> t;
  return t;
}

}  // namespace

ClientJvm& ClientJvm::get() {
  static ClientJvm jvm;
  return jvm;
}

ClientJvm::ClientJvm() : dir(makeTempDir()) {
  mkdir((dir + "/LOG").c_str(), 0700);
  mkdir((dir + "/code").c_str(), 0700);
  thread() = std::make_unique<JvmThread>();
  // A JNIEnv belongs to one thread, so it is fetched on the machine's thread, through a root
  // wrapper made just for that.
  thread()->run([this] {
    CTalvo::initialize(TALVO_TEST_LIBJVM, TALVO_TEST_FIXTURES_JAR, dir.c_str(), (dir + "/code").c_str(), "true");
    CTalvo* root = CTalvo::create();
    m_env = root->GetEnv();
    delete root;
    // Drops the calls of that short-lived root, so the first test starts with an empty recorder.
    takeCalls(m_env);
  });
}

ClientJvm::~ClientJvm() {
  thread().reset();
  removeTree(dir);
}

// The log back to this folder: another test of the process may have moved it.
void ClientJvm::run(const std::function<void()>& fn) {
  initLog(dir.c_str());
  thread()->run(fn);
}

std::string ClientJvm::log() const { return readFile(dir + "/LOG/jniclient_c.log"); }
void ClientJvm::clearLog() const { writeFile(dir + "/LOG/jniclient_c.log", ""); }

void script(JNIEnv* env, const char* failure, int code, const char* message, const char* detail, bool answer,
            bool nullResults) {
  jclass cls = env->FindClass("fixtures/Recorder");
  jmethodID m = env->GetStaticMethodID(cls, "script",
                                       "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;ZZ)V");
  jstring f = env->NewStringUTF(failure), t = env->NewStringUTF(message), d = env->NewStringUTF(detail);
  // Variadic arguments narrower than int are promoted, so the two Z flags are passed as jint.
  env->CallStaticVoidMethod(cls, m, f, static_cast<jint>(code), t, d, static_cast<jint>(answer),
                            static_cast<jint>(nullResults));
  // ExceptionDescribe also clears the exception, which the JNI calls that follow need.
  if (env->ExceptionCheck()) env->ExceptionDescribe();
  env->DeleteLocalRef(f);
  env->DeleteLocalRef(t);
  env->DeleteLocalRef(d);
  env->DeleteLocalRef(cls);
}

std::string takeCalls(JNIEnv* env) {
  jclass cls = env->FindClass("fixtures/Recorder");
  jmethodID m = env->GetStaticMethodID(cls, "take", "()Ljava/lang/String;");
  auto s = static_cast<jstring>(env->CallStaticObjectMethod(cls, m));
  if (env->ExceptionCheck()) env->ExceptionDescribe();
  const char* p = env->GetStringUTFChars(s, nullptr);
  std::string out = p;
  env->ReleaseStringUTFChars(s, p);
  env->DeleteLocalRef(s);
  env->DeleteLocalRef(cls);
  return out;
}

jobject newObject(JNIEnv* env, const char* className) {
  jclass cls = env->FindClass(className);
  jobject o = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
  if (env->ExceptionCheck()) env->ExceptionDescribe();
  env->DeleteLocalRef(cls);
  return o;
}

void scriptValues(JNIEnv* env, int i, int64_t l, double d, char c, const char* text, int count) {
  jclass cls = env->FindClass("fixtures/Recorder");
  jstring s = env->NewStringUTF(text);
  env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "scriptValues", "(IJDCLjava/lang/String;I)V"), i, l, d,
                            static_cast<jint>(c), s, count);
  if (env->ExceptionCheck()) env->ExceptionDescribe();
  env->DeleteLocalRef(s);
  env->DeleteLocalRef(cls);
}

// Gives "#" and the number, for example "#123", to match an object in a recorded call.
std::string identity(JNIEnv* env, jobject o) {
  jclass sys = env->FindClass("java/lang/System");
  jint id = env->CallStaticIntMethod(sys, env->GetStaticMethodID(sys, "identityHashCode", "(Ljava/lang/Object;)I"), o);
  env->DeleteLocalRef(sys);
  return "#" + std::to_string(id);
}

std::string utf8(const TalvoWChar* text) { return text ? talvo_text::utf8(text) : "<null>"; }

}  // namespace talvo_test
