#include "platform/win/qtwin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace {

QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
QRect Rect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

class QtDC final : public CDC {
 public:
  explicit QtDC(QPainter& p) : m_p(p) {}
  void FillSolidRect(const CRect& r, COLORREF c) override { m_p.fillRect(Rect(r), Colour(c)); }
  void FrameRect(const CRect& r, COLORREF c) override {
    m_p.setPen(Colour(c));
    m_p.setBrush(Qt::NoBrush);
    m_p.drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
  }
  void Line(CPoint a, CPoint b, COLORREF c) override {
    m_p.setPen(Colour(c));
    m_p.drawLine(a.x, a.y, b.x, b.y);
  }
  void DrawText(const CString& text, const CRect& r, UINT format) override {
    int flags = (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    flags |= (format & DT_SINGLELINE) ? Qt::TextSingleLine : 0;
    flags |= (format & DT_WORDBREAK) ? Qt::TextWordWrap : 0;
    m_p.setPen(Colour(m_text));
    m_p.drawText(Rect(r), flags, QString::fromUtf8(text.GetString(), text.GetLength()));
  }
  void Polygon(const CPoint* pts, int count, COLORREF c) override {
    QPolygon poly;
    for (int i = 0; i < count; ++i) poly << QPoint(pts[i].x, pts[i].y);
    m_p.setPen(Colour(c));
    m_p.setBrush(Colour(c));
    m_p.drawPolygon(poly);
  }
  CSize GetTextExtent(const CString& text) override {
    QFontMetrics fm(m_p.font());
    return CSize(fm.horizontalAdvance(QString::fromUtf8(text.GetString())), fm.height());
  }
  int GetLineHeight() override { return QFontMetrics(m_p.font()).height(); }

 private:
  QPainter& m_p;
};

int VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_F1: return VK_F1;
    default: return qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z ? qtKey : 0;
  }
}

// The widget of one window: paints through the window's WM_PAINT and turns
// input into messages. It never owns the window.
class Widget final : public QWidget {
 public:
  Widget(CWnd* wnd, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_wnd(wnd) {
    setFocusPolicy(Qt::ClickFocus);
  }
  CWnd* m_wnd;
  bool m_syncing = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (m_wnd == nullptr) return;
    QPainter p(this);
    QtDC dc(p);
    m_wnd->PaintTo(dc);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (m_wnd != nullptr && e->button() == Qt::LeftButton) {
      // A size grip answers "bottom right": the window manager resizes.
      QPoint g = e->globalPosition().toPoint();
      if (m_wnd->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(g.x()), static_cast<WORD>(g.y()))) ==
          HTBOTTOMRIGHT) {
        if (QWindow* top = window()->windowHandle()) top->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        return;
      }
    }
    Mouse(WM_LBUTTONDOWN, e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(WM_LBUTTONUP, e); }
  void keyPressEvent(QKeyEvent* e) override {
    if (m_wnd == nullptr) return;
    HWND h = m_wnd->GetSafeHwnd();
    if (int vk = VirtualKey(e->key())) CWnd::AfxDispatchInput(m_wnd, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    CWnd* w = CWnd::FromHandle(h);
    QByteArray text = e->text().toUtf8();
    if (w != nullptr && !text.isEmpty())
      CWnd::AfxDispatchInput(w, WM_CHAR, static_cast<unsigned char>(text[0]), 1);
  }
  void wheelEvent(QWheelEvent* e) override {
    if (m_wnd == nullptr) return;
    int delta = e->angleDelta().y();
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
    WPARAM keys = (e->modifiers() & Qt::ControlModifier) ? MK_CONTROL : 0;
    QPoint p = e->position().toPoint();
    CWnd::AfxDispatchInput(m_wnd, message, keys,
                           MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
  }
  // A user (or window manager) resized or moved a top-level window.
  void Sync() {
    if (m_wnd == nullptr || m_syncing || isWindow() == false || !isVisible()) return;
    CRect now;
    m_wnd->GetWindowRect(&now);
    CSize extra = m_wnd->GetFrameExtra();
    QRect g = geometry();
    CRect want(g.x() - extra.cx / 2, g.y() - (extra.cy - extra.cx / 2), 0, 0);
    want.right = want.left + g.width() + extra.cx;
    want.bottom = want.top + g.height() + extra.cy;
    if (want == now) return;
    m_syncing = true;
    m_wnd->MoveWindow(want);
    m_syncing = false;
  }
};

}  // namespace

class CWndQtPeer final : public CWndPeerA {
 public:
  explicit CWndQtPeer(CWnd& wnd) : m_wnd(wnd) {
    QWidget* parent = nullptr;
    Qt::WindowFlags flags;
    if ((wnd.GetStyle() & WS_CHILD) != 0) {
      if (CWnd* p = wnd.GetParent(); p != nullptr && p->Peer() != nullptr)
        parent = static_cast<CWndQtPeer*>(p->Peer())->m_widget.data();
    } else {
      flags = (wnd.GetExStyle() & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
      if (wnd.GetExStyle() & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    }
    m_widget = new Widget(&wnd, parent, flags);
    // Hidden explicitly: a child made before its parent shows would show with it.
    Update(geometry | text | style | visibility);
  }
  ~CWndQtPeer() override {
    if (m_widget) {
      m_widget->m_wnd = nullptr;
      m_widget->hide();
      m_widget->deleteLater();
    }
  }
  void Update(UINT what) override {
    if (!m_widget) return;
    if (what & geometry) {
      CRect client;
      m_wnd.GetClientRect(&client);
      if ((m_wnd.GetStyle() & WS_CHILD) != 0) {
        CRect w;
        m_wnd.GetWindowRect(&w);
        m_wnd.GetParent()->ScreenToClient(&w);
        CSize extra = m_wnd.GetFrameExtra();
        client = CRect(w.left + extra.cx / 2, w.top + extra.cy / 2, 0, 0);
        client.right = client.left + w.Width() - extra.cx;
        client.bottom = client.top + w.Height() - extra.cy;
      } else {
        m_wnd.ClientToScreen(&client);
      }
      m_widget->m_syncing = true;
      if ((m_wnd.GetStyle() & WS_CHILD) == 0) Limits(client);
      m_widget->setGeometry(Rect(client));
      m_widget->m_syncing = false;
    }
    if (what & text) m_widget->setWindowTitle(QString::fromUtf8(m_wnd.GetWindowText().GetString()));
    if (what & style) m_widget->setEnabled(m_wnd.IsWindowEnabled());
    if (what & visibility) m_widget->setVisible((m_wnd.GetStyle() & WS_VISIBLE) != 0);
    if (what & paint) m_widget->update();
  }
  QPointer<Widget> m_widget;
  // Without a sizing frame a top-level window keeps its size; with one the
  // user may not make it smaller than WM_GETMINMAXINFO says.
  void Limits(const CRect& client) {
    if ((m_wnd.GetStyle() & WS_THICKFRAME) == 0) {
      m_widget->setFixedSize(client.Width(), client.Height());
      return;
    }
    MINMAXINFO info{};
    m_wnd.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    CSize extra = m_wnd.GetFrameExtra();
    m_widget->setMinimumSize(std::max<int>(0, info.ptMinTrackSize.x - extra.cx),
                             std::max<int>(0, info.ptMinTrackSize.y - extra.cy));
    m_widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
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
  CSize TextExtent(const CString& text) override {
    QFontMetrics fm(QApplication::font());
    return CSize(fm.horizontalAdvance(QString::fromUtf8(text.GetString(), text.GetLength())), fm.height());
  }
};

class QtLoop final : public CGuiLoopA {
 public:
  void Post(std::function<void()> task) override {
    QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
  }
  void RunUntil(const std::function<bool()>& done) override {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
};

class QtBoxes final : public CMessageBoxServiceA {
 public:
  int Show(CWnd*, const CString& text, const CString& caption, UINT type) override {
    int result = IDOK;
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
        default: buttons = {{QMessageBox::Ok, IDOK}}; break;
      }
      QMessageBox::StandardButtons all;
      for (const B& b : buttons) all |= b.b;
      box.setStandardButtons(all);
      UINT icon = type & MB_ICONMASK;
      box.setIcon(icon == MB_ICONERROR ? QMessageBox::Critical
                  : icon == MB_ICONWARNING ? QMessageBox::Warning
                  : icon == MB_ICONQUESTION ? QMessageBox::Question
                  : icon == MB_ICONINFORMATION ? QMessageBox::Information : QMessageBox::NoIcon);
      int pressed = box.exec();
      result = buttons.back().id;
      for (const B& b : buttons)
        if (pressed == b.b) result = b.id;
    });
    return result;
  }
};

struct State {
  std::unique_ptr<QApplication> app;
  QtBackend backend;
  QtLoop loop;
  QtBoxes boxes;
  CMessageBoxServiceA* previousBoxes = nullptr;
  AfxScreenMetrics previousMetrics;
  bool started = false;
};
State& state() {
  static State s;
  return s;
}

}  // namespace

bool AfxQtStart(int& argc, char** argv) {
  State& s = state();
  if (s.started) return true;
  if (QApplication::instance() == nullptr) {
    if (qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty() &&
        qgetenv("QT_QPA_PLATFORM").isEmpty())
      return false;
    s.app = std::make_unique<QApplication>(argc, argv);
  }
  AfxWinInit();
  QFont font = QApplication::font();
  font.setPixelSize(11);
  QApplication::setFont(font);
  s.previousMetrics = AfxGetScreenMetrics();
  AfxScreenMetrics m = s.previousMetrics;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect g = screen->availableGeometry();
    m.desktop = CRect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
  }
  QFontMetrics fm(font);
  int avg = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  m.dialogBase = CSize(avg, fm.height());
  AfxSetScreenMetrics(m);
  AfxSetGuiLoop(&s.loop);
  AfxSetWndBackend(&s.backend);
  s.previousBoxes = AfxSetMessageBoxService(&s.boxes);
  s.started = true;
  return true;
}

void AfxQtStop() {
  State& s = state();
  if (!s.started) return;
  AfxSetWndBackend(nullptr);
  AfxSetGuiLoop(nullptr);
  AfxSetMessageBoxService(s.previousBoxes);
  AfxSetScreenMetrics(s.previousMetrics);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  s.app.reset();
  s.started = false;
}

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

