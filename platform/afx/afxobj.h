// CObject with run-time classes, and the class registry by name that
// CArchive::ReadObject creates objects from.
//
// Ownership of objects handed around by pointer follows the class library:
// the receiver named by the caller owns them. They are made with afx_new and
// freed with afx_delete so that no raw new/delete spreads through the code.
#pragma once

#include <memory>
#include <utility>

#include "platform/afx/afxtypes.h"

class CArchive;
class CObject;

template <class T, class... Args>
T* afx_new(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...).release();
}

template <class T>
void afx_delete(T* p) {
  std::unique_ptr<T> owner(p);
}

// The schema of a class that is not serialisable.
constexpr UINT AFX_NO_SCHEMA = 0xFFFF;
// Marks a schema whose class reads older schemas itself (GetObjectSchema).
constexpr UINT VERSIONABLE_SCHEMA = 0x80000000u;

struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;

  CObject* CreateObject() const;
  bool IsDerivedFrom(const CRuntimeClass* base) const;
  bool IsSerializable() const { return m_wSchema != AFX_NO_SCHEMA; }

  // The archive form of a class: schema (16 bits), name length (16 bits), name.
  void Store(CArchive& ar) const;
  // Reads that form and finds the class by name; null for an unknown class.
  static const CRuntimeClass* Load(CArchive& ar, UINT* schema);
  static const CRuntimeClass* FromName(const char* name);
};

// One per class with IMPLEMENT_DYNCREATE or IMPLEMENT_SERIAL, made by static
// initialisation of the library (or plug-in) that holds the class; it enters
// the class by name and takes it out again when the library is unloaded. The
// first class of a name wins; a later one of the same name stays unregistered.
class AfxClassInit {
 public:
  explicit AfxClassInit(const CRuntimeClass* cls);
  ~AfxClassInit();
  AfxClassInit(const AfxClassInit&) = delete;
  AfxClassInit& operator=(const AfxClassInit&) = delete;

 private:
  const CRuntimeClass* m_class;
  bool m_registered;
};

class CObject {
 public:
  static const CRuntimeClass classCObject;
  // The class of a type, for templates: T::GetThisClass().
  static const CRuntimeClass* GetThisClass() { return &classCObject; }
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  virtual void Serialize(CArchive& ar);
  virtual void AssertValid() const {}

  bool IsKindOf(const CRuntimeClass* cls) const;
  bool IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

#define DECLARE_DYNAMIC(cls)          \
 public:                              \
  static const CRuntimeClass class##cls; \
  static const CRuntimeClass* GetThisClass() { return &class##cls; } \
  const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(cls) \
  DECLARE_DYNAMIC(cls)         \
  static CObject* CreateObject();

#define DECLARE_SERIAL(cls) DECLARE_DYNCREATE(cls)

#define AFX_IMPLEMENT_RUNTIMECLASS(cls, base, schema, create)                                  \
  const CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), schema, create, \
                                         RUNTIME_CLASS(base)};                                \
  const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

#define IMPLEMENT_DYNAMIC(cls, base) AFX_IMPLEMENT_RUNTIMECLASS(cls, base, AFX_NO_SCHEMA, nullptr)

#define IMPLEMENT_DYNCREATE(cls, base)                                  \
  CObject* cls::CreateObject() { return afx_new<cls>(); }             \
  AFX_IMPLEMENT_RUNTIMECLASS(cls, base, AFX_NO_SCHEMA, cls::CreateObject) \
  static const AfxClassInit afx_init_##cls(RUNTIME_CLASS(cls));

#define IMPLEMENT_SERIAL(cls, base, schema)                             \
  CObject* cls::CreateObject() { return afx_new<cls>(); }             \
  AFX_IMPLEMENT_RUNTIMECLASS(cls, base, schema, cls::CreateObject)    \
  static const AfxClassInit afx_init_##cls(RUNTIME_CLASS(cls));

// Downcast by run-time class; null when the object is not of that class.
#define DYNAMIC_DOWNCAST(cls, ptr) \
  ((ptr) != nullptr && (ptr)->IsKindOf(RUNTIME_CLASS(cls)) ? static_cast<cls*>(ptr) : nullptr)

// Targets of commands; nothing of their own in the headless core.
class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
};

// A document: in the headless core only the object an archive carries as
// m_pDocument, from which serialisers learn the format version.
class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)
};
