// "Databases" (CItemDBS: the service's databases) and a database node
// (CItemDB: its instances below it), their commands, and the start of the
// task library's import/export wizard.
//
// Everything here runs on the console's thread.
#pragma once

#include <memory>
#include <string>

#include "manager/eventhandler.h"
#include "manager/itemtalvo.h"
#include "manager/odbcsetup.h"
#include "platform/com/comimpl.h"

class CItemDB;

// The database list below the root; its handle is the storage's.
class CItemDBS : public ComObjectRoot,
                 public CItemTalvo,
                 public CItemResultImpl<CMmcXNodeResultChild>,
                 public CEventReactions {
 public:
  static const ComInterfaceEntry* Interfaces();
  CItemDBS(CItemTalvo* parent, int32_t handle);

  // A node for each database of the storage; a CTalvoError is shown.
  void Populate() override;
  // The node of a database (owned from here on): a database or a snapshot
  // database by the entry's snapshot state, added as a child; null (the
  // object deleted) for another state or a failed initialisation.
  CItemDB* AddDatabaseNode(CDatabaseN* database);
  // The storage's database of that handle added (the service reported it);
  // null when none has it.
  CItemDB* AddDatabaseByHandle(int32_t handle);
  // The child whose configuration has that handle; null for none.
  CItemDB* FindByConfigurationHandle(int32_t handle);

  HRESULT SetColumns(IHeaderCtrl2* header) override;
  HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  HRESULT OnCommand(LONG command) override;
  HRESULT GetCommandState(IXComponentResult*, LONG command, UINT* state, BOOL multi1, BOOL multi2) override {
    return GetCommandState(command, state, multi1, multi2);
  }
  HRESULT OnCommand(IXComponentResult*, LONG command) override { return OnCommand(command); }

  void AddChildNode(int32_t childHandle) override { AddDatabaseByHandle(childHandle); }
  void RefreshFromService() override;

  // The ODBC data sources of the instances below (loaded at the first Populate).
  OdbcSetupLink& Odbc() { return m_odbc; }

 protected:
  ~CItemDBS() override = default;
  CemNode ResultKind() override { return Kind(); }

 private:
  void NewDatabase();
  void AddExistingDatabase();

  OdbcSetupLink m_odbc;
};

// A database (kind Database) or, through the snapshot class, a snapshot
// database (kind PVDB).
class CItemDB : public ComObjectRoot,
                public CItemTalvo,
                public CItemResultImpl<CMmcXNodeResultChild>,
                public CEventReactions {
 public:
  static const ComInterfaceEntry* Interfaces();
  explicit CItemDB(CemNode kind = CemNode::Database);

  // Keeps the database (owned), its entry, configuration and configuration
  // entry, the name; refreshes the state. A CTalvoError is shown ("Service
  // Message") and gives false.
  virtual bool Init(CDatabaseN* database, CItemTalvo* parent);
  // The instances refreshed, then the busy flag: locked, or (not locked)
  // the configuration's state negative. A CTalvoError escapes.
  void RefreshState();

  // As a row of "Databases": name, location, host, primary file size.
  std::u16string GetColumnText(int column) override;
  // The instances (engine instances, then service-manager sections); a
  // CTalvoError stops and is shown.
  void Populate() override;
  // The instance of that handle added (the service reported it); a
  // CTalvoError is shown and nothing added.
  void AddInstanceByHandle(int32_t handle);
  // The handle of the first instance child named exactly `name`; 0 for none.
  int32_t FindInstanceHandle(const std::u16string& name);
  // "<database>_<n>" for the first n from 1 no instance is named; empty
  // past 79999.
  std::u16string MakeUniqueInstanceName();

  HRESULT SetColumns(IHeaderCtrl2* header) override;
  HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  HRESULT OnCommand(LONG command) override;
  HRESULT GetCommandState(IXComponentResult*, LONG command, UINT* state, BOOL multi1, BOOL multi2) override {
    return GetCommandState(command, state, multi1, multi2);
  }
  HRESULT OnCommand(IXComponentResult*, LONG command) override { return OnCommand(command); }

  void AddChildNode(int32_t childHandle) override { AddInstanceByHandle(childHandle); }
  void RefreshFromService() override;
  int32_t ConfigurationHandle() override;

  CDatabaseN* Database() const { return m_database.get(); }
  CDatabaseEntry* Entry() const { return m_entry.get(); }
  CDatabaseConfig* Config() const { return m_config.get(); }
  CDatabaseConfigEntry* ConfigEntry() const { return m_configEntry.get(); }
  CItemTalvo* MainInstance() const { return m_main; }
  // The list above (null below none).
  CItemDBS* List() const { return dynamic_cast<CItemDBS*>(m_parent); }
  bool Busy() const { return m_busy; }

 protected:
  ~CItemDB() override;
  CemNode ResultKind() override { return Kind(); }
  // A new child instance: added, and the main instance when it is one.
  void AdoptInstance(IXNode* instance);

 private:
  void Compact();
  void DeleteDatabase();
  void NewInstance();

  std::unique_ptr<CDatabaseN> m_database;
  std::unique_ptr<CDatabaseEntry> m_entry;
  std::unique_ptr<CDatabaseConfig> m_config;
  std::unique_ptr<CDatabaseConfigEntry> m_configEntry;
  CItemTalvo* m_main = nullptr;  // a child: the tree holds it
  bool m_busy = false;
};

HRESULT CemNewDatabasesNode(CItemTalvo* parent, int32_t handle, IXNode** node);
// The columns of a database's list of instances (and of an instance's list).
HRESULT CemInstanceColumns(IHeaderCtrl2* header);

// The import/export wizard of the task library: its library loaded by name,
// the entry "Executetaskcore" called with an empty text (its answer
// ignored), the library released. A missing library or entry is shown
// ("Error", stop icon).
void ExecuteTaskLibrary();
// The task library's file: "libtaskcore.so" (found as the loader finds
// libraries) unless a test names another; empty restores it.
void CemSetTaskLibraryFile(const std::string& file);

// ---------------------------------------------------------------- layers to come
// The instance nodes, the snapshot database node and the database and
// instance dialogs (pending.cpp until their classes land).

// An engine instance's or service-manager section's node below the
// database (the object owned by the node).
HRESULT CemNewViewNode(CItemDB* database, CDatabaseView* view, IXNode** node);
HRESULT CemNewSkarvelNode(CItemDB* database, CDatabaseSkarvel* section, IXNode** node);
// Whether an instance node is the database's main view, and its engine
// instance (null for a section or another node).
bool CemIsMainInstance(CItemTalvo* instance);
CDatabaseView* CemInstanceView(CItemTalvo* instance);
// The drive configuration of the database, told whether it is locked.
void CemDriveConfigurationDialog(CItemDB* database, bool locked);
