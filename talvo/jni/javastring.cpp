// JavaString, JavaStringArray and the byte-array holder JavaArray<jbyte>.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

namespace {

// A log line from a destructor: a failed log write must not leave it.
void logQuietly(const char* text) {
  try {
    putToLog(text);
  } catch (const CTalvoError&) {
  }
}

size_t wideLength(const TalvoWChar* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

JavaString::JavaString(JNIEnv* env, jstring string) : JavaObject(env, string), m_wide(nullptr), m_utf(nullptr) {}

JavaString::JavaString(JNIEnv* env, const char* text) : JavaObject(env), m_wide(nullptr), m_utf(nullptr) {
  jstring s = env->NewStringUTF(text);
  if (!s) {
    env->ExceptionClear();
    return;
  }
  m_object = env->NewGlobalRef(s);
  env->DeleteLocalRef(s);
}

JavaString::JavaString(JNIEnv* env, const TalvoWChar* text) : JavaObject(env), m_wide(nullptr), m_utf(nullptr) {
  jstring s = env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(wideLength(text)));
  if (!s) {
    env->ExceptionClear();
    return;
  }
  m_object = env->NewGlobalRef(s);
  env->DeleteLocalRef(s);
}

JavaString::JavaString(const JavaString& other) : JavaObject(other), m_wide(nullptr), m_utf(nullptr) {}

JavaString& JavaString::operator=(const JavaString& other) {
  JavaObject::operator=(other);
  FreeBuffer();
  return *this;
}

JavaString::~JavaString() { FreeBuffer(); }

const TalvoWChar* JavaString::GetBuffer() {
  if (!m_object) {
    putToLog("JAVASTRING, getBuffer(), No object to get.");
    return nullptr;
  }
  if (m_wide) return m_wide;
  auto s = static_cast<jstring>(m_object);
  jsize length = m_env->GetStringLength(s);
  const jchar* chars = m_env->GetStringChars(s, nullptr);
  m_wide = static_cast<TalvoWChar*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(TalvoWChar)));
  if (chars) std::memcpy(m_wide, chars, static_cast<size_t>(length) * sizeof(TalvoWChar));
  m_wide[chars ? length : 0] = 0;
  if (chars) m_env->ReleaseStringChars(s, chars);
  return m_wide;
}

const char* JavaString::GetBufferUTF() {
  if (!m_object) {
    putToLog("JAVASTRING, getBufferUTF(), No object to get.");
    return nullptr;
  }
  if (m_utf) return m_utf;
  auto s = static_cast<jstring>(m_object);
  const char* chars = m_env->GetStringUTFChars(s, nullptr);
  m_utf = jGetCopy(chars ? chars : "");
  if (chars) m_env->ReleaseStringUTFChars(s, chars);
  return m_utf;
}

JavaString::operator const TalvoWChar*() { return GetBuffer(); }
JavaString::operator const char*() { return GetBufferUTF(); }
JavaString::operator jstring() const { return static_cast<jstring>(m_object); }

void JavaString::FreeBuffer() {
  std::free(m_wide);
  m_wide = nullptr;
  if (m_utf) jFreeCopy(m_utf);
  m_utf = nullptr;
}

int32_t JavaString::Length() const {
  if (!m_object) {
    putToLog("JAVASTRING, length, No object to get.");
    return 0;
  }
  return m_env->GetStringLength(static_cast<jstring>(m_object));
}

JavaStringArray::JavaStringArray(JNIEnv* env, jobjectArray array)
    : m_env(env),
      m_array(array ? static_cast<jobjectArray>(env->NewGlobalRef(array)) : nullptr),
      m_count(array ? env->GetArrayLength(array) : 0) {}

JavaStringArray::JavaStringArray(JNIEnv* env, int32_t count) : m_env(env), m_array(nullptr), m_count(count) {
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray array = stringClass ? env->NewObjectArray(count, stringClass, nullptr) : nullptr;
  if (stringClass) env->DeleteLocalRef(stringClass);
  if (array) {
    m_array = static_cast<jobjectArray>(env->NewGlobalRef(array));
    env->DeleteLocalRef(array);
  }
  JavaThrowable throwable(env);
  throwable.checkJavaException();
}

JavaStringArray::JavaStringArray(const JavaStringArray& other)
    : m_env(other.m_env),
      m_array(other.m_array ? static_cast<jobjectArray>(other.m_env->NewGlobalRef(other.m_array)) : nullptr),
      m_count(other.m_array ? other.m_env->GetArrayLength(other.m_array) : 0) {}

JavaStringArray& JavaStringArray::operator=(const JavaStringArray& other) {
  if (this == &other) return *this;
  if (m_array) m_env->DeleteGlobalRef(m_array);
  m_env = other.m_env;
  m_array = other.m_array ? static_cast<jobjectArray>(m_env->NewGlobalRef(other.m_array)) : nullptr;
  m_count = m_array ? m_env->GetArrayLength(m_array) : 0;
  return *this;
}

JavaStringArray::~JavaStringArray() {
  if (m_array) m_env->DeleteGlobalRef(m_array);
}

JavaString JavaStringArray::GetAt(int32_t index) const {
  if (!m_array) {
    putToLog("JAVASTRINGARRAY, GetAt, No object to get.");
    return JavaString(m_env, "");
  }
  assert(index >= 0 && index < GetSize());
  auto s = static_cast<jstring>(m_env->GetObjectArrayElement(m_array, index));
  JavaString result(m_env, s);
  if (s) m_env->DeleteLocalRef(s);
  return result;
}

int32_t JavaStringArray::GetSize() const {
  if (m_count != 0) return m_count;
  if (!m_array) {
    putToLog("JAVASTRINGARRAY, size, No object.");
    return 0;
  }
  m_count = m_env->GetArrayLength(m_array);
  return m_count;
}

JavaStringArray::operator jobjectArray() const { return m_array; }

template <class T>
JavaArray<T>::JavaArray(JNIEnv* env, jarray array)
    : m_env(env),
      m_array(array ? static_cast<jarray>(env->NewGlobalRef(array)) : nullptr),
      m_elements(nullptr),
      m_mode(0),
      m_length(array ? env->GetArrayLength(array) : 0) {}

template <class T>
JavaArray<T>::~JavaArray() {
  if (m_array) {
    m_env->DeleteGlobalRef(m_array);
  } else {
    logQuietly("JAVAARRAY, commitAndFree, No object to release");
  }
}

template <class T>
int32_t JavaArray<T>::GetLength() const {
  return m_length;
}

template <class T>
bool JavaArray<T>::isNull() const {
  return m_array == nullptr;
}

template <class T>
JavaArray<T>::operator jarray() const {
  return m_array;
}

// Clang exports an explicit instantiation only when it names the
// visibility again; GCC takes it from the template and refuses a repetition.
#if defined(__clang__)
template class TALVOJNI_API JavaArray<jbyte>;
#else
template class JavaArray<jbyte>;
#endif
