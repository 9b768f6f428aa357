// The snapshot database node.
#include "manager/itempvdb.h"

#include "manager/cem.h"
#include "manager/talvoclient.h"
#include "platform/lang/lang.h"

CItemPVDB::CItemPVDB() : CItemDB(CemNode::PVDB) {}

CItemPVDB::~CItemPVDB() {
  if (m_log && m_log->IsOpen()) m_log->Close();
  m_log.reset();
}

bool CItemPVDB::Init(CDatabaseN* database, CItemTalvo* parent) {
  if (!CItemDB::Init(database, parent)) return false;
  try {
    m_pvdb.reset(Database()->getPVDB());
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
    return false;
  }
  m_log = std::make_unique<CDlgPVDBLog>();
  return true;
}

HRESULT CItemPVDB::SetColumns(IHeaderCtrl2* header) {
  HRESULT hr = CItemDB::SetColumns(header);
  if (SUCCEEDED(hr)) header->InsertColumn(5, u"Snapshot", LVCFMT_LEFT, 80);
  return hr;
}

HRESULT CItemPVDB::GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) {
  if (viewType == nullptr || options == nullptr) return E_POINTER;
  if (!UsesListView() || !m_tree) return CItemDB::GetResultViewType(view, viewType, options);
  *options = MMC_VIEW_OPTIONS_NOLISTVIEWS;
  return CoTaskDupW(u"{1091F8FB-16F9-11D5-9B18-0080C87E5AFB}", viewType);
}

HRESULT CItemPVDB::OnRestoreView(IXComponentResult*, LPARAM arg) {
  auto description = reinterpret_cast<LPCOLESTR>(arg);
  m_tree = description != nullptr && *description != 0;
  return S_OK;
}

HRESULT CItemPVDB::OnShow(IXComponentResult* view, BOOL show) {
  if (!UsesListView() || !m_tree) return CItemDB::OnShow(view, show);
  ComPtr<IUnknown> control;
  ComPtr<IUnknown> dispatch;
  if (view == nullptr || FAILED(view->GetResultView(control.out())) || !control ||
      FAILED(control->QueryInterface(IID_ISnapviewCtrl, dispatch.outVoid())) || !dispatch)
    return S_OK;
  // The tree control's own library opens the tree in it; a view is counted
  // while it shows, kept while the log window is open.
  if (show)
    ++m_treeViews;
  else if (!(m_log && m_log->IsOpen()) && m_treeViews > 0)
    --m_treeViews;
  return S_OK;
}

HRESULT CItemPVDB::GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) {
  if (state == nullptr) return E_POINTER;
  switch (command) {
    case ID_CEM_DRIVE_CONFIGURATION:
    case ID_CEM_NEW_INSTANCE:
    case ID_CEM_DELETE_DATABASE: return CItemDB::GetCommandState(command, state, multi1, multi2);
    case ID_CEM_COMPACT: *state = HIDDEN; return S_OK;
    case ID_CEM_TREE_STRUCTURE: *state = m_tree ? (ENABLED | CHECKED) : ENABLED; return S_OK;
    default: *state = INDETERMINATE; return S_OK;  // the console's verbs too
  }
}

HRESULT CItemPVDB::OnCommand(LONG command) {
  switch (command) {
    case ID_CEM_DRIVE_CONFIGURATION:
    case ID_CEM_NEW_INSTANCE:
    case ID_CEM_DELETE_DATABASE: return CItemDB::OnCommand(command);
    case ID_CEM_TREE_STRUCTURE:
      m_tree = !m_tree;
      if (CItemTalvo::m_component) UpdateViews();
      return S_OK;
    default: return S_FALSE;  // the standard verbs are ignored
  }
}

void CItemPVDB::OnNotification(int32_t eventType) {
  switch (eventType) {
    case 1:
      if (m_log && m_log->IsOpen()) return;
      if (m_treeViews > 0) {
        if (!m_log) m_log = std::make_unique<CDlgPVDBLog>();
        m_log->Open(CemMainWindow());
      }
      CemInvalidateSnapshotDocument(this);
      return;
    case 3:
    case 4:
      if (CemSnapshotDocumentLocks(this) <= 0 && CItemTalvo::m_component) UpdateViews();
      return;
    default: return;
  }
}

void CItemPVDB::AddSnapshotLogLine(const std::u16string& text) {
  if (m_log && m_log->IsOpen()) m_log->AddLogLine(text.c_str(), 0);
}
