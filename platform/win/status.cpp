// The status window: parts, texts, placement at the parent's bottom and
// the drawing of its parts.
#include "platform/win/status.h"

#include <algorithm>
#include <cstring>

// Keeps a list of parts and draws them as framed texts in a strip along the parent's bottom edge.
// Messages reach WindowProc, which changes m_parts and invalidates what changed; Draw then paints
// from the same list, with PartRect giving the geometry to both. The list starts with one part and
// SB_SETPARTS refuses a count below 1, so part 0 is there from the start.
IMPLEMENT_DYNAMIC(CStatusBarCtrl, CWnd)

int CStatusBarCtrl::BarHeight() { return AfxGetTextExtent("Xg").cy + 9; }

void CStatusBarCtrl::PlaceAtParentBottom() {
  CWnd* parent = GetParent();
  // Moving the window can bring another WM_SIZE, which leads back here; m_placing ends that
  // recursion.
  if (parent == nullptr || m_placing) return;
  m_placing = true;
  CRect client;
  parent->GetClientRect(&client);
  int h = BarHeight();
  MoveWindow(CRect(0, client.bottom - h, client.right, client.bottom), TRUE);
  m_placing = false;
}

// A part begins 2 past the edge of the one before. With edges {100, -1} in a client area 300 wide
// and 20 high, part 0 is (2, 2, 100, 20) and part 1 is (102, 2, 300, 20). An edge left of its
// predecessor gives zero width, not a negative one; an unknown part gives an empty rectangle.
CRect CStatusBarCtrl::PartRect(int part) const {
  CRect client;
  GetClientRect(&client);
  if (part < 0 || part >= static_cast<int>(m_parts.size())) return CRect();
  int left = part == 0 ? 0 : m_parts[static_cast<size_t>(part) - 1].right;
  int right = m_parts[static_cast<size_t>(part)].right < 0 ? client.right : m_parts[static_cast<size_t>(part)].right;
  left = std::max(0, left) + 2;
  return CRect(left, 2, std::max(left, right), client.bottom);
}

LRESULT CStatusBarCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      LRESULT r = CWnd::WindowProc(message, wParam, lParam);
      m_parts[0].text = m_text;
      return r;
    }
    case WM_SIZE:
      PlaceAtParentBottom();
      return 0;
    case SB_SETPARTS: {
      int count = static_cast<int>(wParam);
      const auto* edges = reinterpret_cast<const int*>(lParam);
      if (count <= 0 || count > kStatusPartsMax || edges == nullptr) return FALSE;
      std::vector<Part> parts(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        parts[static_cast<size_t>(i)].right = edges[i];
        // Parts that exist before and after keep their text and flags; added ones start blank, and
        // those past the new count are dropped.
        if (i < static_cast<int>(m_parts.size())) {
          parts[static_cast<size_t>(i)].text = m_parts[static_cast<size_t>(i)].text;
          parts[static_cast<size_t>(i)].flags = m_parts[static_cast<size_t>(i)].flags;
        }
      }
      if (parts.size() == m_parts.size()) {
        bool same = true;
        for (size_t i = 0; i < parts.size(); ++i) same = same && parts[i].right == m_parts[i].right;
        if (same) return TRUE;  // nothing to repaint
      }
      m_parts = std::move(parts);
      Invalidate();
      return TRUE;
    }
    case SB_GETPARTS: {
      int count = static_cast<int>(wParam);
      auto* edges = reinterpret_cast<int*>(lParam);
      // Copies no more than the caller has room for, but the answer is the full number of parts,
      // so a null pointer serves to ask for the count.
      for (int i = 0; edges != nullptr && i < count && i < static_cast<int>(m_parts.size()); ++i)
        edges[i] = m_parts[static_cast<size_t>(i)].right;
      return static_cast<LRESULT>(m_parts.size());
    }
    case SB_SETTEXTA: {
      // The low byte is the part and the high byte its style: 0x0201 sets part 1 with SBT_POPOUT.
      int part = static_cast<int>(wParam & 0xFF);
      if (part >= static_cast<int>(m_parts.size())) return FALSE;
      const char* text = reinterpret_cast<const char*>(lParam);
      Part& p = m_parts[static_cast<size_t>(part)];
      p.text = text != nullptr ? text : "";
      p.flags = static_cast<UINT>(wParam & 0xFF00);
      CRect area = PartRect(part);
      InvalidateRect(&area, TRUE);
      return TRUE;
    }
    case SB_GETTEXTA: case SB_GETTEXTLENGTHA: {
      int part = static_cast<int>(wParam & 0xFF);
      if (part >= static_cast<int>(m_parts.size())) return 0;
      const Part& p = m_parts[static_cast<size_t>(part)];
      // The buffer must hold the text and its terminator; SB_GETTEXTLENGTHA gives the length
      // beforehand without writing.
      if (message == SB_GETTEXTA && lParam != 0) memcpy(reinterpret_cast<char*>(lParam), p.text.GetString(), p.text.GetLength() + 1u);
      // Length in the low word, style in the high one: "Ready" with SBT_POPOUT gives 0x02000005.
      return MAKELONG(static_cast<WORD>(p.text.GetLength()), static_cast<WORD>(p.flags));
    }
    default: return CWnd::WindowProc(message, wParam, lParam);
  }
}

void CStatusBarCtrl::Draw(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
  for (int i = 0; i < static_cast<int>(m_parts.size()); ++i) {
    CRect r = PartRect(i);
    if (r.IsRectEmpty()) continue;
    const Part& p = m_parts[static_cast<size_t>(i)];
    if ((p.flags & SBT_NOBORDERS) == 0) {
      bool out = (p.flags & SBT_POPOUT) != 0;
      // The first colour is for the top and left edges, so a dark one there looks sunken and a
      // light one raised.
      dc.Draw3dRect(r, GetSysColor(out ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW),
                    GetSysColor(out ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
    }
    CRect text(r.left + 3, r.top + 1, r.right - 3, r.bottom - 1);
    dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
    dc.DrawText(p.text, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
  }
}

HWND CreateStatusWindowA(LONG style, const char* text, HWND parent, UINT id) {
  HWND h = CreateWindowExA(0, STATUSCLASSNAMEA, text, static_cast<DWORD>(style) | WS_CHILD, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  // The window was made with no size; this message makes it take its height and place.
  if (h != nullptr) SendMessageA(h, WM_SIZE, 0, 0);
  return h;
}
