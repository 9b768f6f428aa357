// The spring control: a small window class that shows a double chevron,
// lights up under the pointer, can flash, clicks itself when the pointer
// rests on it and can show a balloon tip. Its state lives in window
// properties; a click reaches the parent as WM_COMMAND (identifier,
// window). The frame dialog uses it as its details toggle.
#pragma once

#include "platform/win/win32.h"

constexpr char kSpringDefaultClass[] = "TccSpringControl";

// Style bits of its own: the chevron's direction, click on hover, lit.
constexpr DWORD SPRS_DOWN = 0x0, SPRS_UP = 0x1, SPRS_LEFT = 0x2, SPRS_RIGHT = 0x3, SPRS_DIRECTION = 0x3,
                SPRS_HOVERCLICK = 0x4, SPRS_LIT = 0x8;

// Messages. Texts are copied.
constexpr UINT SPRM_FLASH = 1032;         // wParam flashes, lParam interval in ms
constexpr UINT SPRM_SETBALLOONTITLE = 1033;  // lParam const char*
constexpr UINT SPRM_SETBALLOONTEXT = 1034;   // lParam const char*
constexpr UINT SPRM_SETBALLOONICON = 1035;   // wParam a TTI_* code
constexpr UINT SPRM_SHOWBALLOON = 1036;      // wParam 1 show (lParam auto-hide ms or 0), 0 hide
constexpr UINT SPRM_MOVEBALLOON = 1037;      // to the control's centre

// Its timers: the hover poll (100 ms, restarted by a size change and by the
// pointer moving onto an unlit control), the flash, the slow poll (1000 ms),
// the balloon's time-out.
constexpr UINT_PTR SPRING_TIMER_HOVER = 0, SPRING_TIMER_FLASH = 1, SPRING_TIMER_POLL = 2, SPRING_TIMER_BALLOON = 3;
// Ticks with the pointer resting on the control before it clicks itself:
// the tick that finds this count clicks.
constexpr int kSpringHoverTicks = 16;

// The balloon's information ("SpringBalloonInfo").
class CBalloonTip;
struct SpringBalloonInfo {
  char* title;
  char* text;
  int icon;
  CBalloonTip* tooltip;
};

// Fills the class record: CS_PARENTDC, the arrow cursor, no background, the
// procedure, kSpringDefaultClass as name. The module adds CS_GLOBALCLASS
// and its own name before registering it.
void FillSpringClass(WNDCLASSEXA* wndClass);

// Adds amount to each of red, green and blue, each capped at 255.
COLORREF BrightenColor(COLORREF colour, int amount);

// The balloon of a control (null before its first show): for tests.
CBalloonTip* SpringBalloonOf(HWND spring);
