// The library's small window classes: list controls that show a text when
// empty, check all selected rows together and sort by a clicked column; the
// size grip; the mini frame that remembers its placement; a one-operation
// message sender; and the library's module handle.
#pragma once

#include <unordered_map>

#include "platform/afx/afx.h"
#include "platform/win/win.h"
#include "mfc/standard/WndPlace.h"

class CEmptyListCtrl : public CListCtrl {
 public:
  CEmptyListCtrl() = default;
  ~CEmptyListCtrl() override = default;
  virtual CString GetNoItemsStr();

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()
};

class CListCtrlSmartCheck : public CEmptyListCtrl {
 public:
  bool SelectAll(bool select);
  bool CheckAll(bool check);

 protected:
  virtual bool OnCheckItem(int row);
  BOOL OnItemchanged(NMHDR* header, LRESULT* result);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  bool m_bCheckFollow = true;
  DECLARE_MESSAGE_MAP()
};

class CSortedListCtrl : public CListCtrlSmartCheck {
 public:
  // column -1 sorts again by the stored column and direction.
  bool Sort(int column, bool ascending);
  int GetSortColumn() const { return m_nSortColumn; }
  bool IsAscending() const { return m_bAscending; }

 protected:
  static int CompareProc(LPARAM data1, LPARAM data2, LPARAM control);
  virtual int CompareItems(DWORD_PTR data1, DWORD_PTR data2);
  BOOL OnColumnclick(NMHDR* header, LRESULT* result);
  int m_nSortColumn = 0;
  bool m_bAscending = true;
  DECLARE_MESSAGE_MAP()

 private:
  // Rows by item data while a sort runs, so a comparison finds its rows
  // without searching.
  std::unordered_map<DWORD_PTR, int> m_rowOfData;
  bool m_bSorting = false;
};

class CSizeBox : public CScrollBar {
 public:
  ~CSizeBox() override = default;
  bool Create(DWORD style, CWnd* parent, UINT id);
  bool UpdatePosition();
  static int GetDefaultWidth() { return GetSystemMetrics(SM_CXVSCROLL); }
  static int GetDefaultHeight() { return GetSystemMetrics(SM_CYHSCROLL); }
  static CSize GetDefaultSize() { return CSize(GetDefaultWidth(), GetDefaultHeight()); }

 protected:
  bool aUpdatePosition(CWnd* parent, CRect* rect);
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnPaint();
  LRESULT OnNcHitTest(CPoint) { return HTBOTTOMRIGHT; }
  void OnSize(UINT, int, int) { Default(); }
  CRgn m_rgn;
  DECLARE_MESSAGE_MAP()
};

class CGripCtrl : public CSizeBox {};

class CCloseFrameFB {
 public:
  virtual void OnCloseFrame() = 0;

 protected:
  ~CCloseFrameFB() = default;
};

// A mini frame that keeps its rectangle as "RectWnd" under its registry
// folder (by default the product's key and the class name) and lets an
// owner take over its closing.
class CMiniFrameWndEx : public CMiniFrameWnd {
  DECLARE_DYNCREATE(CMiniFrameWndEx)
 public:
  ~CMiniFrameWndEx() override = default;
  bool SetCloseFeedBack(CCloseFrameFB* feedback) {
    m_pCloseFeedBack = feedback;
    return true;
  }
  bool SetRegistryPath(CString path) {
    m_strRegistryPath = std::move(path);
    return true;
  }
  CString GetPlacementPath() const;

 public:
  CMiniFrameWndEx() = default;

 protected:
  void OnClose();
  int OnCreate(CREATESTRUCT* cs);
  void OnDestroy();
  bool IORectWndFromRegistry(CRect& rect, IOCommand command) { return ::IORectWndFromRegistry(GetPlacementPath(), rect, command); }
  CCloseFrameFB* m_pCloseFeedBack = nullptr;
  CString m_strRegistryPath;
  DECLARE_MESSAGE_MAP()
};

class CMessageDispatchA {
 public:
  virtual LRESULT SendMessageA(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~CMessageDispatchA() = default;
};

class CWndMessageDispath : public CMessageDispatchA {
 public:
  CWndMessageDispath() = default;
  explicit CWndMessageDispath(CWnd* wnd) : m_pWnd(wnd) {}
  virtual ~CWndMessageDispath() = default;
  void SetWnd(CWnd* wnd) { m_pWnd = wnd; }
  LRESULT SendMessageA(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CWnd* m_pWnd = nullptr;
};

// The library's module: its resources (dialog templates, accelerators, icons)
// are entered under this handle.
HINSTANCE GetStandardInstance();
bool InitStandardDLL();
