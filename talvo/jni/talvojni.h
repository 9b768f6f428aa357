// talvojni: the remote administration native client. Every client object
// wraps one Java object of the service's client inside the one Java virtual
// machine that this library starts in the calling process; every operation
// is one JNI call of the Java method of the same name.
//
// Texts: narrow texts are zero-terminated UTF-8; wide texts are
// zero-terminated UTF-16 of TalvoWChar (u"..." and std::u16string::c_str()).
// Every 32-bit integer of the interface is int32_t (a Java int).
//
// Rules of every client object (CTalvo and the classes of talvoapi.def):
// - Thread: an object is bound to the thread that made it; a call from any
//   other thread throws CTalvoError ERROR_WRONGTHREADCALL before any JNI
//   call. The machine's JNI environment belongs to the thread that ran
//   CTalvo::initialize, so initialize, create and every call run on that one
//   thread; event objects belong to the Java thread that delivers them.
// - Ownership: an object returned by pointer is new and the caller's, deleted
//   through its virtual destructor; deleting a wrapper releases only its
//   reference. JavaString results come by value. Entries handed back to an
//   unlock operation stay the caller's.
// - Null: an operation whose Java method returns no object returns a null
//   pointer (iterations end so), a string operation a JavaString holding no
//   object. Wide text arguments must not be null.
// - Errors: every operation may throw CTalvoError: the library's codes below,
//   the code and texts of the service's Java exception, or code 0 with empty
//   texts for any other Java failure (whose class name goes to the log).
#pragma once

#include <jni.h>

#include <cstdint>

#define TALVOJNI_API __attribute__((visibility("default")))

typedef char16_t TalvoWChar;
static_assert(sizeof(TalvoWChar) == sizeof(jchar), "a wide text unit is a Java char");

// Error codes, each with its narrow message text (a format where it has %s).
extern TALVOJNI_API const int ERROR_NOCLASS;          // 9001 "Class %s not found"
extern TALVOJNI_API const int ERROR_NOMETHOD;         // 9002
extern TALVOJNI_API const int ERROR_DLLNOTLOADED;     // 9003
extern TALVOJNI_API const int ERROR_INITCLASSPATH;    // 9004, raised by no operation
extern TALVOJNI_API const int ERROR_CREATEJVM;        // 9005
extern TALVOJNI_API const int ERROR_CREATEJVMARGS;    // 9006
extern TALVOJNI_API const int ERROR_PATHINARG;        // 9007
extern TALVOJNI_API const int ERROR_WRONGTHREADCALL;  // 9008
extern TALVOJNI_API const int ERROR_LOGFILEERROR;     // 9009
extern TALVOJNI_API const char ERROR_NOCLASS_STRING[];
extern TALVOJNI_API const char ERROR_NOMETHOD_STRING[];
extern TALVOJNI_API const char ERROR_DLLNOTLOADED_STRING[];
extern TALVOJNI_API const char ERROR_INITCLASSPATH_STRING[];
extern TALVOJNI_API const char ERROR_CREATEJVM_STRING[];
extern TALVOJNI_API const char ERROR_CREATEJVMARGS_STRING[];
extern TALVOJNI_API const char ERROR_PATHINARG_STRING[];
extern TALVOJNI_API const char ERROR_WRONGTHREADCALL_STRING[];
extern TALVOJNI_API const char ERROR_LOGFILEERROR_STRING[];

// Names of the values the machine starts from (JavaArguments::getParameter).
extern TALVOJNI_API const char ARG_JAVABINPATH[];      // "JAVABINPATH": the JVM library, loaded as it is
extern TALVOJNI_API const char ARG_JAVALIBPATH[];      // "JAVALIBPATH": first class-path entry after "."
extern TALVOJNI_API const char ARG_TALVOSERVERPATH[];  // "TALVOSERVERPATH": installation folder
extern TALVOJNI_API const char ARG_CODEBASEPATH[];     // "CODEBASEPATH": second entry, RMI code base
extern TALVOJNI_API const char ARG_LOG[];              // "LOGGER": second argument of the start-up class

class JavaThrowable;
class JavaString;
class JavaStringArray;
template <class T>
class JavaArray;
class CDatabaseEventHandler;
#define TALVO_ROOT(cls, java) class cls;
#define TALVO_CLASS(cls, java) class cls;
#include "talvo/jni/talvoapi.def"

// The one exception of the library, thrown by value, caught by reference.
class TALVOJNI_API CTalvoError {
 public:
  CTalvoError();                                  // code 0, both texts null
  CTalvoError(int code, const char* message);     // detailed text empty, not null
  CTalvoError(int code, const char* message, const char* detailedMessage);  // null stays null
  CTalvoError(JavaThrowable throwable);           // code and texts of a Java exception
  CTalvoError(const CTalvoError& other);          // fresh copies of both texts
  void operator=(const CTalvoError& other);       // self-assignment leaves it unchanged
  virtual ~CTalvoError();
  int getErrorCode() const;
  // The stored texts (null possible), valid while the error lives.
  const TalvoWChar* getErrorMessage() const;
  const TalvoWChar* getDetailedMessage() const;

 private:
  int m_code;
  TalvoWChar* m_message;
  TalvoWChar* m_detailedMessage;
};

// The log: lines "ERROR:<text>\n", the text written as data. Until initLog
// they go to standard output; from then on each line is appended to
// <folder>/LOG/jniclient_c.log (created 0600, the folder is not created),
// the file opened and closed per line. A file that cannot be opened makes
// putToLog throw ERROR_LOGFILEERROR with the path in the message and the text
// as detailed message.
TALVOJNI_API void initLog(const char* folder);
TALVOJNI_API void putToLog(const char* text);

// String utilities. Copies come from the library's heap and go back through
// jFreeCopy. A text that fails to convert (invalid UTF-8) becomes empty.
TALVOJNI_API void jEnsureNoSlash(char* dest, const char* src);  // one trailing "/" or "\\" removed
TALVOJNI_API char* jGetCopy(const char* text);
TALVOJNI_API char* jGetCopy(const TalvoWChar* text);    // at most as many bytes as units, whole characters
TALVOJNI_API TalvoWChar* jGetWCopy(const char* text);
TALVOJNI_API TalvoWChar* jGetWCopy(const TalvoWChar* text);
TALVOJNI_API void jFreeCopy(char* copy);
TALVOJNI_API void jFreeCopy(TalvoWChar* copy);
// At most size - 1 units (whole characters), always terminated; size >= 1.
TALVOJNI_API void jSafeCopy(char* dest, const char* src, int size);
TALVOJNI_API void jSafeCopy(char* dest, const TalvoWChar* src, int size);
TALVOJNI_API void jSafeCopy(TalvoWChar* dest, const char* src, int size);
TALVOJNI_API void jSafeCopy(TalvoWChar* dest, const TalvoWChar* src, int size);
TALVOJNI_API uint32_t jGetCurThreadId();  // the kernel's thread id

// The source of the values the machine starts from.
class TALVOJNI_API JavaArguments {
 public:
  virtual ~JavaArguments();
  // The value of the named argument copied into buffer (at most size - 1
  // characters), or null when there is none.
  virtual char* getParameter(const char* name, char* buffer, int size) = 0;
  // Each of JAVABINPATH, JAVALIBPATH, TALVOSERVERPATH, CODEBASEPATH must be
  // readable; the first that is not is logged and thrown as ERROR_PATHINARG.
  void checkArguments();
  char* getJavaDllPath(char* buffer, int size);  // JAVABINPATH, or null (logged)
  char* getClassPath(char* buffer, int size);    // ".:<JAVALIBPATH>:<CODEBASEPATH>:", or null (logged)
  // Three new option texts and a null into array (size >= 4): the RMI code
  // base, talvoserver_dir and java.library.path; 1 when built, 0 (logged) not.
  int getJavaArguments(char** array, int size);
  void freeJavaArguments(char** array, int size);  // releases the first three, clears all
};

// The five values given at construction (paths without one trailing slash).
// A value of 260 characters or more is kept cut and refused by checkArguments.
class TALVOJNI_API JavaArgumentsPredefined : public JavaArguments {
 public:
  JavaArgumentsPredefined(const char* javaBinPath, const char* javaLibPath, const char* talvoServerPath,
                          const char* codeBasePath, const char* logger);
  char* getParameter(const char* name, char* buffer, int size) override;

 private:
  char m_javaBinPath[260];
  char m_javaLibPath[260];
  char m_talvoServerPath[260];
  char m_codeBasePath[260];
  char m_logger[260];
  bool m_tooLong[5];
};

// A source that names corvane.ini in a folder it never finds: it gives no value.
class TALVOJNI_API JavaArgumentsIniFile : public JavaArguments {
 public:
  char* getParameter(const char* name, char* buffer, int size) override;

 private:
  char* getIniFileDirectory(char* buffer, int size);
};

typedef jint (*TalvoCreateJavaVM)(JavaVM**, void**, void*);

// The in-process Java virtual machine. One per process: a machine started
// while the process already holds a virtual machine (an earlier machine's,
// which lives until the process ends) attaches the calling thread to it and
// runs the start-up class there; the options of the first start stay.
class TALVOJNI_API JavaMachine {
 public:
  // Takes ownership of source; startupClass (JNI form) is not copied.
  JavaMachine(JavaArguments* source, const char* startupClass);
  JavaMachine(const JavaMachine&) = delete;
  JavaMachine& operator=(const JavaMachine&) = delete;
  virtual ~JavaMachine();  // stops; releases what it made; the VM and its library stay
  // The start-up class's String[] {TALVOSERVERPATH, LOGGER}, or null (logged).
  virtual jobjectArray createAndFillArguments();
  // Once: loads the library (ERROR_DLLNOTLOADED), creates or attaches to the
  // machine (ERROR_CREATEJVM), finds the class (ERROR_NOCLASS) and its
  // static main (ERROR_NOMETHOD), builds its arguments (ERROR_CREATEJVMARGS)
  // and calls it; a Java exception of main is left for the next call to clear.
  void start();
  void stop();       // clears the started flag, nothing else
  JNIEnv* getEnv();  // the environment of the thread that started the machine

 private:
  void releaseOptions();

  const char* m_className;
  JavaVM* m_vm;
  JNIEnv* m_env;
  JavaVMInitArgs m_vmArgs;
  bool m_started;
  void* m_library;
  JavaArguments* m_arguments;
  char m_classPath[260];
  char m_libraryPath[260];
  char* m_options[4];
  TalvoCreateJavaVM m_createJavaVM;
};

// A global reference to one Java object (or none), bound to the thread that
// made the wrapper; a copy keeps the source's binding.
class TALVOJNI_API JavaObject {
 public:
  explicit JavaObject(JNIEnv* env);
  JavaObject(JNIEnv* env, jobject object);  // a new global reference; null gives none
  JavaObject(const JavaObject& other);
  JavaObject& operator=(const JavaObject& other);
  virtual ~JavaObject();
  bool operator==(const JavaObject& other) const;  // the same Java object
  operator jobject() const;
  JNIEnv* GetEnv() const;
  bool isNull() const;
  bool isGoodThread() const;
  bool instanceOf(const char* className) const;  // a failed lookup is described, cleared, false
  bool instanceOf(jclass cls) const;
  jobject getObjectClass(jobject object) const;        // object.getClass(), a local reference
  JavaString getObjectName(jobject object) const;      // its class's name, with dots

 protected:
  JNIEnv* m_env;
  jobject m_object;
  uint32_t m_threadId;
};

// A wrapper whose methods are looked up on the Java class getClassName names.
// A typed call: thread check (ERROR_WRONGTHREADCALL, before any JNI call), a
// pending exception cleared (JNI allows no lookup while one is pending),
// class (ERROR_NOCLASS) and method (ERROR_NOMETHOD) lookup, the call, a Java
// exception thrown as CTalvoError. Each call runs in a JNI local frame of
// its own: what it looked up and made is released when it returns (the
// console's thread never returns to Java, which would release it). Arguments follow in JNI order: an
// int as int32_t, a boolean as 0 or 1, a double, a long as int64_t, an
// object as its reference. No identifier is cached.
class TALVOJNI_API JavaObjectExt : public JavaObject {
 public:
  explicit JavaObjectExt(JNIEnv* env);
  JavaObjectExt(JNIEnv* env, jobject object);
  JavaObjectExt(const JavaObjectExt& other);
  JavaObjectExt& operator=(const JavaObjectExt& other);
  ~JavaObjectExt() override;
  virtual const char* getClassName() const = 0;

  void CallVoidMethod(const char* name, const char* signature, ...) const;
  bool CallBooleanMethod(const char* name, const char* signature, ...) const;
  int32_t CallIntMethod(const char* name, const char* signature, ...) const;
  int64_t CallLongMethod(const char* name, const char* signature, ...) const;
  double CallDoubleMethod(const char* name, const char* signature, ...) const;
  JavaString CallCharMethod(const char* name, const char* signature, ...);
  // A local reference in the caller's frame (null allowed); the caller wraps
  // it and deletes the local reference.
  jobject CallObjectMethod(const char* name, const char* signature, ...) const;
  JavaString CallStringMethod(const char* name, const char* signature, ...);
  JavaStringArray* CallStringArrayMethod(const char* name, const char* signature, ...) const;
  JavaArray<jbyte>* CallByteArrayMethod(const char* name, const char* signature, ...) const;

 private:
  void checkThread() const;
  jmethodID getMethod(const char* name, const char* signature) const;
  jmethodID initCall(const char* name, const char* signature) const;  // clears, then looks up
};

// A Java string with lazily made wide and modified-UTF-8 copies.
class TALVOJNI_API JavaString : public JavaObject {
 public:
  JavaString(JNIEnv* env, jstring string);
  JavaString(JNIEnv* env, const char* text);        // modified UTF-8
  JavaString(JNIEnv* env, const TalvoWChar* text);  // UTF-16 units, not null
  JavaString(const JavaString& other);
  JavaString& operator=(const JavaString& other);
  ~JavaString() override;
  // The cached copy (the same pointer until FreeBuffer, assignment or
  // destruction), or null (logged) for no object.
  const TalvoWChar* GetBuffer();
  const char* GetBufferUTF();
  operator const TalvoWChar*();
  operator const char*();
  operator jstring() const;
  void FreeBuffer();
  int32_t Length() const;  // UTF-16 units; 0 (logged) for no object

 private:
  TalvoWChar* m_wide;
  char* m_utf;
};

// A Java String[] (or none) with its element count.
class TALVOJNI_API JavaStringArray {
 public:
  JavaStringArray(JNIEnv* env, jobjectArray array);
  JavaStringArray(JNIEnv* env, int32_t count);  // a new array of count nulls
  JavaStringArray(const JavaStringArray& other);
  JavaStringArray& operator=(const JavaStringArray& other);
  virtual ~JavaStringArray();
  JavaString GetAt(int32_t index) const;  // 0 <= index < GetSize()
  int32_t GetSize() const;
  operator jobjectArray() const;

 private:
  JNIEnv* m_env;
  jobjectArray m_array;
  mutable int32_t m_count;
};

// The holder of one Java primitive array (here byte arrays only); its
// elements are never touched by this library.
template <class T>
class TALVOJNI_API JavaArray {
 public:
  JavaArray(JNIEnv* env, jarray array);  // a new global reference, the length read
  JavaArray(const JavaArray&) = delete;
  JavaArray& operator=(const JavaArray&) = delete;
  virtual ~JavaArray();
  int32_t GetLength() const;
  bool isNull() const;
  operator jarray() const;

 private:
  JNIEnv* m_env;
  jarray m_array;
  T* m_elements;
  jint m_mode;
  int32_t m_length;
};
extern template class TALVOJNI_API JavaArray<jbyte>;

// A Java exception (or none).
class TALVOJNI_API JavaThrowable : public JavaObject {
 public:
  explicit JavaThrowable(JNIEnv* env);
  // Raises a new exception of that class in the VM (left pending); the
  // wrapper holds none.
  JavaThrowable(JNIEnv* env, const char* className, const char* message);
  JavaThrowable(const JavaThrowable& other);
  JavaThrowable& operator=(const JavaThrowable& other);
  ~JavaThrowable() override;
  operator jthrowable() const;
  // The service's ApiException gives its own code and texts; any other
  // exception 0 and empty texts (its class name logged).
  JavaString getMessage() const;
  JavaString getDetailedMessage() const;
  int32_t getErrorNo() const;
  // On a throwable holding none: a pending exception is described, cleared
  // and thrown as CTalvoError.
  void checkJavaException();
};

// The console's listener: five slots, called on the Java thread that
// delivers the event, with an event valid only during the call. The console
// owns and deletes it through its own class.
class TALVOJNI_API CDatabaseEventHandler {
 public:
  CDatabaseEventHandler();
  CDatabaseEventHandler(const CDatabaseEventHandler& other);
  CDatabaseEventHandler& operator=(const CDatabaseEventHandler& other);
  virtual void performedLogEvent(CLogEvent* event) = 0;
  virtual void performedNotifyEvent(CNotifyEvent* event) = 0;
  virtual void performedModifyEvent(CModifyEvent* event) = 0;
  virtual void performedPVDBLogEvent(CLogEvent* event) = 0;
  virtual void performedPVDBNotifyEvent(CNotifyEvent* event) = 0;

 protected:
  ~CDatabaseEventHandler() = default;
};

// The client classes, declared from talvoapi.def.
#define TALVO_CONST_CONST const
#define TALVO_CONST_MUT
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
#define TALVO_WRAPPER_MEMBERS(cls)                 \
 public:                                           \
  static const char m_javaClassName[];             \
  const char* getClassName() const override;       \
  cls(const cls& other);                           \
  cls& operator=(const cls& other);                \
  ~cls() override;

#define TALVO_ROOT(cls, java)                                                                      \
  class TALVOJNI_API cls : public JavaObjectExt {                                                  \
    TALVO_WRAPPER_MEMBERS(cls)                                                                     \
    /* Starts the process's machine once (later calls return at once); throws CTalvoError. */     \
    static void initialize(const char* javaBinPath, const char* javaLibPath,                      \
                           const char* talvoServerPath, const char* codeBasePath, const char* logger); \
    static void deinitialize();  /* stops and forgets the machine; the VM stays */                \
    static cls* create();        /* the Java factory's client, the caller's */                    \
    bool checkVersion();         /* Java is asked with the client version 4011 */                 \
                                                                                                   \
   private:                                                                                        \
    cls(JNIEnv* env, jobject object);                                                              \
    static cls* create0(JNIEnv* env, jobject object);                                              \
    static void stopJavaMachine();                                                                 \
    static JavaMachine* m_javaMachine;                                                             \
                                                                                                   \
   public:
#define TALVO_CLASS(cls, java)                    \
  class TALVOJNI_API cls : public JavaObjectExt { \
    TALVO_WRAPPER_MEMBERS(cls)                    \
    cls(JNIEnv* env, jobject object);
#define TALVO_END(cls) \
  }                    \
  ;
#define TALVO_OP0(cls, op, c, r, jname, sig) TALVO_R_##r op() TALVO_CONST_##c;
#define TALVO_OP1(cls, op, c, r, a1, jname, sig) TALVO_R_##r op(TALVO_A_##a1) TALVO_CONST_##c;
#define TALVO_OP2(cls, op, c, r, a1, a2, jname, sig) TALVO_R_##r op(TALVO_A_##a1, TALVO_A_##a2) TALVO_CONST_##c;
#define TALVO_OP3(cls, op, c, r, a1, a2, a3, jname, sig) \
  TALVO_R_##r op(TALVO_A_##a1, TALVO_A_##a2, TALVO_A_##a3) TALVO_CONST_##c;
#define TALVO_OP4(cls, op, c, r, a1, a2, a3, a4, jname, sig) \
  TALVO_R_##r op(TALVO_A_##a1, TALVO_A_##a2, TALVO_A_##a3, TALVO_A_##a4) TALVO_CONST_##c;
#define TALVO_OP5(cls, op, c, r, a1, a2, a3, a4, a5, jname, sig) \
  TALVO_R_##r op(TALVO_A_##a1, TALVO_A_##a2, TALVO_A_##a3, TALVO_A_##a4, TALVO_A_##a5) TALVO_CONST_##c;
#include "talvo/jni/talvoapi.def"
#undef TALVO_WRAPPER_MEMBERS

// The natives through which the Java client delivers events (declared by
// com.vorntechnology.talvo.jniclient.api.DatabaseListenerApi): each calls
// the slot of the handler whose address it is given, when addListener
// registered that handler.
extern "C" {
JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedLogEvent(
    JNIEnv* env, jobject self, jlong handler, jobject event);
JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedNotifyEvent(
    JNIEnv* env, jobject self, jlong handler, jobject event);
JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedModifyEvent(
    JNIEnv* env, jobject self, jlong handler, jobject event);
JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedPVDBLogEvent(
    JNIEnv* env, jobject self, jlong handler, jobject event);
JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedPVDBNotifyEvent(
    JNIEnv* env, jobject self, jlong handler, jobject event);
}
