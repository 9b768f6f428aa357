// The worksheet's two catalog tree panes over "SysTreeView32" windows: the
// functions tree (the functions a data source reports by SQLGetInfo masks,
// a syntax tip each) and the datasource structure tree (schemas, then on
// first expansion the tables and views of a schema and the columns of a
// table). Each fills on a worker thread that changes the tree only through
// synchronous messages to the tree window, with the busy flag as its only
// stop signal.
//
// Teardown: EndBusy and the destructor clear the busy flag and wait,
// serving sent messages, until a filling thread has ended, so a connection
// is never detached, a tree never emptied and an object never freed under
// a running thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/win/imagelist.h"
#include "platform/win/win32.h"
#include "worksheet/app/wsmessages.h"

// The kinds of items with data.
constexpr uint32_t kTreeFunction = 0, kTreeSchema = 1, kTreeTable = 2, kTreeColumn = 3;
// Notify code of a busy change (the listener reads IsBusy).
constexpr uint32_t kTreeBusyChanged = 100;
// The shared image list: bitmap 211's nine 16 x 16 pictures on magenta,
// made into a list by the main window with LoadTreeImages.
constexpr UINT kTreeImagesBitmap = 211;
bool LoadTreeImages(CImageList* images);
// Images of the shared list.
constexpr int kTreeImageStructureRoot = 0, kTreeImageTable = 2, kTreeImageSchema = 3, kTreeImageView = 4,
              kTreeImageColumn = 5, kTreeImageFunction = 6, kTreeImageFunctions = 7, kTreeImageNote = 8;

// One per item that stands for a database object, owned by the item (its
// lParam) and freed when the item is deleted through the tree object.
struct TreeItemData {
  uint32_t loaded = 0;
  std::string label, tip, text;
  uint32_t kind = kTreeFunction;
};

class CatalogTree : public EventSource {
 public:
  // Gives the image list to the tree and inserts the root (the tree
  // window's text, the image given, a children button).
  CatalogTree(HWND tree, uint32_t tag, CImageList* images, int rootImage);
  ~CatalogTree() override;
  CatalogTree(const CatalogTree&) = delete;
  CatalogTree& operator=(const CatalogTree&) = delete;

  virtual HWND GetWindow() const { return m_tree; }
  virtual uint32_t GetTag() const { return m_tag; }
  // While busy: the busy flag, nothing changed. Otherwise the handle is
  // kept (null detaches) and, with refresh, Refresh(null)'s result; else 0.
  virtual uint32_t AttachConnection(void* connection, bool refresh);
  virtual CImageList* GetImageList() const { return m_images; }
  virtual uint32_t IsBusy() const { return m_busy.load(); }
  virtual bool Refresh(HTREEITEM item) = 0;
  virtual LRESULT OnItemExpanding(HTREEITEM, UINT) { return 0; }
  // Clears the busy flag; off the filling thread, then waits for it.
  virtual void EndBusy();
  // Stores the flag, restores the root's label, Notify(kTreeBusyChanged).
  virtual void SetBusy(uint32_t flag);

  HTREEITEM Root() const { return m_root; }
  void* Connection() const { return m_connection; }
  // The item's data (null: none, or no item).
  TreeItemData* DataOf(HTREEITEM item) const;
  // Items the filling threads inserted (tests check that none come late).
  uint64_t WorkerInsertions() const { return m_workerInsertions.load(); }

 protected:
  // The last child of parent (sent, so it runs on the window's thread).
  HTREEITEM Insert(HTREEITEM parent, const std::string& label, int image, TreeItemData* data, bool children);
  void SetLabel(HTREEITEM item, const std::string& label);
  std::string WindowText() const;
  // Frees every item's data depth first ("deleted a tree item\r\n" to the
  // debugger output each), then deletes all items.
  void DeleteAllItems();
  void InsertRoot();
  // SetBusy(1), then the thread runs body; false when it cannot start.
  bool StartFill(void (*body)(CatalogTree* tree));
  // Clears the flag and waits (serving sent messages) for a filling thread;
  // each tree's destructor calls it before its own members go.
  void WaitForFill();

  HWND m_tree;
  uint32_t m_tag;
  void* m_connection = nullptr;
  std::atomic<uint32_t> m_busy{0};
  CImageList* m_images;
  HTREEITEM m_root = nullptr;
  int m_rootImage;

 private:
  void FreeData(HTREEITEM item);
  std::thread m_thread;
  std::atomic<bool> m_filling{false};
  std::atomic<uint64_t> m_workerInsertions{0};
};

class FunctionsTree final : public CatalogTree {
 public:
  FunctionsTree(HWND tree, uint32_t tag, CImageList* images) : CatalogTree(tree, tag, images, kTreeImageFunctions) {}
  ~FunctionsTree() override;
  // The whole tree again (the item is ignored); false while busy, without
  // a connection, or when the thread cannot start.
  bool Refresh(HTREEITEM item) override;

 private:
  static void Fill(CatalogTree* tree);  // the filling thread's body
};

class StructureTree final : public CatalogTree {
 public:
  StructureTree(HWND tree, uint32_t tag, CImageList* images) : CatalogTree(tree, tag, images, kTreeImageStructureRoot) {}
  ~StructureTree() override;
  // Null: the whole tree (schemas); a schema: its tables and views; a table
  // or view: its columns. False while busy or without a connection.
  bool Refresh(HTREEITEM item) override;
  // TVE_EXPAND of an item whose data is not loaded: Refresh, and on
  // success the loaded flag. Always 0 (the item expands).
  LRESULT OnItemExpanding(HTREEITEM item, UINT action) override;
  // A schema "S"; a table, view or column "PARENT"."NAME"; else empty.
  // Every '"' inside a name is doubled.
  virtual std::string QualifiedName(HTREEITEM item) const;
  // select ... from "S"."T"; for a table, view or column; else empty.
  virtual std::string SelectStatement(HTREEITEM item) const;
  HTREEITEM FillingItem() const { return m_fillItem; }

 private:
  static void Fill(CatalogTree* tree);  // the filling thread's body
  void FillSchemas();
  void FillSchema(HTREEITEM item, TreeItemData& data);
  void FillTable(HTREEITEM item, TreeItemData& data);
  HTREEITEM m_fillItem = nullptr;
};

// A name as a quoted identifier: in double quotes, each '"' doubled.
std::string QuoteIdentifier(const std::string& name);
// A column's label: "%s [%s, %s]" with the nullability text (281 for 1,
// 282 for 0, 283 for any other value).
std::string ColumnLabel(const char* name, const char* typeName, int nullable);
