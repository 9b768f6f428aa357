/*
 * Implements helpers for dialogs and lists: storing small values, collecting text in a growing
 * buffer, checking names, routing pop-up menu commands, and keeping list selections and scroll
 * positions. The text buffer is used in the order Init, Add, Done, and the sorted array must be
 * sorted before it is searched. A name check leaves its result in the object until the message is
 * fetched. The scroll bar takes its range and page from UpdateSize, and the step methods then move
 * the position within them.
 */
#include "mfc/standard/st_classes.h"

#include <algorithm>
#include <cstring>

#include "mfc/standard/IOStorage.h"
#include "mfc/standard/MsgBox.h"
#include "mfc/standard/Standard_Messages.h"

bool CNameID::IO_Storage(CIOStorage& io) {
  if (!io(m_strName, CString(""))) return false;
  // Passed as a local UINT and copied back whatever the result, so after a failure m_nID holds
  // what the call left there.
  UINT id = m_nID;
  bool ok = io(id, 0u);
  m_nID = id;
  return ok;
}

void CNameID::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  IO_Storage(io);
}

void CValidState::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  io(m_strReason, CString(""));
  io(m_bValid, false);
}

bool CGrowString::Init(int initialSize, int growStep) {
  if (initialSize <= 0) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  m_nGrowStep = growStep;
  m_strBuffer.Empty();
  m_strBuffer.GetBufferSetLength(initialSize);
  m_nWrite = 0;
  m_nEnd = initialSize;
  return true;
}

bool CGrowString::Add(const char* text, int length) {
  if (length < 0 || (text == nullptr && length > 0)) return false;
  // Growth adds the larger of the step and the shortfall: with capacity 10 and 8 written, adding 5
  // lacks 3, so a step of 2 gives 13 and a negative step gives 20. With step 0 that text is
  // refused, and so is one that would exactly fill the buffer.
  if (static_cast<int64_t>(m_nWrite) + length >= m_nEnd) {
    // Exactly full grows too.
    int64_t needed = static_cast<int64_t>(m_nWrite) + length - m_nEnd;
    if (m_nGrowStep == 0) return false;
    int64_t step = m_nGrowStep < 0 ? m_nEnd : m_nGrowStep;
    int64_t capacity = m_nEnd + std::max(step, needed);
    if (capacity > INT32_MAX) return false;
    m_strBuffer.GetBufferSetLength(static_cast<int>(capacity));
    m_nEnd = static_cast<int>(capacity);
  }
  // The text must not point into this buffer, since growing may have moved it.
  if (length > 0) memcpy(m_strBuffer.GetBuffer() + m_nWrite, text, static_cast<size_t>(length));
  m_nWrite += length;
  return true;
}

bool CGrowString::Add(const char* text) { return Add(text, text != nullptr ? static_cast<int>(strlen(text)) : 0); }

bool CGrowString::Done() {
  m_strBuffer.GetBuffer();
  // Cuts the string at the write offset, not at the first zero byte. The capacity then equals the
  // text length, so a later Add that brings text has to grow again.
  m_strBuffer.ReleaseBuffer(m_nWrite);
  m_nEnd = m_nWrite;
  return true;
}

int CSortedStringArray::compareString(const CString* a, const CString* b) {
  return a->Compare(*b);
}

bool CSortedStringArray::Sort() {
  std::sort(GetData(), GetData() + GetSize(),
            [](const CString& a, const CString& b) { return compareString(&a, &b) < 0; });
  return true;
}

bool CSortedStringArray::IsExist(const CString& word) const {
  // The word is upper-cased but the entries are not, and the compare respects case, so a stored
  // "Select" is not found. The array must hold upper-case words in the order Sort() gives, which
  // the binary search relies on.
  CString upper = word;
  upper.MakeUpper();
  return std::binary_search(GetData(), GetData() + GetSize(), upper,
                            [](const CString& a, const CString& b) { return compareString(&a, &b) < 0; });
}

IMPLEMENT_DYNAMIC(CStrException, CException)

BOOL CStrException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT) const {
  return CopyMessage(m_strMessage, buffer, maxChars);
}

void ThrowStrException(const CString& text) { throw afx_new<CStrException>(text); }

CString GetStrMessageFromException(const CException* e) {
  // Zeroed first, so a null exception gives an empty string; the buffer limits a message to 1023
  // characters.
  char buffer[1024] = {};
  if (e != nullptr) e->GetErrorMessage(buffer, sizeof buffer);
  return CString(buffer);
}

bool CTextStreamA::AddString(const char* format, ...) {
  CString text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  // A CString argument picks the pure virtual overload, so the finished text is not read as a
  // format again.
  return AddString(text);
}

// --- CCheckName ---------------------------------------------------------------

CCheckName::TCharType CCheckName::GetTypeChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return ctLetter;
  if (c >= '0' && c <= '9') return ctDigit;
  if (c == '#' || c == '$' || c == '@' || c == '_') return ctSpecial;
  return ctInvalid;
}

bool CCheckName::IsValid(const CString& name, int maxLength) {
  m_nErrorParam = 0;
  int n = name.GetLength();
  if (n > maxLength) {
    m_nLastError = 4;
    m_nErrorParam = maxLength;
    return false;
  }
  // The kind is set ahead of each test, so an early return leaves the right one behind: "A-1"
  // passes the letter test and stops at the dash with 2.
  m_nLastError = 5;
  if (n == 0) return false;
  m_nLastError = 1;
  if (GetTypeChar(name[0]) != ctLetter) return false;
  m_nLastError = 2;
  for (int i = 1; i < n; ++i)
    if (GetTypeChar(name[i]) == ctInvalid) return false;
  m_nLastError = 3;
  if (m_pCheckKeyword != nullptr && m_pCheckKeyword->IsKeyword(name)) return false;
  m_nLastError = 0;
  return true;
}

CString CCheckName::GetLastError() {
  int kind = m_nLastError, param = m_nErrorParam;
  // Cleared before the text is chosen, so a second call gives the text of kind 0.
  m_nLastError = m_nErrorParam = 0;
  switch (kind) {
    case 0: return GetStandardText(23);
    case 1: return GetStandardText(24);
    case 2: return GetStandardText(25);
    case 3: return GetStandardText(26);
    case 4: return StringFormat(GetStandardText(27), param);
    case 5: return GetStandardText(28);
    default:
      ST_INTERNAL_ERROR("st_classes");
      return "INTERNAL ERROR";
  }
}

CString CCheckName::GetValidName(const CString& name) {
  std::string out;
  bool started = false;
  for (int i = 0; i < name.GetLength(); ++i) {
    TCharType t = GetTypeChar(name[i]);
    // In "1_ab-c#" the digit and underscore go because no letter has come yet, then the dash goes
    // as invalid, leaving "abc#". The result can still be empty, too long or a reserved word.
    if (!started && t != ctLetter) continue;
    started = true;
    if (t != ctInvalid) out += name[i];
  }
  return CString(out.c_str());
}

// --- CDispatchCommand -------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDispatchMiniFrameWnd, CMiniFrameWnd)
  ON_UPDATE_COMMAND_UI_RANGE(0, 0xFFFF, OnUpdateAnyCommand)
END_MESSAGE_MAP()

BOOL CDispatchMiniFrameWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  // A target whose window is gone is passed over, and the command falls to the frame's own map.
  if (m_pTarget != nullptr && CWnd::IsWindow(m_pTarget->GetSafeHwnd()) &&
      m_pTarget->OnCmdMsg(id, code, extra, handlerInfo))
    return TRUE;
  return CMiniFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

// An MFC frame greys menu items for which it finds no handler, so without this catch-all the items
// the target does not update could not be chosen.
void CDispatchMiniFrameWnd::OnUpdateAnyCommand(CCmdUI* ui) { ui->Enable(TRUE); }

CWnd* CDispatchCommand::GetWnd() {
  if (m_pFrame == nullptr) {
    m_pFrame = afx_new<CDispatchMiniFrameWnd>(m_pWnd);
    if (!m_pFrame->CreateEx(0, nullptr, "CDispatchMiniFrameWnd", 0, CRect(10, 10, 20, 20), nullptr, 0)) return nullptr;
  }
  // A frame whose creation failed stays in m_pFrame, so later calls give null without trying
  // again.
  return m_pFrame->GetSafeHwnd() != nullptr ? m_pFrame : nullptr;
}

CDispatchCommand::~CDispatchCommand() {
  if (m_pFrame == nullptr) return;
  // The frame ends itself on WM_CLOSE; one that never got a window is freed here.
  if (m_pFrame->GetSafeHwnd() != nullptr) m_pFrame->PostMessage(WM_CLOSE);
  else afx_delete(m_pFrame);
}

// --- CListCtrlAdd -------------------------------------------------------------------

bool CListCtrlAdd::SelectItem(CListCtrl* list, int item) {
  if (list != nullptr) list->SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
  return true;
}

bool CListCtrlAdd::ClearSelectedItems(CListCtrl* list) {
  if (list == nullptr) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  // The search goes on after item i, so clearing that item's state does not upset the loop.
  for (int i = list->GetNextItem(-1, LVNI_SELECTED); i != -1; i = list->GetNextItem(i, LVNI_SELECTED))
    list->SetItemState(i, 0, LVIS_SELECTED);
  return true;
}

bool CListCtrlAdd::SelectOneItem(CListCtrl* list, int item) {
  if (list == nullptr) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  ClearSelectedItems(list);
  return SelectItem(list, item);
}

int CListCtrlAdd::GetFirstSelectedItem(CListCtrl* list) {
  if (list == nullptr) {
    ST_INTERNAL_ERROR("st_classes");
    return -1;
  }
  return list->GetNextItem(-1, LVNI_SELECTED);
}

int CListCtrlAdd::GetFocusedItem(CListCtrl* list) {
  if (list == nullptr) {
    ST_INTERNAL_ERROR("st_classes");
    return 0;
  }
  return list->GetNextItem(-1, LVNI_FOCUSED);
}

bool CListCtrlAdd::SetFocusedItem(CListCtrl* list, int item) {
  if (list == nullptr) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  return list->SetItemState(item, LVIS_FOCUSED, LVIS_FOCUSED) != FALSE;
}

int CListCtrlAdd::GetItemByData(CListCtrl* list, DWORD data) {
  if (list == nullptr) {
    ST_INTERNAL_ERROR("st_classes");
    return -1;
  }
  // The lowest index wins when several items carry the same data.
  for (int i = 0; i < list->GetItemCount(); ++i)
    if (list->GetItemData(i) == data) return i;
  return -1;
}

bool CListCtrlAdd::AutoSizeCol(CListCtrl* list, int column) {
  if (list == nullptr || (list->GetStyle() & LVS_TYPEMASK) != LVS_REPORT) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  if (list->GetItemCount() == 0) return list->SetColumnWidth(column, LVSCW_AUTOSIZE) != FALSE;
  // The column heading's own text does not count towards the width.
  int widest = 0;
  for (int i = 0; i < list->GetItemCount(); ++i) {
    CString text = list->GetItemText(i, column);
    text += "WW";  // the margin
    widest = std::max(widest, list->GetStringWidth(text));
  }
  return list->SetColumnWidth(column, widest) != FALSE;
}

bool CListCtrlAdd::AutoSizeAllCols(CListCtrl* list) {
  if (list == nullptr) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  CHeaderCtrl* header = list->GetHeaderCtrl();
  int columns = header != nullptr ? header->GetItemCount() : list->GetColumnCount();
  bool all = true;
  // The call stands before "all" so that one failed column does not stop the rest from being
  // sized.
  for (int c = 0; c < columns; ++c) all = AutoSizeCol(list, c) && all;
  return all;
}

// --- CParamScrollBar ---------------------------------------------------------------

namespace {
// lo + (value - lo) mod period, without overflow for far-away values.
long Wrap(long value, long lo, __int128 period) {
  if (period <= 0) return lo;
  // The remainder takes the sign of the dividend, hence the added period: -3 in 0..9 has period
  // 10, remainder -3 and result 7.
  __int128 offset = (static_cast<__int128>(value) - lo) % period;
  if (offset < 0) offset += period;
  return static_cast<long>(lo + offset);
}
}  // namespace

long NormalizeToRange(const CRange<long>& range, long value) {
  long lo = range.m_low, hi = range.m_high;
  switch (range.m_nKind) {
    case 0: return value;
    case 1: case 3: return std::max(lo, std::min(value, hi));
    // Kind 2 includes the high bound and so adds 1 to the period: over 0..10, a value of 12 gives
    // 1 here but 2 under kind 5.
    case 2: return Wrap(value, lo, static_cast<__int128>(hi) - lo + 1);
    // With no room below high, the inner choice falls back to low.
    case 4: case 6: return std::max(lo, std::min(value, hi > lo ? hi - 1 : lo));
    case 5: return Wrap(value, lo, static_cast<__int128>(hi) - lo);
    default: return 0;
  }
}

void CParamScrollBar::SetRange(long lo, long hi) {
  m_range.SetBounds(lo, hi);
  m_nPos = NormalizeToRange(m_range, m_nPos);
}

long CParamScrollBar::AGetPos(long pos) const {
  if (pos < m_range.m_low) return m_range.m_low;
  // The last position leaves one page before high: with range 0..97 and page 27 it is 70.
  return std::min(pos, m_range.m_high - m_nPageStep);
}

long CParamScrollBar::StepLeft() { return m_nPos = AGetPos(m_nPos - m_nLineStep); }
long CParamScrollBar::StepRight() { return m_nPos = AGetPos(m_nPos + m_nLineStep); }
long CParamScrollBar::PageStepLeft() { return m_nPos = AGetPos(m_nPos - m_nPageStep); }
long CParamScrollBar::PageStepRight() { return m_nPos = AGetPos(m_nPos + m_nPageStep); }

bool CParamScrollBar::UpdateSize(int total, int visible, int unit) {
  if (m_pWnd == nullptr || m_pWnd->GetSafeHwnd() == nullptr || unit <= 0) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  // Showing or hiding a bar changes the client area, which can bring a size message back here
  // before the first call ends.
  if (m_bInUpdate) return true;
  m_bInUpdate = true;
  int bar = GetBarType();
  if (visible < total && m_bEnable) {
    if (m_nMode != 1) {
      m_pWnd->ShowScrollBar(static_cast<UINT>(bar), TRUE);
      m_pWnd->EnableScrollBarCtrl(bar, TRUE);
      m_nMode = 1;
    }
    m_nPageStep = static_cast<long>(static_cast<double>(visible) / unit * 0.9);
    m_range.m_low = 0;
    // With total 1000, visible 300 and unit 10, the page is 27, the hidden units 70 and high 97.
    // The bar gets 96 as its maximum, so its thumb stops at 96 - 27 + 1 = 70, the same end that
    // AGetPos allows.
    m_range.m_high = std::max<long>((static_cast<long>(total) - visible) / unit, 1) + m_nPageStep;
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, static_cast<int>(m_range.m_low), static_cast<int>(m_range.m_high - 1),
                    static_cast<UINT>(m_nPageStep), static_cast<int>(m_nPos), 0};
    m_pWnd->SetScrollInfo(bar, &info, TRUE);
  } else if (m_nMode != 2) {
    // Done once, on the change to hidden; further calls while hidden leave the position alone.
    m_pWnd->ShowScrollBar(static_cast<UINT>(bar), FALSE);
    m_pWnd->EnableScrollBarCtrl(bar, FALSE);
    m_nMode = 2;
    m_nPos = m_range.m_low;
  }
  m_bInUpdate = false;
  return true;
}

bool CParamScrollBar::Processing(UINT code) {
  if (m_pWnd == nullptr || m_pWnd->GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  int bar = GetBarType();
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  m_pWnd->GetScrollInfo(bar, &info, SIF_ALL);
  switch (code) {
    case SB_LINEUP: StepLeft(); break;
    case SB_LINEDOWN: StepRight(); break;
    case SB_PAGEUP: PageStepLeft(); break;
    case SB_PAGEDOWN: PageStepRight(); break;
    // During a drag the bar's stored position is still the old one, so the tracking position is
    // taken instead.
    case SB_THUMBTRACK: m_nPos = info.nTrackPos; break;
    case SB_TOP: case SB_BOTTOM: ST_INTERNAL_ERROR("st_classes"); break;
    default: m_nPos = info.nPos; break;
  }
  // Windows does not move the thumb of a window's scroll bar by itself, so the new position has to
  // be set here or the thumb springs back after a drag.
  m_pWnd->SetScrollPos(bar, static_cast<int>(m_nPos), TRUE);
  return true;
}
