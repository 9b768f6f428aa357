// Scalar types, constants and small geometry of the class-library layer.
// Every width that reaches a stored format is fixed: LONG and DWORD are 32-bit
// on Linux too, unlike the C type long.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPTSTR = char*;
using LPCTSTR = const char*;
using PUINT = UINT*;
using LPVOID = void*;
using LPCVOID = const void*;

static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(WORD) == 2);

// A time in 100-nanosecond steps since 1601, as two 32-bit halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Window handle: opaque; only the window layer creates real ones.
struct HWND__;
using HWND = HWND__*;

// Message-box types and answers.
constexpr UINT MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_ABORTRETRYIGNORE = 0x02,
               MB_YESNOCANCEL = 0x03, MB_YESNO = 0x04, MB_RETRYCANCEL = 0x05;
constexpr UINT MB_ICONERROR = 0x10, MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONEXCLAMATION = 0x30,
               MB_ICONINFORMATION = 0x40, MB_ICONASTERISK = 0x40, MB_USERICON = 0x80;
constexpr UINT MB_TYPEMASK = 0x0F, MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_APPLMODAL = 0x0000, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
// The success code of the system calls (window layer and registry alike).
constexpr LONG ERROR_SUCCESS = 0;

// Virtual keys the library asks about.
constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02;
constexpr int VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12;
constexpr int VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
              VK_LMENU = 0xA4, VK_RMENU = 0xA5;

struct CPoint {
  LONG x = 0, y = 0;
  CPoint() = default;
  CPoint(LONG x0, LONG y0) : x(x0), y(y0) {}
  bool operator==(const CPoint&) const = default;
};

struct CSize {
  LONG cx = 0, cy = 0;
  CSize() = default;
  CSize(LONG cx0, LONG cy0) : cx(cx0), cy(cy0) {}
  bool operator==(const CSize&) const = default;
};

struct CRect {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  CRect() = default;
  CRect(LONG l, LONG t, LONG r, LONG b) : left(l), top(t), right(r), bottom(b) {}
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  void SetRect(LONG l, LONG t, LONG r, LONG b) { left = l, top = t, right = r, bottom = b; }
  void OffsetRect(LONG dx, LONG dy) { left += dx, right += dx, top += dy, bottom += dy; }
  void DeflateRect(LONG dx, LONG dy) { left += dx, right -= dx, top += dy, bottom -= dy; }
  void InflateRect(LONG dx, LONG dy) { DeflateRect(-dx, -dy); }
  bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  // The overlap of a and b; false (and an empty rectangle) when none.
  bool IntersectRect(const CRect* a, const CRect* b) {
    SetRect(a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
            a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom);
    if (IsRectEmpty()) SetRect(0, 0, 0, 0);
    return !IsRectEmpty();
  }
  bool operator==(const CRect&) const = default;
};
using RECT = CRect;
using POINT = CPoint;

// The registry stores these as their bytes in memory: 8, 8 and 16 bytes.
static_assert(sizeof(CPoint) == 8 && sizeof(CSize) == 8 && sizeof(CRect) == 16);
