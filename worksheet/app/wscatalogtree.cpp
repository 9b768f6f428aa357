// What both catalog trees share: the root, items and their data, the busy
// state, the filling thread and the wait for it.
#include <vector>

#include "platform/win/wnd.h"
#include "worksheet/app/wstrees.h"

namespace {
// The tree whose filling thread this is (none on other threads).
thread_local const CatalogTree* t_filling = nullptr;
}  // namespace

// Wraps a tree-view control whose items own heap data, and fills it from at most one worker thread
// at a time. StartFill marks the tree busy and runs a body on that thread; the body inserts items
// by messages that the window's thread must serve. WaitForFill therefore serves messages until the
// worker is done, then joins it. The thread-local t_filling tells the worker from other callers,
// so it never waits for itself.
CatalogTree::CatalogTree(HWND tree, uint32_t tag, CImageList* images, int rootImage)
    : m_tree(tree), m_tag(tag), m_images(images), m_rootImage(rootImage) {
  SendMessageA(m_tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  InsertRoot();
}

// The wait comes first, since a running worker could still insert items and data while they are
// being freed.
CatalogTree::~CatalogTree() {
  WaitForFill();
  DeleteAllItems();
}

std::string CatalogTree::WindowText() const {
  char text[1024] = {};
  GetWindowTextA(m_tree, text, sizeof text);
  return text;
}

// Takes ownership of data, which is deleted at once if the control refuses the item. The label
// need only last for the call.
HTREEITEM CatalogTree::Insert(HTREEITEM parent, const std::string& label, int image, TreeItemData* data, bool children) {
  TVINSERTSTRUCT ins{parent, TVI_LAST, {}};
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
  ins.item.pszText = const_cast<char*>(label.c_str());
  ins.item.iImage = ins.item.iSelectedImage = image;
  ins.item.lParam = reinterpret_cast<LPARAM>(data);
  // Shows the expand button before any child exists, so that children can be filled in later.
  ins.item.cChildren = children ? 1 : 0;
  if (t_filling == this) ++m_workerInsertions;
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(m_tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
  if (item == nullptr) delete data;  // the item would have owned it
  return item;
}

void CatalogTree::SetLabel(HTREEITEM item, const std::string& label) {
  TVITEM it{TVIF_TEXT, item, 0, 0, const_cast<char*>(label.c_str()), 0, 0, 0, 0, 0};
  SendMessageA(m_tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

// Null for a null item, for a failed query and for an item without data, such as the root.
TreeItemData* CatalogTree::DataOf(HTREEITEM item) const {
  if (item == nullptr) return nullptr;
  TVITEM it{TVIF_PARAM, item, 0, 0, nullptr, 0, 0, 0, 0, 0};
  if (SendMessageA(m_tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)) == 0) return nullptr;
  return reinterpret_cast<TreeItemData*>(it.lParam);
}

void CatalogTree::InsertRoot() { m_root = Insert(TVI_ROOT, WindowText(), m_rootImage, nullptr, true); }

// Deletes the data of everything below item, depth first, but neither item's own data nor the
// items themselves. Their pointers dangle afterwards, so the items must go next, as DeleteAllItems
// does.
void CatalogTree::FreeData(HTREEITEM item) {
  for (auto child = reinterpret_cast<HTREEITEM>(SendMessageA(m_tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
       child != nullptr;
       child = reinterpret_cast<HTREEITEM>(SendMessageA(m_tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
    FreeData(child);
    delete DataOf(child);
    OutputDebugStringA("deleted a tree item\r\n");
  }
}

void CatalogTree::DeleteAllItems() {
  auto first = reinterpret_cast<HTREEITEM>(SendMessageA(m_tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  // The first top-level item is the root from InsertRoot; it has no data, so freeing what lies
  // below it is enough.
  if (first != nullptr) FreeData(first);
  SendMessageA(m_tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  m_root = nullptr;
}

// While a fill runs, the connection stays as it was and the busy value is returned. Otherwise 1
// means a refresh was asked for and started, and 0 that none was.
uint32_t CatalogTree::AttachConnection(void* connection, bool refresh) {
  if (IsBusy() != 0) return IsBusy();
  m_connection = connection;
  return refresh ? (Refresh(nullptr) ? 1 : 0) : 0;
}

void CatalogTree::SetBusy(uint32_t flag) {
  m_busy = flag;
  if (m_root != nullptr) SetLabel(m_root, WindowText());
  Notify(kTreeBusyChanged);
}

// On the filling thread this only reports the end; on another thread it also waits for the worker.
void CatalogTree::EndBusy() {
  if (IsBusy() != 0) SetBusy(0);
  if (t_filling != this) WaitForFill();
}

void CatalogTree::WaitForFill() {
  // Cleared directly rather than by SetBusy, so neither the root's label nor the listeners are
  // touched.
  m_busy = 0;
  if (!m_thread.joinable() || t_filling == this) return;
  // The thread's last sends (labels, EndBusy's label) are served meanwhile.
  AfxWaitServing([this] { return !m_filling.load(); });
  // A plain join without the serving wait would deadlock: the worker's SendMessageA waits for this
  // thread while this thread waits for the worker.
  m_thread.join();
}

bool CatalogTree::StartFill(void (*body)(CatalogTree* tree)) {
  // A finished thread stays joinable until joined, and assigning over a joinable std::thread ends
  // the program.
  if (m_thread.joinable()) WaitForFill();
  SetBusy(1);
  // Set before the thread exists. Set later, it could overwrite a quick worker's false, and
  // WaitForFill would never return.
  m_filling = true;
  try {
    m_thread = std::thread([this, body] {
      t_filling = this;
      body(this);
      t_filling = nullptr;
      // The worker's last step, as it lets the waiting thread go on to join.
      m_filling = false;
    });
  } catch (const std::system_error&) {
    m_filling = false;
    SetBusy(0);
    return false;
  }
  return true;
}
