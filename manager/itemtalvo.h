// The node base of the enterprise manager (CItemTalvo: name, images, menu,
// parent, service handle), its result-pane part (CItemResultImpl: toolbar,
// visibility count, the last service error, help), the lookups every node
// makes through its parent chain, and remote paths and file choice.
//
// Everything here runs on the console's thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "explorer/snapin/mmcx/mmcxnode.h"
#include "manager/cemtables.h"
#include "talvo/jni/talvojni.h"

class CTalvoClient;
class CEventHandler;

// A filter of a remote file dialog: description and pattern.
using RemoteFilter = std::pair<std::u16string, std::u16string>;

class CItemTalvo : public CMmcXDataObjectImpl, public CMmcXNodeMenuResource, public CMmcXNodeExpandable {
 public:
  // The menu is loaded from the snap-in's module when menuId's low 16 bits
  // are not 0.
  CItemTalvo(CemNode kind, std::u16string name, UINT menuId, CItemTalvo* parent);

  // The text of a result-list column: the name for every column.
  virtual std::u16string GetColumnText(int column);
  HRESULT GetDisplayText(IXString** text, int column) override;
  // The framework's record plus images and, for a scope item, whether the
  // node has children at this moment.
  HRESULT FillScopeItem(SCOPEDATAITEM* item, BOOL insert) override;
  // Expansion populates and sets the expanded mark; removing the children
  // clears it.
  HRESULT OnExpand(BOOL expanding) override;
  HRESULT OnRemoveChildren() override;
  HRESULT GetMenu(CMenu* menu) override;
  const GUID* NodeTypeGuid() override { return &m_type; }

  // Adds the children from the service (a CTalvoError is the node's to show).
  virtual void Populate() {}

  int32_t GetHandle() const { return m_handle; }
  void SetHandle(int32_t handle) { m_handle = handle; }
  const std::u16string& Name() const { return m_name; }
  void SetName(std::u16string name) { m_name = std::move(name); }
  void SetImages(int image, int openImage) {
    m_image = image;
    m_openImage = openImage;
  }
  int Image() const { return m_image; }
  int OpenImage() const { return m_openImage; }
  CItemTalvo* Parent() const { return m_parent; }
  bool ExpandedMark() const { return m_expandedMark; }
  CemNode Kind() const { return m_kind; }
  bool HasMenu() const { return m_hasMenu; }
  // The node's CItemTalvo children in child order.
  std::vector<CItemTalvo*> TalvoChildren() const;

  // The session of the tree (the topmost node, when it is the root); the
  // lookups answer null (the separator '/') below no root.
  CTalvoClient* Root();
  CTalvo* GetTalvo();
  CDatabaseStorage* GetStorage();
  CFileN* GetFileN();
  char16_t GetSeparator();
  std::u16string GetHostName();
  CEventHandler* GetEventHandler();

  // The remote file dialog: mode 0 open, 2 choose a target, else save; the
  // title defaults to "Open File" / "Save As"; true when the user chose a
  // file (*path then holds it), false leaves *path alone.
  bool BrowseRemoteFile(std::u16string* path, int mode, const char16_t* title, const std::vector<RemoteFilter>& filters);
  // Drive, directory, name and extension joined as the platform's path
  // maker does, then every backslash the session's separator when that is
  // not a backslash.
  void MakeRemotePath(std::u16string* out, const std::u16string& drive, const std::u16string& dir,
                      const std::u16string& name, const std::u16string& ext);

 protected:
  ~CItemTalvo() override = default;

  CemNode m_kind;
  GUID m_type;
  std::u16string m_name;
  int m_image = -1, m_openImage = -1;
  bool m_hasMenu = false;
  UINT m_menuId = 0;
  CItemTalvo* m_parent;
  int32_t m_handle = -1;
  bool m_expandedMark = false;
};

// The node under start (start included, then its CItemTalvo children
// depth-first in child order) whose handle is `handle`; null for none.
CItemTalvo* CemFindByHandle(CItemTalvo* start, int32_t handle);

// Composes as the platform's path maker: the drive's letter and ":", the
// directory with a trailing separator added when it has none, the name, the
// extension with a "." added when it has none; then every backslash becomes
// `separator` (unless that is a backslash).
std::u16string CemMakeRemotePath(char16_t separator, const std::u16string& drive, const std::u16string& dir,
                                 const std::u16string& name, const std::u16string& ext);
// The platform's path splitter: drive ("X:"), directory (to the last slash
// or backslash), name, extension (from the name's last ".").
void CemSplitRemotePath(const std::u16string& path, std::u16string* drive, std::u16string* dir, std::u16string* name,
                        std::u16string* ext);

// The result part of a node: Base is CMmcXNodeResultChild (the pane lists
// the children) or CMmcXNodeResultList (the node fills it).
template <class Base>
class CItemResultImpl : public Base {
 public:
  explicit CItemResultImpl(UINT toolbarId = 0) : m_toolbar(toolbarId) {}

  // The message view while the last service error is set.
  BOOL UsesListView() override { return m_error.getErrorCode() == 0 ? TRUE : FALSE; }
  HRESULT GetMessageViewText(IconIdentifier* icon, LPOLESTR* title, LPOLESTR* body) override;
  // Counts the views and attaches the toolbar while the pane shows.
  HRESULT OnShow(IXComponentResult* view, BOOL show) override;
  // The node's topic of the help file, "<file>::<topic>".
  HRESULT OnContextHelp(IXComponentResult* view) override;
  // A child row's default action selects its node in the scope pane.
  HRESULT OnDoubleClick(IXComponentResult* view) override;

  // Before each refresh of the node's service data.
  void ClearServiceError() { m_error = CTalvoError(); }
  // A refresh that failed: kept, and the pane redrawn when a view shows it.
  void SetServiceError(const CTalvoError& error);
  const CTalvoError& ServiceError() const { return m_error; }
  int VisibleCount() const { return m_visible; }

 protected:
  ~CItemResultImpl() override = default;
  // The node's row of the node-type table (its help topic).
  virtual CemNode ResultKind() = 0;

  UINT m_toolbar;
  int m_visible = 0;
  CTalvoError m_error;
};

// A result item of a node's list (an account, an event): its texts by
// column asked on demand, its image, itself as the item's parameter; the
// last text handed to the console is kept until the next.
class CItemResultRow : public CMmcXDataObjectImpl, public CMmcXNodeResultImpl, public CMmcXNodeMenuResource {
 public:
  virtual std::u16string ColumnText(int column) const = 0;
  virtual int RowImage() const = 0;
  // Insert: RDI_STR (on demand) | RDI_IMAGE | RDI_PARAM; else the asked parts.
  HRESULT GetDisplayInfo(IXComponentResult* view, RESULTDATAITEM* item, BOOL insert) override;

 protected:
  ~CItemResultRow() override = default;

 private:
  std::u16string m_text;
};

// The console's busy cursor over a scope (a command's wait).
struct CemBusyCursor {
  CemBusyCursor() { MmcXBusyCursorOn(); }
  ~CemBusyCursor() { MmcXBusyCursorTimer(); }
  CemBusyCursor(const CemBusyCursor&) = delete;
  CemBusyCursor& operator=(const CemBusyCursor&) = delete;
};

// The console's main window (null without a console): the parent of the
// nodes' dialogs.
CWnd* CemMainWindow();

// The texts of the message view of a service error (task memory).
HRESULT CemServiceErrorText(const CTalvoError& error, IconIdentifier* icon, LPOLESTR* title, LPOLESTR* body);
// The help topic "<help file>::<topic>" of a node kind through the
// console's help display.
HRESULT CemShowNodeHelp(IXComponentResult* view, CemNode kind);
// The node's scope item selected in the view's console.
HRESULT CemSelectNode(IXComponentResult* view, IXNode* node);

template <class Base>
HRESULT CItemResultImpl<Base>::GetMessageViewText(IconIdentifier* icon, LPOLESTR* title, LPOLESTR* body) {
  return CemServiceErrorText(m_error, icon, title, body);
}

template <class Base>
HRESULT CItemResultImpl<Base>::OnShow(IXComponentResult* view, BOOL show) {
  m_visible += show ? 1 : -1;
  if (m_visible < 0) m_visible = 0;
  if (m_toolbar != 0 && view != nullptr) {
    if (show)
      view->AttachToolbar(CemModule(), m_toolbar, 0);
    else
      view->DetachToolbar(m_toolbar);
  }
  return Base::OnShow(view, show);
}

template <class Base>
HRESULT CItemResultImpl<Base>::OnContextHelp(IXComponentResult* view) {
  return CemShowNodeHelp(view, ResultKind());
}

template <class Base>
HRESULT CItemResultImpl<Base>::OnDoubleClick(IXComponentResult* view) {
  return CemSelectNode(view, this->m_node.get());
}

template <class Base>
void CItemResultImpl<Base>::SetServiceError(const CTalvoError& error) {
  m_error = error;
  if (m_visible > 0 && this->m_node) this->m_node->UpdateViews();
}
