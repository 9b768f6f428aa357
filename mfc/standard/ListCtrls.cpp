#include "mfc/standard/ListCtrls.h"

#include <strings.h>

#include "mfc/standard/MsgBox.h"
#include "mfc/standard/Standard_Messages.h"
#include "mfc/standard/WndPlace.h"

IMPLEMENT_DYNCREATE(CMiniFrameWndEx, CMiniFrameWnd)

namespace {
char g_moduleMark;
}

HINSTANCE GetStandardInstance() { return reinterpret_cast<HINSTANCE>(&g_moduleMark); }
bool InitStandardDLL() { return true; }

// --- CEmptyListCtrl ---------------------------------------------------------

BEGIN_MESSAGE_MAP(CEmptyListCtrl, CListCtrl)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CString CEmptyListCtrl::GetNoItemsStr() { return GetStandardText(22); }

void CEmptyListCtrl::OnPaint() {
  Default();
  if (GetItemCount() > 0) return;
  CDC& dc = GetPaintDC();
  int saved = dc.SaveDC();
  CRect rect;
  GetClientRect(&rect);
  if (CHeaderCtrl* header = GetHeaderCtrl()) {
    CRect item;
    if (header->GetItemRect(0, &item)) rect.top += item.bottom;
  }
  dc.FillSolidRect(rect, GetSysColor(COLOR_WINDOW));
  dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
  dc.SetBkColor(GetSysColor(COLOR_WINDOW));
  dc.DrawText(GetNoItemsStr(), rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX);
  dc.RestoreDC(saved);
}

// --- CListCtrlSmartCheck ------------------------------------------------------

BEGIN_MESSAGE_MAP(CListCtrlSmartCheck, CEmptyListCtrl)
  ON_NOTIFY_REFLECT_EX(LVN_ITEMCHANGED, OnItemchanged)
  ON_WM_CHAR()
END_MESSAGE_MAP()

bool CListCtrlSmartCheck::SelectAll(bool select) {
  if (GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("ListCtrlSmartCheck");
    return false;
  }
  for (int row = 0; row < GetItemCount(); ++row) SetItemState(row, select ? LVIS_SELECTED : 0, LVIS_SELECTED);
  return true;
}

bool CListCtrlSmartCheck::CheckAll(bool check) {
  if (GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("ListCtrlSmartCheck");
    return false;
  }
  for (int row = 0; row < GetItemCount(); ++row) SetCheck(row, check);
  return true;
}

bool CListCtrlSmartCheck::OnCheckItem(int row) {
  if (GetItemState(row, LVIS_SELECTED) == 0) return true;
  BOOL check = GetCheck(row);
  for (int i = GetNextItem(-1, LVNI_SELECTED); i != -1; i = GetNextItem(i, LVNI_SELECTED)) SetCheck(i, check);
  return true;
}

BOOL CListCtrlSmartCheck::OnItemchanged(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
  if (m_bCheckFollow && nm->uChanged == LVIF_STATE &&
      ((nm->uOldState ^ nm->uNewState) & LVIS_STATEIMAGEMASK) != 0) {
    m_bCheckFollow = false;
    OnCheckItem(nm->iItem);
    m_bCheckFollow = true;
  }
  *result = 0;
  return FALSE;
}

void CListCtrlSmartCheck::OnChar(UINT ch, UINT, UINT) {
  if (ch == 1 && CKeyboard::IsCtrlPressed()) {
    SelectAll(true);
    return;
  }
  Default();
}

// --- CSortedListCtrl ----------------------------------------------------------

BEGIN_MESSAGE_MAP(CSortedListCtrl, CListCtrlSmartCheck)
  ON_NOTIFY_REFLECT_EX(LVN_COLUMNCLICK, OnColumnclick)
END_MESSAGE_MAP()

bool CSortedListCtrl::Sort(int column, bool ascending) {
  if (column != -1) {
    m_nSortColumn = column;
    m_bAscending = ascending;
  }
  m_rowOfData.clear();
  for (int row = 0; row < GetItemCount(); ++row) m_rowOfData.emplace(GetItemData(row), row);
  m_bSorting = true;
  SortItems(&CSortedListCtrl::CompareProc, reinterpret_cast<DWORD_PTR>(this));
  m_bSorting = false;
  m_rowOfData.clear();
  return true;
}

int CSortedListCtrl::CompareProc(LPARAM data1, LPARAM data2, LPARAM control) {
  auto* self = reinterpret_cast<CSortedListCtrl*>(control);
  if (self == nullptr) {
    ST_INTERNAL_ERROR("sortedlistctrl");
    return 0;
  }
  return self->CompareItems(static_cast<DWORD_PTR>(data1), static_cast<DWORD_PTR>(data2));
}

int CSortedListCtrl::CompareItems(DWORD_PTR data1, DWORD_PTR data2) {
  if (m_nSortColumn < 0) return 0;
  auto find = [&](DWORD_PTR data) {
    if (m_bSorting) {
      auto it = m_rowOfData.find(data);
      return it == m_rowOfData.end() ? -1 : it->second;
    }
    LVFINDINFO info{LVFI_PARAM, nullptr, static_cast<LPARAM>(data)};
    return FindItem(&info);
  };
  int row1 = find(data1), row2 = find(data2);
  if (row1 < 0 || row2 < 0) return 0;
  int r = strcasecmp(GetItemText(row1, m_nSortColumn), GetItemText(row2, m_nSortColumn));
  return m_bAscending ? r : -r;
}

BOOL CSortedListCtrl::OnColumnclick(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
  m_bAscending = nm->iSubItem != m_nSortColumn ? true : !m_bAscending;
  m_nSortColumn = nm->iSubItem;
  Sort(-1, true);
  *result = 0;
  return FALSE;
}

// --- CSizeBox -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSizeBox, CScrollBar)
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_WM_NCHITTEST()
  ON_WM_SIZE()
END_MESSAGE_MAP()

bool CSizeBox::aUpdatePosition(CWnd* parent, CRect* rect) {
  if (parent == nullptr || parent->GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("SizeBox");
    return false;
  }
  CRect client;
  parent->GetClientRect(&client);
  *rect = CRect(client.right - GetDefaultWidth(), client.bottom - GetDefaultHeight(), client.right, client.bottom);
  return true;
}

bool CSizeBox::Create(DWORD style, CWnd* parent, UINT id) {
  CRect rect;
  if (!aUpdatePosition(parent, &rect)) {
    ST_INTERNAL_ERROR("SizeBox");
    return false;
  }
  if (!CScrollBar::Create("SCROLLBAR", nullptr, style | WS_CLIPSIBLINGS | SBS_SIZEBOX | WS_CHILD, rect, parent, id))
    return false;
  m_rgn.DeleteObject();
  int w = rect.Width(), h = rect.Height();
  CPoint pts[] = {{w, 0}, {w, h}, {0, h}};
  m_rgn.CreatePolygonRgn(pts, 3, 0);
  SetWindowRgn(&m_rgn, TRUE);
  return true;
}

bool CSizeBox::UpdatePosition() {
  CRect rect;
  if (!aUpdatePosition(GetParent(), &rect)) return false;
  MoveWindow(rect, TRUE);
  return true;
}

void CSizeBox::OnPaint() { Draw(GetPaintDC()); }

// --- CMiniFrameWndEx ----------------------------------------------------------

BEGIN_MESSAGE_MAP(CMiniFrameWndEx, CMiniFrameWnd)
  ON_WM_CLOSE()
  ON_WM_CREATE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

void CMiniFrameWndEx::OnClose() {
  if (m_pCloseFeedBack != nullptr) {
    m_pCloseFeedBack->OnCloseFrame();
    return;
  }
  CFrameWnd::OnClose();
}

int CMiniFrameWndEx::OnCreate(CREATESTRUCT* cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  RestorePlacement(*this, GetPlacementPath(), 0);
  return 0;
}

void CMiniFrameWndEx::OnDestroy() {
  CRect rect;
  GetWindowRect(&rect);
  ::IORectWndFromRegistry(GetPlacementPath(), rect, ioSave);
  Default();
}

CString CMiniFrameWndEx::GetPlacementPath() const {
  if (!m_strRegistryPath.IsEmpty()) return m_strRegistryPath;
  return stu_GetPlacementRegistryPath() + "\\" + GetRuntimeClass()->m_lpszClassName;
}

LRESULT CWndMessageDispath::SendMessageA(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_pWnd != nullptr && m_pWnd->GetSafeHwnd() != nullptr ? m_pWnd->SendMessage(message, wParam, lParam) : 0;
}
