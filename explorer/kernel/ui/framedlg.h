// The frame dialog: a modal dialog made at run time that hosts a main page
// and an optional details page (child dialogs run by their own procedures)
// and adds the buttons, the layout, the details toggle (a push button or a
// spring control) and the page protocol around them.
//
// Page protocol: on OK each page hears WM_NOTIFY PSN_APPLY (header: the
// frame, identifier 0), on Cancel or Escape PSN_QUERYCANCEL then PSN_RESET;
// a non-zero answer to PSN_APPLY or PSN_QUERYCANCEL keeps the dialog open.
// A page answers FRAME_QUERYOK (wParam the frame, lParam the other page or
// null) with non-zero when its content allows OK, and posts
// FRAMEM_UPDATEOK to its parent when that may have changed.
#pragma once

#include "explorer/kernel/ui/framelayout.h"
#include "platform/win/win32.h"

// The frame's messages.
constexpr UINT FRAMEM_LAYOUT = 1032, FRAMEM_TOGGLE = 1033, FRAMEM_SHOWDETAILS = 1034, FRAMEM_HIDEDETAILS = 1035,
               FRAMEM_UPDATEOK = 1036, FRAMEM_CANCELBALLOON = 1037;
// lParam of FRAMEM_SHOWDETAILS: only create the details page, hidden.
constexpr LPARAM FRAME_CREATE_ONLY = 808;
// Asked of each page: may OK be pressed.
constexpr UINT FRAME_QUERYOK = 1132;
// The frame's children.
constexpr int FRAME_ID_OK = 1, FRAME_ID_CANCEL = 2, FRAME_ID_HELP = 9, FRAME_ID_TOGGLE = 16, FRAME_ID_EXTRA = 17,
              FRAME_ID_MAIN = 32, FRAME_ID_DETAILS = 33, FRAME_ID_SEPARATOR = 34;
// The balloon's timers: the flash before it, then the balloon.
constexpr UINT_PTR FRAME_TIMER_BALLOON_FLASH = 10, FRAME_TIMER_BALLOON_SHOW = 11;

// A page: a value the frame does not use, its template (MAKEINTRESOURCE of
// a dialog of the block's instance), its procedure and the parameter its
// WM_INITDIALOG gets.
struct FramePage {
  LPARAM reserved;
  const char* dialogTemplate;
  DLGPROC proc;
  LPARAM param;
};

// The caller's block, in its fields' order (the dialog fills the page
// rectangles and the balloon's window, and corrects margin and class).
struct FrameDialogParams {
  DWORD size;  // sizeof(FrameDialogParams)
  DWORD flags;  // FRAME_* of framelayout.h
  HINSTANCE instance;  // templates and strings
  HWND owner;
  HFONT font;  // null: the dialog makes its own for the run
  FramePage mainPage;
  FramePage detailsPage;
  const char* title;  // used when titleId is 0
  UINT titleId;
  UINT okLabelId, cancelLabelId, helpLabelId, detailsHiddenLabelId, detailsShownLabelId, extraLabelId;
  int margin;  // 5 to 10, else 5
  UINT balloonTitleId, balloonTextId;
  int balloonIcon;  // TTI_* (1 information)
  const char* springClass;  // null: kSpringDefaultClass
  RECT mainRect;  // client rectangles of the pages
  RECT detailsRect;
  HWND balloonSpring;  // the spring while its balloon may show
};

// Runs the dialog modally: IDOK, IDCANCEL, or -1 when it cannot be made.
INT_PTR FrameDialogBox(FrameDialogParams* params);

// The 8-point Tahoma font (DeleteObject frees it).
HFONT CreateDialogFont();
// Loads the module's string (at most 127 bytes, cut at a character) and
// sets it as the window's text only when loading succeeds.
BOOL SetTextFromResource(HINSTANCE module, UINT id, HWND window);
