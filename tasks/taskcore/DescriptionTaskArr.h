// The task-type registry: one description per task type that the host
// supplies (its name, how to make a new task, its 16 x 16 icon), new tasks
// made by type, and one image list of the types' icons. Filled and used on
// the host's user-interface thread; nothing locks.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TaskA.h"

// The host derives one description per task type: the ID is the type ID,
// the name its display name.
class CDescriptionTaskA : public CNameID {
 public:
  CDescriptionTaskA(UINT typeID, const CString& name) : CNameID(typeID, name) {}
  CDescriptionTaskA(const CDescriptionTaskA&) = default;
  CDescriptionTaskA& operator=(const CDescriptionTaskA&) = default;
  virtual ~CDescriptionTaskA() = default;
  // A new task of this type, owned by the caller; null when none was made.
  virtual CTaskA* CreateNewTask() const = 0;
  // The host's own operations (the library never calls them).
  virtual bool HostOperation1() const = 0;
  virtual bool HostOperation2() const = 0;
  // The type's 16 x 16 bitmap (magenta transparent), or null; not owned.
  virtual CBitmap* GetBitmap() const = 0;
  virtual bool HostOperation3() const = 0;
};

class CDescriptionTaskArr;

// The types' icons: index 0 is the default task icon (bitmap 27109).
class CTaskTypeImageList : public CObject {
 public:
  CTaskTypeImageList() { m_mapIndex.InitHashTable(17); }
  ~CTaskTypeImageList() override = default;
  // Rebuilds the list from the registry: the default icon, then each type's
  // bitmap when it has one with a handle (else the type keeps index 0). True.
  bool Create(const CDescriptionTaskArr* registry);
  // The type's icon index; 0 for a type that has none or was never seen.
  int GetIndexS(UINT typeID) const;
  const CImageList& GetImageListS() const { return m_ImageList; }
  CImageList& GetImageListS() { return m_ImageList; }

 private:
  CImageList m_ImageList;
  CMap<UINT, UINT, int, int> m_mapIndex;
};

// The registry: descriptions by type ID, owned. Keys are the low 16 bits of
// the type ID, so two types of one registry must differ there; a lookup
// answers only the description whose full ID is the one asked for.
class CDescriptionTaskArr : public CMapWordToPtr {
 public:
  CDescriptionTaskArr() : CMapWordToPtr(10) {}
  CDescriptionTaskArr(const CDescriptionTaskArr&) = delete;
  CDescriptionTaskArr& operator=(const CDescriptionTaskArr&) = delete;
  ~CDescriptionTaskArr() override;

  // RemoveAll; true.
  bool Init();
  // Deletes every description; true.
  bool RemoveAll();
  // The description of the type; a type not registered (also one sharing
  // only the low 16 bits of a registered one): internal-error report, null.
  const CDescriptionTaskA* GetDecriptionTask(UINT typeID) const;
  // A new task of the type, owned by the caller. A type not registered:
  // the lookup's report, a second report, null. A description that makes
  // no task: CMemoryException.
  CTaskA* CreateTask(UINT typeID) const;
  // Rebuilds the image list (after descriptions were added); true.
  bool PrepareImageList();
  const CTaskTypeImageList& GetTaskTypeImageList() const { return m_TaskTypeImageList; }

 protected:
  // Takes ownership. Null, or a type whose low 16 bits are already a key:
  // internal-error report, false, the registry unchanged (the caller keeps
  // the description).
  bool Add(const CDescriptionTaskA* description);

 private:
  CTaskTypeImageList m_TaskTypeImageList;
};
