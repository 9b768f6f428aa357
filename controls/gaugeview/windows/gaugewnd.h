// The graph and meter window classes: a history graph that samples one
// value on its own timer and scrolls it right to left over a grid, and a
// 72-pixel-wide bar meter of stacked segments with the value printed below.
// Each keeps its state in a window property ("GraphInfo", "MeterInfo") and
// is driven only by the messages below, all sent with wParam 0 and the
// value in lParam: setters answer 0, getters the field; a window without its
// record answers 0 and does nothing. A meter linked to a graph passes every
// accepted setting on to it (after its own change) except the display
// format. Drawing goes through the layer's memory DCs: the graph's history
// lives in one bitmap, the meter pre-renders four segment strips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/win/win32.h"

// Graph messages (WM_USER + 10 ...).
constexpr UINT GRPM_SETINFO = 1034, GRPM_GETINFO = 1035, GRPM_SETBKCOLOR = 1036, GRPM_GETBKCOLOR = 1037,
               GRPM_SETCRITICALCOLOR = 1038, GRPM_GETCRITICALCOLOR = 1039, GRPM_SETWARNINGCOLOR = 1040,
               GRPM_GETWARNINGCOLOR = 1041, GRPM_SETLINECOLOR = 1042, GRPM_GETLINECOLOR = 1043, GRPM_SETMIN = 1044,
               GRPM_GETMIN = 1045, GRPM_SETMAX = 1046, GRPM_GETMAX = 1047, GRPM_SETINTERVAL = 1048,
               GRPM_GETINTERVAL = 1049, GRPM_SETCRITICAL = 1050, GRPM_GETCRITICAL = 1051, GRPM_SETWARNING = 1052,
               GRPM_GETWARNING = 1053, GRPM_SETVALUE = 1054, GRPM_GETVALUE = 1055;
// Meter messages.
constexpr UINT MTRM_SETINFO = 1034, MTRM_GETINFO = 1035, MTRM_SETBKCOLOR = 1036, MTRM_GETBKCOLOR = 1037,
               MTRM_SETCRITICALCOLOR = 1038, MTRM_GETCRITICALCOLOR = 1039, MTRM_SETWARNINGCOLOR = 1040,
               MTRM_GETWARNINGCOLOR = 1041, MTRM_SETFGCOLOR = 1042, MTRM_GETFGCOLOR = 1043, MTRM_SETMIN = 1044,
               MTRM_GETMIN = 1045, MTRM_SETMAX = 1046, MTRM_GETMAX = 1047, MTRM_SETVALUE = 1048,
               MTRM_GETVALUE = 1049, MTRM_SETCRITICAL = 1050, MTRM_GETCRITICAL = 1051, MTRM_SETWARNING = 1052,
               MTRM_GETWARNING = 1053, MTRM_SETFORMAT = 1054, MTRM_GETFORMAT = 1055, MTRM_SETGRAPH = 1056,
               MTRM_GETGRAPH = 1057;

// The meter's display formats.
enum MeterDisplayFormat : int { MdfSimple = 0, MdfPercentage = 1, MdfHexadecimal = 2, MdfMegabytes = 3 };

// GRPM_SETINFO / GRPM_GETINFO: a mask, then the fields it names. Bit 0x040
// has no field.
constexpr uint32_t GRPF_BKCOLOR = 0x001, GRPF_CRITICALCOLOR = 0x002, GRPF_WARNINGCOLOR = 0x004,
                   GRPF_LINECOLOR = 0x008, GRPF_MIN = 0x010, GRPF_MAX = 0x020, GRPF_CRITICAL = 0x080,
                   GRPF_WARNING = 0x100, GRPF_INTERVAL = 0x200, GRPF_VALUE = 0x400;
struct GraphSettings {
  uint32_t mask;
  uint32_t bkColor;
  uint32_t criticalColor;
  uint32_t warningColor;
  uint32_t lineColor;
  int32_t interval;
  int32_t minimum;
  int32_t maximum;
  int32_t critical;
  int32_t warning;
  int32_t value;
};
static_assert(sizeof(GraphSettings) == 44 && offsetof(GraphSettings, interval) == 20 &&
              offsetof(GraphSettings, value) == 40);

// MTRM_SETINFO / MTRM_GETINFO. The linked graph is a window handle, so it
// takes a pointer's width (the only field that is not 32 bits).
constexpr uint32_t MTRF_BKCOLOR = 0x001, MTRF_CRITICALCOLOR = 0x002, MTRF_WARNINGCOLOR = 0x004,
                   MTRF_FGCOLOR = 0x008, MTRF_MIN = 0x010, MTRF_MAX = 0x020, MTRF_VALUE = 0x040,
                   MTRF_CRITICAL = 0x080, MTRF_WARNING = 0x100, MTRF_FORMAT = 0x200, MTRF_GRAPH = 0x400;
struct MeterSettings {
  uint32_t mask;
  uint32_t bkColor;
  uint32_t criticalColor;
  uint32_t warningColor;
  uint32_t fgColor;
  int32_t minimum;
  int32_t maximum;
  int32_t value;
  int32_t critical;
  int32_t warning;
  int32_t format;
  HWND graph;
};
static_assert(offsetof(MeterSettings, format) == 40 && offsetof(MeterSettings, graph) == 48 &&
              sizeof(MeterSettings) == 56);

inline constexpr char kGraphClassName[] = "TccGraphControl";
inline constexpr char kMeterClassName[] = "TccMeterControl";
inline constexpr char kGraphProperty[] = "GraphInfo";
inline constexpr char kMeterProperty[] = "MeterInfo";
// Sizes the windows keep.
constexpr int kGaugeMinWidth = 72, kGaugeMinHeight = 62;
// The graph's sampling timer.
constexpr UINT_PTR kGraphTimer = 1;

// The class records: style CS_PARENTDC, 4 bytes of window extra, the arrow
// cursor, no background brush (the windows paint their whole area), the
// default names above. A host may rename them before registering.
WNDCLASSEXA GraphWindowClass();
WNDCLASSEXA MeterWindowClass();

// A graph's state, fields in the documented order.
struct GraphInfo {
  COLORREF bkColor = 0x00000000;
  COLORREF criticalColor = 0x000000FF;
  COLORREF warningColor = 0x0000FFFF;
  COLORREF lineColor = 0x0000FF00;
  int interval = 250;
  int minimum = 0;
  int maximum = 100;
  int critical = 95;
  int warning = 80;
  int value = 0;
  CPen linePen, gridPen, warningPen, criticalPen, bkPen;
  CBrush bkBrush;
  int phase = 11;
  int previous = 0;
  HWND hwnd = nullptr;
  CDC historyDC;
  std::unique_ptr<CBitmap> history;
};

// A meter's state, fields in the documented order; strips are indexed by
// the constants below.
constexpr int kStripEmpty = 0, kStripNormal = 1, kStripWarning = 2, kStripCritical = 3;
struct MeterInfo {
  COLORREF bkColor = 0x00000000;
  COLORREF criticalColor = 0x000000FF;
  COLORREF warningColor = 0x0000FFFF;
  COLORREF fgColor = 0x0000FF00;
  int minimum = 0;
  int maximum = 100;
  int value = 0;
  int critical = 95;
  int warning = 80;
  int format = MdfPercentage;
  HWND graph = nullptr;
  CDC stripDC[4];
  std::unique_ptr<CBitmap> strip[4];
  CPen fgPen, warningPen, criticalPen, bkPen;
  CBrush bkBrush;
  CPen emptyPen;  // every other pixel, the foreground colour halved
  CFont font;     // Tahoma, 8 points, normal weight
};

// The records of a window (null when it has none).
GraphInfo* GraphInfoOf(HWND hwnd);
MeterInfo* MeterInfoOf(HWND hwnd);

// What WM_PAINT draws, into any DC over the client area: the graph's grid
// and history, the meter's background over `invalid`, its bar and (when
// `invalid` meets the bottom 19 pixels) its value text.
void GraphPaint(HWND hwnd, CDC& dc);
void MeterPaint(HWND hwnd, CDC& dc, const CRect& invalid);
// The meter's value text for a value and a display format.
CString MeterValueText(int value, int format);
// A sample's scroll of the history: the rectangle's pixels 2 to the left,
// the same pixels a block transfer of the bitmap onto itself
// (BitBlt(left, top, width - 2, height, self, left + 2, top, SRCCOPY)) gives,
// without the transfer's per-pixel raster operation.
void GraphScrollHistory(AfxBitmapData& bitmap, const CRect& rect);
// The row of a value on a graph whose sampling rectangle ends at `bottom`
// (b - (v - minimum) x b / span, in 64 bits, truncating).
int64_t GraphRow(int64_t value, int64_t minimum, int64_t maximum, int64_t bottom);
