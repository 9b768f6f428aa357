// initializeXCNF, destroyXCNF and the string helpers of the natives.
#include "talvo/util/nwjni.h"

#include <cstring>

namespace talvoutil {

namespace {

// The library's only state: java/lang/String and its byte[] constructor.
jclass g_stringClass = nullptr;
jmethodID g_stringFromBytes = nullptr;

}  // namespace

bool javaText(JNIEnv* env, jstring s, std::string& out) {
  out.clear();
  if (!s) return false;
  jboolean isCopy = JNI_FALSE;
  const char* chars = env->GetStringUTFChars(s, &isCopy);
  if (!chars) return false;
  bool copied = isCopy == JNI_TRUE;
  if (copied) out = chars;
  env->ReleaseStringUTFChars(s, chars);
  if (!copied) {
    jclass npe = env->FindClass("java/lang/NullPointerException");
    if (npe) env->ThrowNew(npe, "getJavaString didnt real copy the string");
    return false;
  }
  return true;
}

jbyteArray newBytes(JNIEnv* env, const std::string& bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (array && !bytes.empty()) {
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  }
  return array;
}

jstring newJavaString(JNIEnv* env, const std::string& bytes) {
  if (!g_stringClass || !g_stringFromBytes) return nullptr;
  jbyteArray array = newBytes(env, bytes);
  if (!array) return nullptr;
  auto s = static_cast<jstring>(env->NewObject(g_stringClass, g_stringFromBytes, array));
  env->DeleteLocalRef(array);
  return s;
}

void wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

std::string systemProperty(JNIEnv* env, const char* name) {
  jclass system = env->FindClass("java/lang/System");
  if (!system) {
    env->ExceptionClear();
    return "";
  }
  jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring key = env->NewStringUTF(name);
  auto value = get && key ? static_cast<jstring>(env->CallStaticObjectMethod(system, get, key)) : nullptr;
  if (env->ExceptionCheck()) env->ExceptionClear();
  std::string out;
  if (value) {
    const char* chars = env->GetStringUTFChars(value, nullptr);
    if (chars) out = chars;
    if (chars) env->ReleaseStringUTFChars(value, chars);
    env->DeleteLocalRef(value);
  }
  if (key) env->DeleteLocalRef(key);
  env->DeleteLocalRef(system);
  return out;
}

}  // namespace talvoutil

using talvoutil::g_stringClass;
using talvoutil::g_stringFromBytes;

// Windows' critical-error dialog has no counterpart: only the class and
// its constructor are looked up.
TALVO_NATIVE(initializeXCNF)(JNIEnv* env, jobject)->jboolean {
  if (!g_stringClass) {
    jclass cls = env->FindClass("java/lang/String");
    if (!cls) {
      env->ExceptionClear();
      return JNI_FALSE;
    }
    g_stringClass = static_cast<jclass>(env->NewGlobalRef(cls));
    env->DeleteLocalRef(cls);
  }
  g_stringFromBytes = env->GetMethodID(g_stringClass, "<init>", "([B)V");
  if (!g_stringFromBytes) env->ExceptionClear();
  return g_stringFromBytes ? JNI_TRUE : JNI_FALSE;
}

TALVO_NATIVE(destroyXCNF)(JNIEnv*, jobject)->void {}
