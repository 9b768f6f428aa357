// JavaThrowable: a Java exception read as the library's CTalvoError.
#include <string>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

namespace {

const char kApiException[] = "com/vorntechnology/talvo/jniclient/ApiException";

// A method of the exception's own class; a failure gives no method, cleared.
jmethodID ownMethod(JNIEnv* env, jobject object, const char* name, const char* signature) {
  jclass cls = env->GetObjectClass(object);
  jmethodID method = env->GetMethodID(cls, name, signature);
  env->DeleteLocalRef(cls);
  if (!method) env->ExceptionClear();
  return method;
}

JavaString callString(JNIEnv* env, jobject object, const char* name) {
  jmethodID method = ownMethod(env, object, name, "()Ljava/lang/String;");
  jstring s = method ? static_cast<jstring>(env->CallObjectMethod(object, method)) : nullptr;
  if (env->ExceptionCheck()) env->ExceptionClear();
  JavaString result(env, s);
  if (s) env->DeleteLocalRef(s);
  return result;
}

}  // namespace

JavaThrowable::JavaThrowable(JNIEnv* env) : JavaObject(env) {}

JavaThrowable::JavaThrowable(JNIEnv* env, const char* className, const char* message) : JavaObject(env) {
  jclass cls = env->FindClass(className);
  if (!cls) return;  // FindClass left its own exception pending
  env->ThrowNew(cls, message);
  env->DeleteLocalRef(cls);
}

JavaThrowable::JavaThrowable(const JavaThrowable& other) : JavaObject(other) {}

JavaThrowable& JavaThrowable::operator=(const JavaThrowable& other) {
  JavaObject::operator=(other);
  return *this;
}

JavaThrowable::~JavaThrowable() {
  if (m_object && m_env->ExceptionCheck()) m_env->ExceptionClear();
}

JavaThrowable::operator jthrowable() const { return static_cast<jthrowable>(m_object); }

JavaString JavaThrowable::getMessage() const {
  if (!m_object) {
    putToLog("JAVATHROWABLE, getMessage, No object to get a message.");
    return JavaString(m_env, "");
  }
  if (instanceOf(kApiException)) return callString(m_env, m_object, "getMessage");
  JavaString name = getObjectName(m_object);
  const char* text = name.isNull() ? "" : name.GetBufferUTF();
  putToLog(talvo_detail::format("JAVATHROWABLE, getMessage, Got an instance of %s", text).c_str());
  return JavaString(m_env, "");
}

JavaString JavaThrowable::getDetailedMessage() const {
  if (!m_object) {
    putToLog("JAVATHROWABLE, getMessage, No object to get a message.");
    return JavaString(m_env, "");
  }
  if (instanceOf(kApiException)) return callString(m_env, m_object, "getDetailedMessage");
  return JavaString(m_env, "");
}

int32_t JavaThrowable::getErrorNo() const {
  if (!m_object) {
    putToLog("JAVATHROWABLE, getMessage, No object to get a message number.");
    return 0;
  }
  if (!instanceOf(kApiException)) return 0;
  jmethodID method = ownMethod(m_env, m_object, "getErrorCode", "()I");
  jint code = method ? m_env->CallIntMethod(m_object, method) : 0;
  if (m_env->ExceptionCheck()) m_env->ExceptionClear();
  return code;
}

void JavaThrowable::checkJavaException() {
  if (m_object) {
    putToLog("JAVATHROWABLE, checkJavaException, No object to check.");
    return;
  }
  if (!m_env->ExceptionCheck()) return;
  jthrowable pending = m_env->ExceptionOccurred();
  m_object = m_env->NewGlobalRef(pending);
  m_env->DeleteLocalRef(pending);
  m_env->ExceptionDescribe();  // prints the exception and its stack, and clears it
  CTalvoError error{JavaThrowable(*this)};
  m_env->ExceptionClear();
  throw error;
}

namespace {

// The wide copy of a Java text, or null for a string with no object.
TalvoWChar* wideOf(JavaString& s) {
  if (s.isNull()) return nullptr;
  const TalvoWChar* text = s.GetBuffer();
  return text ? jGetWCopy(text) : nullptr;
}

}  // namespace

CTalvoError::CTalvoError(JavaThrowable throwable)
    : m_code(throwable.getErrorNo()), m_message(nullptr), m_detailedMessage(nullptr) {
  JavaString message = throwable.getMessage();
  JavaString detailed = throwable.getDetailedMessage();
  m_message = wideOf(message);
  m_detailedMessage = wideOf(detailed);
}
