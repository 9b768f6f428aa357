/*
 * Describes the classes of objects at run time and finds these descriptions by name. Each
 * description links to its base, and IsKindOf walks that chain from the object's own class.
 * AfxClassInit objects fill the registry during static initialisation. An archive stores a class
 * as schema and name, which Load turns back into a registered description. One mutex guards the
 * name map.
 */
#include "platform/afx/afxobj.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/afx/afxarch.h"
#include "platform/afx/afxexc.h"

namespace {

struct ClassRegistry {
  std::mutex lock;
  std::map<std::string, const CRuntimeClass*> byName;
};

ClassRegistry& registry() {
  // Built on first use, because AfxClassInit objects of other source files may run before this
  // file's statics.
  static ClassRegistry r;
  return r;
}

}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)),
                                             AFX_NO_SCHEMA, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

bool CObject::IsKindOf(const CRuntimeClass* cls) const {
  return GetRuntimeClass()->IsDerivedFrom(cls);
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

CObject* CRuntimeClass::CreateObject() const {
  if (m_pfnCreateObject == nullptr) return nullptr;
  try {
    return m_pfnCreateObject();
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == base) return true;
  return false;
}

void CRuntimeClass::Store(CArchive& ar) const {
  WORD len = static_cast<WORD>(strlen(m_lpszClassName));
  // Only 16 bits are kept, so the VERSIONABLE_SCHEMA mark is cut: 0x80000003 is stored as 3.
  ar << static_cast<WORD>(m_wSchema) << len;
  ar.Write(m_lpszClassName, len);
}

const CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* schema) {
  WORD wSchema, len;
  ar >> wSchema >> len;
  // Class names are identifiers; a long one is damage, not a class.
  char name[256];
  // 255 is the longest name that leaves room for the final zero.
  if (len >= sizeof name) AfxThrowArchiveException(CArchiveException::badClass);
  if (ar.Read(name, len) != len) AfxThrowArchiveException(CArchiveException::endOfFile);
  name[len] = 0;
  *schema = wSchema;
  return FromName(name);
}

const CRuntimeClass* CRuntimeClass::FromName(const char* name) {
  ClassRegistry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

AfxClassInit::AfxClassInit(const CRuntimeClass* cls) : m_class(cls) {
  ClassRegistry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  m_registered = r.byName.emplace(cls->m_lpszClassName, cls).second;
}

AfxClassInit::~AfxClassInit() {
  // The loser of a name clash must not erase the winner's entry.
  if (!m_registered) return;
  ClassRegistry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.byName.erase(m_class->m_lpszClassName);
}
