/*
 * Keeps the task types a host supplies in a map, makes new tasks from them and builds the icon
 * list that shows them. Descriptions go in through Add, which takes them over, and RemoveAll
 * deletes them. CreateTask finds a description through GetDecriptionTask and asks it for a task.
 * The icon list is a snapshot, so PrepareImageList has to run again after descriptions were added.
 */
#include "tasks/taskcore/DescriptionTaskArr.h"

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kDescriptionTaskArrUnit[] = "DescriptionTaskArr";

// The default task icon, 16 x 16, magenta (D) transparent: a sheet with a
// folded corner and three lines.
const char* const kDefaultIcon[16] = {
    "DDDDDDDDDDDDDDDD", "DD000000000DDDDD", "DD0FFFFFFF00DDDD", "DD0FFFFFFF0F0DDD",
    "DD0FFFFFFF0000DD", "DD0FFFFFFFFFF0DD", "DD0FCCCCCCCCF0DD", "DD0FFFFFFFFFF0DD",
    "DD0FCCCCCCCCF0DD", "DD0FFFFFFFFFF0DD", "DD0FCCCCCCFFF0DD", "DD0FFFFFFFFFF0DD",
    "DD0FFFFFFFFFF0DD", "DD0FFFFFFFFFF0DD", "DD000000000000DD", "DDDDDDDDDDDDDDDD"};
const AfxArtBitmap kDefaultIconArt(16, 16, kDefaultIcon);
// Objects of one source file are initialised in the order they are defined, so the bitmap must
// stay above the resource that takes it. The number 27109 is also the one that LoadBitmap asks
// for.
const AfxResource kDefaultIconRes(GetTaskcoreInstance(), RT_BITMAP, 27109, kDefaultIconArt.Resource());

constexpr COLORREF kMaskColour = RGB(255, 0, 255);

}  // namespace

bool CTaskTypeImageList::Create(const CDescriptionTaskArr* registry) {
  m_ImageList.DeleteImageList();
  m_mapIndex.RemoveAll();
  CBitmap defaultIcon;
  defaultIcon.LoadBitmap(GetTaskcoreInstance(), 27109);
  m_ImageList.Create(16, 16, ILC_COLOR8 | ILC_MASK, 0, 0);
  // The default icon goes in first and so gets index 0, the value that GetIndexS returns for an
  // unknown type.
  m_ImageList.Add(&defaultIcon, kMaskColour);
  if (registry == nullptr) return true;
  for (POSITION p = registry->GetStartPosition(); p != nullptr;) {
    WORD key = 0;
    void* value = nullptr;
    registry->GetNextAssoc(p, key, value);
    const auto* d = static_cast<const CDescriptionTaskA*>(value);
    if (d == nullptr) continue;
    CBitmap* bitmap = d->GetBitmap();
    const int index = bitmap != nullptr && bitmap->GetSafeHandle() != nullptr ? m_ImageList.Add(bitmap, kMaskColour) : 0;
    m_mapIndex[d->GetID()] = index;
  }
  return true;
}

int CTaskTypeImageList::GetIndexS(UINT typeID) const {
  int index = 0;
  return m_mapIndex.Lookup(typeID, index) ? index : 0;
}

CDescriptionTaskArr::~CDescriptionTaskArr() { RemoveAll(); }

bool CDescriptionTaskArr::Init() { return RemoveAll(); }

bool CDescriptionTaskArr::RemoveAll() {
  for (POSITION p = GetStartPosition(); p != nullptr;) {
    WORD key = 0;
    void* value = nullptr;
    GetNextAssoc(p, key, value);
    afx_delete(static_cast<CDescriptionTaskA*>(value));
  }
  // The map still holds pointers to the deleted descriptions here. The qualified name calls the
  // base class; a plain RemoveAll would call this method again without end.
  CMapWordToPtr::RemoveAll();
  return true;
}

bool CDescriptionTaskArr::Add(const CDescriptionTaskA* description) {
  void* existing = nullptr;
  if (description == nullptr || Lookup(static_cast<WORD>(description->GetID()), existing)) {
    ST_INTERNAL_ERROR(kDescriptionTaskArrUnit);
    return false;
  }
  SetAt(static_cast<WORD>(description->GetID()), const_cast<CDescriptionTaskA*>(description));
  return true;
}

// The key holds only the low 16 bits: a type of another plug-in that shares
// them must not find this type's description (wrong name, wrong class).
const CDescriptionTaskA* CDescriptionTaskArr::GetDecriptionTask(UINT typeID) const {
  void* value = nullptr;
  const auto* d = Lookup(static_cast<WORD>(typeID), value) ? static_cast<const CDescriptionTaskA*>(value) : nullptr;
  // With 0x00010005 registered, a request for 0x00020005 finds the entry under key 5, but the full
  // IDs differ and the result is null.
  if (d == nullptr || d->GetID() != typeID) {
    ST_INTERNAL_ERROR(kDescriptionTaskArrUnit);
    return nullptr;
  }
  return d;
}

CTaskA* CDescriptionTaskArr::CreateTask(UINT typeID) const {
  const CDescriptionTaskA* d = GetDecriptionTask(typeID);
  if (d == nullptr) {
    ST_INTERNAL_ERROR(kDescriptionTaskArrUnit);
    return nullptr;
  }
  CTaskA* task = d->CreateNewTask();
  if (task == nullptr) AfxThrowMemoryException();
  return task;
}

bool CDescriptionTaskArr::PrepareImageList() { return m_TaskTypeImageList.Create(this); }
