// The client classes' definitions, expanded from talvoapi.def: each
// operation is one typed call of its Java method with its JNI signature.
#include <cstdint>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

namespace {

// A new wrapper of a Java result, or null; the call's local reference goes.
template <class C>
C* wrapNew(JNIEnv* env, jobject object) {
  if (!object) return nullptr;
  C* wrapper = new C(env, object);
  env->DeleteLocalRef(object);
  return wrapper;
}

// A wide text argument: a Java string made for the call, released after it.
struct TextArgument {
  JavaString string;
  TextArgument(JNIEnv* env, const TalvoWChar* text) : string(env, text) {}
  jstring get() const { return static_cast<jstring>(string); }
};

jobject objectOf(const JavaObject* entry) { return entry ? static_cast<jobject>(*entry) : nullptr; }
jobject objectOf(const JavaArray<jbyte>* array) { return array ? static_cast<jobject>(static_cast<jarray>(*array)) : nullptr; }

}  // namespace

#define TALVO_CONST_CONST const
#define TALVO_CONST_MUT

// Holding an argument across the call (texts only), then passing it.
#define TALVO_HOLD_wstr(p, h) TextArgument h(GetEnv(), p);
#define TALVO_HOLD_i32(p, h)
#define TALVO_HOLD_boolean(p, h)
#define TALVO_HOLD_f64(p, h)
#define TALVO_HOLD_bytes(p, h)
#define TALVO_HOLD_handler(p, h) talvo_detail::HandlerRegistration h(GetEnv(), static_cast<jobject>(*this), p);
#define TALVO_HOLD_entry(cls) TALVO_HOLD_i32
#define TALVO_PASS_wstr(p, h) h.get()
#define TALVO_PASS_i32(p, h) static_cast<jint>(p)
#define TALVO_PASS_boolean(p, h) static_cast<jint>(p ? JNI_TRUE : JNI_FALSE)
#define TALVO_PASS_f64(p, h) static_cast<jdouble>(p)
#define TALVO_PASS_bytes(p, h) objectOf(p)
#define TALVO_PASS_handler(p, h) static_cast<jlong>(reinterpret_cast<intptr_t>(p))
#define TALVO_PASS_entry(cls) TALVO_PASS_bytes

// The typed call of each result kind.
#define TALVO_DO_none(cls, ...) CallVoidMethod(__VA_ARGS__)
#define TALVO_DO_unlisten(cls, ...) \
  CallVoidMethod(__VA_ARGS__);      \
  talvo_detail::dropHandlers(GetEnv(), static_cast<jobject>(*this))
#define TALVO_DO_boolean(cls, ...) return CallBooleanMethod(__VA_ARGS__)
#define TALVO_DO_i32(cls, ...) return CallIntMethod(__VA_ARGS__)
#define TALVO_DO_i64(cls, ...) return CallLongMethod(__VA_ARGS__)
#define TALVO_DO_f64(cls, ...) return CallDoubleMethod(__VA_ARGS__)
#define TALVO_DO_string(cls, ...) return const_cast<cls*>(this)->CallStringMethod(__VA_ARGS__)
#define TALVO_DO_chr(cls, ...) return const_cast<cls*>(this)->CallCharMethod(__VA_ARGS__)
#define TALVO_DO_strarray(cls, ...) return CallStringArrayMethod(__VA_ARGS__)
#define TALVO_DO_bytes(cls, ...) return CallByteArrayMethod(__VA_ARGS__)
#define TALVO_DO_newobj(res) return wrapNew<res>(GetEnv(), TALVO_DO_object
#define TALVO_DO_object(cls, ...) CallObjectMethod(__VA_ARGS__))

#define TALVO_R_none void
#define TALVO_R_unlisten void
#define TALVO_R_boolean bool
#define TALVO_R_i32 int32_t
#define TALVO_R_i64 int64_t
#define TALVO_R_f64 double
#define TALVO_R_string JavaString
#define TALVO_R_chr JavaString
#define TALVO_R_strarray JavaStringArray*
#define TALVO_R_bytes JavaArray<jbyte>*
#define TALVO_R_newobj(cls) cls*
#define TALVO_A_wstr const TalvoWChar*
#define TALVO_A_i32 int32_t
#define TALVO_A_boolean bool
#define TALVO_A_f64 double
#define TALVO_A_bytes JavaArray<jbyte>*
#define TALVO_A_handler CDatabaseEventHandler*
#define TALVO_A_entry(cls) cls*

#define TALVO_ROOT(cls, java) const char cls::m_javaClassName[] = java;
#define TALVO_CLASS(cls, java)                                    \
  const char cls::m_javaClassName[] = java;                       \
  cls::cls(JNIEnv* env, jobject object) : JavaObjectExt(env, object) {} \
  cls::cls(const cls& other) : JavaObjectExt(other) {}            \
  cls& cls::operator=(const cls& other) {                         \
    JavaObjectExt::operator=(other);                              \
    return *this;                                                 \
  }                                                               \
  cls::~cls() = default;                                          \
  const char* cls::getClassName() const { return m_javaClassName; }
#define TALVO_OP0(cls, op, c, r, jname, sig) \
  TALVO_R_##r cls::op() TALVO_CONST_##c { TALVO_DO_##r(cls, jname, sig); }
#define TALVO_OP1(cls, op, c, r, a1, jname, sig)                                  \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1) TALVO_CONST_##c {                          \
    TALVO_HOLD_##a1(p1, h1) TALVO_DO_##r(cls, jname, sig, TALVO_PASS_##a1(p1, h1)); \
  }
#define TALVO_OP2(cls, op, c, r, a1, a2, jname, sig)                                                   \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1, TALVO_A_##a2 p2) TALVO_CONST_##c {                              \
    TALVO_HOLD_##a1(p1, h1) TALVO_HOLD_##a2(p2, h2)                                                    \
        TALVO_DO_##r(cls, jname, sig, TALVO_PASS_##a1(p1, h1), TALVO_PASS_##a2(p2, h2));               \
  }
#define TALVO_OP3(cls, op, c, r, a1, a2, a3, jname, sig)                                               \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1, TALVO_A_##a2 p2, TALVO_A_##a3 p3) TALVO_CONST_##c {             \
    TALVO_HOLD_##a1(p1, h1) TALVO_HOLD_##a2(p2, h2) TALVO_HOLD_##a3(p3, h3)                            \
        TALVO_DO_##r(cls, jname, sig, TALVO_PASS_##a1(p1, h1), TALVO_PASS_##a2(p2, h2),                \
                     TALVO_PASS_##a3(p3, h3));                                                          \
  }
#define TALVO_OP4(cls, op, c, r, a1, a2, a3, a4, jname, sig)                                           \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1, TALVO_A_##a2 p2, TALVO_A_##a3 p3, TALVO_A_##a4 p4)              \
      TALVO_CONST_##c {                                                                                \
    TALVO_HOLD_##a1(p1, h1) TALVO_HOLD_##a2(p2, h2) TALVO_HOLD_##a3(p3, h3) TALVO_HOLD_##a4(p4, h4)    \
        TALVO_DO_##r(cls, jname, sig, TALVO_PASS_##a1(p1, h1), TALVO_PASS_##a2(p2, h2),                \
                     TALVO_PASS_##a3(p3, h3), TALVO_PASS_##a4(p4, h4));                                 \
  }
#define TALVO_OP5(cls, op, c, r, a1, a2, a3, a4, a5, jname, sig)                                       \
  TALVO_R_##r cls::op(TALVO_A_##a1 p1, TALVO_A_##a2 p2, TALVO_A_##a3 p3, TALVO_A_##a4 p4,              \
                      TALVO_A_##a5 p5) TALVO_CONST_##c {                                               \
    TALVO_HOLD_##a1(p1, h1) TALVO_HOLD_##a2(p2, h2) TALVO_HOLD_##a3(p3, h3) TALVO_HOLD_##a4(p4, h4)    \
        TALVO_HOLD_##a5(p5, h5)                                                                        \
            TALVO_DO_##r(cls, jname, sig, TALVO_PASS_##a1(p1, h1), TALVO_PASS_##a2(p2, h2),            \
                         TALVO_PASS_##a3(p3, h3), TALVO_PASS_##a4(p4, h4), TALVO_PASS_##a5(p5, h5));    \
  }
#include "talvo/jni/talvoapi.def"
