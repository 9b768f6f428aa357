// Drag images: the state of the one drag and its service.
#include "platform/win/dragimg.h"

#include <atomic>

namespace {

// Atomic, so the service can be swapped while another thread reads it. The pointer is not owned,
// and null means that only the state is kept.
std::atomic<CDragImageServiceA*> g_service{nullptr};
AfxDragImageState g_drag;  // GUI thread
AfxBitmapData g_pixels;
CPoint g_origin;  // the lock window's top left on the screen

// Top left of the image for a pointer at (x, y) of the lock window: origin (100, 50), point (20,
// 10) and hot spot (4, 4) give (116, 56).
CPoint ScreenOf(int x, int y) { return CPoint(g_origin.x + x - g_drag.hotspot.x, g_origin.y + y - g_drag.hotspot.y); }

}  // namespace

CDragImageServiceA* AfxSetDragImageService(CDragImageServiceA* service) { return g_service.exchange(service); }

BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot) {
  auto* images = static_cast<CImageList*>(list);
  if (images == nullptr || g_drag.dragging || index < 0 || index >= images->GetImageCount()) return FALSE;
  int cx = 0, cy = 0;
  images->GetIconSize(&cx, &cy);
  // The image's pixels, drawn once on white.
  CBitmap bitmap;
  bitmap.CreateBitmap(cx, cy, 1, 32, nullptr);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&bitmap);
  dc.FillSolidRect(CRect(0, 0, cx, cy), RGB(255, 255, 255));
  images->Draw(&dc, index, CPoint(0, 0), ILD_NORMAL);
  dc.SelectObject(static_cast<CBitmap*>(nullptr));
  g_pixels = *bitmap.Data();
  // Filled by position, so the order must follow the fields of AfxDragImageState. The image stays
  // hidden until ImageList_DragEnter.
  g_drag = AfxDragImageState{true, false, index, CPoint(dxHotspot, dyHotspot), CPoint(), nullptr, cx, cy};
  return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
  if (!g_drag.dragging) return FALSE;
  // With no lock window the origin stays (0, 0), so x and y count as screen coordinates.
  RECT r(0, 0, 0, 0);
  if (lock != nullptr) GetWindowRect(lock, &r);
  g_origin = CPoint(r.left, r.top);
  g_drag.lock = lock;
  g_drag.at = ScreenOf(x, y);
  g_drag.shown = true;
  if (CDragImageServiceA* s = g_service.load()) s->Show(g_pixels, g_drag.at);
  return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
  if (!g_drag.dragging) return FALSE;
  // The position is recorded even while the image is hidden.
  g_drag.at = ScreenOf(x, y);
  if (CDragImageServiceA* s = g_service.load(); s != nullptr && g_drag.shown) s->Move(g_drag.at);
  return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
  if (!g_drag.dragging) return FALSE;
  if (CDragImageServiceA* s = g_service.load(); s != nullptr && g_drag.shown) s->Hide();
  // The drag itself goes on, and a later ImageList_DragEnter shows the image again.
  g_drag.shown = false;
  return TRUE;
}

void ImageList_EndDrag() {
  if (g_drag.shown)
    if (CDragImageServiceA* s = g_service.load()) s->Hide();
  // Clears dragging, without which the next ImageList_BeginDrag would be refused.
  g_drag = AfxDragImageState{};
}

AfxDragImageState AfxGetDragImage() { return g_drag; }
