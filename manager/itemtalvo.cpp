// The node base: display, menu, expansion, the search by handle, the
// session lookups through the parent chain, remote paths and file choice,
// and the result part's service-error view and help.
#include "manager/itemtalvo.h"

#include <cstdio>

#include "explorer/kernel/xstring/xstring.h"
#include "manager/cem.h"
#include "manager/remotebrowse.h"
#include "manager/talvoclient.h"
#include "platform/lang/lang.h"

CItemTalvo::CItemTalvo(CemNode kind, std::u16string name, UINT menuId, CItemTalvo* parent)
    : m_kind(kind), m_type(CemNodeTypeId(kind)), m_name(std::move(name)), m_parent(parent) {
  m_hasMenu = (menuId & 0xFFFF) != 0;
  m_menuId = menuId;
}

std::u16string CItemTalvo::GetColumnText(int) { return m_name; }

HRESULT CItemTalvo::GetDisplayText(IXString** text, int column) {
  if (text == nullptr) return E_POINTER;
  *text = NewXString(GetColumnText(column).c_str());
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CItemTalvo::FillScopeItem(SCOPEDATAITEM* item, BOOL insert) {
  HRESULT hr = CMmcXNodeExpandable::FillScopeItem(item, insert);
  if (FAILED(hr)) return hr;
  item->mask |= SDI_IMAGE | SDI_OPENIMAGE | SDI_CHILDREN;
  item->nImage = m_image;
  item->nOpenImage = m_openImage;
  item->cChildren = Count() > 0 ? 1 : 0;
  return hr;
}

HRESULT CItemTalvo::OnExpand(BOOL expanding) {
  if (!expanding) return S_OK;
  Populate();
  m_expandedMark = true;
  return S_OK;
}

HRESULT CItemTalvo::OnRemoveChildren() {
  HRESULT hr = CMmcXNodeExpandable::OnRemoveChildren();
  m_expandedMark = false;
  return hr;
}

HRESULT CItemTalvo::GetMenu(CMenu* menu) {
  if (!m_hasMenu) return E_FAIL;
  return menu->LoadMenu(CemModule(), m_menuId) ? S_OK : E_FAIL;
}

std::vector<CItemTalvo*> CItemTalvo::TalvoChildren() const {
  std::vector<CItemTalvo*> out;
  for (LONG i = 0; i < Count(); ++i)
    if (auto* child = dynamic_cast<CItemTalvo*>(ChildAt(i))) out.push_back(child);
  return out;
}

CTalvoClient* CItemTalvo::Root() {
  CItemTalvo* top = this;
  while (top->m_parent != nullptr) top = top->m_parent;
  return dynamic_cast<CTalvoClient*>(top);
}

CTalvo* CItemTalvo::GetTalvo() {
  CTalvoClient* root = Root();
  return root != nullptr ? root->Talvo() : nullptr;
}

CDatabaseStorage* CItemTalvo::GetStorage() {
  CTalvoClient* root = Root();
  return root != nullptr ? root->Storage() : nullptr;
}

CFileN* CItemTalvo::GetFileN() {
  CTalvoClient* root = Root();
  return root != nullptr ? root->FileN() : nullptr;
}

char16_t CItemTalvo::GetSeparator() {
  CTalvoClient* root = Root();
  return root != nullptr ? root->Separator() : u'/';
}

std::u16string CItemTalvo::GetHostName() {
  CTalvoClient* root = Root();
  return root != nullptr ? root->HostName() : std::u16string();
}

CEventHandler* CItemTalvo::GetEventHandler() {
  CTalvoClient* root = Root();
  return root != nullptr ? root->EventHandler() : nullptr;
}

CItemTalvo* CemFindByHandle(CItemTalvo* start, int32_t handle) {
  if (start == nullptr) return nullptr;
  MmcXBusyCursorOn();
  // Depth-first in child order, without recursion.
  std::vector<CItemTalvo*> stack{start};
  CItemTalvo* found = nullptr;
  while (!stack.empty() && found == nullptr) {
    CItemTalvo* node = stack.back();
    stack.pop_back();
    if (node->GetHandle() == handle) {
      found = node;
      break;
    }
    std::vector<CItemTalvo*> children = node->TalvoChildren();
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(*c);
  }
  MmcXBusyCursorTimer();
  return found;
}

std::u16string CemMakeRemotePath(char16_t separator, const std::u16string& drive, const std::u16string& dir,
                                 const std::u16string& name, const std::u16string& ext) {
  std::u16string out;
  if (!drive.empty()) {
    out += drive[0];
    out += u':';
  }
  if (!dir.empty()) {
    out += dir;
    if (dir.back() != u'/' && dir.back() != u'\\') out += u'\\';
  }
  out += name;
  if (!ext.empty()) {
    if (ext[0] != u'.') out += u'.';
    out += ext;
  }
  if (separator != u'\\')
    for (char16_t& c : out)
      if (c == u'\\') c = separator;
  return out;
}

void CemSplitRemotePath(const std::u16string& path, std::u16string* drive, std::u16string* dir, std::u16string* name,
                        std::u16string* ext) {
  size_t at = 0;
  *drive = path.size() >= 2 && path[1] == u':' ? path.substr(0, 2) : std::u16string();
  at = drive->size();
  size_t slash = path.find_last_of(u"/\\");
  if (slash != std::u16string::npos && slash >= at) {
    *dir = path.substr(at, slash + 1 - at);
    at = slash + 1;
  } else {
    dir->clear();
  }
  std::u16string rest = path.substr(at);
  size_t dot = rest.rfind(u'.');
  if (dot == std::u16string::npos) {
    *name = rest;
    ext->clear();
  } else {
    *name = rest.substr(0, dot);
    *ext = rest.substr(dot);
  }
}

void CItemTalvo::MakeRemotePath(std::u16string* out, const std::u16string& drive, const std::u16string& dir,
                                const std::u16string& name, const std::u16string& ext) {
  *out = CemMakeRemotePath(GetSeparator(), drive, dir, name, ext);
}

bool CItemTalvo::BrowseRemoteFile(std::u16string* path, int mode, const char16_t* title,
                                  const std::vector<RemoteFilter>& filters) {
  if (path == nullptr) return false;
  std::u16string host = GetHostName();
  if (mode == 2) {
    std::u16string chosen;
    if (BrowseRemoteTarget(&chosen, GetTalvo(), path->c_str(), host.c_str(), title) != 1) return false;
    *path = chosen;
    return true;
  }
  std::u16string shownTitle = title != nullptr && *title != 0 ? title : mode == 0 ? u"Open File" : u"Save As";
  std::u16string caption = shownTitle + u"  [" + host + u"]";
  std::u16string initialDir, initialFile;
  if (!path->empty()) {
    std::u16string drive, dir, name, ext;
    CemSplitRemotePath(*path, &drive, &dir, &name, &ext);
    MakeRemotePath(&initialDir, drive, dir, u"", u"");
    MakeRemotePath(&initialFile, u"", u"", name, ext);
  }
  std::u16string dirOut, fileOut;
  int answer = OpenRemoteFile(&dirOut, &fileOut, GetTalvo(), mode == 0, 0xffff,
                              initialDir.empty() ? nullptr : initialDir.c_str(),
                              initialFile.empty() ? nullptr : initialFile.c_str(), caption.c_str(),
                              filters.empty() ? nullptr : filters[0].first.c_str(), filters);
  if (answer != 1) return false;
  MakeRemotePath(path, u"", dirOut, fileOut, u"");
  return true;
}

// ---------------------------------------------------------------- the result part

HRESULT CemServiceErrorText(const CTalvoError& error, IconIdentifier* icon, LPOLESTR* title, LPOLESTR* body) {
  if (icon == nullptr || title == nullptr || body == nullptr) return E_POINTER;
  *icon = Icon_Error;
  char head[48];
  std::snprintf(head, sizeof head, "Service Error: %d", error.getErrorCode());
  std::u16string message = error.getErrorMessage() != nullptr ? error.getErrorMessage() : u"";
  std::u16string details = error.getDetailedMessage() != nullptr ? error.getDetailedMessage() : u"";
  std::u16string text = details.empty() ? message : message + u"\n\nDetails:\n" + details;
  HRESULT hr = CoTaskDupW(AfxUtf16FromUtf8(head).c_str(), title);
  if (SUCCEEDED(hr)) hr = CoTaskDupW(text.c_str(), body);
  return hr;
}

HRESULT CemShowNodeHelp(IXComponentResult* view, CemNode kind) {
  const char* topic = CemNodeTypeOf(kind).helpTopic;
  InitProductKey();
  CString help = GetHelpPath(topic);
  if (help.IsEmpty()) return S_FALSE;
  std::u16string text = AfxUtf16FromUtf8(help.GetString());
  ComPtr<IConsole2> console;
  ComPtr<IDisplayHelp> display;
  if (view != nullptr && SUCCEEDED(view->GetConsole(console.out())) && console &&
      SUCCEEDED(console->QueryInterface(IID_IDisplayHelp, display.outVoid())))
    return display->ShowTopic(text.data());
  return MMCPropertyHelp(text.data());
}

HRESULT CemSelectNode(IXComponentResult* view, IXNode* node) {
  ComPtr<IConsole2> console;
  HSCOPEITEM item = 0;
  if (view == nullptr || node == nullptr || FAILED(view->GetConsole(console.out())) || !console ||
      FAILED(node->GetScopeItem(&item)) || item == 0)
    return S_FALSE;
  return console->SelectScopeItem(item);
}

HRESULT CItemResultRow::GetDisplayInfo(IXComponentResult*, RESULTDATAITEM* item, BOOL insert) {
  if (item == nullptr) return E_POINTER;
  if (insert) {
    *item = RESULTDATAITEM{};
    item->mask = RDI_STR | RDI_IMAGE | RDI_PARAM;
    item->str = MMC_CALLBACK;
    item->nImage = RowImage();
    item->lParam = reinterpret_cast<LPARAM>(static_cast<IXNodeResult*>(this));
    return S_OK;
  }
  if (item->mask & RDI_IMAGE) item->nImage = RowImage();
  if (item->mask & RDI_STR) {
    m_text = ColumnText(item->nCol);
    item->str = m_text.data();
  }
  return S_OK;
}

CWnd* CemMainWindow() {
  IConsole2* console = MmcXGlobalConsole();
  HWND window = nullptr;
  if (console != nullptr) console->GetMainWindow(&window);
  return window != nullptr ? CWnd::FromHandle(window) : nullptr;
}
