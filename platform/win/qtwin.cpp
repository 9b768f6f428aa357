/*
 * Runs the window layer on Qt: AfxQtStart sets up the application, takes the screen's metrics and
 * installs a set of services held in one static State, and AfxQtStop puts the former ones back.
 * From then on the backend makes a CWndQtPeer for a window, and the peer holds a Widget. Changes
 * in the window travel down through Update and its sisters; Qt's input, resizing and closing
 * travel up as messages. Painting goes from WM_PAINT through a QtDC into the widget's back buffer,
 * which paintEvent copies to the screen. The remaining services wrap Qt's dialogs, menus,
 * clipboard, printing and tray, and the functions at the end grab pictures and feed in input.
 */
#include "platform/win/qtwin.h"
#include "platform/win/internal.h"
#include "platform/win/tooltip.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileDialog>
#include <QMetaObject>
#include <QMenu>
#include <QTimer>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QImage>
#include <QToolTip>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/filedlg.h"
#include "platform/win/locale.h"
#include "platform/win/menu.h"
#include "platform/win/print.h"
#include "platform/win/dragimg.h"
#include "platform/win/imagelist.h"
#include "platform/win/shell.h"
#include "platform/win/win32.h"

namespace {

// A COLORREF holds red in its lowest byte, the reverse of Qt's QRgb, so colours go through the
// channel macros: 0x0000FF is red and becomes QColor(255, 0, 0).
QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
// CRect's right and bottom lie one past the last pixel, while QRect is built from a size: (10, 20,
// 40, 60) becomes 30 x 40 at (10, 20).
QRect Rect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// Draws the layer's DC calls with a QPainter it merely borrows: the painter must outlive the DC,
// and for a printer it is not active until StartDoc. The painter's own font is used for measuring
// and drawing text.
class QtDC final : public CDC {
 public:
  // With an image, the painter paints into it and GetPixel reads it back.
  explicit QtDC(QPainter& p, const QImage* image = nullptr) : m_p(p), m_image(image) {}
  COLORREF GetPixel(int x, int y) const override {
    if (m_image == nullptr) return CLR_INVALID;
    // The caller counts in logical units, the image in device pixels: at a ratio of 1.5, x = 3
    // reads column 4 (4.5 cut down). A point outside the image answers CLR_INVALID, as does a DC
    // without an image.
    qreal ratio = m_image->devicePixelRatio();
    QPoint at(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    if (!m_image->rect().contains(at)) return CLR_INVALID;
    QRgb c = m_image->pixel(at);
    return RGB(qRed(c), qGreen(c), qBlue(c));
  }
  void FillSolidRect(const CRect& r, COLORREF c) override { m_p.fillRect(Rect(r), Colour(c)); }
  void FrameRect(const CRect& r, COLORREF c) override {
    m_p.setPen(Colour(c));
    m_p.setBrush(Qt::NoBrush);
    // Qt's one-pixel outline reaches one pixel beyond the width given, so a frame 10 wide is asked
    // for as 9 and stays inside r.
    m_p.drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
  }
  void Line(CPoint a, CPoint b, COLORREF c) override {
    m_p.setPen(Colour(c));
    m_p.drawLine(a.x, a.y, b.x, b.y);
  }
  void DrawText(const CString& text, const CRect& r, UINT format) override {
    // DT_LEFT and DT_TOP are zero and cannot be tested for, so they are what remains when no other
    // alignment bit is set. If several are set, centre wins over right and bottom.
    int flags = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    flags |= (format & DT_SINGLELINE) ? Qt::TextSingleLine : 0;
    flags |= (format & DT_WORDBREAK) ? Qt::TextWordWrap : 0;
    // "&x" underlines x and "&&" is one "&" unless the caller says not.
    flags |= (format & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
    m_p.setPen(Colour(m_text));
    QString q = QString::fromUtf8(text.GetString(), text.GetLength());
    // A text too long for its rectangle ends in an ellipsis.
    if ((format & DT_END_ELLIPSIS) != 0) q = QFontMetrics(m_p.font()).elidedText(q, Qt::ElideRight, r.Width());
    // Runs on what DT_END_ELLIPSIS left, should both be set. The measuring function is handed in
    // so that AfxElideWords cuts by the same font the painter draws with.
    if ((format & DT_WORD_ELLIPSIS) != 0) {
      QFontMetrics fm(m_p.font());
      auto measure = [&](const CString& t) { return fm.horizontalAdvance(QString::fromUtf8(t.GetString(), t.GetLength())); };
      CString elided = AfxElideWords(CString(q.toUtf8().constData()), r.Width(), measure);
      q = QString::fromUtf8(elided.GetString(), elided.GetLength());
    }
    // lfEscapement counts tenths of a degree, so 900 is a quarter turn. Other angles are drawn
    // level by the call at the end.
    LOGFONT lf{};
    if (m_pFont != nullptr && m_pFont->GetLogFont(&lf) != 0 && lf.lfEscapement == 900) {
      // A quarter turn as the system turns text: the unturned layout's
      // reference point (the cell's top left) stays, the text runs upwards
      // from it and its cell lies to the right.
      QFontMetrics fm(m_p.font());
      int tw = fm.horizontalAdvance(q), th = fm.height();
      // The alignment is worked out here for the unturned text, which is why its flags are
      // stripped from the call below: left in, they would move the text a second time inside its
      // own cell.
      int rx = (format & DT_CENTER) ? (r.left + r.right - tw) / 2 : (format & DT_RIGHT) ? r.right - tw : r.left;
      int ry = (format & DT_VCENTER) ? (r.top + r.bottom - th) / 2 : (format & DT_BOTTOM) ? r.bottom - th : r.top;
      m_p.save();
      m_p.translate(rx, ry);
      // Positive angles turn clockwise in Qt, so -90 sends the text's x axis upwards and its y
      // axis to the right. A text 40 wide and 12 high with its reference point at (100, 200)
      // covers y from 200 up to 160 and x from 100 to 112.
      m_p.rotate(-90);
      m_p.drawText(QRect(0, 0, tw + 1, th), (flags & ~(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) | Qt::AlignLeft | Qt::AlignTop, q);
      m_p.restore();
      return;
    }
    m_p.drawText(Rect(r), flags, q);
  }
  void Polygon(const CPoint* pts, int count, COLORREF c) override {
    QPolygon poly;
    for (int i = 0; i < count; ++i) poly << QPoint(pts[i].x, pts[i].y);
    m_p.setPen(Colour(c));
    m_p.setBrush(Colour(c));
    m_p.drawPolygon(poly);
  }
  // The width is the text's advance and the height that of a single line, also for an empty text.
  CSize GetTextExtent(const CString& text) override {
    QFontMetrics fm(m_p.font());
    return CSize(fm.horizontalAdvance(QString::fromUtf8(text.GetString())), fm.height());
  }
  int GetLineHeight() override { return QFontMetrics(m_p.font()).height(); }

 protected:
  bool HasSurface() const override { return true; }
  void RasterFill(const CRect& r, COLORREF c) override {
    if (r.right > r.left && r.bottom > r.top) m_p.fillRect(Rect(r), Colour(c));
  }
  // The mode ignores the source colour, so white merely marks the area; inverting the same
  // rectangle twice brings the old pixels back. Save and restore keep the mode from leaking into
  // later drawing, which expects a plain copy.
  void RasterInvert(const CRect& r) override {
    m_p.save();
    m_p.setCompositionMode(QPainter::RasterOp_NotDestination);
    m_p.fillRect(Rect(r), Qt::white);
    m_p.restore();
  }
  void RasterBlit(int x, int y, const AfxBitmapData& image, DWORD rop, COLORREF pattern) override {
    // These three operations do not look at the source: the image gives the size of the area and
    // nothing else.
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) {
      RasterFill(CRect(x, y, x + image.width, y + image.height), rop == BLACKNESS ? 0 : rop == WHITENESS ? 0xFFFFFF : pattern);
      return;
    }
    // Raster operations other than a copy get an image of their own.
    bool holes = rop != SRCCOPY;
    // Looks for a left-out pixel. When the operation is not a copy, holes is already true and the
    // loop ends at its first pixel.
    for (COLORREF c : image.pixels)
      if (holes || (c & AFX_NO_PIXEL) != 0) {
        holes = true;
        break;
      }
    // Without left-out pixels the bitmap is RGBX8888 as it lies in memory.
    QImage q = holes ? QImage(image.width, image.height, QImage::Format_ARGB32)
                     : QImage(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                              image.width * 4, QImage::Format_RGBX8888);
    // Converts pixel by pixel into the image made above. Without holes the loop does not run, and
    // q has no pixels of its own: it points into image.pixels, which must stay unchanged until
    // drawImage is done.
    for (int j = 0; holes && j < image.height; ++j) {
      auto* line = reinterpret_cast<QRgb*>(q.scanLine(j));
      for (int i = 0; i < image.width; ++i) {
        COLORREF c = image.At(i, j);
        line[i] = (c & 0x01000000) != 0 ? qRgba(0, 0, 0, 0) : qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      }
    }
    // Since the pixels are either opaque or fully transparent, SourceOver is a copy that leaves
    // the destination showing through the holes. An operation not listed below is drawn this way
    // too.
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rop) {
      case SRCAND: mode = QPainter::RasterOp_SourceAndDestination; break;
      case SRCPAINT: mode = QPainter::RasterOp_SourceOrDestination; break;
      case SRCINVERT: mode = QPainter::RasterOp_SourceXorDestination; break;
      case NOTSRCCOPY: mode = QPainter::RasterOp_NotSource; break;
      case DSTINVERT: RasterInvert(CRect(x, y, x + image.width, y + image.height)); return;
      default: break;
    }
    m_p.save();
    m_p.setCompositionMode(mode);
    m_p.drawImage(x, y, q);
    m_p.restore();
  }
  void RasterPattern(const CRect& r, DWORD rop) override {
    // The brush as an 8 x 8 texture repeated from the origin, combined by
    // the raster mode (PATCOPY) or the operation.
    CBrush solid(0xFFFFFF);
    // Without a selected brush the pattern is plain white.
    const CBrush& b = m_pBrush != nullptr ? *m_pBrush : solid;
    QImage tile(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // A pattern pixel the brush leaves out becomes transparent, so a copy keeps the
        // destination there. The text and background colours are passed along because the pattern
        // may depend on them.
        COLORREF c = b.PatternAt(x, y, m_text, m_bk, m_bkMode != TRANSPARENT);
        tile.setPixel(x, y, (c & AFX_NO_PIXEL) != 0 ? qRgba(0, 0, 0, 0) : qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
      }
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    // The DC's drawing mode counts for PATCOPY alone. PATINVERT is an exclusive or whatever the
    // mode, and other operations fall back to a copy.
    int code = rop == PATCOPY ? m_rop2 : rop == PATINVERT ? R2_XORPEN : R2_COPYPEN;
    switch (code) {
      case R2_XORPEN: mode = QPainter::RasterOp_SourceXorDestination; break;
      case R2_NOTXORPEN: mode = QPainter::RasterOp_NotSourceXorDestination; break;
      case R2_MERGEPEN: mode = QPainter::RasterOp_SourceOrDestination; break;
      case R2_MASKPEN: mode = QPainter::RasterOp_SourceAndDestination; break;
      case R2_NOTCOPYPEN: mode = QPainter::RasterOp_NotSource; break;
      case R2_NOT: RasterInvert(r); return;
      case R2_NOP: return;
      default: break;
    }
    m_p.save();
    m_p.setCompositionMode(mode);
    // Anchors the tile at the DC's origin, not at r, so that neighbouring fills join without a
    // seam: a fill starting at x = 10 begins with column 2 of the tile.
    m_p.setBrushOrigin(0, 0);
    m_p.fillRect(Rect(r), QBrush(tile));
    m_p.restore();
  }

 private:
  QPainter& m_p;
  const QImage* m_image;
};

// A DC over a widget's back buffer (GetDC outside a paint).
struct SurfaceDC {
  explicit SurfaceDC(QImage& image) : painter(&image), dc(painter, &image) {}
  // The order of the two members matters: dc keeps a reference to painter, so painter is made
  // before it and destroyed after it. Destroying the pair ends the painting on the image.
  QPainter painter;
  QtDC dc;
};

// Gives 0 for a key without an entry, and the callers then send no key message. Letters and digits
// pass unchanged because Qt and Windows both number them by their capital ASCII code: Qt::Key_B
// and the virtual key of B are both 0x42.
int VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_F1: return VK_F1;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_F4: return VK_F4;
    case Qt::Key_Space: return VK_SPACE;
    default:
      if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey;
      if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return qtKey;
      return 0;
  }
}

// The character a key press types, as WM_CHAR carries it (the control
// characters of Backspace, Tab, Enter, Escape and Ctrl+letter included).
UINT CharOf(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    default: break;
  }
  // Ctrl with a letter gives its place in the alphabet: Ctrl+C is 0x43 - 0x41 + 1 = 3. It is
  // worked out from the key, so it does not depend on the text Qt attaches to the event.
  if ((e->modifiers() & Qt::ControlModifier) != 0 && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
    return static_cast<UINT>(e->key() - Qt::Key_A + 1);
  // UCS-4 keeps a character beyond the 16-bit range in one piece. The first character is taken;
  // control codes and 0x7F answer 0, meaning no WM_CHAR.
  QList<uint> text = e->text().toUcs4();
  return text.isEmpty() || text[0] < 0x20 || text[0] == 0x7F ? 0 : text[0];
}

// The widget of one window: paints through the window's WM_PAINT and turns
// input into messages. It never owns the window.
class Widget final : public QWidget {
 public:
  Widget(CWnd* wnd, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_wnd(wnd) {
    setFocusPolicy(Qt::ClickFocus);
    // Moves without a button choose cursors and hot states.
    setMouseTracking(true);
  }
  // Set to null by the peer's destructor. The widget itself lives on until Qt carries out
  // deleteLater, and may get events in between, so the handlers test this before touching the
  // window.
  CWnd* m_wnd;
  // True while a position is being passed between window and widget, so that the resize and move
  // events it causes are not sent back by Sync.
  bool m_syncing = false;
  // What the window showed at its last paint, with what window DCs drew on
  // it since: shown as it stands until the window asks for a repaint.
  QImage m_back;
  // Tells paintEvent and BeginSurface that the buffer no longer matches the window and WM_PAINT
  // has to run before it is used.
  bool m_backStale = true;
  void PaintBack() {
    qreal ratio = devicePixelRatioF();
    // A transparent child (WS_EX_TRANSPARENT) shows its parent where it draws nothing.
    bool see = (m_wnd->GetStyle() & WS_CHILD) != 0 && (m_wnd->GetExStyle() & WS_EX_TRANSPARENT) != 0;
    // The buffer is sized in device pixels, a 100 x 50 widget at ratio 1.5 getting 150 x 75, and
    // the ratio set on it lets the window go on drawing in logical units. The see-through case
    // needs an alpha channel, and starts transparent so that undrawn parts stay that way.
    m_back = QImage((QSizeF(size()) * ratio).toSize(), see ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    m_back.setDevicePixelRatio(ratio);
    if (see) m_back.fill(Qt::transparent);
    else m_back.fill(palette().color(backgroundRole()));
    {
      // The inner block ends the painter before the buffer is used elsewhere.
      QPainter p(&m_back);
      QtDC dc(p, &m_back);
      m_wnd->PaintTo(dc);
    }
    m_backStale = false;
  }

 protected:
  // The layer's tab order decides, not Qt's: Tab reaches the window.
  bool focusNextPrevChild(bool) override { return false; }
  // Qt calls the handlers below from QWidget::event, so they run inside AfxDeliverReporting as
  // well. The answer stays false if the call does not get as far as storing it.
  bool event(QEvent* e) override {
    bool r = false;
    AfxDeliverReporting([&] {
      // The window system's activation of a top-level window is the layer's.
      if (m_wnd != nullptr && m_wnd->GetSafeHwnd() != nullptr && (m_wnd->GetStyle() & WS_CHILD) == 0) {
        if (e->type() == QEvent::WindowActivate) AfxActivate(m_wnd->GetSafeHwnd());
        // Clears the activation if this window still holds it. Where another of the layer's
        // windows has been activated first, a late deactivation here must not wipe that out.
        if (e->type() == QEvent::WindowDeactivate && CWnd::GetActiveWindow() == m_wnd) AfxActivate(nullptr);
      }
      r = QWidget::event(e);
    });
    return r;
  }
  // The test against GetFocus also ends the circle with Update, which gives the widget Qt's focus
  // when the layer's focus moves. Top-level windows do not take the layer's focus here.
  void focusInEvent(QFocusEvent*) override {
    // A click or the window's activation: the layer's focus follows.
    if (m_wnd != nullptr && CWnd::GetFocus() != m_wnd && (m_wnd->GetStyle() & WS_CHILD) != 0) m_wnd->SetFocus();
  }
  // Besides the stale mark, a buffer of the wrong size forces a new WM_PAINT. That covers a move
  // to a screen with another ratio: a 200 x 100 widget going from ratio 1 to 2 needs 400 x 200
  // pixels though its own size is unchanged.
  void paintEvent(QPaintEvent*) override {
    if (m_wnd == nullptr) return;
    // Painted into an image first, so that what is drawn can be read back
    // (GetPixel), then shown; an exposure or drawing by a window DC shows
    // the image as it stands.
    if (m_backStale || m_back.size() != (QSizeF(size()) * devicePixelRatioF()).toSize()) PaintBack();
    QPainter(this).drawImage(0, 0, m_back);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (m_wnd == nullptr) return;
    WPARAM keys = ((e->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0) |
                  ((e->modifiers() & Qt::ControlModifier) ? MK_CONTROL : 0);
    QPoint p = e->position().toPoint();
    // While the button is held the pointer may leave the widget, giving negative positions. The
    // cast keeps their sign in 16 bits: -5 travels as 0xFFFB and reads as -5 again when taken as a
    // signed word.
    CWnd::AfxDispatchInput(m_wnd, WM_MOUSEMOVE, keys, MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (m_wnd != nullptr && e->button() == Qt::LeftButton) {
      // A size grip answers "bottom right": the window manager resizes.
      QPoint g = e->globalPosition().toPoint();
      // The hit test takes screen coordinates, unlike the button messages. When it answers
      // HTBOTTOMRIGHT the press ends here and no WM_LBUTTONDOWN is sent.
      if (m_wnd->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(g.x()), static_cast<WORD>(g.y()))) ==
          HTBOTTOMRIGHT) {
        if (QWindow* top = window()->windowHandle()) top->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        return;
      }
    }
    Mouse(WM_LBUTTONDOWN, e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(WM_LBUTTONUP, e); }
  // The second press of a double click: WM_LBUTTONDBLCLK to a window whose
  // class asks for double clicks (CS_DBLCLKS), a press to the others.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // The plain press goes through mousePressEvent rather than straight to Mouse, so the size grip
    // is tested on a second press too.
    if (m_wnd != nullptr && (m_wnd->ApiWords().classStyle & CS_DBLCLKS) != 0) Mouse(WM_LBUTTONDBLCLK, e);
    else mousePressEvent(e);
  }
  void leaveEvent(QEvent*) override {
    if (m_wnd == nullptr) return;
    // Where the pointer went: timers asking for it (item tips) see it left.
    QPoint g = QCursor::pos();
    AfxSetCursorPos(CPoint(g.x(), g.y()));
    AfxNotifyPointerLeft(m_wnd);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    // Qt reports a held key as pairs of release and press. Dropping the repeated releases leaves
    // what Windows programs expect: several WM_KEYDOWN and a single WM_KEYUP at the end.
    if (m_wnd == nullptr || e->isAutoRepeat()) return;
    CWnd* target = m_wnd;
    if (CWnd* f = CWnd::GetFocus(); f != nullptr && f->GetTopLevelParent() == m_wnd->GetTopLevelParent()) target = f;
    if (int vk = VirtualKey(e->key())) CWnd::AfxDispatchInput(target, WM_KEYUP, static_cast<WPARAM>(vk), 0);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (m_wnd == nullptr) return;
    // Keys go to the window with the layer's focus when it is this one's
    // or one of its children.
    CWnd* target = m_wnd;
    if (CWnd* f = CWnd::GetFocus(); f != nullptr && f->GetTopLevelParent() == m_wnd->GetTopLevelParent()) target = f;
    // The handler of WM_KEYDOWN may destroy the target, Escape closing a dialog for instance. So
    // the handle is kept, not the pointer, and looked up again before WM_CHAR; if it no longer
    // names a window, the character is dropped.
    HWND h = target->GetSafeHwnd();
    // A key unknown to VirtualKey, such as a punctuation mark, skips this message but can still
    // deliver its character below.
    if (int vk = VirtualKey(e->key())) CWnd::AfxDispatchInput(target, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    CWnd* w = CWnd::FromHandle(h);
    if (UINT ch = CharOf(e); w != nullptr && ch != 0) CWnd::AfxDispatchInput(w, WM_CHAR, ch, 1);
  }
  void wheelEvent(QWheelEvent* e) override {
    if (m_wnd == nullptr) return;
    int delta = e->angleDelta().y();
    // The turn travels signed in the high word: one notch towards the user is -120, stored as
    // 0xFF88. The key state in the low word and the position are sent as 0.
    m_wnd->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<int16_t>(delta))), 0);
  }
  void closeEvent(QCloseEvent* e) override {
    // The window decides: WM_CLOSE may hide, destroy or refuse.
    e->ignore();
    if (m_wnd != nullptr) m_wnd->SendMessage(WM_CLOSE);
  }
  void resizeEvent(QResizeEvent*) override { Sync(); }
  void moveEvent(QMoveEvent*) override { Sync(); }

 private:
  void Mouse(UINT message, QMouseEvent* e) {
    if (m_wnd == nullptr || e->button() != Qt::LeftButton) return;
    // MK_LBUTTON tells the state after the event, so it is set for a press or double click and
    // left out for the release.
    WPARAM keys = ((e->modifiers() & Qt::ControlModifier) ? MK_CONTROL : 0) |
                  ((e->modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0) | (message != WM_LBUTTONUP ? MK_LBUTTON : 0);
    QPoint p = e->position().toPoint();
    CWnd::AfxDispatchInput(m_wnd, message, keys,
                           MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
  }
  // A user (or window manager) resized or moved a top-level window.
  void Sync() {
    // A child's place is set by the layer, so a change there is no news. Hidden widgets are left
    // out too, as are changes that Update itself is making.
    if (m_wnd == nullptr || m_syncing || isWindow() == false || !isVisible()) return;
    CRect now;
    m_wnd->GetWindowRect(&now);
    CSize extra = m_wnd->GetFrameExtra();
    CRect insets = m_wnd->GetFrameInsets();
    QRect g = geometry();
    // Qt's geometry covers the client area, the layer's rectangle the whole window. With the
    // client area at (100, 130), 300 x 200, insets of 4 left and 23 top and an extra of 8 x 27,
    // the window becomes (96, 107, 404, 334).
    CRect want(g.x() - insets.left, g.y() - insets.top, 0, 0);
    want.right = want.left + g.width() + extra.cx;
    want.bottom = want.top + g.height() + extra.cy;
    if (want == now) return;
    // MoveWindow may come back through the peer's Update, and the widget's resulting events would
    // call Sync again.
    m_syncing = true;
    m_wnd->MoveWindow(want);
    m_syncing = false;
  }
};

}  // namespace

// The strips a procedure's frame took from a child window (left of its
// client area, say): shown from the window's non-client surface, beneath
// the window's own widget, and their pointer input sent on as the window's
// in its client coordinates (the layer makes non-client messages of it).
class NcStrip final : public QWidget {
 public:
  NcStrip(CWnd* wnd, QWidget* parent) : QWidget(parent), m_wnd(wnd) { setMouseTracking(true); }
  CWnd* m_wnd;
  CPoint m_origin;  // this widget's top left in the window's coordinates

 protected:
  void paintEvent(QPaintEvent*) override {
    if (m_wnd == nullptr) return;
    // The surface covers the whole window and is borrowed: the image below points at its pixels
    // without copying them, which is enough because it is drawn before the method returns.
    const AfxBitmapData* s = AfxWindowNcSurface(m_wnd->GetSafeHwnd());
    if (s == nullptr || s->pixels.empty()) return;
    QImage image(reinterpret_cast<const uchar*>(s->pixels.data()), s->width, s->height, s->width * 4,
                 QImage::Format_RGBX8888);
    // Drawing at the negative origin brings this widget's own part into view: with m_origin at (4,
    // 23), the window's pixel (4, 23) lands in the top left corner.
    QPainter(this).drawImage(-m_origin.x, -m_origin.y, image);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    Send(WM_MOUSEMOVE, e, (e->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Send(WM_LBUTTONDOWN, e, MK_LBUTTON);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Send(WM_LBUTTONDBLCLK, e, MK_LBUTTON);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Send(WM_LBUTTONUP, e, 0);
  }

 private:
  void Send(UINT message, QMouseEvent* e, WPARAM keys) {
    if (m_wnd == nullptr) return;
    if (e->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
    if (e->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
    CRect nc = m_wnd->ApiWords().ncInsets;
    // This widget begins nc.left and nc.top before the client area. With a left strip of 20, a
    // press at x = 5 becomes -15, outside the client area, and the layer can tell from that where
    // it fell.
    QPoint p = e->position().toPoint() - QPoint(nc.left, nc.top);
    // Needed here because this class, unlike Widget, does not override event to wrap its handlers.
    AfxDeliverReporting([&] {
      CWnd::AfxDispatchInput(m_wnd, message, keys, MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
    });
  }
};

// Links one window to its Widget and, when the frame took strips from a child, to an NcStrip lying
// beneath it. Both are held by QPointer because Qt deletes child widgets along with their parent,
// possibly before this peer goes; that is why the methods test m_widget first.
class CWndQtPeer final : public CWndPeerA {
 public:
  explicit CWndQtPeer(CWnd& wnd) : m_wnd(wnd) {
    QWidget* parent = nullptr;
    Qt::WindowFlags flags;
    if ((wnd.GetStyle() & WS_CHILD) != 0) {
      // A child's widget is put inside its parent's, so the parent's peer has to exist by then.
      // The cast relies on that peer coming from this backend as well.
      if (CWnd* p = wnd.GetParent(); p != nullptr && p->Peer() != nullptr)
        parent = static_cast<CWndQtPeer*>(p->Peer())->m_widget.data();
    } else {
      flags = (wnd.GetExStyle() & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
      if (wnd.GetExStyle() & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
      // A pop-up without caption or frame (a splash) has no frame of the
      // window manager's either.
      if ((wnd.GetStyle() & (WS_POPUP | WS_CAPTION | WS_THICKFRAME)) == WS_POPUP) flags |= Qt::FramelessWindowHint;
    }
    // A caption-less pop-up tool window (an item tip): frameless, never
    // focused and transparent for the pointer, so presses reach what lies
    // beneath.
    bool tip = (wnd.GetStyle() & (WS_CHILD | WS_POPUP | WS_CAPTION)) == WS_POPUP &&
               (wnd.GetExStyle() & WS_EX_TOOLWINDOW) != 0;
    if (tip)
      flags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
              Qt::WindowStaysOnTopHint;
    m_widget = new Widget(&wnd, parent, flags);
    if (tip) {
      m_widget->setAttribute(Qt::WA_ShowWithoutActivating);
      m_widget->setAttribute(Qt::WA_TransparentForMouseEvents);
      m_widget->setFocusPolicy(Qt::NoFocus);
    }
    // Hidden explicitly: a child made before its parent shows would show with it.
    Update(geometry | text | style | visibility);
  }
  ~CWndQtPeer() override {
    // The window pointer is cleared first, since hiding sends events that must not reach a window
    // in destruction. Deletion is put off because this destructor can run inside one of the
    // widget's own handlers, as when WM_CLOSE destroys the window.
    if (m_nc) {
      m_nc->m_wnd = nullptr;
      m_nc->hide();
      m_nc->deleteLater();
    }
    // The surface's painter works on the widget's m_back, so it has to end while the widget still
    // exists.
    m_surface.reset();
    if (m_widget) {
      m_widget->m_wnd = nullptr;
      m_widget->hide();
      m_widget->deleteLater();
    }
  }
  // Brings the parts named by the bits of what from the window to its widget. Geometry comes
  // before visibility, so a window being shown appears in its place at once.
  void Update(UINT what) override {
    if (!m_widget) return;
    if (what & geometry) {
      CRect client;
      m_wnd.GetInnerRect(&client);
      if ((m_wnd.GetStyle() & WS_CHILD) != 0) {
        CRect w;
        m_wnd.GetWindowRect(&w);
        m_wnd.GetParent()->ScreenToClient(&w);
        // Takes the frame off the child's rectangle: one reaching from 50 to 150 in the parent,
        // with insets of 2, gets a widget from 52 to 148.
        CRect insets = m_wnd.GetFrameInsets();
        client = CRect(w.left + insets.left, w.top + insets.top, w.right - insets.right, w.bottom - insets.bottom);
      } else {
        m_wnd.ClientToScreen(&client);
      }
      m_widget->m_syncing = true;
      // Has to precede setGeometry: a window without a sizing frame still carries its old fixed
      // size, and Qt would hold the new size to that.
      if ((m_wnd.GetStyle() & WS_CHILD) == 0) Limits(client);
      m_widget->setGeometry(Rect(client));
      m_widget->m_syncing = false;
    }
    if (what & text) m_widget->setWindowTitle(QString::fromUtf8(m_wnd.GetWindowText().GetString()));
    if (what & style) m_widget->setEnabled(m_wnd.IsWindowEnabled());
    if (what & visibility) m_widget->setVisible((m_wnd.GetStyle() & WS_VISIBLE) != 0);
    if ((what & (geometry | visibility)) != 0 && m_nc) UpdateNonClient();
    if (what & paint) {
      m_widget->m_backStale = true;
      m_widget->update();
    }
    // Acts when the layer's focus is on this window and the widget lacks Qt's. Without the second
    // test it and focusInEvent could keep calling each other.
    if ((what & focus) != 0 && CWnd::GetFocus() == &m_wnd && !m_widget->hasFocus()) m_widget->setFocus(Qt::OtherFocusReason);
  }
  // Fades a top-level window between two opacities in percent and returns when the fade is over.
  // The steps follow the clock, not a count: from 0 to 100 in 200 ms, the pass at 50 ms sets 0.25.
  void Blend(int from, int to, int ms) override {
    if (!m_widget || !m_widget->isWindow()) return;
    QElapsedTimer clock;
    clock.start();
    while (ms > 0 && clock.elapsed() < ms) {
      qreal f = static_cast<qreal>(clock.elapsed()) / ms;
      m_widget->setWindowOpacity((from + (to - from) * f) / 100.0);
      // Lets the window repaint during the fade while key presses and clicks wait in the queue.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
      QThread::msleep(10);
    }
    // The loop may end just short of the goal, so the final value is set outright. With ms at 0 or
    // below this is the single step.
    m_widget->setWindowOpacity(to / 100.0);
  }
  void UpdateNonClient() override {
    if (!m_widget) return;
    const CRect& nc = m_wnd.ApiWords().ncInsets;
    QWidget* parent = m_widget->parentWidget();
    // Strips exist for a child with non-client insets and a parent widget. When that ceases to
    // hold, the old strip widget is given up; its window pointer is cleared because it lives a
    // little longer.
    if (nc == CRect() || parent == nullptr || m_wnd.GetParent() == nullptr || (m_wnd.GetStyle() & WS_CHILD) == 0) {
      if (m_nc) {
        m_nc->m_wnd = nullptr;
        m_nc->deleteLater();
        m_nc = nullptr;
      }
      return;
    }
    if (!m_nc) m_nc = new NcStrip(&m_wnd, parent);
    // Client area with the strips, in the parent's client coordinates.
    CRect w;
    m_wnd.GetWindowRect(&w);
    m_wnd.GetParent()->ScreenToClient(&w);
    CRect insets = m_wnd.GetFrameInsets();
    // The insets lead from the window's edge to the client area, and nc goes back out over the
    // strips. A window at x = 10 with a left inset of 25, 20 of it strip, gives an area starting
    // at 15 and an origin of 5.
    CRect area(w.left + insets.left - nc.left, w.top + insets.top - nc.top, w.right - insets.right + nc.right,
               w.bottom - insets.bottom + nc.bottom);
    m_nc->m_origin = CPoint(area.left - w.left, area.top - w.top);
    m_nc->setGeometry(Rect(area));
    // The strip widget spans the client area too. Lying under its sibling it is covered there,
    // leaving the strips visible.
    m_nc->stackUnder(m_widget);
    m_nc->setVisible((m_wnd.GetStyle() & WS_VISIBLE) != 0);
    m_nc->update();
  }
  // The buffer is redrawn in full at the next paint; r merely limits what Qt then copies to the
  // screen.
  void UpdateRect(const CRect& r) override {
    if (!m_widget) return;
    m_widget->m_backStale = true;
    m_widget->update(Rect(r));
  }
  // Brings the buffer up to date first, so that a window DC draws on, and reads back, what the
  // window now shows. The DC belongs to the peer and is given back through EndSurface.
  CDC* BeginSurface() override {
    if (!m_widget) return nullptr;
    QSize want = (QSizeF(m_widget->size()) * m_widget->devicePixelRatioF()).toSize();
    if (m_widget->m_backStale || m_widget->m_back.size() != want) m_widget->PaintBack();
    m_surface = std::make_unique<SurfaceDC>(m_widget->m_back);
    return &m_surface->dc;
  }
  void EndSurface(CDC* dc) override {
    if (!m_surface || dc != &m_surface->dc) return;
    // Ends the painter before the buffer is shown. The buffer is not marked stale: a new WM_PAINT
    // would wipe out what was just drawn.
    m_surface.reset();
    if (m_widget) m_widget->update();
  }
  std::unique_ptr<SurfaceDC> m_surface;
  void Scroll(int dx, int dy) override {
    // The children have moved already (their peers follow): pixels only.
    if (m_widget) m_widget->m_backStale = true, m_widget->update();
    (void)dx, (void)dy;
  }
  QPointer<Widget> m_widget;
  QPointer<NcStrip> m_nc;
  // Without a sizing frame a top-level window keeps its size; with one the
  // user may not make it smaller than WM_GETMINMAXINFO says.
  void Limits(const CRect& client) {
    if ((m_wnd.GetStyle() & WS_THICKFRAME) == 0) {
      m_widget->setFixedSize(client.Width(), client.Height());
      return;
    }
    MINMAXINFO info{};
    // The window answers with sizes of the whole window, whereas Qt limits the client area: a
    // least width of 200 with an extra of 8 becomes 192, and nothing goes below 0.
    m_wnd.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    CSize extra = m_wnd.GetFrameExtra();
    m_widget->setMinimumSize(std::max<int>(0, info.ptMinTrackSize.x - extra.cx),
                             std::max<int>(0, info.ptMinTrackSize.y - extra.cy));
    // Lifts the upper limit that an earlier setFixedSize left behind, without which a window given
    // a sizing frame later could not grow.
    m_widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // Answers null for a window without a peer, with another backend's peer, or whose widget Qt has
  // already deleted. The window passed must not be null.
  static QWidget* WidgetOf(CWnd* w) {
    auto* peer = dynamic_cast<CWndQtPeer*>(w->Peer());
    return peer ? peer->m_widget.data() : nullptr;
  }

 private:
  CWnd& m_wnd;
};

namespace {

class QtBackend final : public CWndBackendA {
 public:
  std::unique_ptr<CWndPeerA> MakePeer(CWnd& wnd) override { return std::make_unique<CWndQtPeer>(wnd); }
  // Measures with the application's font, the one AfxQtStart sets, as there is no painter at hand.
  CSize TextExtent(const CString& text) override {
    QFontMetrics fm(QApplication::font());
    return CSize(fm.horizontalAdvance(QString::fromUtf8(text.GetString(), text.GetLength())), fm.height());
  }
  bool DrawTextInto(AfxBitmapData& target, const CString& text, const CRect& rect, UINT format, COLORREF colour,
                    CFont* font) override {
    // The bitmap's pixels (0x00BBGGRR) are RGBX8888 in memory: painted in
    // place, then the pixels of the rectangle get their unused byte back.
    CRect area;
    CRect whole(0, 0, target.width, target.height);
    // A rectangle wholly outside the bitmap counts as done: there is nothing to paint.
    if (!area.IntersectRect(&rect, &whole)) return true;
    // Rewrites the top byte of the pixels inside area and leaves their colours alone: 0x00336699
    // becomes 0xFF336699 before painting and loses the 0xFF again afterwards. Whatever that byte
    // held before is cleared there.
    auto rows = [&](COLORREF keep, COLORREF add) {
      for (int y = area.top; y < area.bottom; ++y) {
        COLORREF* p = target.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(target.width);
        for (int x = area.left; x < area.right; ++x) p[x] = (p[x] & keep) | add;
      }
    };
    // RGBX wants its unused byte set while Qt paints.
    rows(0xFFFFFF, 0xFF000000);
    QImage image(reinterpret_cast<uchar*>(target.pixels.data()), target.width, target.height, target.width * 4,
                 QImage::Format_RGBX8888);
    {
      QPainter p(&image);
      // Pixels outside area did not get their top byte set, so the painter is kept away from them.
      p.setClipRect(Rect(area));
      p.setFont(QApplication::font());
      QtDC dc(p);
      dc.SetTextColor(colour);
      // QtDC::DrawText reads the font's escapement, for the quarter turn; the letters themselves
      // are drawn in the painter's font.
      dc.SelectObject(font);
      // The full rectangle is passed, not the clipped one, so a centred text stays centred where
      // its rectangle sticks out of the bitmap.
      dc.DrawText(text, rect, format);
    }
    // Comes after the inner block, when the painter has finished with the pixels.
    rows(0xFFFFFF, 0);
    return true;
  }
};

class QtLoop final : public CGuiLoopA {
 public:
  // The queued call runs the task from the event loop of qApp's thread, not inside Post, even when
  // posted from that thread. The task is moved into the call, so the caller need not keep it.
  void Post(std::function<void()> task) override {
    QMetaObject::invokeMethod(
        qApp, [t = std::move(task)] { AfxDeliverReporting(t); }, Qt::QueuedConnection);
  }
  // Sleeps between events and tests done after each round, so whatever makes done true has to come
  // with an event, a posted task for example; a plain change from another thread would not wake
  // it. If done is true at the start, no event is handled.
  void RunUntil(const std::function<bool()>& done) override {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
};

class QtBoxes final : public CMessageBoxServiceA {
 public:
  int Show(CWnd*, const CString& text, const CString& caption, UINT type) override {
    int result = IDOK;
    // The lambda writes result by reference, so Show counts on this call coming back once the box
    // has been closed.
    AfxCallOnGuiThread([&] {
      QMessageBox box;
      box.setWindowTitle(QString::fromUtf8(caption.GetString()));
      box.setText(QString::fromUtf8(text.GetString()));
      struct B { QMessageBox::StandardButton b; int id; };
      std::vector<B> buttons;
      switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
        case MB_ABORTRETRYIGNORE:
          buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
          break;
        case MB_YESNOCANCEL:
          buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
          break;
        case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
        case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
        // An unknown type is shown with a single OK.
        default: buttons = {{QMessageBox::Ok, IDOK}}; break;
      }
      QMessageBox::StandardButtons all;
      for (const B& b : buttons) all |= b.b;
      box.setStandardButtons(all);
      UINT icon = type & MB_ICONMASK;
      // The icon values are compared whole, not bit by bit, because they overlap: the warning's
      // 0x30 contains the bits of the error's 0x10 and the question's 0x20.
      box.setIcon(icon == MB_ICONERROR ? QMessageBox::Critical
                  : icon == MB_ICONWARNING ? QMessageBox::Warning
                  : icon == MB_ICONQUESTION ? QMessageBox::Question
                  : icon == MB_ICONINFORMATION ? QMessageBox::Information : QMessageBox::NoIcon);
      int pressed = box.exec();
      // An answer that matches no button counts as the last one in the list, No for a Yes/No box
      // and Cancel for OK/Cancel.
      result = buttons.back().id;
      for (const B& b : buttons)
        if (pressed == b.b) result = b.id;
    });
    return result;
  }
};

class QtKeys final : public CKeyStateA {
 public:
  // Asks the window system for the state at this moment, not the one at the last event. Qt does
  // not tell left from right here, so the left and right codes answer like the plain one, and
  // other keys read as up.
  bool IsKeyDown(int vk) override {
    Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    switch (vk) {
      case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return (m & Qt::ShiftModifier) != 0;
      case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return (m & Qt::ControlModifier) != 0;
      case VK_MENU: case VK_LMENU: case VK_RMENU: return (m & Qt::AltModifier) != 0;
      default: return false;
    }
  }
};

class QtClipboard final : public CClipboardA {
 public:
  bool SetText(const CString& text) override {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.GetString(), text.GetLength()));
    return true;
  }
  bool GetText(CString& text) override {
    QByteArray t = QGuiApplication::clipboard()->text().toUtf8();
    // A clipboard without text gives an empty string and still answers true.
    text = CString(t.constData(), static_cast<int>(t.size()));
    return true;
  }
};

class QtBeeps final : public CBeepServiceA {
 public:
  void Beep(UINT) override { QApplication::beep(); }
};

class QtPointer final : public CPointerServiceA {
 public:
  void SetCursor(UINT id) override {
    Qt::CursorShape shape = id == IDC_WAIT_ID ? Qt::WaitCursor
                            : id == IDC_SIZEWE_ID ? Qt::SizeHorCursor
                            : id == IDC_SIZENS_ID ? Qt::SizeVerCursor
                            : id == IDC_IBEAM_ID ? Qt::IBeamCursor
                            : id == IDC_HAND_ID ? Qt::PointingHandCursor
                            : id == IDC_NO_ID ? Qt::ForbiddenCursor : Qt::ArrowCursor;
    while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
    // Qt stacks override cursors, so the old ones are popped above before a new one goes on;
    // otherwise repeated calls would pile up. The arrow, which unknown ids also get, needs no
    // override.
    if (shape != Qt::ArrowCursor) QGuiApplication::setOverrideCursor(QCursor(shape));
  }
  // Releases whichever widget holds the mouse before the new one grabs it; a null window just
  // releases.
  void Capture(CWnd* wnd) override {
    if (QWidget* g = QWidget::mouseGrabber()) g->releaseMouse();
    if (wnd == nullptr) return;
    if (QWidget* w = CWndQtPeer::WidgetOf(wnd)) w->grabMouse();
  }
};

// Qt's menu at the point; the chosen item's command.
class QtMenus final : public CMenuServiceA {
 public:
  UINT Track(CMenu& menu, CPoint at, CWnd* owner) override {
    QMenu q(owner != nullptr ? CWndQtPeer::WidgetOf(owner->GetTopLevelParent()) : nullptr);
    Fill(q, menu);
    QAction* chosen = q.exec(QPoint(at.x, at.y));
    // A menu dismissed without a choice answers 0, which is therefore no usable command id.
    return chosen != nullptr ? chosen->data().toUInt() : 0;
  }

 private:
  static void Fill(QMenu& q, CMenu& menu) {
    for (const CMenu::Item& item : menu.Items()) {
      QString text = QString::fromUtf8(item.text.GetString()).replace('&', QString());
      if ((item.flags & MF_SEPARATOR) != 0) {
        q.addSeparator();
      } else if ((item.flags & MF_POPUP) != 0) {
        QMenu* sub = q.addMenu(text);
        // For a submenu the item's id field holds the menu's handle instead of a command, and the
        // same function fills the nested level.
        Fill(*sub, *CMenu::FromHandle(reinterpret_cast<HMENU>(item.id)));
      } else {
        QAction* a = q.addAction(text);
        a->setData(static_cast<uint>(item.id));
        a->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
        // Qt ignores setChecked on an action that is not checkable, so this line has to come
        // first.
        a->setCheckable((item.flags & MF_CHECKED) != 0);
        a->setChecked((item.flags & MF_CHECKED) != 0);
      }
    }
  }
};

// Qt's own file dialog (not the desktop's native one).
class QtFileDialogs final : public CFileDialogServiceA {
 public:
  bool Choose(const AfxFileDialogRequest& r, CString& path) override {
    QWidget* owner = r.parent != nullptr ? CWndQtPeer::WidgetOf(r.parent->GetTopLevelParent()) : nullptr;
    QFileDialog dlg(owner);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!r.title.IsEmpty()) dlg.setWindowTitle(QString::fromUtf8(r.title.GetString()));
    if (!r.initialDir.IsEmpty()) dlg.setDirectory(QString::fromUtf8(r.initialDir.GetString()));
    if (r.kind == AfxFileDialogRequest::folder) {
      dlg.setFileMode(QFileDialog::Directory);
      dlg.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
      dlg.setAcceptMode(r.kind == AfxFileDialogRequest::save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
      dlg.setFileMode(r.kind == AfxFileDialogRequest::save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
      // Qt asks before overwriting by default, Windows when OFN_OVERWRITEPROMPT is given, so the
      // option is set when the flag is missing.
      dlg.setOption(QFileDialog::DontConfirmOverwrite, (r.flags & OFN_OVERWRITEPROMPT) == 0);
      if (!r.defaultExt.IsEmpty()) dlg.setDefaultSuffix(QString::fromUtf8(r.defaultExt.GetString()));
      // "Text (*.txt)|*.txt|...||": the descriptions carry the patterns.
      QStringList parts = QString::fromUtf8(r.filter.GetString()).split('|', Qt::SkipEmptyParts);
      QStringList filters;
      // Takes the parts in pairs and turns the pattern's semicolons into the spaces Qt wants:
      // "Logs|*.log;*.txt||" becomes "Logs (*.log *.txt)". A last part without a partner is
      // dropped.
      for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
      if (!filters.isEmpty()) dlg.setNameFilters(filters);
      if (!r.fileName.IsEmpty()) dlg.selectFile(QString::fromUtf8(r.fileName.GetString()));
    }
    if (!r.okCaption.IsEmpty()) dlg.setLabelText(QFileDialog::Accept, QString::fromUtf8(r.okCaption.GetString()));
    if (!r.label.IsEmpty()) dlg.setLabelText(QFileDialog::FileName, QString::fromUtf8(r.label.GetString()));
    // Plays the prepared answer into one dialog and disarms itself. The timer is set up before
    // exec, which blocks, and fires inside its event loop; with dlg as its context it cannot fire
    // once the dialog is gone.
    if (m_scripted) {
      m_scripted = false;
      std::string shot = m_shot, answer = m_answer;
      bool accept = m_accept;
      QTimer::singleShot(50, &dlg, [&dlg, shot, answer, accept] {
        if (!shot.empty()) dlg.grab().save(QString::fromStdString(shot));
        if (!accept) return dlg.reject();
        if (!answer.empty()) dlg.selectFile(QString::fromStdString(answer));
        // accept is protected in QFileDialog, so it is called by name.
        QMetaObject::invokeMethod(&dlg, "accept");
      });
    }
    // On refusal path is left untouched. On success the first selected file is returned.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    path = CString(dlg.selectedFiles().first().toUtf8().constData());
    return true;
  }
  bool m_scripted = false, m_accept = false;
  std::string m_shot, m_answer;
};

// Tips as Qt's tooltip at the pointer.
class QtTips final : public CToolTipServiceA {
 public:
  void Show(CPoint screen, const CString& text) override {
    QToolTip::showText(QPoint(screen.x, screen.y), QString::fromUtf8(text.GetString(), text.GetLength()));
  }
  void Hide() override { QToolTip::hideText(); }
};

// The drag image: a frameless pop-up over the desktop, transparent for the
// pointer, following the drag.
class QtDragImage final : public CDragImageServiceA {
 public:
  void Show(const AfxBitmapData& image, CPoint at) override {
    // Made at the first drag rather than with the service, because a QWidget needs the application
    // to exist and State is constructed before it.
    if (!m_widget) {
      m_widget = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                          Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
      m_widget->setAttribute(Qt::WA_TransparentForMouseEvents);
      m_widget->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    QImage q(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height, image.width * 4,
             QImage::Format_RGBX8888);
    QPalette palette = m_widget->palette();
    // q merely points at the caller's pixels; the copy gives the brush pixels of its own, as the
    // pop-up is painted after Show has returned.
    palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(q.copy())));
    m_widget->setPalette(palette);
    m_widget->setAutoFillBackground(true);
    m_widget->setFixedSize(image.width, image.height);
    m_widget->move(at.x, at.y);
    m_widget->show();
  }
  void Move(CPoint at) override {
    if (m_widget) m_widget->move(at.x, at.y);
  }
  void Hide() override {
    if (m_widget) m_widget->hide();
  }
  ~QtDragImage() { delete m_widget.data(); }

 private:
  QPointer<QWidget> m_widget;
};

// Printing through QPrinter: the dialog chooses the printer (or, while a
// test path is set, a PDF file without asking). The printer works at the
// screen's 96 dots an inch, so the DC's device units are the layer's.
class QtPrint final : public CPrintServiceA {
 public:
  // Makes a print job and hands out its DC, or null when the dialog is cancelled, the job then
  // being dropped. The expected order is Choose, StartDoc, StartPage and EndPage for the pages,
  // EndDoc, and Release at the end.
  CDC* Choose(HWND owner, DWORD flags) override {
    auto job = std::make_unique<Job>();
    job->printer.setResolution(AFX_SCREEN_DPI);
    if (!m_pdf.empty()) {
      job->printer.setOutputFormat(QPrinter::PdfFormat);
      job->printer.setOutputFileName(QString::fromUtf8(m_pdf.c_str()));
    } else {
      CWnd* wnd = owner != nullptr ? CWnd::FromHandle(owner) : nullptr;
      QPrintDialog dlg(&job->printer, wnd != nullptr ? CWndQtPeer::WidgetOf(wnd->GetTopLevelParent()) : nullptr);
      dlg.setOption(QAbstractPrintDialog::PrintToFile, (flags & PD_HIDEPRINTTOFILE) == 0);
      dlg.setOption(QAbstractPrintDialog::PrintSelection, (flags & PD_NOSELECTION) == 0);
      if (dlg.exec() != QDialog::Accepted) return nullptr;
    }
    // The area inside the margins, in dots. A Letter page of 8.5 x 11 inches is 816 x 1056 at 96
    // dots an inch before the margins come off.
    QRect page = job->printer.pageLayout().paintRectPixels(job->printer.resolution());
    job->dc = std::make_unique<QtDC>(job->painter);
    job->dc->SetPrinting(job->printer.resolution(), job->printer.resolution());
    job->dc->SetPrintablePage(page.width(), page.height());
    CDC* dc = job->dc.get();
    // The job owns the DC until Release. Jobs are held by pointer, so the address handed out stays
    // valid when the vector grows.
    m_jobs.push_back(std::move(job));
    return dc;
  }
  int StartDoc(CDC* dc, const char* name) override {
    Job* j = Find(dc);
    // Refuses a DC that is not from Choose, and a second start while a document is open.
    if (j == nullptr || j->painter.isActive()) return SP_ERROR;
    j->printer.setDocName(QString::fromUtf8(name));
    if (!j->painter.begin(&j->printer)) return SP_ERROR;
    // Has to follow begin, which resets the painter's settings.
    j->painter.setFont(QApplication::font());
    j->firstPage = true;
    return 1;
  }
  int StartPage(CDC* dc) override {
    Job* j = Find(dc);
    if (j == nullptr || !j->painter.isActive()) return SP_ERROR;
    // The printer opens on its first page; each later one is asked for.
    if (!j->firstPage && !j->printer.newPage()) return SP_ERROR;
    j->firstPage = false;
    return 1;
  }
  // Checks the state and does nothing else: Qt finishes a page when the next one is asked for or
  // the painter ends.
  int EndPage(CDC* dc) override {
    Job* j = Find(dc);
    return j != nullptr && j->painter.isActive() ? 1 : SP_ERROR;
  }
  int EndDoc(CDC* dc) override {
    Job* j = Find(dc);
    return j != nullptr && j->painter.isActive() && j->painter.end() ? 1 : SP_ERROR;
  }
  int AbortDoc(CDC* dc) override {
    Job* j = Find(dc);
    if (j == nullptr) return SP_ERROR;
    // Tells the printer to drop the job before the painter is ended, as end alone would complete
    // it. A job whose document was not started is accepted too.
    j->printer.abort();
    if (j->painter.isActive()) j->painter.end();
    return 1;
  }
  void Release(CDC* dc) override {
    std::erase_if(m_jobs, [&](const std::unique_ptr<Job>& j) { return j->dc.get() == dc; });
  }
  std::string m_pdf;

 private:
  // Members are destroyed from the last to the first: the DC, then the painter it refers to, then
  // the printer the painter may still be drawing on. Another order would leave one of them with a
  // dead partner.
  struct Job {
    QPrinter printer{QPrinter::ScreenResolution};
    QPainter painter;
    std::unique_ptr<QtDC> dc;
    bool firstPage = true;
  };
  Job* Find(CDC* dc) {
    for (auto& j : m_jobs)
      if (j->dc.get() == dc) return j.get();
    return nullptr;
  }
  std::vector<std::unique_ptr<Job>> m_jobs;
};

// The notification area's icons: one QSystemTrayIcon each, made while the
// desktop has a tray.
class QtTray final : public CTrayServiceA {
 public:
  // Window and id together name an icon. Calling again with the same pair changes its picture and
  // tip; a new pair fails with false when the desktop has no tray.
  bool Show(HWND hwnd, UINT id, HICON icon, const CString& tip) override {
    auto key = std::make_pair(hwnd, id);
    auto at = m_icons.find(key);
    if (at == m_icons.end()) {
      if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
      auto tray = std::make_unique<QSystemTrayIcon>();
      QObject::connect(tray.get(), &QSystemTrayIcon::activated, [hwnd, id](QSystemTrayIcon::ActivationReason why) {
        // Reasons other than the context menu and the double click are reported as a left button
        // release.
        UINT mouse = why == QSystemTrayIcon::Context       ? WM_RBUTTONUP
                     : why == QSystemTrayIcon::DoubleClick ? WM_LBUTTONDBLCLK
                                                           : WM_LBUTTONUP;
        QPoint p = QCursor::pos();
        // The layer's pointer position is set first, so that a handler opening a menu there finds
        // the present one.
        AfxSetCursorPos(CPoint(p.x(), p.y()));
        AfxNotifyTrayEvent(hwnd, id, mouse);
      });
      at = m_icons.emplace(key, std::move(tray)).first;
    }
    AfxBitmapData colour, mask;
    AfxIconImage(icon, 16, 16, colour, mask);
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        COLORREF c = colour.At(x, y);
        // As in a Windows icon, a set mask pixel is transparent whatever the colour image says.
        image.setPixel(x, y, mask.At(x, y) != 0 ? qRgba(0, 0, 0, 0) : qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
      }
    at->second->setIcon(QIcon(QPixmap::fromImage(image)));
    at->second->setToolTip(QString::fromUtf8(tip.GetString()));
    at->second->show();
    return true;
  }
  void Remove(HWND hwnd, UINT id) override { m_icons.erase(std::make_pair(hwnd, id)); }
  // Icons are widgets of the running application, so they have to go before it does; AfxQtStop
  // sees to that.
  void Clear() { m_icons.clear(); }

 private:
  std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>> m_icons;
};

struct State {
  // Stands first so that it is destroyed last, after the timers and services below. It stays null
  // when the host program made its own QApplication.
  std::unique_ptr<QApplication> app;
  QtTray tray;
  CTrayServiceA* previousTray = nullptr;
  QtDragImage dragImage;
  CDragImageServiceA* previousDragImage = nullptr;
  QtFileDialogs fileDialogs;
  CFileDialogServiceA* previousFileDialogs = nullptr;
  QtBackend backend;
  QtLoop loop;
  QtBoxes boxes;
  QtKeys keys;
  QtClipboard clipboard;
  QtBeeps beeps;
  QtPointer pointer;
  QtMenus menus;
  QtTips tips;
  QtPrint print;
  CPrintServiceA* previousPrint = nullptr;
  CToolTipServiceA* previousTips = nullptr;
  std::unique_ptr<QTimer> timer;
  std::unique_ptr<QTimer> caret;
  CKeyStateA* previousKeys = nullptr;
  CClipboardA* previousClipboard = nullptr;
  CBeepServiceA* previousBeeps = nullptr;
  CPointerServiceA* previousPointer = nullptr;
  CMenuServiceA* previousMenus = nullptr;
  CMessageBoxServiceA* previousBoxes = nullptr;
  AfxScreenMetrics previousMetrics;
  bool started = false;
};
// The one instance is made at the first call. Its address stays fixed, which matters because the
// layer is given pointers to its members.
State& state() {
  static State s;
  return s;
}

}  // namespace

namespace {

// A Qt date or time form as a Windows picture: the day-half markers become
// "tt", time zones and milliseconds go (with the separator before them).
CString WindowsPicture(const QString& qt) {
  // Walks the form by runs of equal letters. "h:mm:ss AP t" becomes "h:mm:ss tt": AP turns into
  // tt, and the zone goes together with the space before it. "ss.zzz" becomes "ss".
  std::string in = qt.toStdString(), out;
  for (size_t i = 0; i < in.size();) {
    char c = in[i];
    if (c == '\'') {
      // Quoted text is copied with its quotes, so letters in it are not taken for fields. A quote
      // left open runs to the end.
      size_t end = in.find('\'', i + 1);
      end = end == std::string::npos ? in.size() : end + 1;
      out += in.substr(i, end - i);
      i = end;
      continue;
    }
    size_t n = 1;
    while (i + n < in.size() && in[i + n] == c) ++n;
    if (c == 'A' || c == 'a') {
      out += "tt";
      // The marker may be one letter or two, so a P after a single A is skipped as part of it;
      // otherwise it would be copied as text.
      if (n == 1 && i + 1 < in.size() && (in[i + 1] == 'P' || in[i + 1] == 'p')) ++n;
    } else if (c == 't' || c == 'z') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '.' || out.back() == ':')) out.pop_back();
    } else {
      out.append(in, i, n);
    }
    i += n;
  }
  return CString(out.c_str());
}

void QtDateForms(AfxLocaleFormats* f) {
  QLocale locale = QLocale::system();
  f->longDate = WindowsPicture(locale.dateFormat(QLocale::LongFormat));
  f->timeForm = WindowsPicture(locale.timeFormat(QLocale::ShortFormat));
  f->am = CString(locale.amText().toStdString().c_str());
  f->pm = CString(locale.pmText().toStdString().c_str());
}

}  // namespace

// Answers false if there is no display to open, and true at once when already started. Services
// are installed after the application and the metrics are ready.
bool AfxQtStart(int& argc, char** argv) {
  State& s = state();
  if (s.started) return true;
  if (QApplication::instance() == nullptr) {
    // Constructing QApplication without a display ends the whole process, so the environment is
    // looked at first. One of the three variables is enough; QT_QPA_PLATFORM covers platforms that
    // need no display.
    if (qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty() &&
        qgetenv("QT_QPA_PLATFORM").isEmpty())
      return false;
    // QApplication keeps the reference to argc and the pointer to argv, so both must live as long
    // as it does.
    s.app = std::make_unique<QApplication>(argc, argv);
  }
  AfxWinInit();
  QFont font = QApplication::font();
  // Set before the metrics below, which are measured with this font and decide how large dialogs
  // come out.
  font.setPixelSize(11);
  QApplication::setFont(font);
  s.previousMetrics = AfxGetScreenMetrics();
  AfxScreenMetrics m = s.previousMetrics;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect g = screen->availableGeometry();
    m.desktop = CRect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
    m.workArea = m.desktop;
  }
  QByteArray display = qgetenv("DISPLAY");
  qsizetype colon = display.indexOf(':');
  // A host name before the colon means a remote display: "host:10.0" has its colon at 4 and counts
  // as remote, ":0" has it at 0, and "unix:0" is local by name. An unset variable gives -1, also
  // local.
  m.remoteSession = colon > 0 && display.left(colon) != "unix";
  QFontMetrics fm(font);
  // The average letter width, rounded: if the 52 letters measure 312, that is 312 / 26 = 12, plus
  // 1, halved to 6.
  int avg = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  m.dialogBase = CSize(avg, fm.height());
  AfxSetScreenMetrics(m);
  AfxTakeStarterSocket();
  AfxSetGuiLoop(&s.loop);
  AfxSetDateFormsSource(&QtDateForms);
  AfxSetWndBackend(&s.backend);
  s.previousBoxes = AfxSetMessageBoxService(&s.boxes);
  s.previousKeys = AfxSetKeyState(&s.keys);
  s.previousClipboard = AfxSetClipboard(&s.clipboard);
  s.previousBeeps = AfxSetBeepService(&s.beeps);
  s.previousPointer = AfxSetPointerService(&s.pointer);
  s.previousMenus = AfxSetMenuService(&s.menus);
  s.previousFileDialogs = AfxSetFileDialogService(&s.fileDialogs);
  s.previousTray = AfxSetTrayService(&s.tray);
  s.previousTips = AfxSetToolTipService(&s.tips);
  s.previousPrint = AfxSetPrintService(&s.print);
  s.previousDragImage = AfxSetDragImageService(&s.dragImage);
  // One single-shot timer armed at the earliest deadline: no ticking.
  s.timer = std::make_unique<QTimer>();
  s.timer->setSingleShot(true);
  s.timer->setTimerType(Qt::PreciseTimer);  // a coarse one may fire before the deadline
  QObject::connect(s.timer.get(), &QTimer::timeout, [] { AfxDeliverReporting([] { AfxRunDueTimers(); }); });
  // Called by the layer when its timers change. A negative delay means none is waiting; starting a
  // running timer simply moves its deadline.
  AfxSetTimerWake([] {
    QTimer* t = state().timer.get();
    int delay = AfxNextTimerDelay();
    if (delay < 0) t->stop();
    else t->start(delay);
  });
  // Timers set before this point had no wake function to call, so the first deadline is picked up
  // here.
  if (AfxNextTimerDelay() >= 0) s.timer->start(AfxNextTimerDelay());
  // The caret blinks (headless it stays on).
  s.caret = std::make_unique<QTimer>();
  QObject::connect(s.caret.get(), &QTimer::timeout, [] { AfxDeliverReporting([] { AfxBlinkCaret(); }); });
  s.caret->start(static_cast<int>(GetCaretBlinkTime()));
  s.started = true;
  return true;
}

// Takes the services out while the application still exists, then ends it. Does nothing when not
// started, so a second call does no harm.
void AfxQtStop() {
  State& s = state();
  if (!s.started) return;
  AfxSetWndBackend(nullptr);
  AfxSetGuiLoop(nullptr);
  AfxSetDateFormsSource(nullptr);
  // Must come before the timer is reset, since the wake function uses it without a test for null.
  AfxSetTimerWake(nullptr);
  s.timer.reset();
  s.caret.reset();
  AfxSetMessageBoxService(s.previousBoxes);
  AfxSetKeyState(s.previousKeys);
  AfxSetClipboard(s.previousClipboard);
  AfxSetBeepService(s.previousBeeps);
  AfxSetPointerService(s.previousPointer);
  AfxSetMenuService(s.previousMenus);
  AfxSetFileDialogService(s.previousFileDialogs);
  AfxSetTrayService(s.previousTray);
  s.tray.Clear();
  AfxSetToolTipService(s.previousTips);
  AfxSetPrintService(s.previousPrint);
  AfxSetDragImageService(s.previousDragImage);
  s.dragImage.Hide();
  AfxSetScreenMetrics(s.previousMetrics);
  // Carries out the deletions the peers put off with deleteLater, while there is still an
  // application to do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Ends the application if AfxQtStart made it; a host's own is left running.
  s.app.reset();
  s.started = false;
}

// Handling events may post new ones, a repaint after a change for example, so posted events are
// sent and a second round follows before the caller looks at the result.
void AfxQtProcessEvents() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, 0);
  QCoreApplication::processEvents();
}

bool AfxQtGrab(CWnd* wnd, const char* path) {
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr) return false;
  QWidget* w = CWndQtPeer::WidgetOf(wnd);
  if (w == nullptr) return false;
  AfxQtProcessEvents();
  return w->grab().save(QString::fromUtf8(path), "PNG");
}

bool AfxQtGrabScreen(CWnd* wnd, const char* path) {
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr) return false;
  QWidget* w = CWndQtPeer::WidgetOf(wnd);
  if (w == nullptr) return false;
  AfxQtProcessEvents();
  QPixmap shot = w->grab();
  // The visible pop-ups over it, as the screen shows them.
  QPainter p(&shot);
  // Pop-ups are placed by the difference of screen positions: one at (150, 220) over a window at
  // (100, 200) is drawn at (50, 20). Parts reaching beyond the window's own picture are cut off.
  QPoint origin = w->mapToGlobal(QPoint(0, 0));
  for (CWnd* top : AfxGetTopLevelWindows()) {
    QWidget* other = CWndQtPeer::WidgetOf(top);
    if (other == nullptr || other == w || !other->isVisible() || (top->GetStyle() & WS_POPUP) == 0) continue;
    p.drawPixmap(other->mapToGlobal(QPoint(0, 0)) - origin, other->grab());
  }
  // The pixmap must not be saved while a painter is still active on it.
  p.end();
  return shot.save(QString::fromUtf8(path), "PNG");
}

bool AfxQtRender(CWnd* wnd) {
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr) return false;
  QWidget* w = CWndQtPeer::WidgetOf(wnd);
  if (w == nullptr) return false;
  QImage image(w->size(), QImage::Format_RGB32);
  // Runs the painting code and throws the picture away. WM_PAINT goes out if the back buffer is
  // stale or has the wrong size; otherwise the buffer is merely copied.
  w->render(&image);
  return true;
}

bool AfxQtPrintToImage(int pageWidthInches100, int pageHeightInches100, int dpi,
                       const std::function<void(CDC&)>& draw, const char* path) {
  if (dpi <= 0 || pageWidthInches100 <= 0 || pageHeightInches100 <= 0) return false;
  // The page size comes in hundredths of an inch: 850 x 1100 at 300 dots an inch gives 2550 x 3300
  // pixels.
  QImage page(pageWidthInches100 * dpi / 100, pageHeightInches100 * dpi / 100, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    // Logical units of the screen's 96 a inch onto the printer's dots.
    p.scale(static_cast<qreal>(dpi) / AFX_SCREEN_DPI, static_cast<qreal>(dpi) / AFX_SCREEN_DPI);
    p.setFont(QApplication::font());
    // Made without the image, so GetPixel answers CLR_INVALID while draw runs, as it does on the
    // printer's DC.
    QtDC dc(p);
    dc.SetPrinting(dpi, dpi);
    draw(dc);
  }
  return page.save(QString::fromUtf8(path), "PNG");
}

namespace {
// Sends press and release directly, without the queue, so the handlers have run by the time it
// returns.
void SendKey(QWidget* w, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(w, &release);
}
}  // namespace

void AfxQtTypeText(CWnd* wnd, const char* text) {
  QWidget* w = wnd != nullptr ? CWndQtPeer::WidgetOf(wnd) : nullptr;
  if (w == nullptr || text == nullptr) return;
  for (const char* c = text; *c != '\0'; ++c) {
    char ch = *c;
    // The key code is the same for both cases of a letter and the text carries the case: "a"
    // arrives as WM_KEYDOWN with the code of A and WM_CHAR with "a". Other marks have no code here
    // and arrive as WM_CHAR alone.
    int key = ch >= 'a' && ch <= 'z' ? Qt::Key_A + (ch - 'a')
              : ch >= 'A' && ch <= 'Z' ? Qt::Key_A + (ch - 'A')
              : ch >= '0' && ch <= '9' ? Qt::Key_0 + (ch - '0')
              : ch == ' ' ? Qt::Key_Space : Qt::Key_unknown;
    SendKey(w, key, QString(QChar(ch)));
  }
}

void AfxQtPressKey(CWnd* wnd, int vk, bool ctrl) {
  QWidget* w = wnd != nullptr ? CWndQtPeer::WidgetOf(wnd) : nullptr;
  if (w == nullptr) return;
  // The way back from VirtualKey, for part of its table; a code not listed sends nothing.
  int key = vk == VK_TAB ? Qt::Key_Tab : vk == VK_RETURN ? Qt::Key_Return : vk == VK_ESCAPE ? Qt::Key_Escape
            : vk == VK_BACK ? Qt::Key_Backspace : vk == VK_LEFT ? Qt::Key_Left : vk == VK_RIGHT ? Qt::Key_Right
            : vk == VK_HOME ? Qt::Key_Home : vk == VK_END ? Qt::Key_End : vk == VK_DELETE ? Qt::Key_Delete
            : vk == VK_UP ? Qt::Key_Up : vk == VK_DOWN ? Qt::Key_Down : vk == VK_PRIOR ? Qt::Key_PageUp
            : vk == VK_NEXT ? Qt::Key_PageDown : vk == VK_F4 ? Qt::Key_F4
            : vk >= 'A' && vk <= 'Z' ? Qt::Key_A + (vk - 'A') : 0;
  // The text is empty, so a plain letter gives WM_KEYDOWN without WM_CHAR. With ctrl, CharOf makes
  // the control character from the key: Ctrl+C also delivers 3.
  if (key != 0) SendKey(w, key, QString(), ctrl ? Qt::ControlModifier : Qt::NoModifier);
}

// Meant to be called while Track waits in its menu, from a timer for instance. True says that a
// menu was open, not that the command was found: with 0 or an unknown command the menu is closed
// without a choice.
bool AfxQtChoosePopupCommand(UINT command) {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (menu == nullptr) return false;
  // Looks at the menu's own items, not into submenus. Items without a command, such as separators,
  // read as 0, which is why 0 is not searched for.
  for (QAction* a : menu->actions())
    if (command != 0 && a->data().toUInt() == command) {
      // As the keyboard chooses: the item made current, then Enter.
      menu->setActiveAction(a);
      SendKey(menu, Qt::Key_Return, QString());
      return true;
    }
  menu->close();
  return true;
}

// Holds for later calls of Choose until changed; null or an empty path brings the print dialog
// back.
void AfxQtPrintToPdf(const char* path) { state().print.m_pdf = path != nullptr ? path : ""; }

// Arms the next file dialog and that one alone. An empty answer accepts whatever the dialog has
// selected by itself, and an empty screenshot path saves no picture.
void AfxQtScriptFileDialog(const char* screenshot, const char* answer, bool accept) {
  QtFileDialogs& d = state().fileDialogs;
  d.m_scripted = true;
  d.m_accept = accept;
  d.m_shot = screenshot != nullptr ? screenshot : "";
  d.m_answer = answer != nullptr ? answer : "";
}
