// The SQL editor window class "TccSQLEditorControl": the host registers the
// record SqlEditorFillClass fills, creates the window with the language in
// the style's low bits (1 SQL, 3 C-like, 4 script, else plain; SES_READONLY,
// SES_SELECTIONMARGIN) and drives it by messages: WM_SETTEXT/WM_GETTEXT,
// the edit and rich-edit selection, replace, undo and redo messages, and
// the SEDM_* messages below. The parent hears WM_COMMAND EN_UPDATE (every
// caret placement) and EN_CHANGE (every refresh once the text was edited,
// until WM_SETTEXT), and WM_NOTIFY EN_SELCHANGE with wParam
// MAKEWPARAM(id, EN_SELCHANGE), once for a burst of selection changes.
#pragma once

#include "platform/win/win32.h"

// The editor's own messages.
constexpr UINT SEDM_ADDKEYWORD = 0x0401;     // lParam: address of a pointer to the word
constexpr UINT SEDM_GETEDITMENU = 0x0405;    // the edit popup menu, built anew
constexpr UINT SEDM_GETCARETPOS = 0x0407;    // wParam, lParam: DWORD* line, display column
constexpr UINT SEDM_SETSHOWSPACES = 0x0408;  // wParam: on; answers the previous value
constexpr UINT SEDM_GETSHOWSPACES = 0x0409;
constexpr UINT SEDM_CHARFROMPOINT = 0x040A;  // wParam x, lParam y (client): the offset there
constexpr UINT SEDM_ISFINDOPEN = 0x040B;
// Posted to itself (coalesced).
constexpr UINT SEDM_SELCHANGED = 0x8001;
constexpr UINT SEDM_RECALCWIDTH = 0x8002;

// Creation style bits (low 16 bits of the window style, read once).
constexpr DWORD SES_LANGUAGE = 0x000F;
constexpr DWORD SES_READONLY = 0x4000;
constexpr DWORD SES_SELECTIONMARGIN = 0x8000;
constexpr int kSelectionMarginWidth = 20;

constexpr char kSqlEditorClass[] = "TccSQLEditorControl";

// Fills the class record: the name, CS_DBLCLKS, 20 bytes of window extra,
// no cursor, no background, the window procedure.
void SqlEditorFillClass(WNDCLASSEXA* wndClass);

// The editor's face for the code pages: "Courier New" when the OEM page is
// 936 or 949 or the ANSI page 1252, else "Tahoma". (On Linux the editor uses
// "Courier New" whatever the pages say: the rule would always give Tahoma.)
const char* SqlEditorFaceFor(UINT oemCodePage, UINT ansiCodePage);

// Tests: the next editor creation finds no memory for its objects
// (WM_NCCREATE answers 0).
void SqlEditorFailNextCreation();
