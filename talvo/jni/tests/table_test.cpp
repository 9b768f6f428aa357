// Every row of talvoapi.def through its generated wrapper against the
// generated recording fakes: the Java class, method, signature and
// arguments that reached Java, and the scripted answer in the C++ type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talvo/jni/talvojni.h"
#include "talvo/jni/tests/clientjvm.h"
#include "talvo/jni/tests/jvmtest.h"

namespace {

using talvo_test::ClientJvm;
using talvo_test::script;
using talvo_test::takeCalls;
using talvo_test::identity;
using talvo_test::utf8;

// What a call gave, by its result kind.
struct Outcome {
  std::string text;  // every result as text; objects as "new <Java class>" or "null"
};

// Holds one call's arguments. The sample functions record at index i how argument i should appear
// in Java's record, and the wrappers they make live until the Samples goes out of scope, after the
// call has been checked.
struct Samples {
  JNIEnv* env;
  std::string shown[5];          // each argument as the fakes show it
  std::vector<JavaObject*> made;  // entries made for the call
  std::vector<JavaArray<jbyte>*> arrays;
  ~Samples() {
    for (JavaObject* o : made) delete o;
    for (JavaArray<jbyte>* a : arrays) delete a;
  }
};

// The rows need a handler's address and no events, so the overrides do nothing; they exist because
// the base class is abstract.
class NoHandler : public CDatabaseEventHandler {
 public:
  void performedLogEvent(CLogEvent*) override {}
  void performedNotifyEvent(CNotifyEvent*) override {}
  void performedModifyEvent(CModifyEvent*) override {}
  void performedPVDBLogEvent(CLogEvent*) override {}
  void performedPVDBNotifyEvent(CNotifyEvent*) override {}
};
NoHandler g_handler;

const TalvoWChar* sampleText(Samples& s, int i) {
  // The bytes c3 a9 are the UTF-8 form of U+00E9, the character in the UTF-16 text returned below.
  // A non-ASCII letter makes a wrong conversion visible.
  s.shown[i] = "t\xc3\xa9xt";
  return u"t\u00e9xt";
}
// The value depends on the position, 7 for argument 0 and 8 for argument 1, so swapped integers
// show up in the record.
int32_t sampleInt(Samples& s, int i) {
  s.shown[i] = std::to_string(7 + i);
  return 7 + i;
}
bool sampleBool(Samples& s, int i) {
  // Positions 0, 2 and 4 give true and 1 and 3 give false, so two neighbouring flags cannot be
  // swapped unnoticed.
  s.shown[i] = i % 2 ? "false" : "true";
  return i % 2 == 0;
}
double sampleDouble(Samples& s, int i) {
  // 2.5 is exact in binary and prints the same in Java, so the texts can be compared directly.
  s.shown[i] = "2.5";
  return 2.5;
}
JavaArray<jbyte>* sampleBytes(Samples& s, int i) {
  jbyteArray a = s.env->NewByteArray(3);
  s.arrays.push_back(new JavaArray<jbyte>(s.env, a));
  s.shown[i] = identity(s.env, a);
  // The wrapper goes on being used after this local reference is deleted, so it has to hold a
  // reference of its own. The identity is taken before the reference goes.
  s.env->DeleteLocalRef(a);
  return s.arrays.back();
}
CDatabaseEventHandler* sampleHandler(Samples& s, int i) {
  // The handler is expected in Java as a number: its address in decimal.
  s.shown[i] = std::to_string(reinterpret_cast<intptr_t>(&g_handler));
  return &g_handler;
}
// Makes a Java object of the class C wraps, then a C around it. Samples deletes the wrapper, so
// the caller must not.
template <class C>
C* sampleEntry(Samples& s, int i) {
  jobject o = talvo_test::newObject(s.env, C::m_javaClassName);
  auto* entry = new C(s.env, o);
  s.made.push_back(entry);
  s.shown[i] = identity(s.env, o);
  s.env->DeleteLocalRef(o);
  return entry;
}

void storeBool(Outcome& out, bool v) { out.text = v ? "true" : "false"; }
void storeInt(Outcome& out, int32_t v) { out.text = std::to_string(v); }
void storeLong(Outcome& out, int64_t v) { out.text = std::to_string(v); }
// 1.25 becomes "1.250000" here, which is why expectedResult formats its double with the same
// function.
void storeDouble(Outcome& out, double v) { out.text = std::to_string(v); }
void storeString(Outcome& out, JavaString v) { out.text = v.isNull() ? "null" : utf8(v.GetBuffer()); }
// The array is a new object owned by the caller, so it is deleted after reading. Elements a and b
// give "[a,b]".
void storeStrings(Outcome& out, JavaStringArray* v) {
  out.text = "[";
  for (int32_t i = 0; i < v->GetSize(); ++i) out.text += (i ? "," : "") + utf8(v->GetAt(i).GetBuffer());
  out.text += "]";
  delete v;
}
void storeBytes(Outcome& out, JavaArray<jbyte>* v) {
  out.text = "bytes " + std::to_string(v->GetLength());
  delete v;
}
template <class C>
void storeNew(Outcome& out, C* v) {
  // The Java object's real class is checked against the one C expects; a mismatch yields "wrong
  // class", which fails the comparison with expectedResult.
  out.text = v ? (v->instanceOf(C::m_javaClassName) ? std::string("new ") + C::m_javaClassName : "wrong class") : "null";
  delete v;
}

template <class C>
C* makeWrapper(JNIEnv* env, jobject o) {
  return new C(env, o);
}
// Lets rows of CTalvo compile without building one from a JNI object. Their invoke returns at once
// on the null, and the test skips them anyway.
template <>
CTalvo* makeWrapper<CTalvo>(JNIEnv*, jobject) {
  return nullptr;
}

// One operation of the table. invoke is a captureless lambda turned into a plain function pointer,
// so what it needs arrives through its parameters.
struct Row {
  const char* cls;
  const char* java;
  const char* jname;
  const char* sig;
  int args;
  bool isVoid;
  void (*invoke)(Samples&, jobject, Outcome&);
};

// The result kind of a row is pasted onto TALVO_T_ to pick the function that takes the result. A
// void call cannot be an argument, so none and unlisten expand to the bare call.
#define TALVO_T_none(out, call) call
#define TALVO_T_unlisten(out, call) call
#define TALVO_T_boolean storeBool
#define TALVO_T_i32 storeInt
#define TALVO_T_i64 storeLong
#define TALVO_T_f64 storeDouble
#define TALVO_T_string storeString
#define TALVO_T_chr storeString
#define TALVO_T_strarray storeStrings
#define TALVO_T_bytes storeBytes
// Pasting affects just the token newobj, and the bracketed class then becomes the macro's
// argument: newobj(CLogEntry) turns into storeNew<CLogEntry>(out, call).
#define TALVO_T_newobj(C) storeNew<C>
// The argument kinds work the same way, each naming the sample function for its type; entry(C)
// carries the wrapper class along.
#define TALVO_S_wstr sampleText
#define TALVO_S_i32 sampleInt
#define TALVO_S_boolean sampleBool
#define TALVO_S_f64 sampleDouble
#define TALVO_S_bytes sampleBytes
#define TALVO_S_handler sampleHandler
#define TALVO_S_entry(C) sampleEntry<C>
#define TALVO_V_none true
#define TALVO_V_unlisten true
#define TALVO_V_boolean false
#define TALVO_V_i32 false
#define TALVO_V_i64 false
#define TALVO_V_f64 false
#define TALVO_V_string false
#define TALVO_V_chr false
#define TALVO_V_strarray false
#define TALVO_V_bytes false
#define TALVO_V_newobj(C) false
// Builds one initialiser with its trailing comma. The wrapper is deleted on both paths, and a
// CTalvoError is rethrown for the test to examine. out is cast to void because rows without a
// result never use it.
#define TALVO_ROW(cls, n, r, jname, sig, call)                                               \
  Row{#cls, nullptr, jname, sig, n, TALVO_V_##r, [](Samples& s, jobject o, Outcome& out) {   \
        (void)out;                                                                           \
        cls* w = makeWrapper<cls>(s.env, o);                                                 \
        if (!w) return;                                                                      \
        try {                                                                                \
          TALVO_T_##r(out, w->call);                                                         \
        } catch (...) {                                                                      \
          delete w;                                                                          \
          throw;                                                                             \
        }                                                                                    \
        delete w;                                                                            \
      }},
#define TALVO_OP0(cls, op, c, r, jname, sig) TALVO_ROW(cls, 0, r, jname, sig, op())
#define TALVO_OP1(cls, op, c, r, a1, jname, sig) TALVO_ROW(cls, 1, r, jname, sig, op(TALVO_S_##a1(s, 0)))
#define TALVO_OP2(cls, op, c, r, a1, a2, jname, sig) \
  TALVO_ROW(cls, 2, r, jname, sig, op(TALVO_S_##a1(s, 0), TALVO_S_##a2(s, 1)))
#define TALVO_OP3(cls, op, c, r, a1, a2, a3, jname, sig) \
  TALVO_ROW(cls, 3, r, jname, sig, op(TALVO_S_##a1(s, 0), TALVO_S_##a2(s, 1), TALVO_S_##a3(s, 2)))
#define TALVO_OP4(cls, op, c, r, a1, a2, a3, a4, jname, sig) \
  TALVO_ROW(cls, 4, r, jname, sig,                           \
            op(TALVO_S_##a1(s, 0), TALVO_S_##a2(s, 1), TALVO_S_##a3(s, 2), TALVO_S_##a4(s, 3)))
#define TALVO_OP5(cls, op, c, r, a1, a2, a3, a4, a5, jname, sig) \
  TALVO_ROW(cls, 5, r, jname, sig,                               \
            op(TALVO_S_##a1(s, 0), TALVO_S_##a2(s, 1), TALVO_S_##a3(s, 2), TALVO_S_##a4(s, 3), TALVO_S_##a5(s, 4)))
const Row kRows[] = {
#include "talvo/jni/talvoapi.def"
};

// The Java class of each client class, by name.
struct ClassName {
  const char* cls;
  const char* java;
};
// The same table is expanded again, this time for its class entries, so the rows and the class
// names come from one list.
#define TALVO_CLASS(cls, java) ClassName{#cls, java},
const ClassName kClasses[] = {
#include "talvo/jni/talvoapi.def"
};

// Compares the text, not the pointers, and returns null for a class that the table does not list.
const char* javaClassOf(const char* cls) {
  for (const ClassName& c : kClasses) {
    if (std::string(c.cls) == cls) return c.java;
  }
  return nullptr;
}

// The scripted answer a row's result should read, from its signature.
std::string expectedResult(const Row& row) {
  std::string sig = row.sig;
  // The return type is what follows the closing bracket. For "(I)Lp/Foo;" that is "Lp/Foo;", and
  // the last line strips the L and the semicolon to give "new p/Foo". The String case has to come
  // before that general one.
  std::string r = sig.substr(sig.find(')') + 1);
  if (r == "V") return "";
  if (r == "Z") return "true";
  if (r == "I") return "123";
  if (r == "J") return "5000000000";
  if (r == "D") return std::to_string(1.25);
  if (r == "C") return "/";
  if (r == "Ljava/lang/String;") return "answer";
  if (r == "[Ljava/lang/String;") return "[a,b]";
  if (r == "[B") return "bytes 4";
  return "new " + r.substr(1, r.size() - 2);
}

TEST(ApiTable, EveryRowReachesItsJavaMethod) {
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    script(env, "", 0, "", "", true);
    // These are the answers that expectedResult repeats, so the two must change together.
    // 5000000000 does not fit in 32 bits, which would expose a narrowed long.
    talvo_test::scriptValues(env, 123, int64_t{5000000000}, 1.25, '/', "answer", 1);
    int walked = 0;
    for (const Row& row : kRows) {
      if (std::string(row.cls) == "CTalvo") continue;  // the root: Client tests
      const char* java = javaClassOf(row.cls);
      ASSERT_NE(java, nullptr) << row.cls;
      jobject target = talvo_test::newObject(env, java);
      Samples s{env, {}, {}, {}};
      Outcome out;
      row.invoke(s, target, out);
      std::string args;
      for (int i = 0; i < row.args; ++i) args += (i ? "," : "") + s.shown[i];
      // The whole record is compared, so a second call or one left over from the previous row
      // fails as well. A row taking one int reads like "p/Foo.op(I)V(7)".
      EXPECT_EQ(takeCalls(env), std::string(java) + "." + row.jname + row.sig + "(" + args + ")")
          << row.cls << " " << row.jname;
      EXPECT_EQ(out.text, expectedResult(row)) << row.cls << " " << row.jname;
      env->DeleteLocalRef(target);
      ++walked;
    }
    // Guards against rows being lost from the walk: adding or removing a row outside CTalvo means
    // updating this number.
    EXPECT_EQ(walked, 267);
    // The same rows with the service refusing each: its code and texts.
    script(env, "api", 3, "a", "b");
    for (const Row& row : kRows) {
      if (std::string(row.cls) == "CTalvo") continue;
      jobject target = talvo_test::newObject(env, javaClassOf(row.cls));
      Samples s{env, {}, {}, {}};
      Outcome out;
      // Takes what the wrappers print about the Java exception off the test's error output; its
      // destructor restores the descriptor for each row.
      talvo_test::CaptureOutput err(2);
      try {
        row.invoke(s, target, out);
        ADD_FAILURE() << row.cls << " " << row.jname;
      } catch (const CTalvoError& e) {
        EXPECT_EQ(e.getErrorCode(), 3);
        EXPECT_EQ(utf8(e.getErrorMessage()), "a");
        EXPECT_EQ(utf8(e.getDetailedMessage()), "b");
      }
      env->DeleteLocalRef(target);
    }
    // The machine is shared through ClientJvm::get, so the refusal script and the recorded calls
    // are reset for the tests that follow.
    script(env);
    takeCalls(env);
  });
}

}  // namespace
