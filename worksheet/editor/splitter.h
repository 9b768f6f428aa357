// The splitter control "TccSplitterControl": a thin child window the user
// drags to resize the panes on either side of it. It moves nothing itself:
// while the left button is held it draws a checkered tracking bar over its
// parent, and on release it sends the parent SPLM_MOVED with the bar's new
// centre line (an absolute position in the parent's client coordinates: x
// for a vertical splitter, clamped to 0 .. client width - 1; y for a
// horizontal one, clamped to 0 .. client height) and itself as lParam.
#pragma once

#include "platform/win/win32.h"

constexpr UINT SPLM_MOVED = 0x5400;
// Creation style bits (the low bits of the window style).
constexpr DWORD SPLS_VERTICAL = 0x1, SPLS_3DEDGE = 0x2;
inline constexpr char kSplitterClassName[] = "TccSplitterControl";
// The window property holding a splitter's state.
inline constexpr char kSplitterProperty[] = "SplitterInternalData";

// Fills the class record hosts register: the class name, the procedure, 4
// bytes of window extra, the background COLOR_BTNFACE + 1, no class cursor,
// style CS_PARENTDC (hosts set the style to 0 before registering).
void SplitterFillClass(WNDCLASSEXA* wndClass);

// True while a splitter of the process is being dragged.
bool SplitterIsDragging();
