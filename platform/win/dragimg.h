// Drag images: one image of an image list following the pointer while
// something is dragged, drawn over the desktop by the back end (a pop-up
// under Qt; headless the state is kept and tests read it).
#pragma once

#include "platform/win/imagelist.h"
#include "platform/win/win32.h"

using HIMAGELIST = void*;  // a CImageList (GetSafeHandle)

// Shows and moves the image; the pixels of the image and the screen point
// of its top left.
class CDragImageServiceA {
 public:
  virtual void Show(const AfxBitmapData& image, CPoint at) = 0;
  virtual void Move(CPoint at) = 0;
  virtual void Hide() = 0;

 protected:
  ~CDragImageServiceA() = default;
};
// Returns the previous service; null: none (headless).
CDragImageServiceA* AfxSetDragImageService(CDragImageServiceA* service);

// Starts a drag of the list's image (hot spot dx, dy within it); FALSE for
// no such image or a drag under way.
BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot);
// Shows it with the hot spot at (x, y) of the window (its window
// coordinates; null: the screen).
BOOL ImageList_DragEnter(HWND lock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragLeave(HWND lock);
void ImageList_EndDrag();

// The drag's state (tests).
struct AfxDragImageState {
  bool dragging = false, shown = false;
  int index = -1;
  CPoint hotspot;
  CPoint at;  // the image's top left, screen coordinates
  HWND lock = nullptr;
  int width = 0, height = 0;
};
AfxDragImageState AfxGetDragImage();
