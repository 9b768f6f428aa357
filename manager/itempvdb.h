// A snapshot (time-travel) database (CItemPVDB): a database node whose pane
// shows the snapshot tree control rather than the instance list, and whose
// snapshot operations report into the "Time Travel Log" window.
//
// Everything here runs on the console's thread.
#pragma once

#include <memory>

#include "manager/dlgpvdblog.h"
#include "manager/itemdb.h"

// The snapshot tree control and its dispatch interface.
inline constexpr CLSID CLSID_SnapviewCtrl = COM_GUID(0x1091F8FB, 0x16F9, 0x11D5, 0x9B, 0x18, 0x00, 0x80, 0xC8, 0x7E, 0x5A, 0xFB);
inline constexpr IID IID_ISnapviewCtrl = COM_GUID(0x1091F8F9, 0x16F9, 0x11D5, 0x9B, 0x18, 0x00, 0x80, 0xC8, 0x7E, 0x5A, 0xFB);

class CItemPVDB : public CItemDB {
 public:
  CItemPVDB();

  // The database's, then its snapshot object; a CTalvoError is shown and
  // gives false.
  bool Init(CDatabaseN* database, CItemTalvo* parent) override;

  HRESULT SetColumns(IHeaderCtrl2* header) override;
  // The tree control while the tree flag is set (no list views); the
  // message view while a service error is set.
  HRESULT GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) override;
  HRESULT OnRestoreView(IXComponentResult* view, LPARAM arg) override;
  // The list's part with the tree off; with it on, the control's views (a
  // control without its dispatch interface registers nothing).
  HRESULT OnShow(IXComponentResult* view, BOOL show) override;

  HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  HRESULT OnCommand(LONG command) override;

  // 1: the log window opened (while a tree view is open) and the tree read
  // again at its next load; 3, 4: the views updated unless the tree is held.
  void OnNotification(int32_t eventType) override;
  // To the open log window; dropped while it is closed.
  void AddSnapshotLogLine(const std::u16string& text) override;

  bool TreeShown() const { return m_tree; }
  int TreeViews() const { return m_treeViews; }
  CDlgPVDBLog* LogWindow() const { return m_log.get(); }
  CDatabasePVDB* Snapshots() const { return m_pvdb.get(); }

 protected:
  ~CItemPVDB() override;

 private:
  std::unique_ptr<CDatabasePVDB> m_pvdb;
  std::unique_ptr<CDlgPVDBLog> m_log;
  bool m_tree = true;
  int m_treeViews = 0;
};

// ---------------------------------------------------------------- layers to come (pending.cpp)
// The snapshot document over the node: its next load reads the tree again;
// how many hold it locked.
void CemInvalidateSnapshotDocument(CItemPVDB* node);
int CemSnapshotDocumentLocks(CItemPVDB* node);
