/*
 * Fills a JNI function table with plain C++ functions that work on FakeJavaObject values, so
 * native methods can run without a JVM. A handle such as jstring or jintArray is simply the
 * address of an object held in the fake's store_. The table functions are handed no FakeJni, so
 * those that need one reach it through reserved0, which the constructor sets. Tests build
 * arguments with string(), ints() and the like, pass env() to the native code, then read results
 * through of(), textOf() and textAt(). The two outstanding counters rise with a successful Get and
 * fall with its release, so balanced calls end at zero.
 */
#include "client/odbc/testing/fakejni.h"

#include <cstdarg>
#include <cstring>

namespace {

FakeJni* fakeOf(JNIEnv* env) { return static_cast<FakeJni*>(env->functions->reserved0); }
FakeJavaObject* obj(jobject o) { return FakeJni::of(o); }

// The methods of Float and Double that exist; anything else is not found.
struct MethodOf {
  const char* cls;
  const char* name;
  const char* sig;
};
// The signatures are JNI descriptors: "()F" takes nothing and returns a float, "(F)V" takes a
// float and returns void, as a constructor does.
constexpr MethodOf kMethods[] = {{"java/lang/Float", "floatValue", "()F"},
                                 {"java/lang/Float", "<init>", "(F)V"},
                                 {"java/lang/Double", "doubleValue", "()D"},
                                 {"java/lang/Double", "<init>", "(D)V"}};

const char* JNICALL getStringUTFChars(JNIEnv* env, jstring s, jboolean* copy) {
  if (copy) *copy = JNI_TRUE;
  // A null answer leaves before the counter is raised, because a caller that got no characters has
  // nothing to release.
  if (!s || obj(s)->unreadable) return nullptr;
  fakeOf(env)->outstandingStrings++;
  // The copy comes from strdup, so it must go back through releaseStringUTFChars, which hands it
  // to free.
  return strdup(obj(s)->text.c_str());
}
void JNICALL releaseStringUTFChars(JNIEnv* env, jstring, const char* chars) {
  fakeOf(env)->outstandingStrings--;
  free(const_cast<char*>(chars));
}
jstring JNICALL newStringUTF(JNIEnv* env, const char* text) {
  return reinterpret_cast<jstring>(fakeOf(env)->add({FakeJavaObject::String, text}));
}
jsize JNICALL getArrayLength(JNIEnv*, jarray a) {
  FakeJavaObject* o = obj(a);
  // A planned length wins over the real contents, so an array can claim a size it does not have.
  if (o->lengthSet) return o->length;
  switch (o->kind) {
    case FakeJavaObject::IntArray:
      return jsize(o->ints.size());
    case FakeJavaObject::BooleanArray:
      return jsize(o->booleans.size());
    case FakeJavaObject::ByteArray:
      return jsize(o->bytes.size());
    default:
      return jsize(o->objects.size());
  }
}
jobject JNICALL getObjectArrayElement(JNIEnv*, jobjectArray a, jsize i) {
  // at() throws std::out_of_range for a bad index; a negative one turns into a huge size_t and
  // throws as well.
  return obj(a)->objects.at(size_t(i));
}
void JNICALL setObjectArrayElement(JNIEnv*, jobjectArray a, jsize i, jobject v) {
  obj(a)->objects.at(size_t(i)) = v;
}

// Hands out a heap copy, not the vector's own storage, so changes reach the array only when
// release() copies them back.
template <typename T>
T* elements(JNIEnv* env, jobject a, std::vector<T>& v) {
  if (obj(a)->unreadable) return nullptr;
  fakeOf(env)->outstandingElements++;
  // The extra byte keeps the request above zero: malloc(0) may return null, which a caller would
  // take for the planned failure of an empty array.
  T* copy = static_cast<T*>(malloc(v.size() * sizeof(T) + 1));
  if (!v.empty()) std::memcpy(copy, v.data(), v.size() * sizeof(T));
  return copy;
}
template <typename T>
void release(JNIEnv* env, std::vector<T>& v, T* copy, jint mode) {
  fakeOf(env)->outstandingElements--;
  // JNI_ABORT drops the changes; with mode 0 the whole copy is written over the vector. The vector
  // must still have the size it had when the copy was made.
  if (mode != JNI_ABORT && !v.empty()) std::memcpy(v.data(), copy, v.size() * sizeof(T));
  free(copy);
}
jint* JNICALL getIntArrayElements(JNIEnv* env, jintArray a, jboolean*) {
  return elements(env, a, obj(a)->ints);
}
void JNICALL releaseIntArrayElements(JNIEnv* env, jintArray a, jint* e, jint mode) {
  release(env, obj(a)->ints, e, mode);
}
jboolean* JNICALL getBooleanArrayElements(JNIEnv* env, jbooleanArray a, jboolean*) {
  return elements(env, a, obj(a)->booleans);
}
void JNICALL releaseBooleanArrayElements(JNIEnv* env, jbooleanArray a, jboolean* e, jint mode) {
  release(env, obj(a)->booleans, e, mode);
}
jbyte* JNICALL getByteArrayElements(JNIEnv* env, jbyteArray a, jboolean*) {
  return elements(env, a, obj(a)->bytes);
}
void JNICALL releaseByteArrayElements(JNIEnv* env, jbyteArray a, jbyte* e, jint mode) {
  release(env, obj(a)->bytes, e, mode);
}
jbyteArray JNICALL newByteArray(JNIEnv* env, jsize n) {
  FakeJavaObject o{FakeJavaObject::ByteArray};
  o.bytes.resize(size_t(n));
  return reinterpret_cast<jbyteArray>(fakeOf(env)->add(o));
}
void JNICALL setByteArrayRegion(JNIEnv*, jbyteArray a, jsize start, jsize n, const jbyte* data) {
  std::memcpy(obj(a)->bytes.data() + start, data, size_t(n));
}
jclass JNICALL findClass(JNIEnv* env, const char* name) {
  if (fakeOf(env)->missingClasses.count(name)) return nullptr;
  // Each lookup that succeeds adds a new Class object, so two lookups of one name give different
  // handles; classes are told apart by their text.
  return reinterpret_cast<jclass>(fakeOf(env)->add({FakeJavaObject::Class, name}));
}
jmethodID JNICALL getMethodID(JNIEnv*, jclass c, const char* name, const char* sig) {
  // The method id is the address of the matching row, which stays valid because kMethods has
  // static storage. Class, name and signature must all match: "floatValue" with "()F" is found on
  // java/lang/Float but not on java/lang/Double.
  for (const MethodOf& m : kMethods)
    if (obj(c)->text == m.cls && std::strcmp(name, m.name) == 0 && std::strcmp(sig, m.sig) == 0)
      return reinterpret_cast<jmethodID>(const_cast<MethodOf*>(&m));
  return nullptr;
}
// No pending exception is modelled, so there is nothing to clear, but the entry must exist because
// a null one would crash the caller.
void JNICALL exceptionClear(JNIEnv*) {}
// Only the two constructors exist; their one argument arrives as a double
// (a float is promoted through the ellipsis).
jobject JNICALL newObject(JNIEnv* env, jclass c, jmethodID method, ...) {
  va_list args;
  va_start(args, method);
  double v = va_arg(args, double);
  va_end(args);
  // The class decides the kind of the new object; the method id is not looked at.
  bool isFloat = obj(c)->text == "java/lang/Float";
  FakeJavaObject o{isFloat ? FakeJavaObject::Float : FakeJavaObject::Double};
  o.number = v;
  return reinterpret_cast<jobject>(fakeOf(env)->add(o));
}
// The C++ JNIEnv members forward to the va_list forms.
jobject JNICALL newObjectV(JNIEnv* env, jclass c, jmethodID, va_list args) {
  double v = va_arg(args, double);
  bool isFloat = obj(c)->text == "java/lang/Float";
  FakeJavaObject o{isFloat ? FakeJavaObject::Float : FakeJavaObject::Double};
  o.number = v;
  return reinterpret_cast<jobject>(fakeOf(env)->add(o));
}
jfloat JNICALL callFloatMethodV(JNIEnv*, jobject o, jmethodID, va_list) { return jfloat(obj(o)->number); }
jdouble JNICALL callDoubleMethodV(JNIEnv*, jobject o, jmethodID, va_list) { return obj(o)->number; }
jfloat JNICALL callFloatMethod(JNIEnv*, jobject o, jmethodID, ...) { return jfloat(obj(o)->number); }
jdouble JNICALL callDoubleMethod(JNIEnv*, jobject o, jmethodID, ...) { return obj(o)->number; }

}  // namespace

// The table holds this object's address and env_ holds the table's, so a FakeJni has to stay where
// it was constructed while its env is in use.
FakeJni::FakeJni() {
  table_.reserved0 = this;
  table_.GetStringUTFChars = getStringUTFChars;
  table_.ReleaseStringUTFChars = releaseStringUTFChars;
  table_.NewStringUTF = newStringUTF;
  table_.GetArrayLength = getArrayLength;
  table_.GetObjectArrayElement = getObjectArrayElement;
  table_.SetObjectArrayElement = setObjectArrayElement;
  table_.GetIntArrayElements = getIntArrayElements;
  table_.ReleaseIntArrayElements = releaseIntArrayElements;
  table_.GetBooleanArrayElements = getBooleanArrayElements;
  table_.ReleaseBooleanArrayElements = releaseBooleanArrayElements;
  table_.GetByteArrayElements = getByteArrayElements;
  table_.ReleaseByteArrayElements = releaseByteArrayElements;
  table_.NewByteArray = newByteArray;
  table_.SetByteArrayRegion = setByteArrayRegion;
  table_.FindClass = findClass;
  table_.GetMethodID = getMethodID;
  table_.ExceptionClear = exceptionClear;
  table_.NewObject = newObject;
  table_.CallFloatMethod = callFloatMethod;
  table_.CallDoubleMethod = callDoubleMethod;
  table_.NewObjectV = newObjectV;
  table_.CallFloatMethodV = callFloatMethodV;
  table_.CallDoubleMethodV = callDoubleMethodV;
  env_.functions = &table_;
}

FakeJavaObject* FakeJni::add(FakeJavaObject o) {
  // A deque keeps its elements in place when others are added or removed at the end, so handles
  // given out earlier stay valid; a vector would move them as it grows.
  store_.push_back(std::move(o));
  return &store_.back();
}

jstring FakeJni::string(const std::string& text) {
  return reinterpret_cast<jstring>(add({FakeJavaObject::String, text}));
}

jintArray FakeJni::ints(std::vector<jint> values) {
  FakeJavaObject o{FakeJavaObject::IntArray};
  o.ints = std::move(values);
  return reinterpret_cast<jintArray>(add(std::move(o)));
}

jbooleanArray FakeJni::booleans(size_t n) {
  FakeJavaObject o{FakeJavaObject::BooleanArray};
  o.booleans.assign(n, JNI_FALSE);
  return reinterpret_cast<jbooleanArray>(add(std::move(o)));
}

jbyteArray FakeJni::bytes(std::vector<jbyte> values) {
  FakeJavaObject o{FakeJavaObject::ByteArray};
  o.bytes = std::move(values);
  return reinterpret_cast<jbyteArray>(add(std::move(o)));
}

jobjectArray FakeJni::objects(size_t n) { return objects(std::vector<jobject>(n, nullptr)); }

jobjectArray FakeJni::objects(std::vector<jobject> values) {
  FakeJavaObject o{FakeJavaObject::ObjectArray};
  o.objects = std::move(values);
  return reinterpret_cast<jobjectArray>(add(std::move(o)));
}

jobject FakeJni::floatObject(float v) {
  FakeJavaObject o{FakeJavaObject::Float};
  // A float fits a double exactly, so callFloatMethod gets the same value back when it narrows the
  // number again.
  o.number = v;
  return reinterpret_cast<jobject>(add(std::move(o)));
}

jobject FakeJni::doubleObject(double v) {
  FakeJavaObject o{FakeJavaObject::Double};
  o.number = v;
  return reinterpret_cast<jobject>(add(std::move(o)));
}

std::string FakeJni::textOf(jobject string) { return string ? of(string)->text : "<null>"; }

// An index past the end throws, while a null element inside the array gives "<null>".
std::string FakeJni::textAt(jobjectArray array, size_t index) { return textOf(of(array)->objects.at(index)); }
