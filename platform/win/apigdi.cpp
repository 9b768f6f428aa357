// Drawing by handle over the layer's DCs: window DCs outside a paint, the
// paint in progress, drawing objects made and selected by handle.
#include <cstdio>
#include <memory>
#include <map>
#include <mutex>

#include "platform/win/internal.h"
#include "platform/win/win32.h"

namespace {

enum class Kind { brush, pen, font, bitmap };

// What each handle SelectObject may be given is (made here, stock, or
// handed back by SelectObject as the one it replaced), and which of them
// DeleteObject frees.
struct GdiTable {
  // Guards both maps; the helpers below take it themselves, so it must not be held when calling
  // them.
  std::mutex lock;
  std::map<const void*, Kind> kinds;
  std::map<const void*, Kind> owned;
};
GdiTable& Gdi() {
  static GdiTable t;
  return t;
}

void Enter(const void* object, Kind kind, bool own) {
  if (object == nullptr) return;
  GdiTable& t = Gdi();
  std::lock_guard<std::mutex> g(t.lock);
  t.kinds[object] = kind;
  // An entry without ownership leaves an earlier owned one alone. A brush made here and later
  // handed back by SelectObject can therefore still be deleted.
  if (own) t.owned[object] = kind;
}

bool KindOf(const void* object, Kind* kind) {
  GdiTable& t = Gdi();
  std::lock_guard<std::mutex> g(t.lock);
  auto at = t.kinds.find(object);
  if (at == t.kinds.end()) return false;
  *kind = at->second;
  return true;
}

// Stand for "none of this kind was selected": selecting one selects none.
char g_noBrush, g_noPen, g_noFont, g_noBitmap;
struct NoneEntered {
  NoneEntered() {
    Enter(&g_noBrush, Kind::brush, false);
    Enter(&g_noPen, Kind::pen, false);
    Enter(&g_noFont, Kind::font, false);
    Enter(&g_noBitmap, Kind::bitmap, false);
  }
};
// The function's static makes the four entries on the first call only.
void EnterNone() { static NoneEntered once; }

// Turns what a DC had selected before into a handle that can be selected again. It is entered
// without ownership, because the object may belong to a CDC user who never registered it; this
// lets the untyped SelectObject recognise it later.
HGDIOBJ Previous(const void* old, Kind kind, char* none) {
  EnterNone();
  if (old == nullptr) return none;
  Enter(old, kind, false);
  return const_cast<void*>(old);
}

// The way back from Previous: the marker becomes a null pointer, other handles become the object
// they point to.
template <class T>
T* Unless(void* handle, char* none) {
  return handle == none ? nullptr : static_cast<T*>(handle);
}

// --- window DCs -------------------------------------------------------------------

struct WindowDC {
  // Kept as a handle, not a pointer, since the window may be gone by the time of ReleaseDC.
  HWND hwnd;
  bool window = false;                 // DCX_WINDOW: the non-client surface
  std::unique_ptr<CDC> own;            // headless: a DC over the surface
  std::unique_ptr<CRecordingDC> rec;   // tests: a recording DC over the surface
  CWndPeerA* peer = nullptr;           // the back end's DC, ended through it
  // Points at own, rec or the peer's DC, whichever is in use, and owns nothing itself.
  CDC* dc = nullptr;
};
std::map<HDC, WindowDC> g_windowDCs;                // GUI thread
// While set, GetDCEx hands out recording DCs, and ReleaseDC appends their calls here.
std::vector<CRecordingDC::Call>* g_sink = nullptr;  // GUI thread

// The window's own pixels; painted anew when first made, when its size
// changed or when it waits for a repaint.
CBitmap* Surface(CWnd* w) {
  std::unique_ptr<CBitmap>& s = w->ApiWords().surface;
  CRect inner;
  w->GetInnerRect(&inner);
  // An empty window still gets one pixel, so the bitmap is never made with a zero size.
  int cx = std::max<LONG>(1, inner.Width()), cy = std::max<LONG>(1, inner.Height());
  // A pending repaint makes the kept pixels outdated even when the size still fits.
  bool stale = w->GetUpdateRect(nullptr) != FALSE;
  BITMAP info{};
  if (!s || s->GetBitmap(&info) == 0 || info.bmWidth != cx || info.bmHeight != cy) {
    s = std::make_unique<CBitmap>();
    s->CreateBitmap(cx, cy, 1, 32, nullptr);
    stale = true;
  }
  if (stale) {
    CDC paint;
    paint.CreateCompatibleDC(nullptr);
    paint.SelectObject(s.get());
    // Painting starts from white, so whatever was drawn on the surface by handle before is
    // replaced when it is stale.
    paint.FillSolidRect(CRect(0, 0, cx, cy), RGB(255, 255, 255));
    w->PaintTo(paint);
  }
  return s.get();
}

// The window-sized pixels of the non-client strips (window coordinates);
// kept across DCs, resized (white) with the window.
CBitmap* NonClientSurface(CWnd* w) {
  std::unique_ptr<CBitmap>& s = w->ApiWords().ncSurface;
  CRect r;
  w->GetWindowRect(&r);
  int cx = std::max<LONG>(1, r.Width()), cy = std::max<LONG>(1, r.Height());
  BITMAP info{};
  if (!s || s->GetBitmap(&info) == 0 || info.bmWidth != cx || info.bmHeight != cy) {
    s = std::make_unique<CBitmap>();
    s->CreateBitmap(cx, cy, 1, 32, nullptr);
    CDC fill;
    fill.CreateCompatibleDC(nullptr);
    fill.SelectObject(s.get());
    fill.FillSolidRect(CRect(0, 0, cx, cy), RGB(255, 255, 255));
  }
  return s.get();
}

}  // namespace

// Picks where the drawing goes. Window DCs draw on the non-client surface; client DCs use the
// recorder if a sink is set, then the back end's own surface, and last the window's kept bitmap.
// The region is ignored, and DCX_WINDOW is the only flag looked at. Each DC must be given back
// through ReleaseDC, which does the finishing work.
HDC GetDCEx(HWND hwnd, HRGN, DWORD flags) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr) return nullptr;
  WindowDC d{hwnd, (flags & DCX_WINDOW) != 0, nullptr, nullptr, nullptr, nullptr};
  if (d.window) {
    // The whole window: the strips are shown from this surface (the back
    // end is told at ReleaseDC).
    if (g_sink != nullptr) {
      d.rec = std::make_unique<CRecordingDC>();
      d.rec->CreateCompatibleDC(nullptr);
      d.rec->SelectObject(NonClientSurface(w));
      d.dc = d.rec.get();
    } else {
      d.own = std::make_unique<CDC>();
      d.own->CreateCompatibleDC(nullptr);
      d.own->SelectObject(NonClientSurface(w));
      d.dc = d.own.get();
    }
  } else if (g_sink != nullptr) {
    d.rec = std::make_unique<CRecordingDC>();
    d.rec->CreateCompatibleDC(nullptr);
    d.rec->SelectObject(Surface(w));
    d.dc = d.rec.get();
  } else if (CWndPeerA* peer = AfxWndAccess::Peer(w); peer != nullptr && (d.dc = peer->BeginSurface()) != nullptr) {
    // Set only when BeginSurface gave a DC, so ReleaseDC ends just the surfaces that were begun. A
    // peer that returns null falls through to the bitmap below.
    d.peer = peer;
  } else {
    d.own = std::make_unique<CDC>();
    d.own->CreateCompatibleDC(nullptr);
    d.own->SelectObject(Surface(w));
    d.dc = d.own.get();
  }
  // Moving the record into the map moves the owning pointers, not the DC they point to, so the
  // handle stays valid.
  HDC h = AfxHandleOf(d.dc);
  g_windowDCs[h] = std::move(d);
  return h;
}

HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, 0); }
HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW); }

const AfxBitmapData* AfxWindowNcSurface(HWND hwnd) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr && w->ApiWords().ncSurface ? w->ApiWords().ncSurface->Data() : nullptr;
}

// The DC alone identifies the record; the window argument is ignored. An unknown or already
// released handle returns 0.
int ReleaseDC(HWND, HDC dc) {
  auto at = g_windowDCs.find(dc);
  if (at == g_windowDCs.end()) return 0;
  WindowDC& d = at->second;
  // Calls reach the sink at release, so two overlapping DCs are recorded in the order they are
  // released, not the order they drew. If the sink was cleared in between, the calls are dropped.
  if (d.rec && g_sink != nullptr) g_sink->insert(g_sink->end(), d.rec->calls.begin(), d.rec->calls.end());
  // A window gone meanwhile took its peer (and the peer's DC) with it.
  if (d.peer != nullptr)
    if (CWnd* w = CWnd::FromHandle(d.hwnd); w != nullptr && AfxWndAccess::Peer(w) == d.peer) d.peer->EndSurface(d.dc);
  // The back end hears of new strips only here, after the drawing is complete.
  if (d.window)
    if (CWnd* w = CWnd::FromHandle(d.hwnd); w != nullptr && AfxWndAccess::Peer(w) != nullptr)
      AfxWndAccess::Peer(w)->UpdateNonClient();
  // Destroys an own or recording DC; d refers into this record and must not be used afterwards.
  g_windowDCs.erase(at);
  return 1;
}

const AfxBitmapData* AfxWindowSurface(HWND hwnd) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr && w->ApiWords().surface ? w->ApiWords().surface->Data() : nullptr;
}

void AfxSetWindowDCRecording(std::vector<CRecordingDC::Call>* sink) { g_sink = sink; }

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr || paint == nullptr) return nullptr;
  *paint = PAINTSTRUCT{};
  // The DC belongs to the window, which is why EndPaint has nothing to release.
  paint->hdc = AfxHandleOf(&w->GetPaintDC());
  paint->fErase = FALSE;
  paint->rcPaint = w->ApiWords().paintRect;
  // An empty paint rectangle is reported as the whole client area.
  if (paint->rcPaint.IsRectEmpty()) w->GetClientRect(&paint->rcPaint);
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

void AfxFillBackground(CDC& dc, const CRect& rect, void* background) {
  auto value = reinterpret_cast<uintptr_t>(background);
  // Small values are a system colour index plus one, the convention for window class backgrounds:
  // 6 means colour 5. The offset keeps index 0 apart from a null brush.
  if (value != 0 && value <= 64) {
    dc.FillSolidRect(rect, GetSysColor(static_cast<int>(value) - 1));
    return;
  }
  auto* brush = static_cast<CBrush*>(background);
  if (brush->m_null) return;
  if (brush->m_kind == AFX_BRUSH_SOLID) {
    dc.FillSolidRect(rect, brush->m_colour);
    return;
  }
  // The DC belongs to the caller, so both its brush and its raster mode are put back after the
  // fill.
  CBrush* old = dc.SelectObject(brush);
  int mode = dc.SetROP2(R2_COPYPEN);
  dc.PatBlt(rect.left, rect.top, rect.Width(), rect.Height(), PATCOPY);
  dc.SetROP2(mode);
  dc.SelectObject(old);
}

// --- objects ---------------------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF colour) {
  CBrush* b = afx_new<CBrush>(colour);
  Enter(b, Kind::brush, true);
  return reinterpret_cast<HBRUSH>(b);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  CBitmap* source = CBitmap::FromHandle(bitmap);
  if (source == nullptr) return nullptr;
  // Held by a unique_ptr until creation succeeds, so a failed brush is freed and never entered.
  // After release only DeleteObject frees it.
  auto b = std::make_unique<CBrush>();
  if (!b->CreatePatternBrush(source)) return nullptr;
  Enter(b.get(), Kind::brush, true);
  return reinterpret_cast<HBRUSH>(b.release());
}

HBRUSH CreateHatchBrush(int style, COLORREF colour) {
  auto b = std::make_unique<CBrush>();
  if (!b->CreateHatchBrush(style, colour)) return nullptr;
  Enter(b.get(), Kind::brush, true);
  return reinterpret_cast<HBRUSH>(b.release());
}

HBRUSH GetSysColorBrush(int index) {
  // One per colour index, following the current colour table.
  static std::mutex lock;
  static std::map<int, std::unique_ptr<CBrush>> brushes;
  std::lock_guard<std::mutex> g(lock);
  std::unique_ptr<CBrush>& b = brushes[index];
  if (!b) b = std::make_unique<CBrush>();
  // Filled anew on each call, so a cached brush follows a changed colour table. Handles given out
  // earlier for the same index point to the same brush and change with it.
  b->CreateSolidBrush(GetSysColor(index));
  // Entered without ownership: DeleteObject on it reports success but leaves the cached brush in
  // place.
  Enter(b.get(), Kind::brush, false);
  return reinterpret_cast<HBRUSH>(b.get());
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  CPen* p = afx_new<CPen>(style, width, colour);
  Enter(p, Kind::pen, true);
  return reinterpret_cast<HPEN>(p);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  CBitmap b;
  if (!b.CreateBitmap(width, height, planes, bitsPerPixel, bits)) return nullptr;
  // Detaching takes the handle away from the local CBitmap, whose destructor would otherwise free
  // the bitmap on return.
  HBITMAP h = b.Detach();
  Enter(h, Kind::bitmap, true);
  return h;
}

HGDIOBJ GetStockObject(int object) {
  // Shared by all callers and never freed through DeleteObject, since they are entered without
  // ownership.
  static CPen white(PS_SOLID, 1, RGB(255, 255, 255)), black(PS_SOLID, 1, 0), none(PS_NULL, 1, 0);
  void* o = nullptr;
  Kind kind = Kind::brush;
  if (object >= WHITE_BRUSH && object <= NULL_BRUSH) {
    o = AfxGetStockBrush(object);
  } else if (object >= WHITE_PEN && object <= NULL_PEN) {
    o = object == WHITE_PEN ? &white : object == BLACK_PEN ? &black : &none;
    kind = Kind::pen;
  } else if (CFont* f = AfxGetStockFont(object)) {
    o = f;
    kind = Kind::font;
  }
  // An unknown number leaves the object null, which Enter ignores and the caller gets back.
  Enter(o, kind, false);
  return o;
}

HGDIOBJ SelectObject(HDC dc, HBRUSH brush) {
  CDC* d = AfxDCOf(dc);
  if (d == nullptr || brush == nullptr) return nullptr;
  // Returns the brush it replaced, or the marker if there was none, so the usual pattern of
  // selecting, drawing and selecting the result again restores the DC in both cases.
  return Previous(d->SelectObject(Unless<CBrush>(brush, &g_noBrush)), Kind::brush, &g_noBrush);
}

HGDIOBJ SelectObject(HDC dc, HPEN pen) {
  CDC* d = AfxDCOf(dc);
  if (d == nullptr || pen == nullptr) return nullptr;
  return Previous(d->SelectObject(Unless<CPen>(pen, &g_noPen)), Kind::pen, &g_noPen);
}

HGDIOBJ SelectObject(HDC dc, HFONT font) {
  CDC* d = AfxDCOf(dc);
  if (d == nullptr || font == nullptr) return nullptr;
  return Previous(d->SelectObject(Unless<CFont>(font, &g_noFont)), Kind::font, &g_noFont);
}

HGDIOBJ SelectObject(HDC dc, HBITMAP bitmap) {
  CDC* d = AfxDCOf(dc);
  if (d == nullptr || bitmap == nullptr) return nullptr;
  // Unlike the other kinds, a bitmap handle is not itself a pointer to the class object, so it
  // goes through FromHandle, and the old one is turned back into a handle below.
  CBitmap* b = reinterpret_cast<void*>(bitmap) == &g_noBitmap ? nullptr : CBitmap::FromHandle(bitmap);
  CBitmap* old = d->SelectObject(b);
  return Previous(old != nullptr ? old->GetSafeHandle() : nullptr, Kind::bitmap, &g_noBitmap);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  // The markers must be in the table before the lookup, or selecting one would be refused as
  // unknown.
  EnterNone();
  Kind kind;
  // An untyped handle is looked up rather than inspected: one that was never entered is refused
  // without being dereferenced.
  if (object == nullptr || !KindOf(object, &kind)) return nullptr;
  switch (kind) {
    case Kind::brush: return SelectObject(dc, static_cast<HBRUSH>(object));
    case Kind::pen: return SelectObject(dc, static_cast<HPEN>(object));
    case Kind::font: return SelectObject(dc, static_cast<HFONT>(object));
    default: return SelectObject(dc, static_cast<HBITMAP>(object));
  }
}

BOOL DeleteObject(HGDIOBJ object) {
  Kind kind;
  {
    GdiTable& t = Gdi();
    std::lock_guard<std::mutex> g(t.lock);
    auto at = t.owned.find(object);
    // Stock objects, system colour brushes and objects merely handed back are known but not owned,
    // so they return TRUE untouched. A handle that was never entered returns FALSE.
    if (at == t.owned.end()) return t.kinds.count(object) != 0;  // stock: nothing to free
    kind = at->second;
    // Both entries go before the object is freed, so a later object at the same address does not
    // inherit an old kind. The block then ends and drops the lock, as std::mutex cannot be taken
    // twice by one thread.
    t.owned.erase(at);
    t.kinds.erase(object);
  }
  switch (kind) {
    case Kind::brush: afx_delete(static_cast<CBrush*>(object)); break;
    case Kind::pen: afx_delete(static_cast<CPen*>(object)); break;
    case Kind::font: afx_delete(static_cast<CFont*>(object)); break;
    case Kind::bitmap: DeleteObject(static_cast<HBITMAP>(object)); break;
  }
  return TRUE;
}

int SetROP2(HDC dc, int mode) { return AfxDCOf(dc) != nullptr ? AfxDCOf(dc)->SetROP2(mode) : 0; }
int GetROP2(HDC dc) { return AfxDCOf(dc) != nullptr ? AfxDCOf(dc)->GetROP2() : 0; }
COLORREF SetTextColor(HDC dc, COLORREF colour) { return AfxDCOf(dc) != nullptr ? AfxDCOf(dc)->SetTextColor(colour) : CLR_INVALID; }
COLORREF SetBkColor(HDC dc, COLORREF colour) { return AfxDCOf(dc) != nullptr ? AfxDCOf(dc)->SetBkColor(colour) : CLR_INVALID; }
int SetBkMode(HDC dc, int mode) { return AfxDCOf(dc) != nullptr ? AfxDCOf(dc)->SetBkMode(mode) : 0; }

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  CDC* d = AfxDCOf(dc);
  return d != nullptr && d->PatBlt(x, y, width, height, rop);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  CDC* d = AfxDCOf(dc);
  if (d == nullptr || rect == nullptr || brush == nullptr) return 0;
  auto value = reinterpret_cast<uintptr_t>(brush);
  // Null was refused above, so small values run from 1 to 64 and stand for a system colour index
  // plus one, as in AfxFillBackground.
  CBrush* b = value <= 64 ? AfxBrushOf(GetSysColorBrush(static_cast<int>(value) - 1)) : AfxBrushOf(brush);
  CBrush* old = d->SelectObject(b);
  d->PatBlt(rect->left, rect->top, rect->Width(), rect->Height(), PATCOPY);
  d->SelectObject(old);
  return 1;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  CDC* d = AfxDCOf(dc);
  if (d == nullptr) return FALSE;
  CPoint old = d->MoveTo(x, y);
  if (previous != nullptr) *previous = old;
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  CDC* d = AfxDCOf(dc);
  return d != nullptr && d->LineTo(x, y);
}

// --- text and fonts -----------------------------------------------------------------

HFONT CreateFontIndirectA(const LOGFONT* logFont) {
  if (logFont == nullptr) return nullptr;
  auto f = std::make_unique<CFont>();
  if (!f->CreateFontIndirect(logFont)) return nullptr;
  Enter(f.get(), Kind::font, true);
  return reinterpret_cast<HFONT>(f.release());
}

namespace {
// Owns the DCs made by CreateCompatibleDC until AfxDeleteMemoryDC removes them.
std::map<HDC, std::unique_ptr<CDC>> g_memoryDCs;  // GUI thread
}  // namespace

HDC CreateCompatibleDC(HDC dc) {
  auto d = std::make_unique<CDC>();
  d->CreateCompatibleDC(AfxDCOf(dc));
  // Taken before the move, which leaves d empty.
  HDC handle = AfxHandleOf(d.get());
  g_memoryDCs[handle] = std::move(d);
  return handle;
}

// Erasing the entry destroys the DC. A handle that did not come from CreateCompatibleDC, such as a
// window DC, is left alone and returns FALSE.
BOOL AfxDeleteMemoryDC(HDC dc) { return g_memoryDCs.erase(dc) != 0; }

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource, DWORD rop) {
  CDC* d = AfxDCOf(dc);
  CDC* s = AfxDCOf(source);
  return d != nullptr && s != nullptr && d->BitBlt(x, y, width, height, s, xSource, ySource, rop);
}

// The unnamed parameters are accepted for the signature's sake and have no effect on the font.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD, DWORD,
                  DWORD charSet, DWORD, DWORD, DWORD, DWORD pitchAndFamily, const char* face) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // A face name too long for the field is cut to fit and still terminated.
  if (face != nullptr) snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
  return CreateFontIndirectA(&lf);
}

BOOL TextOutA(HDC dc, int x, int y, const char* text, int length) {
  CDC* d = AfxDCOf(dc);
  if (d == nullptr || text == nullptr || length < 0) return FALSE;
  // Copying by length means the text need not be terminated, though a zero byte inside it ends the
  // string early.
  CString s(std::string(text, static_cast<size_t>(length)).c_str());
  if (d->GetBkMode() != OPAQUE) return d->ExtTextOut(x, y, 0, nullptr, s);
  // An opaque background mode lays the background colour under the text.
  CSize size = d->GetTextExtent(s);
  // The cell is measured from the text itself, so the background covers just its width and height.
  CRect cell(x, y, x + size.cx, y + size.cy);
  return d->ExtTextOut(x, y, ETO_OPAQUE, &cell, s);
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, CSize* size) {
  CDC* d = AfxDCOf(dc);
  // Empty text is valid: it measures 0 wide but one line high, so callers can still place a caret
  // or a line with it.
  if (d == nullptr || text == nullptr || length < 0 || size == nullptr) return FALSE;
  *size = length == 0 ? CSize(0, d->GetLineHeight())
                      : d->GetTextExtent(CString(std::string(text, static_cast<size_t>(length)).c_str()));
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRIC* metrics) {
  CDC* d = AfxDCOf(dc);
  return d != nullptr && metrics != nullptr && d->GetTextMetrics(metrics);
}

int GetDeviceCaps(HDC dc, int index) { return AfxDCOf(dc) != nullptr ? AfxDCOf(dc)->GetDeviceCaps(index) : 0; }

BOOL RectVisible(HDC dc, const RECT* rect) {
  CDC* d = AfxDCOf(dc);
  if (d == nullptr || rect == nullptr) return FALSE;
  CRect box, both;
  // Says no only on evidence: without a target, or when GetClipBox returns something other than 2,
  // the rectangle counts as visible. Otherwise it must overlap the clip box.
  if (d->Target() == nullptr || d->GetClipBox(&box) != 2) return TRUE;
  return both.IntersectRect(&box, rect);
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // The product is formed in 64 bits, since two ints multiplied can exceed 32.
  int64_t p = static_cast<int64_t>(a) * b;
  int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
  // Division cuts toward zero, so half the divisor is added away from zero first. MulDiv(7, 1, 2)
  // is (7 + 1) / 2 = 4, and MulDiv(-7, 1, 2) is (-7 - 1) / 2 = -4. For a point size, MulDiv(10,
  // 96, 72) is (960 + 36) / 72 = 13.
  int64_t q = ((p < 0) != (c < 0) ? p - (c < 0 ? -half : half) : p + (c < 0 ? -half : half)) / c;
  return static_cast<int>(q);
}
