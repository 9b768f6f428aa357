// The JNI object wrappers: typed calls of every result kind, Java exceptions
// as CTalvoError, the thread rule, strings, string arrays and byte arrays.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "talvo/jni/talvojni.h"
#include "talvo/jni/tests/clientjvm.h"
#include "talvo/jni/tests/jvmtest.h"

namespace {

using talvo_test::ClientJvm;
using talvo_test::script;
using talvo_test::takeCalls;
using talvo_test::utf8;

// A wrapper of a fixtures.Probe, its methods looked up on className.
class Probe : public JavaObjectExt {
 public:
  // The class name is given apart from the object, so a real fixtures.Probe can be paired with a
  // class that does not exist. The pointer is stored and not copied, so the text must outlive the
  // wrapper.
  Probe(JNIEnv* env, jobject object, const char* className = "fixtures/Probe")
      : JavaObjectExt(env, object), m_className(className) {}
  const char* getClassName() const override { return m_className; }

 private:
  const char* m_className;
};

// A new Probe on the machine's thread.
Probe* makeProbe(JNIEnv* env, const char* className = "fixtures/Probe") {
  jobject o = talvo_test::newObject(env, "fixtures/Probe");
  auto* p = new Probe(env, o, className);
  env->DeleteLocalRef(o);
  return p;
}

TEST(TypedCalls, EachResultKindComesBack) {
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    script(env);
    Probe* p = makeProbe(env);
    JavaString arg(env, u"x\u00e9");
    p->CallVoidMethod("voidCall", "(IZDJLjava/lang/Object;)V", 7, true, 2.5, int64_t{5000000000}, (jobject)arg);
    EXPECT_FALSE(p->CallBooleanMethod("booleanCall", "(Z)Z", true));
    EXPECT_EQ(p->CallIntMethod("intCall", "(I)I", -3), -2);
    // Both the argument and its double lie outside the signed 32-bit range, so a cut to int on
    // either way would change the answer.
    EXPECT_EQ(p->CallLongMethod("longCall", "(J)J", int64_t{3000000000}), int64_t{6000000000});
    EXPECT_EQ(p->CallDoubleMethod("doubleCall", "(D)D", 5.0), 2.5);
    JavaString c = p->CallCharMethod("charCall", "()C");
    // A Java char arrives as a string of one UTF-16 unit, and U+00E9 needs just one.
    EXPECT_EQ(c.Length(), 1);
    EXPECT_EQ(std::u16string(c.GetBuffer()), u"\u00e9");
    jobject o = p->CallObjectMethod("objectCall", "(Ljava/lang/String;)Ljava/lang/Object;", (jobject)arg);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(JavaObject(env, o).instanceOf("java/lang/StringBuilder"));
    // CallObjectMethod hands back a bare reference and no wrapper, so the caller releases it.
    env->DeleteLocalRef(o);
    EXPECT_EQ(p->CallObjectMethod("objectCall", "(Ljava/lang/String;)Ljava/lang/Object;", nullptr), nullptr);
    JavaString s = p->CallStringMethod("stringCall", "(Ljava/lang/String;)Ljava/lang/String;", (jobject)arg);
    EXPECT_EQ(utf8(s.GetBuffer()), "x\xc3\xa9");
    EXPECT_STREQ(s.GetBufferUTF(), "x\xc3\xa9");
    JavaString none = p->CallStringMethod("stringCall", "(Ljava/lang/String;)Ljava/lang/String;", nullptr);
    EXPECT_TRUE(none.isNull());
    // 0 gives an empty array, 3 a filled one and -1 a null one. Null still comes back as a wrapper
    // with length 0, so telling it from an empty array takes the conversion to jobjectArray or
    // isNull.
    for (int n : {0, 3, -1}) {
      JavaStringArray* a = p->CallStringArrayMethod("stringArrayCall", "(I)[Ljava/lang/String;", n);
      EXPECT_EQ(a->GetSize(), n < 0 ? 0 : n);
      EXPECT_EQ(static_cast<jobjectArray>(*a) == nullptr, n < 0);
      if (n == 3) EXPECT_STREQ(a->GetAt(2).GetBufferUTF(), "s2");
      delete a;
      JavaArray<jbyte>* b = p->CallByteArrayMethod("byteArrayCall", "(I)[B", n);
      EXPECT_EQ(b->GetLength(), n < 0 ? 0 : n);
      EXPECT_EQ(b->isNull(), n < 0);
      delete b;
    }
    // The record keeps the order of the calls and shows null arguments as "null", so it proves
    // what Java received and not just what came back.
    EXPECT_EQ(takeCalls(env),
              "voidCall(7,true,2.5,5000000000,x\u00e9)\nbooleanCall(true)\nintCall(-3)\nlongCall(3000000000)\n"
              "doubleCall(5.0)\ncharCall\nobjectCall(x\u00e9)\nobjectCall(null)\nstringCall(x\u00e9)\n"
              "stringCall(null)\nstringArrayCall(0)\nbyteArrayCall(0)\nstringArrayCall(3)\nbyteArrayCall(3)\n"
              "stringArrayCall(-1)\nbyteArrayCall(-1)");
    delete p;
  });
}

TEST(TypedCalls, JavaExceptionsBecomeErrors) {
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    Probe* p = makeProbe(env);
    jvm.clearLog();
    // An ApiException carries its code and both texts into the error. Another exception gives code
    // 0 and empty texts, and its own message appears just in the description on standard error.
    struct Case {
      const char* failure;
      int code;
      const char *message, *detail, *described;
    } cases[] = {
        {"api", 17, "m", "d", "com.vorntechnology.talvo.jniclient.ApiException: m"},
        {"runtime", 0, "", "", "java.lang.IllegalStateException: boom"},
    };
    for (const Case& c : cases) {
      script(env, c.failure, c.code, c.failure[0] == 'a' ? "m" : "boom", "d");
      talvo_test::CaptureOutput err(2);
      try {
        p->CallIntMethod("intCall", "(I)I", 1);
        ADD_FAILURE() << c.failure;
      } catch (const CTalvoError& e) {
        EXPECT_EQ(e.getErrorCode(), c.code);
        EXPECT_EQ(utf8(e.getErrorMessage()), c.message);
        EXPECT_EQ(utf8(e.getDetailedMessage()), c.detail);
      }
      // text() ends the capture before the check, so a failure message printed here goes to the
      // real error output.
      EXPECT_NE(err.text().find(c.described), std::string::npos) << err.text();
      // The Java exception has been cleared by the time the C++ error arrives, so the next case
      // can make JNI calls.
      EXPECT_FALSE(env->ExceptionCheck());
    }
    script(env);
    // One line for the two cases: it comes from the exception that is not an ApiException.
    EXPECT_EQ(jvm.log(), "ERROR:JAVATHROWABLE, getMessage, Got an instance of java.lang.IllegalStateException\n");
    takeCalls(env);
    delete p;
  });
}

TEST(TypedCalls, WrongThreadMissingClassAndWrongSignature) {
  ClientJvm& jvm = ClientJvm::get();
  // Both wrappers are made and deleted in jobs on the machine's thread; this test's thread holds
  // just the pointers between them.
  Probe* p = nullptr;
  Probe* lost = nullptr;
  jvm.run([&] {
    script(jvm.env());
    p = makeProbe(jvm.env());
    lost = makeProbe(jvm.env(), "fixtures/NoSuchProbe");
    jvm.clearLog();
  });
  // From this thread: refused before any JNI call.
  try {
    p->CallIntMethod("intCall", "(I)I", 1);
    ADD_FAILURE();
  } catch (const CTalvoError& e) {
    EXPECT_EQ(e.getErrorCode(), ERROR_WRONGTHREADCALL);
    EXPECT_EQ(utf8(e.getErrorMessage()), "Attempt to call JNI method from wrong thread");
    EXPECT_EQ(utf8(e.getDetailedMessage()), "");
  }
  jvm.run([&] {
    // The second round shows that a failed lookup is reported again in full, and it accounts for
    // the repeated line in the expected log.
    for (int i = 0; i < 2; ++i) {
      try {
        lost->CallIntMethod("intCall", "(I)I", 1);
        ADD_FAILURE();
      } catch (const CTalvoError& e) {
        EXPECT_EQ(e.getErrorCode(), ERROR_NOCLASS);
        EXPECT_EQ(utf8(e.getErrorMessage()), "Class fixtures/NoSuchProbe not found");
      }
    }
    try {
      p->CallIntMethod("intCall", "(J)I", int64_t{1});
      ADD_FAILURE();
    } catch (const CTalvoError& e) {
      EXPECT_EQ(e.getErrorCode(), ERROR_NOMETHOD);
      EXPECT_EQ(utf8(e.getErrorMessage()), "Method intCall not found in class fixtures/Probe with signature (J)I");
    }
    EXPECT_EQ(takeCalls(jvm.env()), "");  // nothing reached Java
    // An exception left pending by earlier work does not fail the next call.
    JavaThrowable raise(jvm.env(), "java/lang/IllegalArgumentException", "left over");
    // Confirms that the exception really is pending, or the next call would prove nothing. That
    // call returns 1 + 1 = 2.
    EXPECT_TRUE(jvm.env()->ExceptionCheck());
    EXPECT_EQ(p->CallIntMethod("intCall", "(I)I", 1), 2);
    EXPECT_EQ(jvm.log(),
              "ERROR:Attempt to call JNI method from wrong thread\nERROR:Class fixtures/NoSuchProbe not found\n"
              "ERROR:Class fixtures/NoSuchProbe not found\n"
              "ERROR:Method intCall not found in class fixtures/Probe with signature (J)I\n");
    takeCalls(jvm.env());
    delete p;
    delete lost;
  });
}

TEST(JavaStrings, CachesNullsAndCopies) {
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    jvm.clearLog();
    JavaString s(env, "abc");
    const TalvoWChar* first = s.GetBuffer();
    // The same pointer comes back, so the text is fetched once and cached. After FreeBuffer the
    // old pointer must not be used, and GetBuffer fetches the text anew.
    EXPECT_EQ(s.GetBuffer(), first);
    EXPECT_EQ(std::u16string(first), u"abc");
    EXPECT_EQ(s.Length(), 3);
    s.FreeBuffer();
    EXPECT_EQ(std::u16string(s.GetBuffer()), u"abc");
    JavaString copy(s);
    EXPECT_TRUE(copy == s);
    EXPECT_STREQ(static_cast<const char*>(copy), "abc");
    JavaString empty(env, u"");
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_EQ(std::u16string(empty.GetBuffer()), u"");

    // The cast picks the jstring constructor, since a bare nullptr would also fit the text ones.
    // Reads of a null string give null or 0 and log an error without throwing.
    JavaString none(env, static_cast<jstring>(nullptr));
    EXPECT_EQ(none.GetBuffer(), nullptr);
    EXPECT_EQ(none.GetBufferUTF(), nullptr);
    EXPECT_EQ(none.Length(), 0);
    none = s;
    EXPECT_EQ(std::u16string(none.GetBuffer()), u"abc");

    JavaStringArray made(env, 2);
    EXPECT_EQ(made.GetSize(), 2);
    // A new object array holds nulls, and reading such an element gives a null string with no log
    // line, unlike reading from a null array below.
    EXPECT_TRUE(made.GetAt(0).isNull());
    JavaStringArray nothing(env, static_cast<jobjectArray>(nullptr));
    EXPECT_EQ(nothing.GetSize(), 0);
    EXPECT_STREQ(nothing.GetAt(0).GetBufferUTF(), "");
    { JavaArray<jbyte> noBytes(env, nullptr); }
    // The six lines follow the order of the null reads above. The last comes from the destructor
    // of noBytes, which is why that array sits in a block of its own and ends before this check.
    EXPECT_EQ(jvm.log(),
              "ERROR:JAVASTRING, getBuffer(), No object to get.\nERROR:JAVASTRING, getBufferUTF(), No object to get.\n"
              "ERROR:JAVASTRING, length, No object to get.\nERROR:JAVASTRINGARRAY, size, No object.\n"
              "ERROR:JAVASTRINGARRAY, GetAt, No object to get.\nERROR:JAVAARRAY, commitAndFree, No object to release\n");
    // A throwable without an object reads as number 0 with an empty message.
    JavaThrowable empty_throwable(env);
    EXPECT_EQ(empty_throwable.getErrorNo(), 0);
    EXPECT_EQ(empty_throwable.getMessage().Length(), 0);
  });
}

// Local references: every typed call releases what it made. Run in a JVM
// started with -Xcheck:jni, which warns of a call with an exception pending
// and of a thread's local references piling up.
TEST(TypedCallsChild, HundredThousandCallsLeaveNoReference) {
  TALVO_CHILD_ONLY();
  ClientJvm& jvm = ClientJvm::get();
  jvm.run([&] {
    JNIEnv* env = jvm.env();
    script(env);
    Probe* p = makeProbe(env);
    JavaString arg(env, "v");
    for (int i = 0; i < 100000; ++i) {
      // s ends with each pass and must release its references then; any left behind would add up
      // over the 100000 calls.
      JavaString s = p->CallStringMethod("stringCall", "(Ljava/lang/String;)Ljava/lang/String;", (jobject)arg);
      // Empties the record on pass 0 and each 10000 passes after it, so it does not grow through
      // the whole run.
      if (i % 10000 == 0) takeCalls(env);
    }
    takeCalls(env);
    delete p;
  });
}

TEST(TypedCalls, HundredThousandCallsLeaveNoReference) {
  // The JVM reads JAVA_TOOL_OPTIONS from its environment, so the child gets the checks without a
  // change to how it is started.
  talvo_test::ChildResult r =
      talvo_test::runChild("TypedCallsChild.HundredThousandCallsLeaveNoReference", {"JAVA_TOOL_OPTIONS=-Xcheck:jni"});
  EXPECT_EQ(r.status, 0) << r.output;
  // Proves that the option took effect; without that, the missing WARNING below would say nothing
  // about the references.
  EXPECT_NE(r.output.find("Picked up JAVA_TOOL_OPTIONS: -Xcheck:jni"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

}  // namespace
