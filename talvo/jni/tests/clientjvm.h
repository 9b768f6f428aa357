// The process's client machine for tests: CTalvo::initialize once, on a
// thread that every JNI call of the tests then runs on.
#pragma once

#include <functional>
#include <string>

#include "talvo/jni/talvojni.h"

namespace talvo_test {

struct ClientJvm {
  static ClientJvm& get();
  void run(const std::function<void()>& fn);  // on the machine's thread
  JNIEnv* env() const { return m_env; }
  std::string log() const;                    // the log file's text
  void clearLog() const;
  std::string dir;                            // installation folder, LOG inside

  ClientJvm();
  ~ClientJvm();

 private:
  JNIEnv* m_env = nullptr;
};

// The recording fixtures (fixtures.Recorder), on the machine's thread.
void script(JNIEnv* env, const char* failure = "", int code = 0, const char* message = "", const char* detail = "",
            bool answer = false, bool nullResults = false);
std::string takeCalls(JNIEnv* env);
jobject newObject(JNIEnv* env, const char* className);  // a local reference
// The fakes' answers by type (Recorder.scriptValues); count is the length of
// every getFirst/getNext iteration.
void scriptValues(JNIEnv* env, int i, int64_t l, double d, char c, const char* text, int count);
std::string identity(JNIEnv* env, jobject o);  // "#" and System.identityHashCode, as the fakes show objects
// A new wrapper C of a new object of its Java class (a fake).
template <class C>
C* wrapNewFake(JNIEnv* env) {
  jobject o = newObject(env, C::m_javaClassName);
  C* w = new C(env, o);
  env->DeleteLocalRef(o);
  return w;
}

std::string utf8(const TalvoWChar* text);  // "<null>" for null

}  // namespace talvo_test
