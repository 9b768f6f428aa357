// Property sheets as procedure-style code builds them: pages made from
// records (CreatePropertySheetPageA) and a modal sheet over them
// (PropertySheetA) with a row of tabs, OK, Cancel and Apply. Every desktop
// piece's property pages are built on this.
//
// The sheet is a dialog ("#32770") holding a "SysTabControl32" and the
// buttons IDOK, IDCANCEL and ID_APPLY_NOW (disabled until a page sends
// PSM_CHANGED). A page's window, a child dialog run by the record's dialog
// procedure, is made the first time its tab is shown; its WM_INITDIALOG
// carries the address of the page's own copy of the record, which lives
// until the page is destroyed. Pages hear, through WM_NOTIFY with a
// PSHNOTIFY whose header comes from the sheet, PSN_SETACTIVE when shown,
// PSN_KILLACTIVE when left (a non-zero answer keeps them), PSN_APPLY on OK
// (lParam 1) and Apply (lParam 0) for every page that was shown
// (PSNRET_INVALID shows the page and stops, PSNRET_INVALID_NOCHANGEPAGE
// stops), PSN_QUERYCANCEL on Cancel (non-zero keeps the sheet open) and
// then PSN_RESET each, PSN_HELP for the Help button. Answers are read from
// the page's DWLP_MSGRESULT.
//
// Page callbacks (PSP_USECALLBACK): PSPCB_ADDREF when the handle is made,
// PSPCB_CREATE before its window (0 refuses the window), PSPCB_RELEASE when
// the handle is destroyed: by DestroyPropertySheetPage, or by the sheet it
// was shown in as the sheet ends. A page made in one module shows in a
// sheet of any other: templates and titles are looked up in the page's own.
#pragma once

#include "platform/win/win32.h"

struct _PSP;
using HPROPSHEETPAGE = _PSP*;
struct PROPSHEETPAGEA;
using LPFNPSPCALLBACKA = UINT (*)(HWND, UINT, PROPSHEETPAGEA*);
using PFNPROPSHEETCALLBACK = int (*)(HWND, UINT, LPARAM);

constexpr DWORD PSP_DEFAULT = 0x0, PSP_DLGINDIRECT = 0x1, PSP_USEHICON = 0x2, PSP_USEICONID = 0x4,
                PSP_USETITLE = 0x8, PSP_RTLREADING = 0x10, PSP_HASHELP = 0x20, PSP_USEREFPARENT = 0x40,
                PSP_USECALLBACK = 0x80, PSP_PREMATURE = 0x400, PSP_USEHEADERTITLE = 0x1000,
                PSP_USEHEADERSUBTITLE = 0x2000;
constexpr UINT PSPCB_ADDREF = 0, PSPCB_RELEASE = 1, PSPCB_CREATE = 2;

// The page record. The sizes a caller stores in dwSize are the record's
// historic ones: 40 without the two header texts, 48 with them (or
// sizeof); the layout is this layer's (pointers are 64-bit here).
struct PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    const char* pszTemplate;  // MAKEINTRESOURCE
    const AfxDlgTemplate* pResource;  // PSP_DLGINDIRECT
  };
  union {
    HICON hIcon;
    const char* pszIcon;
  };
  const char* pszTitle;  // PSP_USETITLE: MAKEINTRESOURCE of a string, or the text
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKA pfnCallback;
  UINT* pcRefParent;
  const char* pszHeaderTitle;
  const char* pszHeaderSubTitle;
};
constexpr DWORD PROPSHEETPAGEA_V1_SIZE = 40, PROPSHEETPAGEA_V2_SIZE = 48;

constexpr DWORD PSH_DEFAULT = 0x0, PSH_PROPTITLE = 0x1, PSH_USEHICON = 0x2, PSH_USEICONID = 0x4,
                PSH_PROPSHEETPAGE = 0x8, PSH_WIZARD = 0x20, PSH_USEPSTARTPAGE = 0x40, PSH_NOAPPLYNOW = 0x80,
                PSH_USECALLBACK = 0x100, PSH_HASHELP = 0x200, PSH_MODELESS = 0x400;

// The sheet record (dwSize 40, or 52 with watermark and header bitmap, or
// sizeof). pszCaption is MAKEINTRESOURCE of a string of hInstance or the
// text; with PSH_PROPTITLE the title is "<caption> Properties".
struct PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    const char* pszIcon;
  };
  const char* pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    const char* pStartPage;  // PSH_USEPSTARTPAGE: the title of the page to start at
  };
  union {
    const PROPSHEETPAGEA* ppsp;  // PSH_PROPSHEETPAGE
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;
    const char* pszbmWatermark;
  };
  void* hplWatermark;
  union {
    HBITMAP hbmHeader;
    const char* pszbmHeader;
  };
};
constexpr DWORD PROPSHEETHEADERA_V1_SIZE = 40, PROPSHEETHEADERA_V2_SIZE = 52;

// Sheet messages (to the sheet window).
constexpr UINT PSM_SETCURSEL = 0x0465, PSM_CHANGED = 0x0468, PSM_CANCELTOCLOSE = 0x046B, PSM_UNCHANGED = 0x046D,
               PSM_APPLY = 0x046E, PSM_SETTITLEA = 0x046F, PSM_PRESSBUTTON = 0x0471, PSM_GETTABCONTROL = 0x0474,
               PSM_GETCURRENTPAGEHWND = 0x0476;
// PSM_PRESSBUTTON's buttons.
constexpr int PSBTN_APPLYNOW = 4, PSBTN_OK = 5, PSBTN_CANCEL = 6, PSBTN_HELP = 7;
constexpr UINT ID_APPLY_NOW = 0x3021;

// Notifications to pages (WM_NOTIFY).
constexpr UINT PSN_FIRST = static_cast<UINT>(-200);
constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0, PSN_KILLACTIVE = PSN_FIRST - 1, PSN_APPLY = PSN_FIRST - 2,
               PSN_RESET = PSN_FIRST - 3, PSN_HELP = PSN_FIRST - 5, PSN_QUERYCANCEL = PSN_FIRST - 9;
constexpr LONG_PTR PSNRET_NOERROR = 0, PSNRET_INVALID = 1, PSNRET_INVALID_NOCHANGEPAGE = 2;
struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};

// A page handle from the record (copied), null for a record of an unknown
// size, without a template or without a procedure.
HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page);
// Destroys a handle (its window first, when shown): PSPCB_RELEASE.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Shows the sheet modally over hwndParent (disabled meanwhile); the pages'
// handles are destroyed when it ends. 1 after OK, or after Cancel once an
// Apply went through; 0 after Cancel; -1 for a bad record, no pages, a null
// page handle or a page whose window cannot be made. PSH_MODELESS is not
// supported (-1).
INT_PTR PropertySheetA(const PROPSHEETHEADERA* header);
