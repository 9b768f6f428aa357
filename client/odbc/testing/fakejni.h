// A JNIEnv without a JVM: the JNI functions the JDBC native methods call,
// over small C++ objects (strings, int, boolean, byte and object arrays,
// Float and Double objects). Every other table entry is null, so a call the
// methods should not make crashes the test. Failures can be planned: a
// string whose characters cannot be had, array elements that cannot be
// had, a class that is not found, a byte array reporting a length.
#pragma once

#include <jni.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

struct FakeJavaObject {
  enum Kind { String, IntArray, BooleanArray, ByteArray, ObjectArray, Float, Double, Class };
  FakeJavaObject(Kind k, std::string t = {}) : kind(k), text(std::move(t)) {}
  Kind kind;
  std::string text;  // String (modified UTF-8), Class (its name)
  std::vector<jint> ints;
  std::vector<jboolean> booleans;
  std::vector<jbyte> bytes;
  std::vector<jobject> objects;
  double number = 0;
  bool unreadable = false;  // GetStringUTFChars or Get...ArrayElements answers null
  bool lengthSet = false;   // GetArrayLength answers `length`
  jsize length = 0;
};

class FakeJni {
 public:
  FakeJni();
  JNIEnv* env() { return &env_; }

  jstring string(const std::string& text);
  jintArray ints(std::vector<jint> values);
  jbooleanArray booleans(size_t n);
  jbyteArray bytes(std::vector<jbyte> values);
  jobjectArray objects(size_t n);
  jobjectArray objects(std::vector<jobject> values);
  jobject floatObject(float v);
  jobject doubleObject(double v);
  static FakeJavaObject* of(jobject o) { return reinterpret_cast<FakeJavaObject*>(o); }
  // The text of a String element of an object array; "<null>" for a null element.
  std::string textAt(jobjectArray array, size_t index);
  static std::string textOf(jobject string);

  std::set<std::string> missingClasses;  // FindClass answers null for these
  int32_t outstandingStrings = 0;        // GetStringUTFChars without its release
  int32_t outstandingElements = 0;       // Get...ArrayElements without its release

  FakeJavaObject* add(FakeJavaObject o);
  // Objects are kept until the fake ends; a long run drops those made after
  // a mark once nothing refers to them any more.
  size_t mark() const { return store_.size(); }
  void dropSince(size_t mark) {
    while (store_.size() > mark) store_.pop_back();
  }

 private:
  JNINativeInterface_ table_{};
  JNIEnv env_{};
  std::deque<FakeJavaObject> store_;
};
