// The common controls the desktop code uses, each a CWnd that keeps its
// model (texts, rows, check marks, selection, lines) itself and draws itself
// through CDC. User input arrives as the usual messages (clicks, characters),
// from the Qt back end or from a test, and the controls answer with the usual
// notifications to their parent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win/wnd.h"

constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2, BM_SETSTATE = 0x00F3,
               BM_CLICK = 0x00F5;

// A press of the left button (captured until the release) or of the space
// bar (down to up) holds the button pushed; a release over it clicks. A
// release that no press began clicks too, as does the space character
// without its key going down. BS_OWNERDRAW buttons are drawn by DrawItem,
// which WM_DRAWITEM to the parent reaches unless the parent answers it.
class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  int GetCheck() const { return m_check; }
  void SetCheck(int check);
  // What a click of the user does: an automatic radio button is checked
  // and the others of its group (from the sibling with WS_GROUP to the
  // next one) cleared; a group box does nothing; an auto check box toggles (a
  // BS_AUTO3STATE box goes unchecked, checked, indeterminate, unchecked),
  // then the parent gets BN_CLICKED. A BS_3STATE box changes only by
  // SetCheck.
  void Click();
  // The check with BST_PUSHED while pushed and BST_FOCUS with the focus.
  UINT GetState() const;
  void SetState(BOOL pushed);
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  // The buttons of this one's radio group, in sibling order (itself too).
  std::vector<CButton*> RadioGroup();

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void Draw(CDC& dc) override;
  bool Inside(LPARAM lParam) const;
  int m_check = BST_UNCHECKED;
  bool m_pushed = false;
  bool m_pressing = false;
  bool m_spaceDown = false;
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  HICON SetIcon(HICON icon);
  HICON GetIcon() const { return m_icon; }

 protected:
  void Draw(CDC& dc) override;
  HICON m_icon = nullptr;
};

// Events of the rich edit (SetEventMask).
constexpr DWORD ENM_CHANGE = 0x1;
// Options of the rich edit (SetOptions).
constexpr UINT ECOOP_SET = 1, ECOOP_OR = 2, ECOOP_AND = 3;
constexpr UINT ECO_AUTOWORDSELECTION = 0x1, ECO_AUTOVSCROLL = 0x40, ECO_AUTOHSCROLL = 0x80, ECO_NOHIDESEL = 0x100,
               ECO_READONLY = 0x800, ECO_SAVESEL = 0x8000;

// A multi-line text field. Line breaks are kept as one "\n" each (a "\r\n"
// or lone "\r" given in is one break); positions are byte indexes. Line
// starts are kept incrementally, so appending at the end costs the appended
// text only.
class CRichEditCtrl : public CWnd {
  DECLARE_DYNAMIC(CRichEditCtrl)
 protected:
  // It scrolls its view itself (wheel, ScrollToEnd).
  bool HasWindowScrollBars() const override { return false; }

 public:
  CRichEditCtrl();
  int GetTextLength() const { return static_cast<int>(m_body.size()); }
  int GetLineCount() const { return static_cast<int>(m_lines.size()); }
  // First character of a line; -1 is the caret's line; -1 for no such line.
  int LineIndex(int line = -1) const;
  int LineFromChar(int pos) const;
  int LineLength(int line) const;
  void GetSel(long& start, long& end) const { start = m_selStart, end = m_selEnd; }
  // (0, -1) selects all; a start of -1 removes the selection, -1 as a
  // position means the end.
  void SetSel(long start, long end);
  void ReplaceSel(const char* text, BOOL canUndo = FALSE);
  CString GetTextRange(int start, int end) const;
  CString GetText() const { return CString(m_body); }
  void SetText(const char* text);
  BOOL SetReadOnly(BOOL readOnly = TRUE);
  UINT SetOptions(UINT op, UINT flags);
  UINT GetOptions() const { return m_options; }
  COLORREF SetBackgroundColor(BOOL useSysColor, COLORREF colour);
  // With ENM_CHANGE the parent gets EN_CHANGE after each change of the
  // text (typed, replaced or set). The previous mask.
  DWORD SetEventMask(DWORD mask);
  DWORD GetEventMask() const { return m_eventMask; }
  int GetFirstVisibleLine() const { return m_firstVisible; }
  // Lines that fit the client area (at least one).
  int GetVisibleLineCount() const;
  void LineScroll(int lines, int chars = 0);
  // Scrolls so that the last line is the last visible one.
  void ScrollToEnd();
  static int LineHeight() { return 13; }
  // EM_SETTARGETDEVICE with no device and line width 0: lines are drawn
  // wrapped at words to the window's width (lines, positions and scrolling
  // stay the text's own lines).
  bool IsWrapping() const { return m_wrap; }

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Draw(CDC& dc) override;

 private:
  void Replace(int start, int end, std::string_view text);
  void KeepCaretVisible();
  // EM_FINDTEXT(EX): the match's start, -1 for none.
  long Find(UINT flags, long from, long to, const char* what) const;
  std::string m_body;
  UINT m_eventMask = 0;
  std::vector<int> m_lines{0};
  long m_selStart = 0, m_selEnd = 0;
  int m_firstVisible = 0;
  UINT m_options = 0;
  COLORREF m_background;
  bool m_wrap = false;
};

// An edit field, single- or multi-line (ES_MULTILINE; a line break is
// stored as CR LF). Positions are byte indexes of the UTF-8 text; the caret
// moves by whole characters. Typed input obeys ES_READONLY, ES_NUMBER, the
// text limit and, without ES_AUTOHSCROLL, the field's width (a refused key
// beeps); each change of the text (SetWindowText too) sends EN_UPDATE and
// EN_CHANGE to the parent once, a change of the selection nothing. Cut, copy
// and paste go through the clipboard service. The parent colours the field
// by setting the DC's colours in WM_CTLCOLOREDIT; a parent without an entry
// for it hands it to the edit's ON_WM_CTLCOLOR_REFLECT (CtlColor(dc,
// CTLCOLOR_EDIT)).
class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  void GetSel(int& start, int& end) const;
  DWORD GetSel() const;
  // (0, -1) selects all; a start of -1 removes the selection; the caret
  // goes to end.
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void ReplaceSel(const char* text, BOOL canUndo = FALSE);
  BOOL SetReadOnly(BOOL readOnly = TRUE);
  // 0: the largest limit.
  void SetLimitText(UINT max);
  void LimitText(int max = 0) { SetLimitText(static_cast<UINT>(max)); }
  UINT GetLimitText() const { return m_limit; }
  void Cut() { SendMessage(WM_CUT); }
  void Copy() { SendMessage(WM_COPY); }
  void Paste() { SendMessage(WM_PASTE); }
  void Clear() { SendMessage(WM_CLEAR); }
  // Where the caret is (the moving end of the selection).
  int GetCaret() const { return m_caret; }
  // The first byte shown of a single line; the first line shown of many.
  int GetFirstVisible() const { return m_first; }
  int GetLineCount() const;
  int LineFromChar(int pos) const;
  int LineIndex(int line) const;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Draw(CDC& dc) override;
  // A derived edit's own text: shown in place, the selection kept where it
  // still fits, no notification (the derived edit sends its own).
  void SetTextInPlace(const char* text);

 private:
  bool Multi() const { return (m_style & ES_MULTILINE) != 0; }
  // The user's edit of the selection: false (and a beep) when refused.
  bool UserReplace(std::string_view text);
  void Replace(std::string_view text);
  void Changed();
  void Select(int anchor, int caret);
  void OnKey(UINT key);
  void OnCharacter(UINT ch);
  void ScrollCaret();
  int Prev(int pos) const;
  int Next(int pos) const;
  int LineEnd(int line) const;
  std::string SelectedText() const;
  int m_anchor = 0, m_caret = 0;
  int m_first = 0;
  UINT m_limit = 0x7FFFFFFE;
};

// A combo box: a drop-down list (CBS_DROPDOWNLIST) or a drop-down with an
// edit child of class "Edit" (CBS_DROPDOWN) over a list of texts with item
// data. The height it is made with is the dropped height; closed it keeps
// the box's. F4 or a click on the box opens and closes the list, the arrows
// move the selection (CBN_SELCHANGE), a click in the open list chooses.
// The pair of combo box and edit child holds the focus as one: CBN_SETFOCUS
// when it comes to either, CBN_KILLFOCUS when it leaves both; the combo box
// is then sent WM_KILLFOCUS itself even when the edit child had the focus.
class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(const char* text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int GetCount() const { return static_cast<int>(m_items.size()); }
  int GetCurSel() const { return m_cur; }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  // From after start (-1: the first), wrapping round; a prefix, any case.
  int FindString(int start, const char* text) const;
  int SelectString(int start, const char* text) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  CString GetLBText(int index) const;
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
  BOOL GetDroppedState() const { return m_dropped; }
  static int BoxHeight() { return AfxGetTextExtent("x").cy + 6; }
  static int ItemHeight() { return AfxGetTextExtent("x").cy + 2; }

 protected:
  // WS_VSCROLL is the list's; the box has no bar.
  bool HasWindowScrollBars() const override { return false; }
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void Draw(CDC& dc) override;

 private:
  bool List() const { return (m_style & 0x3) == CBS_DROPDOWNLIST; }
  CWnd* EditChild() const;
  bool Owns(const CWnd* w) const { return w != nullptr && (w == this || w->GetParent() == this); }
  void Notify(UINT code);
  void Choose(int index, bool notify);
  void KeepChoiceInView();
  void Drop(bool show);
  void FocusIn();
  void FocusOut();
  struct Item {
    CString text;
    DWORD_PTR data;
  };
  std::vector<Item> m_items;
  int m_cur = -1;
  int m_top = 0;
  bool m_dropped = false;
  bool m_focused = false;
  bool m_settingText = false;  // the edit child's text set by the box, not typed
  int m_listHeight = 0;
};

// Animations: this layer plays no AVI. An animation resource (type
// RT_ANIMATION, where a program would keep its "AVI" clips) names a bitmap
// resource of the same module holding equal-width frames side by side, the
// frame count and one frame's time.
constexpr UINT RT_ANIMATION = 0x4156;
struct AfxAnimationResource {
  UINT bitmapId;
  int frames;
  UINT frameMillis;
};
constexpr DWORD ACS_CENTER = 0x1, ACS_TRANSPARENT = 0x2, ACS_AUTOPLAY = 0x4;

// Shows one frame of an open clip, sized to it unless ACS_CENTER centres
// it; plays on the layer's timers. With
// ACS_TRANSPARENT the colour of the first frame's top left pixel is left
// out (the parent shows through).
class CAnimateCtrl : public CWnd {
  DECLARE_DYNAMIC(CAnimateCtrl)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // FALSE for a missing or malformed clip (the previous one is closed).
  BOOL Open(UINT id, HINSTANCE module = nullptr);
  // Numbers only (MAKEINTRESOURCE); null closes.
  BOOL Open(const char* name);
  BOOL Close() { return Open(static_cast<const char*>(nullptr)); }
  // Frames from to to (0xFFFF: the last), repeat times (-1: for ever).
  BOOL Play(UINT from, UINT to, UINT repeat);
  BOOL Stop();
  bool IsOpen() const { return m_frames > 0; }
  bool IsPlaying() const { return m_playing; }
  int GetFrame() const { return m_frame; }
  int GetFrameCount() const { return m_frames; }
  CSize GetFrameSize() const { return m_frameSize; }

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Draw(CDC& dc) override;

 private:
  CBitmap m_strip;
  int m_frames = 0;
  UINT m_frameMillis = 0;
  CSize m_frameSize{0, 0};
  int m_frame = 0, m_from = 0, m_to = 0;
  UINT m_repeatLeft = 0;
  bool m_playing = false;
};

class CImageList;

// The header of a report list: a child window of the list (number 0, class
// "SysHeader32") across its top, its items the list's columns by index. The
// list makes it when created as a report without LVS_NOCOLUMNHEADER, or
// when its style later comes to that (the list is then told WM_PARENTNOTIFY
// with WM_CREATE, where it may already be taken over); it shows while the
// list has columns. An object of a derived class may take the window over
// (SubclassWindow): the list's header is its child of this class.
// A header that is no list's child ("SysHeader32" made by class name) has
// items of its own, inserted with HDM_INSERTITEMA (width, format, text).
class CHeaderCtrl : public CWnd {
  DECLARE_DYNAMIC(CHeaderCtrl)
 public:
  int GetItemCount() const;
  // Its own items only: the new item's index (at most the count), -1 in a list.
  int InsertItem(int index, const HDITEM* item);
  // The item's rectangle in the list's client coordinates (display order,
  // horizontal scrolling applied), which are the header's own.
  BOOL GetItemRect(int index, CRect* rect) const;
  // HDI_WIDTH, HDI_FORMAT (the column's justification with HDF_STRING or
  // HDF_OWNERDRAW), HDI_ORDER (the item's display position), HDI_TEXT.
  BOOL GetItem(int index, HDITEM* item) const;
  // HDI_WIDTH and HDI_FORMAT (and HDI_TEXT on its own items).
  BOOL SetItem(int index, const HDITEM* item);
  // HHT_ flags and the item (-1 nowhere); the item's index also answers.
  int HitTest(HDHITTESTINFO* info) const;
  static int Height() { return 20; }
  // An HDF_OWNERDRAW item: WM_DRAWITEM (ODT_HEADER, ODS_SELECTED while
  // pressed) goes to the list, which leaves it to this.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  // The item pressed (between a press on it and the release), else -1.
  int GetPressedItem() const { return m_nPressed; }

 protected:
  // HDM_GETITEMA, HDM_SETITEMA (wParam the index, lParam the HDITEM),
  // HDM_HITTEST; a press on an item (not its divider) is the list's column
  // click and holds the capture until the release.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void Draw(CDC& dc) override;
  int m_nPressed = -1;

 private:
  class CListCtrl* List() const;
  struct Item {
    CString text;
    int width = 0;
    int format = HDF_STRING;
  };
  std::vector<Item> m_items;  // when no list's child
};

using PFNLVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);

// A list view in report form: columns with a header, rows of texts with item
// data, state bits (selection, focus, check box as state image 1 or 2), an
// image per row from the small image list. Rows scroll by whole rows from
// the top index, columns by pixels; columns show in their display order.
// A row's label (column 0) starts after the check box (16 pixels) and the
// small image (its width + 2); its text 2 pixels in, other cells' 6.
class CListCtrl : public CWnd {
  DECLARE_DYNAMIC(CListCtrl)
 public:
  CListCtrl();
  // format: LVCFMT_LEFT, LVCFMT_RIGHT or LVCFMT_CENTER.
  int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = 80);
  // The column and its texts in every row; FALSE for no such column.
  BOOL DeleteColumn(int column);
  // A text of LPSTR_TEXTCALLBACK is asked of the parent (LVN_GETDISPINFO)
  // whenever it is read or drawn.
  int InsertItem(int row, const char* text, int image = -1);
  // LVIF_TEXT, LVIF_IMAGE, LVIF_PARAM, LVIF_STATE (with stateMask).
  int InsertItem(const LVITEM* item);
  BOOL SetItem(const LVITEM* item);
  // The row's state (under stateMask), image and data; the cell's text
  // into pszText (cut to cchTextMax).
  BOOL GetItem(LVITEM* item) const;
  BOOL SetItemText(int row, int column, const char* text);
  CString GetItemText(int row, int column) const;
  // Sends LVN_DELETEITEM with the row's data, then removes it.
  BOOL DeleteItem(int row);
  // Rows first .. first + count - 1, each with its LVN_DELETEITEM (last row
  // first), then removed at once; FALSE, with the rows kept, when a
  // notification's handler changed the rows.
  BOOL DeleteItems(int first, int count);
  int GetItemCount() const { return static_cast<int>(m_rows.size()); }
  BOOL DeleteAllItems();
  BOOL SetItemData(int row, DWORD_PTR data);
  DWORD_PTR GetItemData(int row) const;
  BOOL SetItemState(int row, UINT state, UINT mask);
  UINT GetItemState(int row, UINT mask) const;
  int GetNextItem(int start, UINT flags) const;
  BOOL SetCheck(int row, BOOL check = TRUE);
  BOOL GetCheck(int row) const;
  int FindItem(const LVFINDINFO* info, int start = -1) const;
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data);
  DWORD SetExtendedStyle(DWORD style);
  DWORD GetExtendedStyle() const { return m_exListStyle; }
  // The header of a report list with columns; null otherwise (LVM_GETHEADER
  // answers the header window whether shown or not).
  CHeaderCtrl* GetHeaderCtrl();
  // Repaints rows first to last (their part of the client area only).
  BOOL RedrawItems(int first, int last);
  int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
  int GetColumnWidth(int column) const;
  // A width in pixels, or LVSCW_AUTOSIZE (the widest text of the column)
  // or LVSCW_AUTOSIZE_USEHEADER (also the heading).
  BOOL SetColumnWidth(int column, int width);
  // LVCF_FMT, LVCF_WIDTH, LVCF_TEXT; FALSE for no such column.
  BOOL GetColumn(int column, LVCOLUMN* info) const;
  // order[position] = column index; FALSE unless a permutation of the columns.
  BOOL SetColumnOrderArray(int count, const int* order);
  BOOL GetColumnOrderArray(int* order, int count) const;
  // The width of a text in the list's font.
  int GetStringWidth(const char* text) const;
  // The default row height; an owner-drawn list (LVS_OWNERDRAWFIXED) asks
  // its parent (WM_MEASUREITEM, unanswered MeasureItem) at creation and on
  // WM_WINDOWPOSCHANGED.
  static int RowHeight() { return 17; }
  int GetRowHeight() const { return m_rowHeight; }
  // The row under a client point, or -1; column set to the column's index.
  int HitTest(CPoint p, int* column = nullptr) const;
  // The same with the LVHT_ flags and the column (iSubItem).
  int HitTest(LVHITTESTINFO* info) const;
  // The first row shown, the rows that fit wholly below the header.
  int GetTopIndex() const { return m_top; }
  int GetCountPerPage() const;
  // LVIR_BOUNDS (the whole row), LVIR_ICON (the small image of column 0),
  // LVIR_LABEL (column 0 after its images), client coordinates.
  BOOL GetItemRect(int row, CRect* rect, int code) const;
  // Scrolls by dx pixels and dy pixels (whole rows, rounded towards zero).
  BOOL Scroll(CSize size);
  BOOL EnsureVisible(int row, BOOL partialOk);
  COLORREF GetTextColor() const { return m_textColour; }
  BOOL SetTextColor(COLORREF colour);
  // The list's and the rows' backgrounds; CLR_NONE: the window colour.
  COLORREF GetBkColor() const { return m_bkColour; }
  BOOL SetBkColor(COLORREF colour);
  COLORREF GetTextBkColor() const { return m_textBkColour; }
  BOOL SetTextBkColor(COLORREF colour);
  // LVSIL_SMALL or LVSIL_STATE; not owned. Returns the previous list.
  CImageList* SetImageList(CImageList* images, int which);
  CImageList* GetImageList(int which) const;
  // The horizontal scroll position in pixels.
  int GetScrollX() const { return m_xScroll; }
  // Owner-drawn rows: each row in view is painted by WM_DRAWITEM to the
  // parent (ODT_LISTVIEW, the row's bounds, ODS_SELECTED, ODS_FOCUS), which
  // unanswered reaches DrawItem; the header is the list's.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}

  // Label editing (LVM_EDITLABEL): the list's own edit child (ID 1) over
  // the row's label with its text, then LVN_BEGINLABELEDITA (an
  // NMLVDISPINFO with the row and text), whose handler may take the edit
  // over (SubclassWindow) or answer 1 to cancel; then the edit gets the
  // focus, its text selected. Enter, the edit's loss of focus (commit) and
  // Escape (cancel) end it with LVN_ENDLABELEDITA: the row, column 0, the
  // text (null when cancelled); an answer of 1 sets the row's label. A
  // second edit ends the first (commit). Null for no such row or a cancel.
  CEdit* EditLabel(int row);
  // The open label editor, or null.
  CEdit* GetEditControl() const;
  static constexpr UINT kLabelEditId = 1;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void Draw(CDC& dc) override;
  void EndLabelEdit(bool commit);

 private:
  struct Row {
    std::vector<CString> texts;
    DWORD_PTR data = 0;
    UINT state = 0;
    int image = -1;
    // Columns whose text the parent gives: bits for the first 64 (no
    // allocation per row), a vector beyond.
    uint64_t callbackBits = 0;
    std::vector<bool> callbacksFar;
    bool IsCallback(int column) const {
      return column < 64 ? ((callbackBits >> column) & 1) != 0
                         : column - 64 < static_cast<int>(callbacksFar.size()) && callbacksFar[static_cast<size_t>(column - 64)];
    }
    void SetCallback(int column, bool on);
  };
  struct Column {
    CString heading;
    int width;
    int format;
    int headerKind = HDF_STRING;  // the header item's HDF_STRING, HDF_OWNERDRAW
  };
  std::vector<Column> m_columns;
  std::vector<int> m_order;  // display position -> column
  std::vector<Row> m_rows;
  DWORD m_exListStyle = 0;
  // The header window the list makes; another object may take it over.
  CHeaderCtrl m_header;
  mutable CHeaderCtrl* m_pHeaderSeen = nullptr;
  int m_top = 0;
  int m_xScroll = 0;
  int m_rowHeight = RowHeight();
  COLORREF m_textColour;
  COLORREF m_bkColour = CLR_NONE;
  // A press on a row, until its release or the move that starts a drag.
  int m_pressRow = -1;
  CPoint m_pressPoint;
  COLORREF m_textBkColour = CLR_NONE;
  void Notify(UINT code, CPoint point);
  CImageList* m_smallImages = nullptr;
  CImageList* m_stateImages = nullptr;
  // The label editor made last (its window may have moved to another
  // object that took it over; found by its ID) and the row it edits.
  std::unique_ptr<CEdit> m_labelEdit;
  int m_labelRow = -1;
  bool m_labelEnding = false;
  friend class CHeaderCtrl;
  // The header child, shown or not; null when none.
  CHeaderCtrl* Header() const;
  // Makes the header when the style wants one (telling WM_PARENTNOTIFY
  // when tell), sizes it and shows it while there are columns.
  void LayoutHeader(bool tell);
  // The client area from the row's top down (rows inserted or deleted).
  void InvalidateFrom(int row);
  int HeaderHeight() const;
  int TotalWidth() const;
  // The column's left edge in client coordinates (scrolling applied).
  int ColumnLeft(int column) const;
  int IconWidth() const;
  void Clicked(CPoint p, bool ctrl);
  bool KeyDown(UINT key);
  void Measure();
  void ClampScroll();
};

// A row of tabs over a page area (class "SysTabControl32"). A press on a
// tab other than the selected one asks the parent (WM_NOTIFY
// TCN_SELCHANGING; an answer of TRUE keeps the selection), selects it and
// tells TCN_SELCHANGE. SetCurSel tells nothing.
// The tab control's messages and item record ("SysTabControl32").
constexpr UINT TCM_FIRST = 0x1300, TCM_GETIMAGELIST = TCM_FIRST + 2, TCM_SETIMAGELIST = TCM_FIRST + 3,
               TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_GETITEMA = TCM_FIRST + 5, TCM_SETITEMA = TCM_FIRST + 6,
               TCM_INSERTITEMA = TCM_FIRST + 7, TCM_DELETEITEM = TCM_FIRST + 8, TCM_DELETEALLITEMS = TCM_FIRST + 9,
               TCM_GETCURSEL = TCM_FIRST + 11, TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8;
// Tabs along the bottom edge, the page above them.
constexpr DWORD TCS_BOTTOM = 0x0002;
struct TCITEMA {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

class CImageList;

class CTabCtrl : public CWnd {
  DECLARE_DYNAMIC(CTabCtrl)
 public:
  // The new tab's index (the end at most), -1 on failure.
  int InsertItem(int index, const char* text);
  BOOL DeleteItem(int index);
  BOOL DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  CString GetItemText(int index) const;
  BOOL SetItemText(int index, const char* text);
  // -1 without tabs; a deleted selected tab leaves none selected.
  int GetCurSel() const { return m_sel; }
  // The previous selection; -1 for no such tab.
  int SetCurSel(int index);
  // A tab's rectangle in client coordinates.
  BOOL GetItemRect(int index, CRect* rect) const;
  // larger FALSE: the window rectangle to its page area; TRUE: back.
  void AdjustRect(BOOL larger, CRect* rect) const;
  int HitTest(CPoint point) const;
  static int TabHeight() { return 20; }
  // The images of the tabs (not owned); -1 as an item's image: none.
  CImageList* SetImageList(CImageList* images);
  CImageList* GetImageList() const { return m_images; }

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Draw(CDC& dc) override;

 private:
  struct Item {
    CString text;
    int image = -1;
    LPARAM param = 0;
  };
  // The item's width: its text, and its image when the list has one.
  int ItemWidth(const Item& item) const;
  std::vector<Item> m_items;
  int m_sel = -1;
  CImageList* m_images = nullptr;
};

// A progress bar (class "msctls_progress32"): a position in a range, drawn
// as the filled share of its width. Positions are kept inside the range.
class CProgressCtrl : public CWnd {
  DECLARE_DYNAMIC(CProgressCtrl)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // The range 0..100 until set; a lower bound above the upper is swapped.
  void SetRange32(int lower, int upper);
  void SetRange(short lower, short upper) { SetRange32(lower, upper); }
  void GetRange(int& lower, int& upper) const { lower = m_lower, upper = m_upper; }
  // The previous position.
  int SetPos(int pos);
  int GetPos() const { return m_pos; }
  // The previous step (10 until set).
  int SetStep(int step);
  int GetStep() const { return m_step; }

 protected:
  void Draw(CDC& dc) override;

 private:
  int m_lower = 0, m_upper = 100, m_pos = 0, m_step = 10;
};

// The up-down control ("msctls_updown32"): its styles, messages and
// notification.
constexpr DWORD UDS_WRAP = 0x1, UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_ALIGNLEFT = 0x8,
                UDS_AUTOBUDDY = 0x10, UDS_ARROWKEYS = 0x20, UDS_HORZ = 0x40, UDS_NOTHOUSANDS = 0x80;
constexpr UINT UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102, UDM_SETPOS = WM_USER + 103,
               UDM_GETPOS = WM_USER + 104, UDM_SETBUDDY = WM_USER + 105, UDM_GETBUDDY = WM_USER + 106,
               UDM_SETRANGE32 = WM_USER + 111, UDM_GETRANGE32 = WM_USER + 112, UDM_SETPOS32 = WM_USER + 113,
               UDM_GETPOS32 = WM_USER + 114;
constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

// A spin (up-down) control: a position in a range, moved one step by a
// press on its up or down arrow (the upper or lower half; the right or left
// half with UDS_HORZ) or by the arrow keys while it has the focus. "Up"
// moves toward the range's upper bound, which may lie below the lower one
// (the range is 100..0 until set, so up counts down). A step that can move
// asks the parent first (WM_NOTIFY UDN_DELTAPOS with the position and the
// step; a nonzero answer cancels it), moves (past an end: to the other end
// with UDS_WRAP, else to the end), writes the position into the buddy with
// UDS_SETBUDDYINT and tells the parent WM_VSCROLL (WM_HSCROLL with
// UDS_HORZ) SB_THUMBPOSITION with the position and the control as lParam;
// the release of the button tells SB_ENDSCROLL. With UDS_SETBUDDYINT the
// buddy's text is the position: decimal, thousands separated by "," unless
// UDS_NOTHOUSANDS, read back by GetPos (a text that is no number leaves the
// kept position and reports an error). UDS_AUTOBUDDY takes the previous
// sibling as buddy at creation; UDS_ALIGNRIGHT (UDS_ALIGNLEFT) then narrows
// the buddy by the control's width and puts the control at its right (left)
// edge, as tall as the buddy. The arrows do not repeat while held.
class CSpinButtonCtrl : public CWnd {
  DECLARE_DYNAMIC(CSpinButtonCtrl)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange(short lower, short upper) { SetRange32(lower, upper); }
  // The position is kept inside the new range.
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper) const { lower = m_lower, upper = m_upper; }
  void GetRange32(int& lower, int& upper) const { GetRange(lower, upper); }
  // The previous position; the new one is kept inside the range.
  int SetPos(int pos);
  int SetPos32(int pos) { return SetPos(pos); }
  // The position (read from the buddy with UDS_SETBUDDYINT) in the low word,
  // the high word nonzero when the buddy's text is no number.
  int GetPos() const;
  int GetPos32(BOOL* error = nullptr) const;
  // The previous buddy; with the alignment styles the pair is laid out.
  CWnd* SetBuddy(CWnd* buddy);
  CWnd* GetBuddy() const { return CWnd::FromHandle(m_buddy); }
  // What a press on an arrow does (up: toward the upper bound).
  void Step(bool up);

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Draw(CDC& dc) override;

 private:
  void Align();
  void WriteBuddy();
  // The buddy's number when it shows one.
  bool ReadBuddy(int* pos) const;
  int m_lower = 100, m_upper = 0, m_pos = 0;
  HWND m_buddy = nullptr;
  bool m_pressed = false;
};

class CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
 protected:
  void Draw(CDC& dc) override;
};

// The control a dialog template names by its class; null for an unknown one.
std::unique_ptr<CWnd> AfxMakeControl(const char* className);
