// Message numbers, styles and the records messages carry. The numbers are
// those the desktop code was written against: later libraries define their
// own messages relative to WM_USER and WM_APP and rely on these staying put.
#pragma once

#include "platform/afx/afxres.h"
#include "platform/afx/afxtypes.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using COLORREF = DWORD;
struct HICON__;
using HICON = HICON__*;
struct HACCEL__;
using HACCEL = HACCEL__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)); }
constexpr COLORREF RGB(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

// Window messages.
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
               WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C,
               WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
               WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_GETMINMAXINFO = 0x0024,
               WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_NOTIFY = 0x004E, WM_HELP = 0x0053,
               WM_CONTEXTMENU = 0x007B, WM_SETICON = 0x0080, WM_NCDESTROY = 0x0082,
               WM_NCHITTEST = 0x0084, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
               WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
               WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
               WM_RBUTTONDOWN = 0x0204, WM_MOUSEWHEEL = 0x020A, WM_USER = 0x0400, WM_APP = 0x8000,
               WM_SETTINGCHANGE = 0x001A, WM_CTLCOLOR = 0x0019;
constexpr UINT WM_KILLFOCUS = 0x0008, WM_SETCURSOR = 0x0020, WM_NEXTDLGCTL = 0x0028, WM_GETDLGCODE = 0x0087,
               WM_SYSKEYDOWN = 0x0104, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_INITMENUPOPUP = 0x0117,
               WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORSTATIC = 0x0138, WM_PRINTCLIENT = 0x0318, WM_MOUSEMOVE = 0x0200, WM_RBUTTONUP = 0x0205,
               WM_CAPTURECHANGED = 0x0215, WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302,
               WM_CLEAR = 0x0303, WM_RBUTTONDBLCLK = 0x0206, WM_DRAWITEM = 0x002B, WM_SYSCOLORCHANGE = 0x0015,
               WM_MBUTTONUP = 0x0208, WM_SYSKEYUP = 0x0105, WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_MBUTTONDOWN = 0x0207, WM_MBUTTONDBLCLK = 0x0209;
// WM_PARENTNOTIFY: LOWORD(wParam) the event (WM_CREATE), HIWORD the child's
// number, lParam its handle. WM_STYLECHANGED: wParam GWL_STYLE or
// GWL_EXSTYLE, lParam the STYLESTRUCT (ModifyStyle, ModifyStyleEx).
constexpr UINT WM_PARENTNOTIFY = 0x0210, WM_STYLECHANGED = 0x007D;
constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20;
struct STYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
};
// WM_SETREDRAW: wParam FALSE suspends painting, TRUE resumes it (one
// repaint when one was asked meanwhile).
constexpr UINT WM_SETREDRAW = 0x000B, WM_MEASUREITEM = 0x002C, WM_WINDOWPOSCHANGED = 0x0047,
               WM_WINDOWPOSCHANGING = 0x0046;
// Sent to windows with a procedure of their own (win32.h): WM_NCCREATE
// before WM_CREATE (0 refuses the creation), WM_NCCALCSIZE at creation and
// at SetWindowPos with SWP_FRAMECHANGED, WM_QUIT ends GetMessageA's loop.
constexpr UINT WM_NCCREATE = 0x0081, WM_NCCALCSIZE = 0x0083, WM_NCPAINT = 0x0085, WM_QUIT = 0x0012;
// The non-client twins of the mouse messages (WM_NCMOUSEMOVE + m - WM_MOUSEMOVE):
// wParam the hit-test code, lParam the screen point.
constexpr UINT WM_NCMOUSEMOVE = 0x00A0, WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2,
               WM_NCLBUTTONDBLCLK = 0x00A3, WM_NCRBUTTONDOWN = 0x00A4, WM_NCRBUTTONUP = 0x00A5,
               WM_NCRBUTTONDBLCLK = 0x00A6, WM_NCMBUTTONDOWN = 0x00A7, WM_NCMBUTTONUP = 0x00A8,
               WM_NCMBUTTONDBLCLK = 0x00A9;
// The kind of control a colour request is for (the reflected WM_CTLCOLOR).
constexpr UINT CTLCOLOR_EDIT = 1;
// The parent hands a child's notification back to the child first.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
// The framework's idle update of command user interfaces.
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;

constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008, MK_MBUTTON = 0x0010;
constexpr int VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_PRIOR = 0x21, VK_NEXT = 0x22,
              VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
              VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_SPACE = 0x20;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CLIPSIBLINGS = 0x04000000,
                WS_CLIPCHILDREN = 0x02000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000,
                WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_TABSTOP = 0x00010000,
                WS_GROUP = 0x00020000, WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_TOPMOST = 0x00000008, WS_EX_WINDOWEDGE = 0x00000100,
                WS_EX_CLIENTEDGE = 0x00000200,
                WS_EX_TOOLWINDOW = 0x00000080, WS_EX_CONTEXTHELP = 0x00000400,
                WS_EX_CONTROLPARENT = 0x00010000, WS_EX_STATICEDGE = 0x00020000, WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD MFS_SYNCACTIVE = 0x0100;
constexpr DWORD DS_MODALFRAME = 0x80, DS_CONTEXTHELP = 0x2000, DS_CONTROL = 0x0400, DS_SETFONT = 0x40;
// Top-level dialogs are centred on the desktop in any case.
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3, BS_3STATE = 0x5,
                BS_AUTO3STATE = 0x6, BS_RADIOBUTTON = 0x4, BS_GROUPBOX = 0x7, BS_AUTORADIOBUTTON = 0x9,
                BS_PUSHLIKE = 0x1000,
                BS_TYPEMASK = 0xF, BS_OWNERDRAW = 0xB, BS_LEFT = 0x100, BS_RIGHT = 0x200, BS_CENTER = 0x300,
                BS_TOP = 0x400, BS_BOTTOM = 0x800, BS_VCENTER = 0xC00, BS_MULTILINE = 0x2000;
constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3;
constexpr DWORD ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;
constexpr DWORD ES_PASSWORD = 0x20, ES_MULTILINE = 0x4, ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80, ES_NOHIDESEL = 0x100,
                ES_READONLY = 0x800, ES_SAVESEL = 0x8000;
constexpr DWORD SBS_SIZEBOX = 0x08;
constexpr DWORD LVS_ICON = 0x0000, LVS_REPORT = 0x0001, LVS_SMALLICON = 0x0002, LVS_LIST = 0x0003,
                LVS_TYPEMASK = 0x0003, LVS_SHOWSELALWAYS = 0x0008, LVS_OWNERDRAWFIXED = 0x0400;
constexpr DWORD LVS_EX_GRIDLINES = 0x0001, LVS_EX_SUBITEMIMAGES = 0x0002, LVS_EX_CHECKBOXES = 0x0004,
                LVS_EX_HEADERDRAGDROP = 0x0010, LVS_EX_FULLROWSELECT = 0x0020, LVS_EX_ONECLICKACTIVATE = 0x0040;

// Button notification and check states.
constexpr UINT BN_CLICKED = 0;
constexpr int BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2, BST_PUSHED = 4, BST_FOCUS = 8;
// Owner drawing (WM_DRAWITEM's DRAWITEMSTRUCT, ctrls.h).
constexpr UINT ODT_HEADER = 100, ODT_LISTVIEW = 102, ODT_BUTTON = 4, ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4, ODS_SELECTED = 0x1,
               ODS_DISABLED = 0x4, ODS_FOCUS = 0x10;

// Command numbers the framework knows.
constexpr UINT IDHELP = 9, IDC_STATIC = static_cast<UINT>(-1);

// ShowWindow and SetWindowPos.
// SW_SHOWNA shows without making the window active.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_SHOWNA = 8;
constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8,
               SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80,
               SWP_NOOWNERZORDER = 0x200;

// WM_SIZE kinds and hit-test answers.
constexpr UINT SIZE_RESTORED = 0;
constexpr LRESULT HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2, HTHSCROLL = 6, HTVSCROLL = 7, HTBOTTOMRIGHT = 17,
                  HTBORDER = 18;

// System metrics and colours.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CXICON = 11, SM_CYICON = 12,
              SM_CXMENUCHECK = 71, SM_CYMENUCHECK = 72, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21,
              SM_REMOTESESSION = 0x1000;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_BTNFACE = 15, COLOR_BTNTEXT = 18,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17,
              COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23,
              COLOR_INFOBK = 24;
COLORREF GetSysColor(int index);
// Changes system colours (the layer's own table) and sends every window
// WM_SYSCOLORCHANGE; AfxResetSysColors puts the defaults back (no message).
BOOL SetSysColors(int count, const int* elements, const COLORREF* colours);
void AfxResetSysColors();

// SystemParametersInfo: the screen's area not taken by panels (a RECT).
constexpr UINT SPI_GETWORKAREA = 0x0030;

constexpr UINT RDW_INVALIDATE = 0x1, RDW_ERASE = 0x4, RDW_UPDATENOW = 0x100;

// Text drawing flags.
constexpr UINT DT_LEFT = 0x0, DT_CENTER = 0x1, DT_VCENTER = 0x4, DT_SINGLELINE = 0x20,
               DT_WORDBREAK = 0x10, DT_NOCLIP = 0x100, DT_NOPREFIX = 0x800;
// Frame controls and DrawState.
constexpr UINT DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4;
constexpr UINT DFCS_SCROLLUP = 0x0, DFCS_SCROLLDOWN = 0x1, DFCS_SCROLLLEFT = 0x2, DFCS_SCROLLRIGHT = 0x3,
               DFCS_SCROLLSIZEGRIP = 0x8, DFCS_BUTTONCHECK = 0x0, DFCS_BUTTONPUSH = 0x10, DFCS_INACTIVE = 0x100,
               DFCS_PUSHED = 0x200, DFCS_CHECKED = 0x400, DFCS_FLAT = 0x4000;
constexpr UINT DST_TEXT = 0x1, DST_PREFIXTEXT = 0x2, DST_ICON = 0x3, DST_BITMAP = 0x4, DSS_NORMAL = 0x0,
               DSS_DISABLED = 0x20;

// Notification records.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

constexpr UINT LVN_FIRST = static_cast<UINT>(-100);
constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0, LVN_ITEMCHANGED = LVN_FIRST - 1, LVN_DELETEITEM = LVN_FIRST - 3, LVN_COLUMNCLICK = LVN_FIRST - 8,
               LVN_BEGINDRAG = LVN_FIRST - 9,
               LVN_GETDISPINFO = LVN_FIRST - 50, LVN_KEYDOWN = LVN_FIRST - 55,
               LVN_BEGINLABELEDITA = LVN_FIRST - 5, LVN_ENDLABELEDITA = LVN_FIRST - 6;
// The tab control's notifications.
constexpr UINT TCN_FIRST = static_cast<UINT>(-550);
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1, TCN_SELCHANGING = TCN_FIRST - 2;
constexpr UINT NM_CLICK = static_cast<UINT>(-2), NM_DBLCLK = static_cast<UINT>(-3), NM_RCLICK = static_cast<UINT>(-5),
               NM_SETFOCUS = static_cast<UINT>(-7),
               NM_KILLFOCUS = static_cast<UINT>(-8);
// A text the parent gives on asking (LVN_GETDISPINFO).
inline char* const LPSTR_TEXTCALLBACK = reinterpret_cast<char*>(static_cast<intptr_t>(-1));
constexpr UINT LVIS_CUT = 0x4, LVIS_DROPHILITED = 0x8, LVIS_OVERLAYMASK = 0x0F00;
constexpr UINT LVNI_CUT = 0x4, LVNI_DROPHILITED = 0x8;
// Sorted lists: a row inserted goes before the first row whose label is
// greater (ASCII case ignored, then bytes), after the rows equal to it.
constexpr DWORD LVS_SORTASCENDING = 0x0010, LVS_SORTDESCENDING = 0x0020;
constexpr DWORD LVS_SINGLESEL = 0x0004, LVS_SHAREIMAGELISTS = 0x0040, LVS_EDITLABELS = 0x0200,
                LVS_NOSCROLL = 0x2000, LVS_NOCOLUMNHEADER = 0x4000, LVS_NOSORTHEADER = 0x8000;
constexpr UINT LVM_GETBKCOLOR = 0x1000, LVM_SETBKCOLOR = 0x1001, LVM_GETTEXTBKCOLOR = 0x1025,
               LVM_SETTEXTBKCOLOR = 0x1026;
constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_STATE = 0x8, LVIF_PARAM = 0x4;
// List view messages (the member functions of CListCtrl answer the same).
constexpr UINT LVM_FIRST = 0x1000, LVM_GETIMAGELIST = LVM_FIRST + 2, LVM_SETIMAGELIST = LVM_FIRST + 3,
               LVM_GETITEMRECT = LVM_FIRST + 14, LVM_ENSUREVISIBLE = LVM_FIRST + 19, LVM_SCROLL = LVM_FIRST + 20,
               LVM_GETCOLUMNA = LVM_FIRST + 25, LVM_GETCOLUMNWIDTH = LVM_FIRST + 29,
               LVM_GETTEXTCOLOR = LVM_FIRST + 35, LVM_SETTEXTCOLOR = LVM_FIRST + 36,
               LVM_GETTOPINDEX = LVM_FIRST + 39, LVM_GETCOUNTPERPAGE = LVM_FIRST + 40,
               LVM_SETCOLUMNORDERARRAY = LVM_FIRST + 58, LVM_GETCOLUMNORDERARRAY = LVM_FIRST + 59,
               LVM_GETHEADER = LVM_FIRST + 31, LVM_REDRAWITEMS = LVM_FIRST + 21,
               LVM_EDITLABEL = LVM_FIRST + 23, LVM_GETEDITCONTROL = LVM_FIRST + 24;
// Items and columns by message (LVITEM and LVCOLUMN records).
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4, LVM_GETITEMA = LVM_FIRST + 5, LVM_SETITEMA = LVM_FIRST + 6,
               LVM_INSERTITEMA = LVM_FIRST + 7, LVM_DELETEITEM = LVM_FIRST + 8, LVM_DELETEALLITEMS = LVM_FIRST + 9,
               LVM_GETNEXTITEM = LVM_FIRST + 12, LVM_INSERTCOLUMNA = LVM_FIRST + 27,
               LVM_SETCOLUMNWIDTH = LVM_FIRST + 30, LVM_SETITEMSTATE = LVM_FIRST + 43,
               LVM_GETITEMSTATE = LVM_FIRST + 44, LVM_GETITEMTEXTA = LVM_FIRST + 45, LVM_SETITEMTEXTA = LVM_FIRST + 46,
               LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54, LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT HDM_GETITEMCOUNT = 0x1200, HDM_INSERTITEMA = 0x1201, HDM_GETITEMA = 0x1203, HDM_SETITEMA = 0x1204,
               HDM_HITTEST = 0x1206;
// A header's buttons-like items (the only look this layer draws).
constexpr DWORD HDS_BUTTONS = 0x2;
// A header's hit test: on an item, or within 4 pixels of an item's right
// edge (its divider, which wins), else nowhere.
constexpr UINT HHT_NOWHERE = 0x1, HHT_ONHEADER = 0x2, HHT_ONDIVIDER = 0x4;
struct HDHITTESTINFO {
  CPoint pt;
  UINT flags;
  int iItem;
};
// Header item formats: the justification of LVCFMT_, a text item, or one
// the header's owner draws.
constexpr int HDF_LEFT = 0x0, HDF_RIGHT = 0x1, HDF_CENTER = 0x2, HDF_STRING = 0x4000, HDF_OWNERDRAW = 0x8000;
constexpr int LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2;
constexpr int LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;
constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4;
constexpr int LVCFMT_LEFT = 0x0, LVCFMT_RIGHT = 0x1, LVCFMT_CENTER = 0x2, LVCFMT_JUSTIFYMASK = 0x3;
constexpr UINT HDI_WIDTH = 0x1, HDI_TEXT = 0x2, HDI_FORMAT = 0x4, HDI_ORDER = 0x80;
struct LVCOLUMN {
  UINT mask;
  int fmt;
  int cx;
  char* pszText;
  int cchTextMax;
  int iSubItem;
};
// A list's hit test: LVHT_ONITEM* on a row (icon, label, state icon), else
// where the point lies against the client area (LVHT_ABOVE has
// LVHT_ONITEMSTATEICON's value, as on the original platform).
constexpr UINT LVHT_NOWHERE = 0x1, LVHT_ONITEMICON = 0x2, LVHT_ONITEMLABEL = 0x4, LVHT_ONITEMSTATEICON = 0x8,
               LVHT_ONITEM = 0xE, LVHT_ABOVE = 0x8, LVHT_BELOW = 0x10, LVHT_TORIGHT = 0x20, LVHT_TOLEFT = 0x40;
struct LVHITTESTINFO {
  CPoint pt;
  UINT flags;
  int iItem;
  int iSubItem;
};
struct HDITEM {
  UINT mask;
  int cxy;
  int fmt;
  int iOrder;
  char* pszText = nullptr;  // HDI_TEXT: the heading, cut to cchTextMax - 1 bytes
  int cchTextMax = 0;
};
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
constexpr int LVSCW_AUTOSIZE = -1, LVSCW_AUTOSIZE_USEHEADER = -2;
constexpr UINT LVFI_PARAM = 0x1;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  CPoint ptAction;
  LPARAM lParam;
};

struct LVITEM {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
struct NMLVDISPINFO {
  NMHDR hdr;
  LVITEM item;
};
struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};
// NM_CLICK, NM_DBLCLK and NM_RCLICK of a list: the row and column under the pointer.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  CPoint ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
};

struct LVFINDINFO {
  UINT flags;
  const char* psz;
  LPARAM lParam;
};

struct MINMAXINFO {
  CPoint ptReserved;
  CPoint ptMaxSize;
  CPoint ptMaxPosition;
  CPoint ptMinTrackSize;
  CPoint ptMaxTrackSize;
};

struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HWND hItemHandle;
  DWORD_PTR dwContextId;
  CPoint MousePos;
};

// What WM_MEASUREITEM asks of an owner-drawn control's parent (unanswered,
// of the control with that number: MeasureItem).
struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  DWORD_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

// WM_WINDOWPOSCHANGING's record (SetWindowPos; the handler may change
// position and size) and WM_WINDOWPOSCHANGED's.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
};

struct CREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  const char* lpszName;
  const char* lpszClass;
  DWORD dwExStyle;
};

// Edit messages and notifications (WM_COMMAND codes to the parent).
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_SCROLLCARET = 0x00B7, EM_REPLACESEL = 0x00C2,
               EM_LIMITTEXT = 0x00C5, EM_SETREADONLY = 0x00CF;
// Rich edit: the background colour (wParam 0, lParam the RGB value) and the
// target device (wParam 0 and lParam 0 wraps at the window's width).
constexpr UINT EM_SETBKGNDCOLOR = 0x0443, EM_SETTARGETDEVICE = 0x0448;
constexpr UINT EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
               EN_MAXTEXT = 0x0501;

// Combo boxes: styles, messages (CB_ERR for no entry), notifications.
constexpr DWORD CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_AUTOHSCROLL = 0x40;
constexpr UINT CB_ADDSTRING = 0x0143, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
               CB_RESETCONTENT = 0x014B, CB_FINDSTRING = 0x014C, CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E,
               CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151,
               CB_GETDROPPEDSTATE = 0x0157, CB_LIMITTEXT = 0x0141, CB_DELETESTRING = 0x0144,
               CB_INSERTSTRING = 0x014A;
constexpr LRESULT CB_ERR = -1;
constexpr UINT CBN_SELCHANGE = 1, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5, CBN_DROPDOWN = 7,
               CBN_CLOSEUP = 8;
constexpr UINT GW_CHILD = 5;
constexpr int VK_F4 = 0x73;

// What a control wants of the keys a dialog would take (WM_GETDLGCODE).
constexpr LRESULT DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4, DLGC_WANTMESSAGE = 0x4,
                  DLGC_HASSETSEL = 0x8, DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20,
                  DLGC_WANTCHARS = 0x80, DLGC_STATIC = 0x100, DLGC_BUTTON = 0x2000;

// WM_ACTIVATE's state (LOWORD of wParam; lParam the other window).
constexpr UINT WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;

// Scroll bars: which bar, the codes of WM_HSCROLL/WM_VSCROLL, SCROLLINFO.
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr UINT SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
               SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
               SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_BOTH = 3;
struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
constexpr UINT SW_SCROLLCHILDREN = 0x1, SW_INVALIDATE = 0x2, SW_ERASE = 0x4;

// Menu item flags and TrackPopupMenu options.
constexpr UINT MF_STRING = 0x0, MF_BYCOMMAND = 0x0, MF_ENABLED = 0x0, MF_UNCHECKED = 0x0, MF_GRAYED = 0x1,
               MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_BYPOSITION = 0x400,
               MF_SEPARATOR = 0x800;
constexpr UINT TPM_LEFTALIGN = 0x0, TPM_LEFTBUTTON = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_NONOTIFY = 0x80,
               TPM_RIGHTALIGN = 0x8, TPM_VCENTERALIGN = 0x10, TPM_BOTTOMALIGN = 0x20, TPM_RETURNCMD = 0x100;

// Standard cursors (LoadCursor with no module) and MessageBeep kinds.
inline char* MAKEINTRESOURCE(UINT id) { return reinterpret_cast<char*>(static_cast<uintptr_t>(id)); }
constexpr UINT IDC_ARROW_ID = 32512, IDC_IBEAM_ID = 32513, IDC_WAIT_ID = 32514, IDC_SIZEWE_ID = 32644,
               IDC_SIZENS_ID = 32645, IDC_NO_ID = 32648, IDC_HAND_ID = 32649;
#define IDC_ARROW MAKEINTRESOURCE(IDC_ARROW_ID)
#define IDC_IBEAM MAKEINTRESOURCE(IDC_IBEAM_ID)
#define IDC_WAIT MAKEINTRESOURCE(IDC_WAIT_ID)
#define IDC_SIZEWE MAKEINTRESOURCE(IDC_SIZEWE_ID)
#define IDC_SIZENS MAKEINTRESOURCE(IDC_SIZENS_ID)
#define IDC_NO MAKEINTRESOURCE(IDC_NO_ID)
#define IDC_HAND MAKEINTRESOURCE(IDC_HAND_ID)
constexpr UINT MB_SIMPLEBEEP = 0xFFFFFFFF;

// Fonts: what the layer keeps of a font's description. Only the face and the
// height mean anything to the drawing back ends; the rest is carried.
constexpr int LF_FACESIZE = 32;
struct LOGFONT {
  LONG lfHeight;  // below 0: character height in pixels; above: cell height
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfCharSet;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};

struct TEXTMETRIC {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
};

constexpr LONG FW_DONTCARE = 0, FW_THIN = 100, FW_NORMAL = 400, FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, RUSSIAN_CHARSET = 204;
// Carried by CreateFontA, meaning nothing to the back ends.
constexpr DWORD OUT_DEFAULT_PRECIS = 0, OUT_TT_PRECIS = 4, CLIP_DEFAULT_PRECIS = 0, DEFAULT_QUALITY = 0,
                ANTIALIASED_QUALITY = 4, DEFAULT_PITCH = 0;
// Stock objects the layer has.
constexpr int ANSI_VAR_FONT = 12, SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17;
// Screens have 96 dots per inch.
constexpr int AFX_SCREEN_DPI = 96;

// Tree-view codes and records (the tree with columns speaks them).
struct _TREEITEM;
using HTREEITEM = _TREEITEM*;
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD));
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
constexpr UINT TVIS_FOCUSED = 0x1, TVIS_SELECTED = 0x2, TVIS_CUT = 0x4, TVIS_DROPHILITED = 0x8, TVIS_BOLD = 0x10,
               TVIS_EXPANDED = 0x20, TVIS_EXPANDEDONCE = 0x40, TVIS_OVERLAYMASK = 0x0F00,
               TVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
               TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7, TVGN_DROPHILITE = 0x8,
               TVGN_CARET = 0x9;
constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3, TVE_COLLAPSERESET = 0x8000;
constexpr DWORD TVS_HASBUTTONS = 0x0001, TVS_HASLINES = 0x0002, TVS_LINESATROOT = 0x0004, TVS_EDITLABELS = 0x0008,
                TVS_SHOWSELALWAYS = 0x0020, TVS_INFOTIP = 0x0800;
// The tree view's messages ("SysTreeView32", tree.h).
constexpr UINT TVM_FIRST = 0x1100;
constexpr UINT TVM_INSERTITEMA = TVM_FIRST + 0, TVM_DELETEITEM = TVM_FIRST + 1, TVM_EXPAND = TVM_FIRST + 2,
               TVM_GETITEMRECT = TVM_FIRST + 4, TVM_GETCOUNT = TVM_FIRST + 5, TVM_SETIMAGELIST = TVM_FIRST + 9,
               TVM_GETNEXTITEM = TVM_FIRST + 10, TVM_SELECTITEM = TVM_FIRST + 11, TVM_GETITEMA = TVM_FIRST + 12,
               TVM_SETITEMA = TVM_FIRST + 13, TVM_HITTEST = TVM_FIRST + 17, TVM_CREATEDRAGIMAGE = TVM_FIRST + 18;
// How a selection changed (NMTREEVIEW::action).
constexpr UINT TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2;
constexpr int TVSIL_NORMAL = 0, TVSIL_STATE = 2;
constexpr UINT TVN_FIRST = static_cast<UINT>(-400);
constexpr UINT TVN_GETDISPINFOA = TVN_FIRST - 3, TVN_SETDISPINFOA = TVN_FIRST - 4,
               TVN_ITEMEXPANDINGA = TVN_FIRST - 5, TVN_ITEMEXPANDEDA = TVN_FIRST - 6, TVN_DELETEITEMA = TVN_FIRST - 9;
constexpr UINT TVN_SELCHANGINGA = TVN_FIRST - 1, TVN_SELCHANGEDA = TVN_FIRST - 2, TVN_BEGINDRAGA = TVN_FIRST - 7,
               TVN_KEYDOWN = TVN_FIRST - 12, TVN_GETINFOTIPA = TVN_FIRST - 13;
struct TVITEMA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};
using TVITEM = TVITEMA;
struct TVINSERTSTRUCT {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEM item;
};
struct NMTREEVIEW {
  NMHDR hdr;
  UINT action;
  TVITEM itemOld;
  TVITEM itemNew;
  CPoint ptDrag;
};
struct NMTVDISPINFO {
  NMHDR hdr;
  TVITEM item;
};
struct TVHITTESTINFO {
  CPoint pt;
  UINT flags;
  HTREEITEM hItem;
};
struct NMTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};
struct NMTVGETINFOTIPA {
  NMHDR hdr;
  char* pszText;
  int cchTextMax;
  HTREEITEM hItem;
  LPARAM lParam;
};
using PFNTVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);
// Tree-view hit-test flags (TVHT_ONITEM: the icon, label and state icon bits).
constexpr UINT TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
               TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEMSTATEICON = 0x40, TVHT_ONITEM = 0x46,
               TVHT_ABOVE = 0x100, TVHT_BELOW = 0x200, TVHT_TORIGHT = 0x400, TVHT_TOLEFT = 0x800;
struct TVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  LPARAM lParam;
};
