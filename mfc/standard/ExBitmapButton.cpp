/*
 * Runs an owner-drawn button with an image or animation, a caption, an optional arrow and checked,
 * hot and pseudo-disabled states. Input handlers change the state flags and invalidate the window.
 * DrawItem then has DistributeSpace place image and text, paints all parts into a memory bitmap
 * and copies that to the target. The window text carries caption and tool tip together, parted by
 * a line break. The loaders fill one image list in a fixed order, normal, inactive and disabled,
 * from which DrawImage picks by state.
 */
#include "mfc/standard/ExBitmapButton.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mfc/standard/ListCtrls.h"

IMPLEMENT_DYNAMIC(CExBitmapButton, CButton)

COLORREF CExBitmapButton::m_defaultButtonColor = GetSysColor(COLOR_BTNFACE);

namespace {
// Names the button's one tool in the tip control; AddTool and DelTool must use the same value for
// a tip to be replaced.
constexpr UINT_PTR kToolId = 1000;
// The hyper look's cursors, drawn as the layer's hand and crossed hand.
const UINT kHandShape = IDC_HAND_ID, kNoHandShape = IDC_NO_ID;
const AfxResource kHandCursor(GetStandardInstance(), RT_CURSOR, IDC_EXBB_HAND, &kHandShape);
const AfxResource kNoHandCursor(GetStandardInstance(), RT_CURSOR, IDC_EXBB_NOHAND, &kNoHandShape);
// GetTextSize(TRUE) rewraps until the measure settles; never more often.
constexpr int kRewrapRounds = 32;

// Packs a numeric resource ID into the pointer form that resource calls take for a name. NameId
// goes the other way: a value up to 0xFFFF is an ID, and a real string pointer gives 0, which the
// loaders treat as no bitmap.
const char* IdName(UINT id) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(id)); }
UINT NameId(const char* name) {
  uintptr_t v = reinterpret_cast<uintptr_t>(name);
  return v <= 0xFFFF ? static_cast<UINT>(v) : 0;
}

// A bitmap of the data's pixels (colour or mask).
bool MakeBitmap(CBitmap& b, const AfxBitmapData& data) {
  // The bitmap is created blank, and the data's vector then replaces its pixels as a whole, so the
  // data must hold width times height entries.
  if (!b.CreateBitmap(data.width, data.height, 1, data.mono ? 1 : 32, nullptr)) return false;
  b.Data()->pixels = data.pixels;
  return true;
}

// White where the image has the transparent colour.
AfxBitmapData TransparentMask(const AfxBitmapData& image, COLORREF transparent) {
  // The mask starts black, which means opaque, and CLR_NONE returns it like that. The comparison
  // drops the top byte, so only red, green and blue decide.
  AfxBitmapData mask;
  mask.width = image.width, mask.height = image.height, mask.mono = true;
  mask.pixels.assign(image.pixels.size(), 0);
  if (transparent == CLR_NONE) return mask;
  for (size_t i = 0; i < image.pixels.size(); ++i)
    mask.pixels[i] = (image.pixels[i] & 0xFFFFFF) == (transparent & 0xFFFFFF) ? 0xFFFFFF : 0;
  return mask;
}

// The header of a bitmap resource and the bytes after it; null when short.
const BITMAPINFOHEADER* DibHeader(UINT id, size_t* size) {
  const auto* res = static_cast<const AfxBitmapResource*>(AfxFindResource(nullptr, RT_BITMAP, id));
  // The size handed back covers the whole resource, header included; callers compare it with
  // header plus colour table.
  if (res == nullptr || res->size < sizeof(BITMAPINFOHEADER)) return nullptr;
  *size = res->size;
  return reinterpret_cast<const BITMAPINFOHEADER*>(res->data);
}

// Counts the colour table's entries. Above 8 bits a pixel there is no table; a biClrUsed of 0
// means a full one, such as 1 << 4 = 16 entries at 4 bits. Larger counts are held to 256, the most
// that 8 bits can address.
int TableEntries(const BITMAPINFOHEADER& h) {
  if (h.biBitCount > 8) return 0;
  return h.biClrUsed != 0 ? static_cast<int>(std::min<DWORD>(h.biClrUsed, 256)) : 1 << h.biBitCount;
}
}  // namespace

// WM_SYSKEYUP shares the handler of the middle button because both need the same steps: nothing
// while disabled, otherwise the default handling and then a new hover check.
BEGIN_MESSAGE_MAP(CExBitmapButton, CButton)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_MESSAGE(WM_MBUTTONUP, OnMButtonUp)
  ON_MESSAGE(WM_SYSKEYUP, OnMButtonUp)
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_MESSAGE(WM_SYSKEYDOWN, OnSysKey)
  ON_WM_KILLFOCUS()
  ON_MESSAGE(BM_CLICK, OnBmClick)
  ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClickedReflect)
  ON_MESSAGE(WM_ENABLE, OnEnable)
  ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
  ON_WM_SIZE()
  ON_MESSAGE(WM_MOVE, OnMove)
  ON_MESSAGE(WM_SETTEXT, OnSetText)
  ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChange)
  ON_MESSAGE(EXBBM_CHECKTRACKLOOK, OnCheckTrackLook)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

CExBitmapButton::CExBitmapButton() { m_nDropDownArrowWidth = GetDropDownArrowWidth(); }

// The tip control goes first because its tool refers to this button. Destroying the window here,
// not in a base destructor, keeps this class's members alive while its message handlers can still
// run.
CExBitmapButton::~CExBitmapButton() {
  if (m_toolTip.GetSafeHwnd() != nullptr) m_toolTip.DestroyWindow();
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CExBitmapButton::Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Whatever button type the caller passes is replaced by owner-draw. DrawItem depends on that,
  // and SetTrackLook refuses a button without it.
  return CButton::Create("BUTTON", caption, (style & ~BS_TYPEMASK) | BS_OWNERDRAW, CRect(rect), parent, id);
}

// --- strings ---------------------------------------------------------------------

CString CExBitmapButton::GetSubString(const char* text, int n, char separator) {
  // Fields count from 1. For "Save", a line break and "Save the file", field 2 parted by line
  // breaks is "Save the file", and field 3 is empty because no second separator is found.
  if (text == nullptr || n < 1) return CString();
  const char* start = text;
  for (int field = 1; field < n; ++field) {
    start = strchr(start, separator);
    if (start == nullptr) return CString();
    ++start;
  }
  const char* end = strchr(start, separator);
  return CString(end != nullptr ? std::string(start, end) : std::string(start));
}

// Turns "&Open" into "Open" and "A && B" into "A & B": a single ampersand is dropped, a doubled
// one yields one character and skips its twin. Null text gives an empty string.
CString CExBitmapButton::RemoveAmpersand(const char* text) {
  std::string out;
  for (const char* p = text; p != nullptr && *p != 0; ++p) {
    if (*p != '&') {
      out += *p;
    } else if (p[1] == '&') {
      out += '&';
      ++p;
    }
  }
  return CString(out);
}

void CExBitmapButton::SetText(const char* text) {
  // The tip is read before SetWindowText replaces the whole text, or it would be lost. Without a
  // tip no line break is added.
  CString tip = GetToolTipText();
  CString all = text != nullptr ? text : "";
  if (!tip.IsEmpty()) all += "\n" + tip;
  SetWindowText(all);
}

void CExBitmapButton::SetToolTipText(const char* text) {
  // The mirror of SetText: the caption is kept and the tip replaced. Null or empty text leaves the
  // caption alone, which removes the tip. OnSetText then brings the tip control up to date.
  CString all = GetText();
  if (text != nullptr && *text != 0) all += CString("\n") + text;
  SetWindowText(all);
}

BOOL CExBitmapButton::SetToolTip(BOOL on) {
  if (!on) {
    if (m_toolTip.GetSafeHwnd() != nullptr) {
      m_toolTip.DelTool(this, kToolId);
      m_toolTip.DestroyWindow();
    }
    return TRUE;
  }
  if (m_toolTip.GetSafeHwnd() != nullptr) return TRUE;
  if (!m_toolTip.Create(this)) return FALSE;
  CRect client;
  GetClientRect(&client);
  // With no tip text the control exists without a tool; OnSetText adds one as soon as a text with
  // a tip arrives.
  if (CString tip = GetToolTipText(); !tip.IsEmpty()) m_toolTip.AddTool(this, tip, &client, kToolId);
  m_toolTip.Activate(TRUE);
  return TRUE;
}

BOOL CExBitmapButton::PreTranslateMessage(MSG* msg) {
  if (m_toolTip.GetSafeHwnd() != nullptr) {
    // The tip control gets no mouse messages of its own accord, so the button's are relayed to it
    // before they are dispatched.
    m_toolTip.Activate(TRUE);
    m_toolTip.RelayEvent(msg);
  }
  return CButton::PreTranslateMessage(msg);
}

// --- looks, styles and states -------------------------------------------------------

BOOL CExBitmapButton::SetTrackLook(BOOL on) {
  // The flat look is painted by DrawItem alone, which runs only for owner-drawn buttons.
  if ((GetStyle() & BS_TYPEMASK) != BS_OWNERDRAW) return FALSE;
  if (m_bTrackLook != on) {
    m_bTrackLook = on;
    Invalidate();
  }
  return TRUE;
}

BOOL CExBitmapButton::SetHyperLook(BOOL on) {
  // The look brings a hand cursor and a crossed hand for the disabled state. A really disabled
  // window gets no mouse messages, so pseudo-disable mode is switched on to let the second cursor
  // appear. Turning the look off clears both cursors but leaves that mode as it is.
  m_bHyperLook = on;
  SetDefaultCursor(on ? IDC_EXBB_HAND : 0);
  SetDisabledCursor(on ? IDC_EXBB_NOHAND : 0);
  if (on) {
    SetPseudoDisableMode(TRUE);
    m_bBackgroundGrabbed = FALSE;
  }
  if (CWnd* parent = GetParent()) parent->Invalidate();
  return TRUE;
}

BOOL CExBitmapButton::SetPseudoDisableMode(BOOL on) {
  // Both sides are reduced to true or false first, since a BOOL may hold any nonzero value for
  // true.
  if ((on != FALSE) == (m_bPseudoDisableMode != FALSE)) return TRUE;
  if (on) {
    // The real state and the tab stop must be noted before CWnd::EnableWindow(TRUE) changes the
    // window. With the mode then on, the EnableWindow call below takes the pseudo path, and it
    // acts only on a change of state.
    m_bPseudoEnabled = CWnd::IsWindowEnabled();
    m_bHadTabStop = (GetStyle() & WS_TABSTOP) != 0;
    CWnd::EnableWindow(TRUE);
    m_bPseudoDisableMode = TRUE;
    BOOL state = m_bPseudoEnabled;
    m_bPseudoEnabled = !state;  // so that the state is applied
    EnableWindow(state);
  } else {
    // Leaving the mode makes the pseudo state real: a button that only looked disabled is now
    // disabled for the system too.
    m_bPseudoDisableMode = FALSE;
    if (m_bHadTabStop) ModifyStyle(0, WS_TABSTOP);
    CWnd::EnableWindow(m_bPseudoEnabled);
  }
  return TRUE;
}

BOOL CExBitmapButton::EnableWindow(BOOL enable) {
  // In pseudo-disable mode the system still sees an enabled window; only the flag, the tab stop
  // and the painting change. The tab stop comes back only if the button had one when the mode
  // began. The handlers therefore ask this class's IsWindowEnabled before they act on input.
  if (!m_bPseudoDisableMode) return CWnd::EnableWindow(enable);
  BOOL previous = m_bPseudoEnabled;
  if ((previous != FALSE) != (enable != FALSE)) {
    m_bPseudoEnabled = enable != FALSE;
    if (!enable) ModifyStyle(WS_TABSTOP, 0);
    else if (m_bHadTabStop) ModifyStyle(0, WS_TABSTOP);
    Invalidate();
  }
  return previous;
}

BOOL CExBitmapButton::IsWindowEnabled() const {
  return m_bPseudoDisableMode ? m_bPseudoEnabled : CWnd::IsWindowEnabled();
}

BOOL CExBitmapButton::SetDefaultCursor(UINT id) {
  // An ID of 0 clears the cursor. A cursor that fails to load returns FALSE and leaves the earlier
  // ID and handle in place.
  HCURSOR cursor = id != 0 ? LoadCursor(nullptr, IdName(id)) : nullptr;
  if (id != 0 && cursor == nullptr) return FALSE;
  m_nDefaultCursorID = id, m_hDefaultCursor = cursor;
  return TRUE;
}

BOOL CExBitmapButton::SetDisabledCursor(UINT id) {
  HCURSOR cursor = id != 0 ? LoadCursor(nullptr, IdName(id)) : nullptr;
  if (id != 0 && cursor == nullptr) return FALSE;
  m_nDisabledCursorID = id, m_hDisabledCursor = cursor;
  return TRUE;
}

void CExBitmapButton::ApplyCursor() {
  if (HCURSOR c = IsWindowEnabled() ? m_hDefaultCursor : m_hDisabledCursor) ::SetCursor(c);
}

void CExBitmapButton::SetTextColor(COLORREF colour) {
  if (m_clrText == colour) return;
  m_clrText = colour;
  Invalidate();
}

void CExBitmapButton::SetTextFont(CFont* font) {
  if (font == nullptr) return;
  // The font is copied through its LOGFONT, so the caller may destroy its own afterwards. Passing
  // m_textFont itself finds equal handles and skips the rebuild, which would otherwise delete the
  // very font being copied; WM_SETFONT still goes out, then without a redraw.
  bool changed = font->GetSafeHandle() != m_textFont.GetSafeHandle();
  if (changed) {
    LOGFONT lf{};
    font->GetLogFont(&lf);
    m_textFont.DeleteObject();
    m_textFont.CreateFontIndirect(&lf);
  }
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(&m_textFont), changed);
}

CFont* CExBitmapButton::GetTextFont() {
  // Brings m_textFont in line with the font the window reports. If the window already uses
  // m_textFont it is left alone, and if the window has no font the member is emptied, so callers
  // get a valid pointer in each case.
  CFont* own = m_hWnd != nullptr ? reinterpret_cast<CFont*>(SendMessage(WM_GETFONT)) : GetFont();
  if (own == nullptr) {
    m_textFont.DeleteObject();
  } else if (own != &m_textFont) {
    LOGFONT lf{};
    own->GetLogFont(&lf);
    m_textFont.DeleteObject();
    m_textFont.CreateFontIndirect(&lf);
  }
  return &m_textFont;
}

DWORD CExBitmapButton::GetHorizontalAlignment() const {
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so it serves as the mask for the horizontal bits.
  // With neither bit set the answer is centred; GetVerticalAlignment does the same with
  // BS_VCENTER.
  DWORD a = GetStyle() & BS_CENTER;
  return a == 0 ? BS_CENTER : a;
}

DWORD CExBitmapButton::GetVerticalAlignment() const {
  DWORD a = GetStyle() & BS_VCENTER;
  return a == 0 ? BS_VCENTER : a;
}

void CExBitmapButton::SetHorizontalAlignment(DWORD align) {
  DWORD old = GetStyle();
  // Both bits are cleared before the new ones are set; going from right to left without that would
  // leave both set, which means centred.
  ModifyStyle(BS_CENTER, align & BS_CENTER);
  if (GetStyle() != old) Invalidate();
}

void CExBitmapButton::SetVerticalAlignment(DWORD align) {
  DWORD old = GetStyle();
  ModifyStyle(BS_VCENTER, align & BS_VCENTER);
  if (GetStyle() != old) Invalidate();
}

void CExBitmapButton::SetStyleEx(DWORD style, BOOL redraw) {
  if (m_dwStyleEx == style) return;
  m_dwStyleEx = style;
  if (redraw && m_hWnd != nullptr) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CExBitmapButton::SetStateEx(DWORD state, BOOL redraw) {
  if (m_dwStateEx == state) return;
  m_dwStateEx = state;
  // RDW_UPDATENOW paints before the call returns, so the new state is visible before a caller goes
  // on to notify the parent.
  if (redraw && m_hWnd != nullptr) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Moves to the next state and tells whether the button is then checked. A three-state button goes
// from unchecked to checked, to checked plus indeterminate, and back to unchecked, so
// indeterminate also returns TRUE. Buttons that are neither toggle nor drop-down stay unchanged
// and return FALSE.
BOOL CExBitmapButton::Toggle() {
  if (!IsToggleButton() && !IsDropDownButton()) return FALSE;
  DWORD s = m_dwStateEx;
  if (!IsChecked()) {
    s |= EXBBSTATE_CHECKED;
  } else if (IsToggleButton() && (m_dwStyleEx & EXBBS_TOGGLE3STATE) != 0) {
    if (IsIndeterminate()) s &= ~(EXBBSTATE_CHECKED | EXBBSTATE_INDETERMINATE);
    else s |= EXBBSTATE_INDETERMINATE;
  } else {
    s &= ~EXBBSTATE_CHECKED;
  }
  SetStateEx(s, TRUE);
  return IsChecked();
}

BOOL CExBitmapButton::OnClicked() {
  // The parent is asked first, and a nonzero answer suppresses the button's own OnDropDown or
  // OnToggle. Without a parent the result is 0, so the own handler runs.
  auto notify = [&](UINT code) {
    NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), code};
    return GetParent() != nullptr ? NotifyParent(header) : 0;
  };
  if (IsDropDownButton()) {
    if (notify(EXBBN_DROPDOWN) == 0) OnDropDown();
    // The input handler has already checked the button before this notification, so it looks
    // pressed while the drop-down is handled; this second Toggle releases it.
    Toggle();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  if (IsToggleButton() && notify(EXBBN_TOGGLE) == 0) OnToggle();
  return FALSE;
}

void DDX_Toggle(CDataExchange* dx, int id, int& value) {
  dx->m_idLastControl = id;
  auto* button = dynamic_cast<CExBitmapButton*>(dx->m_pDlgWnd != nullptr ? dx->m_pDlgWnd->GetDlgItem(id) : nullptr);
  if (dx->m_bSaveAndValidate) {
    // The value is 0 for unchecked, 1 for checked, 2 for indeterminate and -1 when the control is
    // missing or no toggle button. In the other direction 2 sets both state bits, and a value
    // other than 1 or 2 is put back to 0 and unchecks the button.
    if (button == nullptr || !button->IsToggleButton()) value = -1;
    else if (button->IsIndeterminate()) value = 2;
    else value = button->IsChecked() ? 1 : 0;
    return;
  }
  if (button == nullptr || !button->IsToggleButton()) return;
  DWORD s = button->GetStateEx() & ~(EXBBSTATE_CHECKED | EXBBSTATE_INDETERMINATE);
  if (value == 1) s |= EXBBSTATE_CHECKED;
  else if (value == 2) s |= EXBBSTATE_CHECKED | EXBBSTATE_INDETERMINATE;
  else value = 0;
  button->SetStateEx(s, TRUE);
}

// --- hover ---------------------------------------------------------------------------

bool CExBitmapButton::Inside(CPoint screen) const {
  CRect r;
  GetWindowRect(&r);
  // The right and bottom edges lie outside, as usual for rectangles: a button from 10 to 50 covers
  // x = 10 to 49. The point must be in screen coordinates, like the rectangle.
  return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

void CExBitmapButton::CheckTrackLook(CPoint screen) {
  const bool animated = m_animation.GetSafeHwnd() != nullptr;
  if (!m_bTrackLook && !animated) return;
  if (Inside(screen) && IsWindowEnabled()) {
    // The layer tells of the pointer leaving; no capture is held for it.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    // A leave request is spent once the leave message has been sent, so it is renewed on each
    // check with the pointer inside.
    TrackMouseEvent(&track);
    // Repaints only on the step from cold to hot. The test must come before the flag is set, or it
    // would never hold.
    if (m_bTrackLook && !m_bMouseOver && !(GetFocus() == this && IsIndeterminate())) Invalidate();
    m_bMouseOver = TRUE;
    // The clip plays once for each visit of the pointer; LeaveHot clears the flag for the next
    // one.
    if (animated && CWnd::IsWindowEnabled() && !m_bAnimationPlayed) {
      m_animation.Play(0, 0xFFFF, 1);
      m_bAnimationPlayed = TRUE;
    }
  } else {
    LeaveHot();
  }
}

void CExBitmapButton::LeaveHot() {
  // The old hover flag decides whether a repaint is needed, so it is tested before it is cleared.
  // Calls on a button that is already cold cause no repaint.
  if (m_bTrackLook && m_bMouseOver && !IsIndeterminate()) Invalidate();
  m_bMouseOver = FALSE;
  m_bAnimationPlayed = FALSE;
  if (m_animation.GetSafeHwnd() != nullptr) m_animation.Stop();
}

void CExBitmapButton::PostCheckTrackLook() {
  // Drops the hot state and posts a message, so that the check runs after the present message is
  // finished, with the pointer's position at that time. While the button holds the capture the
  // hover state is left as it is.
  if ((!m_bTrackLook && m_animation.GetSafeHwnd() == nullptr) || !m_bMouseOver || GetCapture() == this) return;
  m_bMouseOver = FALSE;
  if (m_bTrackLook && !IsIndeterminate()) Invalidate();
  PostMessage(EXBBM_CHECKTRACKLOOK);
}

LRESULT CExBitmapButton::OnCheckTrackLook(WPARAM, LPARAM) {
  CPoint p;
  GetCursorPos(&p);
  CheckTrackLook(p);
  return 1;
}

LRESULT CExBitmapButton::OnMouseLeave(WPARAM, LPARAM) {
  // A pressed button stays hot when the pointer slips off it. OnLButtonUp clears the pressed flag
  // and has the hover state checked again.
  if (!m_bMouseDown) LeaveHot();
  return 0;
}

// --- input ------------------------------------------------------------------------------

void CExBitmapButton::OnMouseMove(UINT, CPoint pt) {
  // The cursor shows the (pseudo-)enabled state also while disabled.
  ApplyCursor();
  if (!IsWindowEnabled()) return;
  // CheckTrackLook compares with the window rectangle, so the client point is converted to screen
  // coordinates first.
  ClientToScreen(&pt);
  CheckTrackLook(pt);
  Default();
}

void CExBitmapButton::OnLButtonDown(UINT, CPoint) {
  if (!IsWindowEnabled()) return;
  // Set before the default handling, which may run for some time, so that a leave message arriving
  // meanwhile already finds the button pressed.
  m_bMouseDown = TRUE;
  Default();
  PostCheckTrackLook();
}

void CExBitmapButton::OnLButtonUp(UINT, CPoint pt) {
  if (!IsWindowEnabled()) return;
  CRect client;
  GetClientRect(&client);
  bool inside = pt.x >= client.left && pt.x < client.right && pt.y >= client.top && pt.y < client.bottom;
  // Toggling comes before Default because the default handling clears the pushed state and sends
  // the click, whose handlers should find the new check state. A release outside the button is no
  // click and toggles nothing.
  if (inside && (GetState() & BST_PUSHED) != 0) Toggle();
  Default();
  m_bMouseDown = FALSE;
  PostCheckTrackLook();
}

LRESULT CExBitmapButton::OnMButtonUp(WPARAM, LPARAM) {
  if (!IsWindowEnabled()) return 0;
  LRESULT r = Default();
  PostCheckTrackLook();
  return r;
}

LRESULT CExBitmapButton::OnSysKey(WPARAM, LPARAM) { return IsWindowEnabled() ? Default() : 0; }

void CExBitmapButton::OnKeyDown(UINT key, UINT, UINT) {
  if (!IsWindowEnabled()) return;
  // Return toggles on the key press and Space on its release in OnKeyUp; in both cases the state
  // changes before the default handling.
  if (key == VK_RETURN) Toggle();
  Default();
}

void CExBitmapButton::OnKeyUp(UINT key, UINT, UINT) {
  if (!IsWindowEnabled()) return;
  if (key == VK_SPACE) Toggle();
  Default();
  PostCheckTrackLook();
}

void CExBitmapButton::OnKillFocus(CWnd*) {
  if (IsWindowEnabled()) Default();
}

LRESULT CExBitmapButton::OnBmClick(WPARAM, LPARAM) {
  if (IsWindowEnabled()) Toggle();
  return Default();
}

LRESULT CExBitmapButton::OnEnable(WPARAM, LPARAM) {
  LRESULT r = Default();
  PostCheckTrackLook();
  return r;
}

LRESULT CExBitmapButton::OnSetCursor(WPARAM, LPARAM) {
  HCURSOR c = IsWindowEnabled() ? m_hDefaultCursor : m_hDisabledCursor;
  // Without a cursor for the present state the default handling picks one. Otherwise TRUE ends the
  // processing, or the class cursor would be set over this one.
  if (c == nullptr) return Default();
  ::SetCursor(c);
  return TRUE;
}

LRESULT CExBitmapButton::OnEraseBkgnd(WPARAM, LPARAM) {
  if (!m_bHyperLook) return Default();
  // Nothing is erased in the hyper look: the grabbed picture of the parent serves as background,
  // and TRUE reports the erasing as done.
  if (!m_bBackgroundGrabbed) AdjustBackground();
  return TRUE;
}

void CExBitmapButton::OnSize(UINT, int, int) {
  Default();
  // The grabbed picture fits one size and place only, so OnSize and OnMove both take it anew.
  if (m_bHyperLook) RegrabBackground();
}

LRESULT CExBitmapButton::OnMove(WPARAM, LPARAM) {
  LRESULT r = Default();
  if (m_bHyperLook) RegrabBackground();
  return r;
}

LRESULT CExBitmapButton::OnSetText(WPARAM, LPARAM) {
  LRESULT r = Default();
  if (m_toolTip.GetSafeHwnd() != nullptr) {
    // The tool carries its text, so it is removed and added again with the new one; a text without
    // a tip leaves the control with no tool.
    m_toolTip.DelTool(this, kToolId);
    if (CString tip = GetToolTipText(); !tip.IsEmpty()) {
      CRect client;
      GetClientRect(&client);
      m_toolTip.AddTool(this, tip, &client, kToolId);
    }
  }
  return r;
}

LRESULT CExBitmapButton::OnSysColorChange(WPARAM, LPARAM) {
  LRESULT r = Default();
  m_defaultButtonColor = GetSysColor(COLOR_BTNFACE);
  Invalidate();
  return r;
}

// --- the hyper look's background --------------------------------------------------------

BOOL CExBitmapButton::AdjustBackground() {
  // Paints the whole parent into one bitmap and cuts out the part under this button. That part
  // becomes the single image of m_background, which DrawButton draws as the hyper look's surface.
  CWnd* parent = GetParent();
  if (parent == nullptr || m_hWnd == nullptr) return FALSE;
  CRect pr, mine;
  parent->GetClientRect(&pr);
  GetWindowRect(&mine);
  parent->ScreenToClient(&mine);
  CBitmap whole, under;
  // Sizes are held to at least 1, so a parent or button collapsed to nothing still yields a valid
  // bitmap.
  if (!whole.CreateBitmap(std::max<LONG>(pr.Width(), 1), std::max<LONG>(pr.Height(), 1), 1, 32, nullptr) ||
      !under.CreateBitmap(std::max<LONG>(mine.Width(), 1), std::max<LONG>(mine.Height(), 1), 1, 32, nullptr))
    return FALSE;
  {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&whole);
    parent->PaintTo(dc);
    // A bitmap can be selected into only one device context at a time, so "whole" is released here
    // before it is selected again below. For the same reason "under" is released before it goes
    // into the image list.
    dc.SelectObject(old);
  }
  CDC from, to;
  from.CreateCompatibleDC(nullptr);
  to.CreateCompatibleDC(nullptr);
  CBitmap* oldFrom = from.SelectObject(&whole);
  CBitmap* oldTo = to.SelectObject(&under);
  to.BitBlt(0, 0, mine.Width(), mine.Height(), &from, mine.left, mine.top, SRCCOPY);
  from.SelectObject(oldFrom);
  to.SelectObject(oldTo);
  m_background.DeleteImageList();
  m_background.Create(mine.Width(), mine.Height(), ILC_COLORDDB, 0, 1);
  m_background.Add(&under, static_cast<CBitmap*>(nullptr));
  m_bBackgroundGrabbed = TRUE;
  return TRUE;
}

BOOL CExBitmapButton::RegrabBackground() {
  // With the flag cleared, the next erase or paint grabs again, and the hide and show set that
  // off. Hiding can cost the button the focus, which is why it is noted and given back. The result
  // tells whether the grab already took place during the show.
  m_bBackgroundGrabbed = FALSE;
  if (m_hWnd == nullptr) return FALSE;
  bool focused = GetFocus() == this;
  ShowWindow(SW_HIDE);
  ShowWindow(SW_SHOW);
  if (focused) SetFocus();
  return m_bBackgroundGrabbed;
}

// --- images --------------------------------------------------------------------------------

BOOL CExBitmapButton::MakeGray(BITMAPINFOHEADER* header, COLORREF transparent) {
  // Greys the colour table in place, so callers pass a copy of the resource.
  if (header == nullptr || header->biBitCount > 8) return FALSE;
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(header) + header->biSize);
  for (int i = 0, n = TableEntries(*header); i < n; ++i) {
    RGBQUAD& e = table[i];
    // The transparent entry keeps its colour, or the mask made from that colour would no longer
    // find it.
    if (RGB(e.rgbRed, e.rgbGreen, e.rgbBlue) == transparent) continue;
    // The weights add up to 255, so white stays at 255. Pure red gives 77 and becomes 128; pure
    // blue gives 25 and becomes 0.
    int lum = (25 * e.rgbBlue + 153 * e.rgbGreen + 77 * e.rgbRed) / 255;
    BYTE q = static_cast<BYTE>(lum < 64 ? 0 : lum < 160 ? 128 : lum < 224 ? 192 : 255);
    e.rgbRed = e.rgbGreen = e.rgbBlue = q;
  }
  return TRUE;
}

BOOL CExBitmapButton::GetImagePalette(const BITMAPINFOHEADER* header, CPalette& palette) {
  if (header == nullptr || header->biBitCount > 8) return FALSE;
  // The entries the table holds: a table of fewer than 2^bits colours
  // (biClrUsed) is not read past its end.
  const int n = TableEntries(*header);
  const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(header) + header->biSize);
  // LOGPALETTE already contains one entry, so the record has room for n entries and one to spare.
  std::vector<BYTE> record(sizeof(LOGPALETTE) + static_cast<size_t>(n) * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(record.data());
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(n);
  for (int i = 0; i < n; ++i)
    log->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  // The old palette object is released first, because CreatePalette attaches a new handle to the
  // same object.
  palette.DeleteObject();
  return palette.CreatePalette(log);
}

BOOL CExBitmapButton::GetBitmapPalette(UINT id, CPalette& palette) {
  size_t size = 0;
  const BITMAPINFOHEADER* h = DibHeader(id, &size);
  // The table must lie within the resource before it is read.
  if (h == nullptr || h->biSize != sizeof(BITMAPINFOHEADER) || h->biBitCount > 8 ||
      size < sizeof(BITMAPINFOHEADER) + static_cast<size_t>(TableEntries(*h)) * sizeof(RGBQUAD))
    return FALSE;
  return GetImagePalette(h, palette);
}

BOOL CExBitmapButton::GetBitmapPalette(const char* name, CPalette& palette) {
  return GetBitmapPalette(NameId(name), palette);
}

BOOL CExBitmapButton::LoadBitmap(const char* name, CBitmap& bitmap, CPalette& palette) {
  UINT id = NameId(name);
  if (id == 0 || !bitmap.LoadBitmap(nullptr, id)) return FALSE;
  palette.DeleteObject();
  // The result is not tested: a deeper image has no colour table, and the bitmap then counts as
  // loaded with an empty palette.
  GetBitmapPalette(id, palette);
  return TRUE;
}

BOOL CExBitmapButton::BuildGrayBitmap(UINT id, COLORREF transparent, CBitmap& grey) {
  size_t size = 0;
  const BITMAPINFOHEADER* h = DibHeader(id, &size);
  if (h == nullptr || h->biSize != sizeof(BITMAPINFOHEADER) || h->biBitCount > 8 || h->biWidth <= 0) return FALSE;
  int entries = TableEntries(*h);
  // Pixels start behind the header and the table: 40 + 16 * 4 = 104 bytes for a full 4-bit table.
  size_t offset = sizeof(BITMAPINFOHEADER) + static_cast<size_t>(entries) * sizeof(RGBQUAD);
  if (offset > size) return FALSE;
  // MakeGray writes into the table, so it works on a copy and the shared resource keeps its
  // colours.
  std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(h), reinterpret_cast<const BYTE*>(h) + size);
  auto* ch = reinterpret_cast<BITMAPINFOHEADER*>(copy.data());
  std::vector<COLORREF> pixels;
  // A negative height marks rows stored top-down; the bitmap itself needs the plain number of
  // rows.
  LONG height = ch->biHeight < 0 ? -ch->biHeight : ch->biHeight;
  if (!MakeGray(ch, transparent) ||
      !AfxDibToPixels(*ch, reinterpret_cast<const RGBQUAD*>(copy.data() + sizeof(BITMAPINFOHEADER)), entries,
                      copy.data() + offset, size - offset, pixels) ||
      !grey.CreateBitmap(ch->biWidth, height, 1, 32, nullptr) || pixels.size() != grey.Data()->pixels.size())
    return FALSE;
  grey.Data()->pixels = std::move(pixels);
  return TRUE;
}

BOOL CExBitmapButton::BuildDisabledImage(const AfxBitmapData& image, const AfxBitmapData* mask, CBitmap& out) {
  // Works on a copy, as the caller still needs the pixels. Clearing "mono" has MakeBitmap create a
  // 32-bit bitmap even for a one-bit image.
  AfxBitmapData ink = image;
  ink.mono = false;
  // Transparent pixels are no ink of the embossed shape.
  if (mask != nullptr)
    for (size_t i = 0; i < ink.pixels.size() && i < mask->pixels.size(); ++i)
      if (mask->pixels[i] != 0) ink.pixels[i] = RGB(255, 255, 255);
  CBitmap source;
  if (!MakeBitmap(source, ink) || !out.CreateBitmap(image.width, image.height, 1, 32, nullptr)) return FALSE;
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap* old = dc.SelectObject(&out);
  // The embossed shape is drawn over the button's face colour, so that colour becomes part of the
  // finished disabled image.
  dc.FillSolidRect(CRect(0, 0, image.width, image.height), m_defaultButtonColor);
  BOOL drawn = dc.DrawState(CPoint(0, 0), CSize(image.width, image.height), &source, DSS_DISABLED);
  dc.SelectObject(old);
  return drawn;
}

void CExBitmapButton::EndAnimation() {
  if (m_animation.GetSafeHwnd() == nullptr) return;
  m_animation.Close();
  m_animation.DestroyWindow();
}

BOOL CExBitmapButton::LoadBitmap(const char* name, BOOL resize, COLORREF transparent) {
  return LoadBitmap(NameId(name), resize, transparent);
}

BOOL CExBitmapButton::LoadBitmap(UINT id, BOOL resize, COLORREF transparent) {
  // The old images go before the new one is loaded, so a failed load leaves the button without an
  // image.
  m_imageList.DeleteImageList();
  m_palette.DeleteObject();
  CBitmap normal;
  if (id == 0 || !normal.LoadBitmap(nullptr, id)) return FALSE;
  GetBitmapPalette(id, m_palette);
  const AfxBitmapData& px = *normal.Data();
  // The grey copy: the colour table greyed, for up to 8 bits a pixel; deeper
  // images keep a copy of the normal one at the inactive index.
  CBitmap grey;
  if (!BuildGrayBitmap(id, transparent, grey) || grey.Data()->width != px.width || grey.Data()->height != px.height) {
    grey.DeleteObject();
    MakeBitmap(grey, px);
  }
  const bool masked = transparent != CLR_NONE;
  // The normal image sets the size for the whole list, which is why the grey copy above must match
  // it. The list gets masks only when a transparent colour is given.
  m_imageList.Create(px.width, px.height, ILC_COLORDDB | (masked ? ILC_MASK : 0), 0, 5);
  m_clrTransparent = transparent;
  const AfxBitmapData mask = TransparentMask(px, transparent);
  if (masked) {
    // The order of the Add calls sets the indexes: normal first, then inactive, then disabled. The
    // index members used by DrawImage and ReplaceBitmap must agree with it.
    m_imageList.Add(&normal, transparent);
    m_imageList.Add(&grey, transparent);
  } else {
    m_imageList.Add(&normal, static_cast<CBitmap*>(nullptr));
    m_imageList.Add(&grey, static_cast<CBitmap*>(nullptr));
  }
  CBitmap disabled, maskBitmap;
  BuildDisabledImage(px, masked ? &mask : nullptr, disabled);
  // The disabled image takes the mask made from the normal one, since its transparent pixels now
  // hold the face colour and could not be found by the transparent colour.
  if (masked && MakeBitmap(maskBitmap, mask)) m_imageList.Add(&disabled, &maskBitmap);
  else m_imageList.Add(&disabled, static_cast<CBitmap*>(nullptr));
  // The animation has to go before SizeToContent, because GetImageSize prefers its window to the
  // image list.
  EndAnimation();
  m_bAnimationPlayed = FALSE;
  if (resize) SizeToContent();
  Invalidate();
  return TRUE;
}

BOOL CExBitmapButton::LoadInactiveBitmap(UINT id) { return ReplaceBitmap(m_nInactiveImageIndex, id); }

BOOL CExBitmapButton::LoadDisabledBitmap(UINT id) { return ReplaceBitmap(m_nDisabledImageIndex, id); }

BOOL CExBitmapButton::ReplaceBitmap(int index, UINT id) {
  CBitmap b;
  // Only an image already in the list can be replaced, so the normal bitmap or icon has to be
  // loaded first.
  if (m_imageList.GetImageCount() == 0 || !b.LoadBitmap(nullptr, id)) return FALSE;
  // No mask of its own: the colour the normal image was loaded with stays
  // transparent in this one too.
  if (m_clrTransparent == CLR_NONE) return m_imageList.Replace(index, &b, nullptr);
  CBitmap mask;
  return MakeBitmap(mask, TransparentMask(*b.Data(), m_clrTransparent)) && m_imageList.Replace(index, &b, &mask);
}

BOOL CExBitmapButton::LoadIcon(UINT id, BOOL resize, UINT cx, UINT cy) {
  m_imageList.DeleteImageList();
  HICON icon = ::LoadIcon(nullptr, id);
  if (icon == nullptr) return FALSE;
  // A width or height of 0 stands for the system's icon size.
  int w = cx != 0 ? static_cast<int>(cx) : GetSystemMetrics(SM_CXICON);
  int h = cy != 0 ? static_cast<int>(cy) : GetSystemMetrics(SM_CYICON);
  // Icons are the layer's art, not palette images: no palette, no grey form
  // (the inactive index holds the icon itself).
  m_palette.DeleteObject();
  m_imageList.Create(w, h, ILC_COLORDDB | ILC_MASK, 0, 5);
  // An icon brings its own mask, so no transparent colour is remembered. A bitmap put in later by
  // ReplaceBitmap is therefore opaque.
  m_clrTransparent = CLR_NONE;
  m_imageList.Add(icon);
  m_imageList.Add(icon);
  AfxBitmapData colour, mask;
  AfxIconImage(icon, w, h, colour, mask);
  CBitmap disabled, maskBitmap;
  BuildDisabledImage(colour, &mask, disabled);
  MakeBitmap(maskBitmap, mask);
  m_imageList.Add(&disabled, &maskBitmap);
  EndAnimation();
  m_bAnimationPlayed = FALSE;
  if (resize) SizeToContent();
  Invalidate();
  return TRUE;
}

BOOL CExBitmapButton::LoadInactiveIcon(UINT id, UINT cx, UINT cy) {
  HICON icon = ::LoadIcon(nullptr, id);
  int w = 0, h = 0;
  // The size comes from the list because all images of a list share one; the icon is rendered at
  // that size before it takes the inactive place.
  if (icon == nullptr || !m_imageList.GetIconSize(&w, &h)) return FALSE;
  (void)cx, (void)cy;  // drawn at the list's size
  AfxBitmapData colour, mask;
  AfxIconImage(icon, w, h, colour, mask);
  CBitmap c, m;
  return MakeBitmap(c, colour) && MakeBitmap(m, mask) && m_imageList.Replace(m_nInactiveImageIndex, &c, &m);
}

BOOL CExBitmapButton::LoadDisabledIcon(UINT id, UINT cx, UINT cy) {
  HICON icon = ::LoadIcon(nullptr, id);
  int w = 0, h = 0;
  if (icon == nullptr || !m_imageList.GetIconSize(&w, &h)) return FALSE;
  (void)cx, (void)cy;
  AfxBitmapData colour, mask;
  AfxIconImage(icon, w, h, colour, mask);
  CBitmap c, m;
  return MakeBitmap(c, colour) && MakeBitmap(m, mask) && m_imageList.Replace(m_nDisabledImageIndex, &c, &m);
}

BOOL CExBitmapButton::LoadAvi(UINT id, const char* name, BOOL resize) {
  // A second clip reuses the child window and only closes the first clip; the window is created on
  // the first call.
  if (m_animation.GetSafeHwnd() != nullptr) {
    m_animation.Close();
  } else {
    CRect client;
    GetClientRect(&client);
    if (!m_animation.Create(WS_CHILD | WS_VISIBLE | ACS_TRANSPARENT, client, this, 0)) return FALSE;
  }
  m_bAnimationPlayed = FALSE;
  // A name takes precedence over the ID. The still images are deleted only once the clip has
  // opened, so a failed load leaves them in the list.
  if (!(name != nullptr ? m_animation.Open(name) : m_animation.Open(id))) return FALSE;
  m_imageList.DeleteImageList();
  if (resize) SizeToContent();
  return TRUE;
}

BOOL CExBitmapButton::RemoveImage(BOOL resize) {
  if (m_animation.GetSafeHwnd() != nullptr) m_animation.Close();
  m_bAnimationPlayed = FALSE;
  m_imageList.DeleteImageList();
  if (resize) SizeToContent();
  Invalidate();
  return TRUE;
}

// --- sizes and layout ------------------------------------------------------------------------

CSize CExBitmapButton::GetButtonSize() const {
  CRect r;
  GetClientRect(&r);
  return r.Size();
}

CSize CExBitmapButton::GetImageSize() const {
  if (m_animation.GetSafeHwnd() != nullptr) {
    CRect r;
    m_animation.GetWindowRect(&r);
    // Adds one pixel on each side, which DrawItem uses when it places the animation at left + 1
    // and top + 1. A window of 40 by 30 thus counts as 42 by 32.
    return CSize(r.Width() + 2, r.Height() + 2);
  }
  int w = 0, h = 0;
  if (m_imageList.GetImageCount() > 0 && m_imageList.GetIconSize(&w, &h)) return CSize(w, h);
  return CSize(0, 0);
}

int CExBitmapButton::GetDropDownArrowWidth() { return GetSystemMetrics(SM_CXMENUCHECK); }

CSize CExBitmapButton::GetReservedSpace() {
  // Offsets work as negative margins: with an arrow width of 15 and an offset of -3 the strip
  // takes 18 pixels.
  return HasDropDownArrow() ? CSize(m_nDropDownArrowWidth - m_ptArrowOffset.x, 0) : CSize(0, 0);
}

CSize CExBitmapButton::GetTextSize(BOOL fit) {
  // With "fit" set, measures the size the caption would like to have, for sizing the button.
  // Otherwise it measures the box the caption gets inside the present client area, for
  // DistributeSpace.
  CString caption = GetText();
  if (caption.IsEmpty()) return CSize(0, 0);
  CClientDC dc(this);
  CFont* old = dc.SelectObject(GetTextFont());
  CRect line(0, 0, 0, 0);
  dc.DrawText(caption, &line, DT_CALCRECT | DT_SINGLELINE);
  const bool multi = (GetStyle() & BS_MULTILINE) != 0;
  CSize result = line.Size();
  if (!fit) {
    CRect room;
    GetClientRect(&room);
    CSize reserved = GetReservedSpace();
    room.right -= reserved.cx, room.bottom -= reserved.cy;
    room.DeflateRect(-m_ptTextOffset.x, -m_ptTextOffset.y);
    CSize image = GetImageSize();
    const bool hasImage = image.cx > 0 && image.cy > 0;
    const DWORD v = GetVerticalAlignment();
    if (hasImage) {
      // Takes the image and its two margins off the room and gives back one text margin, since
      // between image and text only the image's margin counts. Offsets of -4 and -3 and an image
      // 32 high change the bottom by -8 + 3 - 32 = -37.
      if (v == BS_TOP || v == BS_BOTTOM) room.bottom += 2 * m_ptImageOffset.y - m_ptTextOffset.y - image.cy;
      else room.right += 2 * m_ptImageOffset.x - m_ptTextOffset.x - image.cx;
      if (room.right < room.left || room.bottom < room.top) room = CRect(0, 0, 0, 0);
    }
    CRect measured = line;
    if (multi) {
      measured = room;
      dc.DrawText(caption, &measured, DT_CALCRECT | DT_WORDBREAK);
    }
    if (!hasImage) result = measured.Size();
    else if (v == BS_VCENTER) result = CSize(room.Width(), std::min(measured.Height(), room.Height()));
    else result = CSize(std::min(measured.Width(), room.Width()), room.Height());
  } else if (multi) {
    CRect remembered(0, 0, 0, 0), r(0, 0, line.Width(), line.Height());
    dc.DrawText(caption, &r, DT_CALCRECT | DT_WORDBREAK);
    auto ratios = [](const CRect& x, float& wide, float& tall) {
      float w = static_cast<float>(std::max<LONG>(x.Width(), 1)), h = static_cast<float>(std::max<LONG>(x.Height(), 1));
      wide = w / h, tall = h / w;
    };
    float wide = 0, tall = 0;
    ratios(r, wide, tall);
    // Looks for a pleasing shape by rewrapping: too wide a box loses a third of its width, one at
    // least as tall as wide gains a quarter. A line of 260 by 20 has the ratio 13 and is wrapped
    // again at 260 - 86 = 174. The loop ends when the ratio fits, the rectangle stops changing or
    // the rounds run out.
    for (int round = 0; r != remembered && round < kRewrapRounds && (wide >= 2.6f || tall >= 1.0f); ++round) {
      remembered = r;
      r.right += wide >= 2.0f ? r.Width() / -3 : r.Width() / 4;
      dc.DrawText(caption, &r, DT_CALCRECT | DT_WORDBREAK);
      ratios(r, wide, tall);
    }
    result = r.Size();
  }
  dc.SelectObject(old);
  return result;
}

CSize CExBitmapButton::GetFitButtonSize() {
  CSize i = GetImageSize(), t = GetTextSize(TRUE);
  const int IX = m_ptImageOffset.x, IY = m_ptImageOffset.y, TX = m_ptTextOffset.x, TY = m_ptTextOffset.y;
  CSize size;
  if (GetVerticalAlignment() == BS_VCENTER) {
    // Image and text side by side share the gap between them, so the text adds its horizontal
    // margin once. With offsets of -4 and -3, an image of 16 by 16 becomes 24 by 24 and a text of
    // 50 by 13 becomes 53 by 19, together 77 by 24.
    if (i.cx > 0 && t.cx > 0) {
      if (i.cy != 0) i = CSize(i.cx - 2 * IX, i.cy - 2 * IY);
      if (t.cy != 0) t = CSize(t.cx - TX, t.cy - 2 * TY);
    } else if (i.cx == 0) {
      t = CSize(t.cx - 2 * TX, t.cy - 2 * TY);
    } else {
      i = CSize(i.cx - 2 * IX, i.cy - 2 * IY);
    }
    size = CSize(i.cx + t.cx, std::max(i.cy, t.cy));
  } else {
    // Stacked, the shared gap is the vertical one: the same text becomes 56 by 16 and, with the
    // image's 24 by 24, the button 56 by 40. Without an image the text takes its second vertical
    // margin below.
    if (t.cx > 0 || t.cy > 0) t = CSize(t.cx - 2 * TX, t.cy - TY);
    if (i.cx > 0 || i.cy > 0) i = CSize(i.cx - 2 * IX, i.cy - 2 * IY);
    else t.cy -= TY;
    size = CSize(std::max(i.cx, t.cx), i.cy + t.cy);
    if (size.cy == 0) size.cy = -2 * TY;
    if (size.cx == 0) size.cx = -2 * TX;
  }
  CSize reserved = GetReservedSpace();
  return CSize(size.cx + reserved.cx, size.cy + reserved.cy);
}

void CExBitmapButton::SizeToContent() {
  if (m_hWnd == nullptr) return;
  CSize size = GetFitButtonSize();
  // Only the size changes. The redraw is left to the parent, whose invalidation also covers the
  // strip that a shrinking button uncovers.
  SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  if (CWnd* parent = GetParent()) parent->Invalidate();
}

void CExBitmapButton::DistributeSpace(UINT state, CRect rect, CRect& button, CRect& image, CRect& text) {
  // Places image and text within the rectangle. Each has a drawn size and a working size that
  // includes its margins; the working sizes are clipped to the room and positioned, and the drawn
  // sizes give the final rectangles.
  button = rect;
  const int W = rect.Width(), H = rect.Height();
  const int IX = m_ptImageOffset.x, IY = m_ptImageOffset.y, TX = m_ptTextOffset.x, TY = m_ptTextOffset.y;
  CSize is = GetImageSize(), ts = GetTextSize(FALSE);
  int iw = is.cx, ih = is.cy, tw = ts.cx, th = ts.cy;  // drawn
  int wiw = iw, wih = ih, wtw = tw, wth = th;          // working, with the margins
  // Cuts a part that does not fit: the working size becomes the room, and the drawn size the room
  // less one or two margins, at least 0. A text needing 103 in a room of 80 with an offset of -3,
  // counted once, is drawn 77 wide.
  auto clip = [](int& working, int& drawn, int room, int offset, bool once) {
    if (working <= room) return;
    working = room;
    drawn = std::max(0, room + (once ? 1 : 2) * offset);
  };
  const DWORD h = GetHorizontalAlignment(), v = GetVerticalAlignment();
  int ix = 0, iy = 0, tx = 0, ty = 0;
  if (v == BS_VCENTER && iw > 0 && tw > 0) {
    if (ih != 0) wiw = iw - 2 * IX, wih = ih - 2 * IY;
    if (th != 0) wtw = tw - TX, wth = th - 2 * TY;
    // The text is clipped first and the image gets what is left of the width, so a narrow button
    // gives up image before text. Swapping these calls would reverse that.
    clip(wtw, tw, W, TX, true);
    clip(wth, th, H, TY, false);
    clip(wiw, iw, W - wtw, IX, false);
    clip(wih, ih, H, IY, false);
    // With the image squeezed out, the text takes a margin on both sides instead of one.
    if (iw == 0) tw = std::max(0, wtw + 2 * TX);
    // Left alignment puts the text first and the image after it; the other alignments put the
    // image first. With a working text width of 53 and offsets of -3 and -4, the text starts at 3
    // and the image at 57.
    if (h == BS_LEFT) {
      tx = -TX;
      ix = wtw != 0 ? wtw - IX : -IX;
    } else {
      ix = -IX;
      tx = wiw != 0 ? wiw : -TX;
    }
    // Both parts are centred by their working height: 19 in a height of 30 leaves (30 - 19) / 2 =
    // 5, and an offset of -3 moves the drawn top to 8.
    ty = (H - wth) / 2 - TY;
    iy = (H - wih) / 2 - IY;
  } else {
    if (tw > 0 && th > 0) wtw = tw - 2 * TX, wth = th - TY;
    if (iw > 0 && ih > 0) {
      wiw = iw - 2 * IX, wih = ih - 2 * IY;
      // As in the row layout, the text is served first: the image later gets only R, the height
      // the text leaves.
      clip(wth, th, H, TY, true);
    } else {
      wth -= TY;
      clip(wth, th, H, TY, false);
    }
    clip(wtw, tw, W, TX, false);
    const int R = H - wth;
    clip(wiw, iw, W, IX, false);
    clip(wih, ih, R, IY, false);
    if (h == BS_LEFT) {
      tx = -TX, ix = -IX;
    } else if (h == BS_RIGHT) {
      tx = W - TX - wtw, ix = W - IX - wiw;
    } else {
      tx = (W - wtw) / 2 - TX, ix = (W - wiw) / 2 - IX;
    }
    // Top and bottom alignment name the image's edge, with the text on the opposite side of it; a
    // text alone goes to that edge itself. At the bottom, a height of 60, an image of 16 and an
    // offset of -4 put the image's top at 40.
    if (v == BS_TOP) {
      iy = -IY;
      ty = wih > 0 ? wih : -TY;
    } else if (v == BS_BOTTOM) {
      iy = H - ih + IY;
      ty = wih == 0 ? H - th + TY : -TY;
    } else {
      // Comes into play for centred content with an image or a text but not both, since the pair
      // is handled in the first branch. The value u is the top of the centred block, margins
      // included.
      int u = (H - wih - wth) / 2;
      iy = u - IY;
      ty = wih > 0 ? u + wih : u - TY;
    }
  }
  image = iw > 0 && ih > 0 ? CRect(ix, iy, ix + iw, iy + ih) : CRect(0, 0, 0, 0);
  text = tw > 0 && th > 0 ? CRect(tx, ty, tx + tw, ty + th) : CRect(0, 0, 0, 0);
  CPoint shift(0, 0);
  // Only one shift applies: pressed goes before checked, and checked before hovering.
  if ((state & ODS_SELECTED) != 0) shift = m_ptPressedDownOffset;
  else if (IsChecked()) shift = m_ptCheckedOffset;
  else if ((state & ODS_DISABLED) == 0 && m_bHyperLook && m_bMouseOver) shift = m_ptHyperOffset;
  if (!image.IsRectEmpty()) image.OffsetRect(shift.x, shift.y);
  if (!text.IsRectEmpty()) text.OffsetRect(shift.x, shift.y);
}

// --- drawing ----------------------------------------------------------------------------------

void CExBitmapButton::SelectPalette(CDC* dc, UINT, CRect, CPalette*& old) {
  old = nullptr;
  // RestorePalette tests the same member, so m_palette must not be loaded or emptied between the
  // two calls.
  if (m_palette.GetSafeHandle() == nullptr) return;
  old = dc->SelectPalette(&m_palette, FALSE);
  dc->RealizePalette();
}

void CExBitmapButton::RestorePalette(CDC* dc, UINT, CRect, CPalette* old) {
  if (m_palette.GetSafeHandle() != nullptr) dc->SelectPalette(old, FALSE);
}

void CExBitmapButton::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item == nullptr || item->hDC == nullptr) return;
  CDC* target = item->hDC;
  CRect rect = item->rcItem;
  const int w = rect.Width(), h = rect.Height();
  if (m_bHyperLook && !m_bBackgroundGrabbed) AdjustBackground();  // the layer sends no WM_ERASEBKGND
  CDC mem;
  CBitmap bitmap;
  if (!mem.CreateCompatibleDC(target) || !bitmap.CreateCompatibleBitmap(target, std::max(w, 1), std::max(h, 1))) return;
  CBitmap* oldBitmap = mem.SelectObject(&bitmap);
  CFont* oldFont = mem.SelectObject(target->GetCurrentFont() != nullptr ? target->GetCurrentFont() : GetTextFont());
  // The memory bitmap starts at 0, 0, so the layout uses that origin; only the final BitBlt goes
  // back to the item's position.
  rect.OffsetRect(-rect.left, -rect.top);
  UINT state = item->itemState;
  // The item's state reflects the real window, which stays enabled in pseudo-disable mode. The bit
  // is therefore set from this class's own IsWindowEnabled, and the drawing methods rely on it.
  if (IsWindowEnabled()) state &= ~ODS_DISABLED;
  else state |= ODS_DISABLED;
  CRect content = rect;
  CSize reserved = GetReservedSpace();
  // Image and text must keep clear of the arrow's strip, while the button's surface and focus
  // frame cover the full rectangle.
  content.right -= reserved.cx, content.bottom -= reserved.cy;
  CRect button, image, text;
  DistributeSpace(state, content, button, image, text);
  CPalette* oldPalette = nullptr;
  SelectPalette(&mem, state, button, oldPalette);
  DrawButton(&mem, state, rect);
  DrawImage(&mem, state, &m_imageList, image);
  DrawText(&mem, state, GetText(), text);
  if (HasDropDownArrow())
    DrawDropDownArrow(&mem, state, CRect(content.right, content.top - m_ptArrowOffset.y, content.right + m_nDropDownArrowWidth,
                                         content.bottom + m_ptArrowOffset.y));
  if ((state & ODS_FOCUS) != 0) DrawFocusRectangle(&mem, state, rect, image);
  if (m_animation.GetSafeHwnd() != nullptr) {
    m_animation.SetWindowPos(nullptr, image.left + 1, image.top + 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_animation.Invalidate();
  }
  target->SelectPalette(mem.GetCurrentPalette(), FALSE);
  target->RealizePalette();
  target->BitBlt(item->rcItem.left, item->rcItem.top, w, h, &mem, 0, 0, SRCCOPY);
  RestorePalette(&mem, state, button, oldPalette);
  // The old objects go back in before the function ends: the local bitmap is destroyed ahead of
  // the memory context and must not be selected then.
  mem.SelectObject(oldFont);
  mem.SelectObject(oldBitmap);
}

void CExBitmapButton::DrawButton(CDC* dc, UINT state, CRect rect) {
  const UINT push = DFCS_BUTTONPUSH;
  const bool disabled = (state & ODS_DISABLED) != 0;
  // The order of the cases decides which state wins. The hyper look shows just the parent's
  // picture, and the check states go before pressed, flat, disabled and focused.
  if (m_bHyperLook) {
    if (m_bBackgroundGrabbed) m_background.Draw(dc, 0, CPoint(rect.left, rect.top), ILD_TRANSPARENT);
  } else if (IsIndeterminate()) {
    dc->DrawFrameControl(rect, DFC_BUTTON, push | DFCS_PUSHED);
  } else if (IsChecked() && ((m_bTrackLook && m_bMouseOver) || IsDropDownButton())) {
    dc->DrawFrameControl(rect, DFC_BUTTON, push | DFCS_PUSHED);
  } else if (IsChecked()) {
    dc->DrawFrameControl(rect, DFC_BUTTON, push | DFCS_CHECKED);
  } else if ((state & ODS_SELECTED) != 0) {
    dc->DrawFrameControl(rect, DFC_BUTTON, push | DFCS_PUSHED);
  } else if (m_bTrackLook && (!m_bMouseOver || disabled)) {
    dc->FillSolidRect(rect, m_defaultButtonColor);
  } else if (!m_bTrackLook && disabled) {
    dc->DrawFrameControl(rect, DFC_BUTTON, push | DFCS_INACTIVE);
  } else if ((state & ODS_FOCUS) != 0) {
    // Leaves a one-pixel ring for the black outer frame that DrawFocusRectangle draws. That method
    // draws no such frame in the track look, so the button keeps its full size there.
    if (!m_bTrackLook) rect.DeflateRect(1, 1);
    dc->DrawFrameControl(rect, DFC_BUTTON, push);
  } else {
    dc->DrawFrameControl(rect, DFC_BUTTON, push);
  }
}

void CExBitmapButton::DrawImage(CDC* dc, UINT state, CImageList* images, CRect rect) {
  if (images == nullptr || images->GetImageCount() == 0 || rect.Width() == 0 || rect.Height() == 0) return;
  int index = m_nNormalImageIndex;
  // Picks the image by state. The disabled image is for looks other than the hyper look, and a
  // track-look button that is neither hovered nor pressed shows the inactive one. Indeterminate
  // also uses the inactive image.
  if (!m_bHyperLook && (state & ODS_DISABLED) != 0) index = m_nDisabledImageIndex;
  else if (m_bTrackLook && !m_bHyperLook && !m_bMouseOver && (state & ODS_SELECTED) == 0) index = m_nInactiveImageIndex;
  else if (IsIndeterminate()) index = m_nInactiveImageIndex;
  // A list with fewer images falls back to the normal one.
  if (index >= images->GetImageCount()) index = m_nNormalImageIndex;
  images->Draw(dc, index, CPoint(rect.left, rect.top), ILD_TRANSPARENT);
}

void CExBitmapButton::DrawText(CDC* dc, UINT state, CString text, CRect rect) {
  if (text.IsEmpty() || rect.Width() == 0 || rect.Height() == 0) return;
  const DWORD h = GetHorizontalAlignment();
  const bool multi = (GetStyle() & BS_MULTILINE) != 0;
  UINT format = (h == BS_LEFT ? DT_LEFT : h == BS_RIGHT ? DT_RIGHT : DT_CENTER) | (multi ? DT_WORDBREAK : DT_SINGLELINE) |
                DT_VCENTER;
  COLORREF oldColour = dc->SetTextColor(m_clrText);
  int oldMode = dc->SetBkMode(TRANSPARENT);
  // The hyper look draws its caption the same way when disabled and leaves it to the cursor to
  // show that state.
  if (!m_bHyperLook && (state & ODS_DISABLED) != 0) {
    // The embossed caption, placed as the format places it.
    CSize extent = dc->GetTextExtent(AfxStripPrefix(text));
    // The extent is taken without the ampersand marks, which are not drawn as characters. Centred,
    // a text 40 wide in a rectangle from 10 with width 60 starts at 10 + 20 / 2 = 20.
    int x = h == BS_LEFT ? rect.left : h == BS_RIGHT ? rect.right - extent.cx : rect.left + (rect.Width() - extent.cx) / 2;
    int y = rect.top + (rect.Height() - extent.cy) / 2;
    if (!dc->DrawState(CPoint(x, y), extent, nullptr, nullptr, text, DST_PREFIXTEXT | DSS_DISABLED)) dc->GrayString(text, x, y);
  } else {
    // These colours replace m_clrText for one drawing only: shadow grey for indeterminate, black
    // for a track-look button that is not hot. The old colour returns below.
    if (IsIndeterminate()) dc->SetTextColor(GetSysColor(COLOR_BTNSHADOW));
    else if (m_bTrackLook && !m_bHyperLook && !m_bMouseOver) dc->SetTextColor(RGB(0, 0, 0));
    dc->DrawText(text, rect, format);
  }
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldColour);
}

void CExBitmapButton::DrawFocusRectangle(CDC* dc, UINT state, CRect item, CRect image) {
  if (m_bHyperLook) {
    CRect r = image.IsRectEmpty() ? item : image;
    // Deflating by half the difference centres a rectangle of the focus size on the image. An
    // image 16 wide and a focus width of 40 give (16 - 40) / 2 = -12, which widens it by 12 on
    // each side.
    r.DeflateRect((r.Width() - m_sizeHyperFocus.cx) / 2, (r.Height() - m_sizeHyperFocus.cy) / 2);
    void* oldPen = dc->SelectStockObject(BLACK_PEN);
    void* oldBrush = dc->SelectStockObject(NULL_BRUSH);
    dc->Ellipse(r.left, r.top, r.right, r.bottom);
    dc->SelectObject(static_cast<CPen*>(oldPen));
    dc->SelectObject(static_cast<CBrush*>(oldBrush));
    return;
  }
  CRect inner = item;
  inner.DeflateRect(-m_ptInnerFocusOffset.x, -m_ptInnerFocusOffset.y);
  dc->DrawFocusRect(inner);
  // The black outer frame belongs to the plain raised button; flat, checked and indeterminate ones
  // show only the dotted inner rectangle.
  if (m_bTrackLook || IsChecked() || IsIndeterminate()) return;
  CRect outer = item;
  outer.DeflateRect(-m_ptOuterFocusOffset.x, -m_ptOuterFocusOffset.y);
  dc->FrameRect(outer, RGB(0, 0, 0));
  if ((state & ODS_SELECTED) != 0) {
    outer.DeflateRect(1, 1);
    dc->FrameRect(outer, GetSysColor(COLOR_BTNSHADOW));
  }
}

void CExBitmapButton::DrawDropDownArrow(CDC* dc, UINT state, CRect rect) {
  if (!HasDropDownArrow()) rect = CRect(0, 0, 0, 0);
  // A rectangle two pixels wide, its left side in shadow and its right side in highlight colour,
  // looks like an engraved line. In the track look it appears only while the pointer is over the
  // button.
  if (m_bDrawDropdownSeparator && (!m_bTrackLook || m_bMouseOver))
    dc->Draw3dRect(CRect(rect.left - 3, rect.top, rect.left - 1, rect.bottom), GetSysColor(COLOR_BTNSHADOW),
                   GetSysColor(COLOR_BTNHIGHLIGHT));
  rect.left -= 1;
  CPoint shift(0, 0);
  // The arrow moves with the image and text when pressed or checked, using the same offsets as
  // DistributeSpace.
  if ((state & ODS_SELECTED) != 0) shift = m_ptPressedDownOffset;
  else if (IsChecked()) shift = m_ptCheckedOffset;
  rect.OffsetRect(shift.x, shift.y);
  if (rect.IsRectEmpty()) return;
  // The layer's own arrow in the glyph's place, centred.
  const COLORREF ink = (state & ODS_DISABLED) != 0 ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_BTNTEXT);
  // With n = 3 the integer halves are 1 and 2, so the downward arrow runs from cx - 3 to cx + 3 at
  // cy - 1 and ends in a point at cy + 2. The arrow to the right has the same shape turned by a
  // quarter.
  const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2, n = 3;
  if ((m_dwStyleEx & EXBBS_DROPDOWNRIGHT) != 0) {
    CPoint right[3] = {CPoint(cx - n / 2, cy - n), CPoint(cx - n / 2, cy + n), CPoint(cx + n - n / 2, cy)};
    dc->Polygon(right, 3, ink);
  } else {
    CPoint down[3] = {CPoint(cx - n, cy - n / 2), CPoint(cx + n, cy - n / 2), CPoint(cx, cy + n - n / 2)};
    dc->Polygon(down, 3, ink);
  }
}
