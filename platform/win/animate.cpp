/*
 * Plays a clip kept as one bitmap strip of equally wide frames side by side. Opening by number
 * finds the clip's resource, loads its strip and works out the frame size; Play then sets a range
 * of frames and starts a window timer. While the clip plays, each tick reaches DefWindowProc,
 * which steps the current frame, restarts the range or stops. A step or restart asks for a
 * repaint, which Draw answers by cutting the current frame out of the strip.
 */
#include <algorithm>

#include "platform/win/ctrls.h"
#include "platform/win/dlg.h"

IMPLEMENT_DYNAMIC(CAnimateCtrl, CWnd)

namespace {
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kForever = 0xFFFFFFFFu;
}  // namespace

BOOL CAnimateCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("SysAnimate32", "", style, CRect(rect), parent, id);
}

// A small number passed as a pointer is a resource id. Null closes the clip and returns TRUE; a
// name closes it too but returns FALSE.
BOOL CAnimateCtrl::Open(const char* name) {
  UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  if (name != nullptr && id <= 0xFFFF) return Open(id);
  Stop();
  m_strip.DeleteObject();
  m_frames = 0, m_frame = 0, m_frameSize = CSize(0, 0);
  Invalidate();
  return name == nullptr;
}

BOOL CAnimateCtrl::Open(UINT id, HINSTANCE module) {
  Close();
  const auto* clip = static_cast<const AfxAnimationResource*>(AfxFindResource(module, RT_ANIMATION, id));
  if (clip == nullptr || clip->frames <= 0 || !m_strip.LoadBitmap(module, clip->bitmapId)) return FALSE;
  const AfxBitmapData* data = m_strip.Data();
  // A strip that does not split into whole frames is no clip.
  if (data == nullptr || data->width % clip->frames != 0 || data->width / clip->frames == 0) {
    m_strip.DeleteObject();
    return FALSE;
  }
  m_frames = clip->frames;
  m_frameMillis = std::max<UINT>(clip->frameMillis, 10);
  // A strip 160 wide with 8 frames gives frames 20 wide.
  m_frameSize = CSize(data->width / clip->frames, data->height);
  m_frame = 0;
  // Without ACS_CENTER the window takes the frame's size.
  if (m_hWnd != nullptr && (m_style & ACS_CENTER) == 0)
    SetWindowPos(nullptr, 0, 0, m_frameSize.cx, m_frameSize.cy, SWP_NOMOVE | SWP_NOZORDER);
  Invalidate();
  if ((m_style & ACS_AUTOPLAY) != 0) Play(0, 0xFFFF, kForever);
  return TRUE;
}

BOOL CAnimateCtrl::Play(UINT from, UINT to, UINT repeat) {
  if (!IsOpen() || m_hWnd == nullptr) return FALSE;
  int last = m_frames - 1;
  m_from = std::min<int>(static_cast<int>(std::min<UINT>(from, 0xFFFF)), last);
  m_to = to == 0xFFFF ? last : std::min<int>(static_cast<int>(to), last);
  if (m_to < m_from) return FALSE;
  m_repeatLeft = repeat;
  if (repeat == 0) return TRUE;
  m_frame = m_from;
  m_playing = true;
  SetTimer(kFrameTimer, m_frameMillis);
  Invalidate();
  return TRUE;
}

BOOL CAnimateCtrl::Stop() {
  if (m_playing && m_hWnd != nullptr) KillTimer(kFrameTimer);
  m_playing = false;
  return TRUE;
}

LRESULT CAnimateCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_TIMER || wParam != kFrameTimer) return CWnd::DefWindowProc(message, wParam, lParam);
  // A tick that arrives after playback stopped ends here without moving the frame.
  if (!m_playing) return 0;
  // With a repeat of 2 the range runs twice: at its first end the count drops to 1 and the range
  // restarts, at the second it drops to 0 and the last frame stays.
  if (m_frame < m_to) {
    ++m_frame;
  } else if (m_repeatLeft == kForever || --m_repeatLeft > 0) {
    m_frame = m_from;
  } else {
    Stop();
    return 0;
  }
  Invalidate();
  return 0;
}

void CAnimateCtrl::Draw(CDC& dc) {
  const AfxBitmapData* strip = m_strip.Data();
  if (strip == nullptr || m_frames == 0) return;
  AfxBitmapData frame;
  frame.width = m_frameSize.cx, frame.height = m_frameSize.cy;
  frame.pixels.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
  // The strip's top left pixel gives the transparent colour for whichever frame is drawn.
  const COLORREF clear = strip->At(0, 0);
  const bool transparent = (m_style & ACS_TRANSPARENT) != 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      // With frames 20 wide, frame 3 starts at column 60.
      COLORREF c = strip->At(m_frame * frame.width + x, y);
      frame.pixels[static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)] =
          transparent && c == clear ? AFX_NO_PIXEL : c;
    }
  CRect r;
  GetClientRect(&r);
  int x = 0, y = 0;
  if ((m_style & ACS_CENTER) != 0) x = (r.Width() - frame.width) / 2, y = (r.Height() - frame.height) / 2;
  dc.DrawImage(x, y, frame, 0);
}
