// JavaObject, the reference holder, and JavaObjectExt's typed calls.
#include <cstdarg>
#include <string>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

using talvo_detail::format;
using talvo_detail::logAndThrow;

namespace {

// The call's local frame: popped on every way out, a C++ throw included.
class LocalFrame {
 public:
  explicit LocalFrame(JNIEnv* env) : m_env(env), m_pushed(env->PushLocalFrame(16) == 0) {
    if (!m_pushed) env->ExceptionClear();
  }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;
  ~LocalFrame() {
    if (m_pushed) m_env->PopLocalFrame(nullptr);
  }
  // Ends the frame, handing result on as a local reference of the caller's frame.
  jobject keep(jobject result) {
    if (!m_pushed) return result;
    m_pushed = false;
    return m_env->PopLocalFrame(result);
  }

 private:
  JNIEnv* m_env;
  bool m_pushed;
};

void checkException(JNIEnv* env) {
  JavaThrowable throwable(env);
  throwable.checkJavaException();
}

}  // namespace

JavaObject::JavaObject(JNIEnv* env) : m_env(env), m_object(nullptr), m_threadId(jGetCurThreadId()) {}

JavaObject::JavaObject(JNIEnv* env, jobject object)
    : m_env(env), m_object(object ? env->NewGlobalRef(object) : nullptr), m_threadId(jGetCurThreadId()) {}

JavaObject::JavaObject(const JavaObject& other)
    : m_env(other.m_env),
      m_object(other.m_object ? other.m_env->NewGlobalRef(other.m_object) : nullptr),
      m_threadId(other.m_threadId) {}

JavaObject& JavaObject::operator=(const JavaObject& other) {
  if (this == &other) return *this;
  if (m_object) m_env->DeleteGlobalRef(m_object);
  m_env = other.m_env;
  m_object = other.m_object ? other.m_env->NewGlobalRef(other.m_object) : nullptr;
  m_threadId = other.m_threadId;
  return *this;
}

JavaObject::~JavaObject() {
  if (m_object) m_env->DeleteGlobalRef(m_object);
}

bool JavaObject::operator==(const JavaObject& other) const { return m_env->IsSameObject(m_object, other.m_object); }
JavaObject::operator jobject() const { return m_object; }
JNIEnv* JavaObject::GetEnv() const { return m_env; }
bool JavaObject::isNull() const { return m_object == nullptr; }
bool JavaObject::isGoodThread() const { return jGetCurThreadId() == m_threadId; }

bool JavaObject::instanceOf(const char* className) const {
  jclass cls = m_env->FindClass(className);
  if (m_env->ExceptionCheck()) {
    m_env->ExceptionDescribe();
    m_env->ExceptionClear();
    return false;
  }
  bool answer = instanceOf(cls);
  m_env->DeleteLocalRef(cls);
  return answer;
}

bool JavaObject::instanceOf(jclass cls) const { return cls && m_env->IsInstanceOf(m_object, cls); }

jobject JavaObject::getObjectClass(jobject object) const {
  jclass cls = m_env->GetObjectClass(object);
  jmethodID getClass = m_env->GetMethodID(cls, "getClass", "()Ljava/lang/Class;");
  jobject result = getClass ? m_env->CallObjectMethod(object, getClass) : nullptr;
  m_env->DeleteLocalRef(cls);
  if (m_env->ExceptionCheck()) m_env->ExceptionClear();
  return result;
}

JavaString JavaObject::getObjectName(jobject object) const {
  jobject classObject = getObjectClass(object);
  jstring name = nullptr;
  if (classObject) {
    jclass classClass = m_env->GetObjectClass(classObject);
    jmethodID getName = m_env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
    if (getName) name = static_cast<jstring>(m_env->CallObjectMethod(classObject, getName));
    if (m_env->ExceptionCheck()) m_env->ExceptionClear();
    m_env->DeleteLocalRef(classClass);
    m_env->DeleteLocalRef(classObject);
  }
  JavaString result(m_env, name);
  if (name) m_env->DeleteLocalRef(name);
  return result;
}

JavaObjectExt::JavaObjectExt(JNIEnv* env) : JavaObject(env) {}
JavaObjectExt::JavaObjectExt(JNIEnv* env, jobject object) : JavaObject(env, object) {}
JavaObjectExt::JavaObjectExt(const JavaObjectExt& other) : JavaObject(other) {}
JavaObjectExt& JavaObjectExt::operator=(const JavaObjectExt& other) {
  JavaObject::operator=(other);
  return *this;
}
JavaObjectExt::~JavaObjectExt() = default;

void JavaObjectExt::checkThread() const {
  if (!isGoodThread()) logAndThrow(ERROR_WRONGTHREADCALL, ERROR_WRONGTHREADCALL_STRING);
}

jmethodID JavaObjectExt::getMethod(const char* name, const char* signature) const {
  const char* className = getClassName();
  jclass cls = m_env->FindClass(className);
  if (!cls) {
    m_env->ExceptionClear();
    logAndThrow(ERROR_NOCLASS, format(ERROR_NOCLASS_STRING, className));
  }
  jmethodID method = m_env->GetMethodID(cls, name, signature);
  m_env->DeleteLocalRef(cls);
  if (!method) {
    m_env->ExceptionClear();
    logAndThrow(ERROR_NOMETHOD, format(ERROR_NOMETHOD_STRING, name, className, signature));
  }
  return method;
}

jmethodID JavaObjectExt::initCall(const char* name, const char* signature) const {
  if (m_env->ExceptionCheck()) m_env->ExceptionClear();
  return getMethod(name, signature);
}

// Each typed call: thread check, then in its own frame the lookup, the call
// on the wrapped object, the exception check and the result.
#define TALVO_TYPED_CALL(jtype, Kind, name, signature, result)        \
  checkThread();                                                     \
  LocalFrame frame(m_env);                                           \
  jmethodID method = initCall(name, signature);                      \
  va_list args;                                                      \
  va_start(args, signature);                                         \
  jtype result = m_env->Call##Kind##MethodV(m_object, method, args); \
  va_end(args);                                                      \
  checkException(m_env);

void JavaObjectExt::CallVoidMethod(const char* name, const char* signature, ...) const {
  checkThread();
  LocalFrame frame(m_env);
  jmethodID method = initCall(name, signature);
  va_list args;
  va_start(args, signature);
  m_env->CallVoidMethodV(m_object, method, args);
  va_end(args);
  checkException(m_env);
}

bool JavaObjectExt::CallBooleanMethod(const char* name, const char* signature, ...) const {
  TALVO_TYPED_CALL(jboolean, Boolean, name, signature, result)
  return result != JNI_FALSE;
}

int32_t JavaObjectExt::CallIntMethod(const char* name, const char* signature, ...) const {
  TALVO_TYPED_CALL(jint, Int, name, signature, result)
  return result;
}

int64_t JavaObjectExt::CallLongMethod(const char* name, const char* signature, ...) const {
  TALVO_TYPED_CALL(jlong, Long, name, signature, result)
  return result;
}

double JavaObjectExt::CallDoubleMethod(const char* name, const char* signature, ...) const {
  TALVO_TYPED_CALL(jdouble, Double, name, signature, result)
  return result;
}

JavaString JavaObjectExt::CallCharMethod(const char* name, const char* signature, ...) {
  TALVO_TYPED_CALL(jchar, Char, name, signature, result)
  const TalvoWChar text[2] = {static_cast<TalvoWChar>(result), 0};
  return JavaString(m_env, text);
}

jobject JavaObjectExt::CallObjectMethod(const char* name, const char* signature, ...) const {
  TALVO_TYPED_CALL(jobject, Object, name, signature, result)
  return frame.keep(result);
}

JavaString JavaObjectExt::CallStringMethod(const char* name, const char* signature, ...) {
  TALVO_TYPED_CALL(jobject, Object, name, signature, result)
  return JavaString(m_env, static_cast<jstring>(result));
}

JavaStringArray* JavaObjectExt::CallStringArrayMethod(const char* name, const char* signature, ...) const {
  TALVO_TYPED_CALL(jobject, Object, name, signature, result)
  return new JavaStringArray(m_env, static_cast<jobjectArray>(result));
}

JavaArray<jbyte>* JavaObjectExt::CallByteArrayMethod(const char* name, const char* signature, ...) const {
  TALVO_TYPED_CALL(jobject, Object, name, signature, result)
  return new JavaArray<jbyte>(m_env, static_cast<jarray>(result));
}
