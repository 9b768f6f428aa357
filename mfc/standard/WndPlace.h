// Window placement: the deferred batch of moves resizable dialogs lay out
// with, the minimal window interface, keeping a rectangle on the screen, and
// the host program's base registry location.
#pragma once

#include "platform/afx/afx.h"
#include "platform/registry/registry.h"
#include "platform/win/win.h"

class CWndA {
 public:
  virtual bool Create(CWnd* parent) = 0;
  virtual bool Destroy() = 0;
  virtual bool Show(bool show) = 0;
  virtual bool Move(const CRect& rect, bool repaint) = 0;
  virtual bool IsExistWnd() const = 0;
  virtual HWND GetSafeHwnd() const = 0;

 protected:
  ~CWndA() = default;
};

// The default implementation; a derived wrapper overrides Create and GetSafeHwnd.
class CSimpleWnd : public CWndA {
 public:
  virtual ~CSimpleWnd() = default;
  bool Create(CWnd* parent) override;
  bool Destroy() override;
  bool Show(bool show) override;
  bool Move(const CRect& rect, bool repaint) override;
  bool IsExistWnd() const override;
  HWND GetSafeHwnd() const override;
};

class CWorkWnd {
 public:
  struct CWndStruct {
    HWND hWnd = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
    UINT nFlags = SWP_NOZORDER | SWP_NOOWNERZORDER;
  };
  CWorkWnd& operator=(const CWorkWnd&) { return *this; }
  // Every move in order; 1 when all succeeded (all are tried).
  static int SimpleMoveWindows(const CWndStruct* entries, int count);
  // The same as one batch; the layer has no deferred form, so the batch is
  // the one-by-one form with the same result.
  static int MoveWindows(const CWndStruct* entries, int count);
};

class CWindowsMoving {
 public:
  CWindowsMoving() = default;
  virtual ~CWindowsMoving() = default;
  bool Add(CWnd* wnd, const CRect& rect);
  bool Move();
  bool StandardMove();
  CArray<CWorkWnd::CWndStruct, const CWorkWnd::CWndStruct&> m_arrWnd;
};

// A child's window rectangle in its parent's client coordinates.
CRect GetChildRect(CWnd* parent, CWnd& child);

// Keeps a rectangle on the desktop (mode 0: the caption stays reachable;
// 1: wholly inside; else only the size limit); true when it changed.
bool AlignWndToScreen(CRect& rect, int mode);

bool stu_SetBaseRegistryParam(const CString& path, HKEY root);
CString stu_GetBaseRegistryPath();
HKEY stu_GetBaseHKey();
// Where windows keep their placement when nobody named a folder: the base
// path, else the product's own key.
CString stu_GetPlacementRegistryPath();

enum IOCommand { ioSave = 0, ioLoad = 1 };
// The placement record "RectWnd" under a key of the user's store; loading a
// missing value gives the default 100, 100, 400, 400. False when the key
// cannot be opened or the value not written.
bool IORectWndFromRegistry(const CString& path, CRect& rect, IOCommand command);
// Moves a window to its stored placement (the default when the store cannot
// be read), kept on the screen by AlignWndToScreen with mode.
void RestorePlacement(CWnd& wnd, const CString& path, int mode);

// Every line feed not preceded by a carriage return gets one.
CString ReplaceNToNR(const CString& text);
