/*
 * Implements the grid's cell ranges, the cells that measure and draw themselves, and the
 * containers that own them. A cell paints either into a rectangle it is given or at its own
 * extent, and reports changes by sending messages to its owner window, if there is one. Check
 * cells are bitmap cells that switch between glyphs shared by the whole class. The matrix keeps a
 * list of row arrays; each array deletes its cells, and column data lives beside the rows and must
 * stay in step with them.
 */
#include "mfc/standard/OxGridCtrl/ExGridCell.h"

#include <algorithm>
#include <cstring>

#include "platform/win/dlg.h"

// --- ranges --------------------------------------------------------------

void CExCellRange::Set(int r1, int c1, int r2, int c2) {
  m_nMinRow = std::min(r1, r2), m_nMaxRow = r2;
  m_nMinCol = std::min(c1, c2), m_nMaxCol = c2;
}

// A bound of -1 means unset, so a range with such a bound is invalid even when its minimum and
// maximum are in order.
int CExCellRange::IsValid() const {
  return m_nMinRow != -1 && m_nMinCol != -1 && m_nMaxRow != -1 && m_nMaxCol != -1 && m_nMaxRow >= m_nMinRow &&
         m_nMaxCol >= m_nMinCol;
}

// The minimums alone are tested against -1, because the maximums have just been found equal to
// them. An unset range is therefore not a single cell.
int CExCellRange::IsSingleCell() const {
  return m_nMinRow == m_nMaxRow && m_nMinCol == m_nMaxCol && m_nMinRow != -1 && m_nMinCol != -1;
}

// Takes the larger minimum and the smaller maximum on each axis: rows 1 to 5 and rows 3 to 8 share
// rows 3 to 5.
CExCellRange CExCellRange::Intersect(const CExCellRange& o) const {
  return CExCellRange(std::max(m_nMinRow, o.m_nMinRow), std::max(m_nMinCol, o.m_nMinCol),
                      std::min(m_nMaxRow, o.m_nMaxRow), std::min(m_nMaxCol, o.m_nMaxCol));
}

// The result is the bounding box, so it can hold cells that are in neither range: (0,0)-(1,1) with
// (3,3)-(4,4) gives (0,0)-(4,4), which includes (0,4). Both ranges should be set, since a -1 would
// become the minimum.
CExCellRange CExCellRange::Union(const CExCellRange& o) const {
  return CExCellRange(std::min(m_nMinRow, o.m_nMinRow), std::min(m_nMinCol, o.m_nMinCol),
                      std::max(m_nMaxRow, o.m_nMaxRow), std::max(m_nMaxCol, o.m_nMaxCol));
}

// Each axis is put in order on its own: rows 5 to 2 with columns 1 to 4 become rows 2 to 5,
// columns unchanged.
void CExCellRange::NormalizeRange() {
  if (m_nMinCol > m_nMaxCol) std::swap(m_nMinCol, m_nMaxCol);
  if (m_nMinRow > m_nMaxRow) std::swap(m_nMinRow, m_nMaxRow);
}

// --- the cell ---------------------------------------------------------------

bool CExCell::Invalidate() {
  // A cell may be changed before it has an owner window; there is then nothing to repaint and the
  // result is false.
  if (m_pOwner == nullptr || m_pOwner->GetSafeHwnd() == nullptr) return false;
  m_pOwner->SendMessage(EXGM_INVALIDATECELL, reinterpret_cast<WPARAM>(this), 0);
  return true;
}

// --- text cells -------------------------------------------------------------

CExTextCell::CExTextCell(const char* text, ETXTAlignment align, COLORREF textColour, bool readOnly)
    : CExTextCell(EXCELL_TEXT, text, align, textColour, readOnly) {}

// Null text becomes an empty string, as std::string must not be built from a null pointer. The
// read-only flag belongs to the base class, so it is set in the body and not in the initializer
// list.
CExTextCell::CExTextCell(int type, const char* text, ETXTAlignment align, COLORREF textColour, bool readOnly)
    : CExCell(type), m_strText(text != nullptr ? text : ""), m_eAlign(align), m_clrText(textColour) {
  m_bReadOnly = readOnly;
}

void CExTextCell::DrawConstrained(CDC* dc, int x, int y, int cx, int cy, UINT flags, CExHintInfo* hint) {
  CRect rect(x, y, x + cx, y + cy);
  COLORREF colour = (flags & EXGC_SELECTED) != 0 ? m_clrSelText : m_clrText;
  // CLR_NONE leaves the device context's colour alone. Without a hint, or when the hint already
  // names this colour, nothing is set and so nothing needs restoring.
  bool set = colour != CLR_NONE && hint != nullptr && colour != hint->m_clrText;
  COLORREF old = set ? dc->SetTextColor(colour) : 0;
  UINT format = m_eAlign == ETXT_CENTER ? DT_CENTER : m_eAlign == ETXT_RIGHT ? DT_RIGHT : DT_LEFT;
  // A centred text too wide for the cell keeps its start in view.
  if (format == DT_CENTER && dc->GetTextExtent(m_strText.c_str()).cx >= cx) format = DT_LEFT;
  dc->DrawText(CString(m_strText.c_str()), &rect, format);
  if (set) dc->SetTextColor(old);
}

void CExTextCell::DrawUnconstrained(CDC* dc, int x, int y, UINT flags, CExHintInfo* hint) {
  CSize e = GetExtent(dc, flags);
  DrawConstrained(dc, x, y, e.cx, e.cy, flags, hint);
}

// Measures line by line: the width is that of the widest line and the heights add up. "ab\ncde" is
// measured as "ab" and "cde"; a trailing line feed adds one more, empty line.
CSize CExTextCell::GetExtent(CDC* dc, UINT) {
  if (m_strText.empty()) return CSize(0, dc->GetTextExtent("").cy);
  CSize total(0, 0);
  size_t start = 0;
  while (true) {
    size_t lf = m_strText.find('\n', start);
    std::string piece = m_strText.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    CSize e = dc->GetTextExtent(piece.c_str());
    total.cx = std::max(total.cx, e.cx);
    total.cy += e.cy;
    if (lf == std::string::npos) break;
    // Skip the line feed itself. When it was the last character, start equals the length, which
    // substr accepts and answers with an empty piece.
    start = lf + 1;
  }
  return total;
}

// --- combo-box cells ----------------------------------------------------------

CExComboBoxCell::CExComboBoxCell(ETXTAlignment align, COLORREF textColour, bool readOnly)
    : CExTextCell(EXCELL_COMBOBOX, nullptr, align, textColour, readOnly) {}

// The item list is kept by pointer, so it must outlive its use by this cell. It is stored before
// SetText, which searches it for the text's ID.
bool CExComboBoxCell::SetData(const CString& text, const CExComboBoxItems& items, DWORD comboStyle) {
  m_pItems = &items;
  m_dwComboStyle = comboStyle;
  SetText(text);
  return true;
}

void CExComboBoxCell::SetText(const CString& text) {
  // Start from the undefined ID, so a text that matches no item keeps that ID and does not inherit
  // the previous one.
  m_current = CNameID(CNameID::GetUndefinedID(), text);
  if (m_pItems == nullptr) return;
  for (INT_PTR i = 0; i < m_pItems->GetSize(); ++i)
    if (m_pItems->GetAt(i).GetName() == text) {
      m_current.SetID(m_pItems->GetAt(i).GetID());
      // The first match wins: if items 2 and 3 have the same name, the ID is 2.
      break;
    }
  CExTextCell::SetText(text);
}

// --- bitmap cells -------------------------------------------------------------

CExBitmapCell::CExBitmapCell(UINT resourceID, EBMPAlignment align, COLORREF transparent)
    : CExCell(EXCELL_BITMAP), m_pBitmap(new CBitmap), m_bOwnsBitmap(true), m_eAlign(align),
      m_clrTransparent(transparent) {
  // If loading fails the bitmap has no handle, and RecordSize and DrawBitmap then do nothing.
  m_pBitmap->LoadBitmap(resourceID);
  RecordSize();
}

CExBitmapCell::CExBitmapCell(CBitmap* bitmap, EBMPAlignment align, COLORREF transparent)
    : CExBitmapCell(EXCELL_BITMAP, bitmap, align, transparent) {}

// The bitmap is borrowed: the caller keeps ownership and must keep it alive while the cell uses
// it.
CExBitmapCell::CExBitmapCell(int type, CBitmap* bitmap, EBMPAlignment align, COLORREF transparent)
    : CExCell(type), m_pBitmap(bitmap), m_eAlign(align), m_clrTransparent(transparent) {
  RecordSize();
}

// A copy shares the bitmap pointer without taking ownership, so the bitmap must outlive the copy.
CExBitmapCell::CExBitmapCell(const CExBitmapCell& o)
    : CExCell(o), m_pBitmap(o.m_pBitmap), m_eAlign(o.m_eAlign), m_clrTransparent(o.m_clrTransparent) {}

CExBitmapCell& CExBitmapCell::operator=(const CExBitmapCell& o) {
  // On self-assignment, DropOwned would delete the very bitmap that is about to be copied.
  if (this == &o) return *this;
  DropOwned();
  CExCell::operator=(o);
  m_pBitmap = o.m_pBitmap, m_eAlign = o.m_eAlign, m_clrTransparent = o.m_clrTransparent;
  return *this;
}

CExBitmapCell::~CExBitmapCell() { DropOwned(); }

// Deletes the bitmap only if the cell created it, then leaves the cell with no bitmap and no
// ownership, ready to borrow another.
void CExBitmapCell::DropOwned() {
  if (m_bOwnsBitmap) delete m_pBitmap;
  m_pBitmap = nullptr, m_bOwnsBitmap = false;
}

// Stores the pixel size in the bitmap object itself, where GetExtent and DrawBitmap read it back.
// A bitmap whose dimension was never set reports 0 by 0.
void CExBitmapCell::RecordSize() {
  if (m_pBitmap == nullptr || m_pBitmap->GetSafeHandle() == nullptr) return;
  BITMAP bm{};
  m_pBitmap->GetBitmap(&bm);
  m_pBitmap->SetBitmapDimension(bm.bmWidth, bm.bmHeight);
}

BOOL CExBitmapCell::SetBitmap(UINT resourceID, COLORREF transparent) {
  // A borrowed bitmap is replaced by a new one of the cell's own, so that DeleteObject below does
  // not destroy the caller's.
  if (!m_bOwnsBitmap) m_pBitmap = new CBitmap, m_bOwnsBitmap = true;
  m_pBitmap->DeleteObject();
  if (!m_pBitmap->LoadBitmap(resourceID)) return FALSE;
  RecordSize();
  m_clrTransparent = transparent;
  return TRUE;
}

// Borrows the given bitmap after releasing an owned one. A null or empty bitmap is still stored
// but returns FALSE, and the transparent colour stays as it was.
BOOL CExBitmapCell::SetBitmap(CBitmap* bitmap, COLORREF transparent) {
  DropOwned();
  m_pBitmap = bitmap;
  if (bitmap == nullptr || bitmap->GetSafeHandle() == nullptr) return FALSE;
  RecordSize();
  m_clrTransparent = transparent;
  return TRUE;
}

CSize CExBitmapCell::GetExtent(CDC*, UINT) {
  return m_pBitmap != nullptr ? m_pBitmap->GetBitmapDimension() : CSize(0, 0);
}

void CExBitmapCell::DrawConstrained(CDC* dc, int x, int y, int cx, int cy, UINT, CExHintInfo*) {
  DrawBitmap(dc, x, y, cx, cy);
}

void CExBitmapCell::DrawUnconstrained(CDC* dc, int x, int y, UINT, CExHintInfo*) {
  CSize e = GetExtent(dc, 0);
  DrawBitmap(dc, x, y, e.cx, e.cy);
}

// Places the bitmap by its alignment, then copies it directly or through DrawTranspBitmap. A
// bitmap smaller than the cell keeps its size unless stretched; a larger one is cut off by the
// clip alignments and shrunk by the others.
void CExBitmapCell::DrawBitmap(CDC* dc, int x, int y, int cx, int cy) {
  if (m_pBitmap == nullptr || m_pBitmap->GetSafeHandle() == nullptr) return;
  CSize size = m_pBitmap->GetBitmapDimension();
  int w = size.cx, h = size.cy;
  int dw = std::min(w, cx), dh = std::min(h, cy);
  // Centre vertically: a height of 11 in a cell of 21 moves y down by 5.
  if (h < cy) y += (cy - h) / 2;
  CRect place, source;
  bool clip = m_eAlign == EBMP_LEFTCLIP || m_eAlign == EBMP_CENTERCLIP || m_eAlign == EBMP_RIGHTCLIP;
  int left = x;
  if (m_eAlign == EBMP_CENTER || m_eAlign == EBMP_CENTERCLIP) {
    if (w < cx) left = x + (cx - w) / 2;
  } else if (m_eAlign == EBMP_RIGHT || m_eAlign == EBMP_RIGHTCLIP) {
    if (w < cx) left = x + cx - w;
  }
  if (m_eAlign == EBMP_STRETCH) {
    place = CRect(x, y, x + cx, y + cy);
    // Stretching fills the whole cell, so the vertical centring applied above is taken back.
    if (h < cy) place = CRect(x, y - (cy - h) / 2, x + cx, y - (cy - h) / 2 + cy);
    source = CRect(0, 0, w, h);
  } else {
    place = CRect(left, y, left + dw, y + dh);
    // For a bitmap 30 wide in a cell 20 wide, clipping copies the left 20 columns at full size,
    // while the other alignments squeeze all 30 into 20.
    source = clip ? CRect(0, 0, dw, dh) : CRect(0, 0, w, h);
  }
  if (m_clrTransparent == CLR_NONE) {
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(m_pBitmap);
    dc->StretchBlt(place.left, place.top, place.Width(), place.Height(), &mem, source.left, source.top,
                   source.Width(), source.Height(), SRCCOPY);
    // A bitmap can be selected into only one device context at a time, so release it before mem
    // goes away.
    mem.SelectObject(old);
    return;
  }
  DrawTranspBitmap(dc, place, source);
}

// Builds the picture off screen from two masks. A transparent pixel is 1 in the mask and 0 in the
// inverse, so the background survives and the image turns black there; an opaque pixel is the
// other way round. Combining both with OR gives the finished picture, which is then copied to the
// target.
void CExBitmapCell::DrawTranspBitmap(CDC* dc, const CRect& place, const CRect& source) {
  CDC image, maskDC, invDC, workDC, saveDC;
  for (CDC* d : {&image, &maskDC, &invDC, &workDC, &saveDC}) d->CreateCompatibleDC(dc), d->SetMapMode(dc->GetMapMode());
  CBitmap* oldImage = image.SelectObject(m_pBitmap);
  BITMAP bm{};
  m_pBitmap->GetBitmap(&bm);
  int w = bm.bmWidth, h = bm.bmHeight;
  CBitmap mask, inverse, work, save;
  mask.CreateBitmap(w, h, 1, 1, nullptr);
  inverse.CreateBitmap(w, h, 1, 1, nullptr);
  // A compatible bitmap takes its format from the bitmap selected in the context, so m_pBitmap
  // must already be in image; a fresh memory context would give a monochrome one.
  work.CreateCompatibleBitmap(&image, w, h);
  save.CreateCompatibleBitmap(&image, w, h);
  maskDC.SelectObject(&mask);
  invDC.SelectObject(&inverse);
  workDC.SelectObject(&work);
  saveDC.SelectObject(&save);
  // The masking below changes m_pBitmap itself, so keep its pixels for restoring at the end.
  saveDC.BitBlt(0, 0, w, h, &image, 0, 0, SRCCOPY);
  // Transparent pixels become white in the mask.
  COLORREF oldBk = image.SetBkColor(m_clrTransparent);
  maskDC.BitBlt(0, 0, w, h, &image, 0, 0, SRCCOPY);
  // Restore the background colour before the AND steps: a monochrome source is converted to colour
  // with the target context's text and background colours, and the 1 bits must come out white.
  image.SetBkColor(oldBk);
  invDC.BitBlt(0, 0, w, h, &maskDC, 0, 0, NOTSRCCOPY);
  // The transparent parts take the colour under the placement's corner.
  workDC.FillSolidRect(CRect(0, 0, w, h), dc->GetPixel(place.left, place.top));
  workDC.BitBlt(0, 0, w, h, &maskDC, 0, 0, SRCAND);
  image.BitBlt(0, 0, w, h, &invDC, 0, 0, SRCAND);
  workDC.BitBlt(0, 0, w, h, &image, 0, 0, SRCPAINT);
  dc->StretchBlt(place.left, place.top, place.Width(), place.Height(), &workDC, source.left, source.top,
                 source.Width(), source.Height(), SRCCOPY);
  // Put the original pixels back, or the next drawing would start from an image with its
  // transparent parts blackened.
  image.BitBlt(0, 0, w, h, &saveDC, 0, 0, SRCCOPY);
  image.SelectObject(oldImage);
}

// --- smart bitmap cells ---------------------------------------------------------

COLORREF CExBitmapCellSmart::SmartSelectionColour() {
  COLORREF hi = GetSysColor(COLOR_HIGHLIGHT), ht = GetSysColor(COLOR_HIGHLIGHTTEXT);
  // Goes 60 percent of the way from the highlight colour to the highlight text colour, channel by
  // channel. From 0 to 254 that is 152.4, cut to 152.
  auto mix = [](int a, int b) { return static_cast<BYTE>(static_cast<int>(a + 0.6 * (b - a))); };
  return RGB(mix(GetRValue(hi), GetRValue(ht)), mix(GetGValue(hi), GetGValue(ht)), mix(GetBValue(hi), GetBValue(ht)));
}

void CExBitmapCellSmart::DrawConstrained(CDC* dc, int x, int y, int cx, int cy, UINT flags, CExHintInfo* hint) {
  // The fill must come before the bitmap: transparent drawing picks up the colour already on the
  // target, which is how the selection shows through.
  if ((flags & EXGC_SELECTED) != 0) dc->FillSolidRect(CRect(x, y, x + cx, y + cy), SmartSelectionColour());
  CExBitmapCell::DrawConstrained(dc, x, y, cx, cy, flags, hint);
}

void CExBitmapCellSmart::DrawUnconstrained(CDC* dc, int x, int y, UINT flags, CExHintInfo* hint) {
  CSize e = GetExtent(dc, flags);
  if ((flags & EXGC_SELECTED) != 0) dc->FillSolidRect(CRect(x, y, x + e.cx, y + e.cy), SmartSelectionColour());
  CExBitmapCell::DrawUnconstrained(dc, x, y, flags, hint);
}

// --- check cells ------------------------------------------------------------------

namespace {

// The check glyphs, 11 x 11 in 16 colours: 0 black, 7 light grey, 8 dark
// grey, 13 magenta (transparent), 15 white.
const char* const kChecked[11] = {
    "88888888888", "80000000007", "80FFFFFFF07", "80FFFFF0F07", "80FFFF00F07", "80F0F000F07",
    "80F0000FF07", "80FF00FFF07", "80FFF0FFF07", "80000000007", "77777777777"};
const char* const kUnchecked[11] = {
    "88888888888", "80000000007", "80FFFFFFF07", "80FFFFFFF07", "80FFFFFFF07", "80FFFFFFF07",
    "80FFFFFFF07", "80FFFFFFF07", "80FFFFFFF07", "80000000007", "77777777777"};
const char* const kIndeterminate[11] = {
    "88888888888", "80000000007", "80F7F7F7F07", "807F7F780F7", "80F7F700F07", "807070007F7",
    "80F0007F707", "807F00F7F07", "80F7F7F7F07", "80000000007", "77777777777"};
const char* const kCheckedDisabled[11] = {
    "88888888888", "88888888887", "887777777D7", "8877777877D", "88777788777", "88787888777",
    "88788887777", "88778877777", "88777877777", "88888888887", "77777777777"};
const char* const kUncheckedDisabled[11] = {
    "88888888888", "88888888887", "88777777787", "88777777787", "88777777787", "88777777787",
    "88777777787", "88777777787", "88777777787", "88888888887", "77777777777"};

// These must stay above the resources below, which call Resource() on them: globals in one source
// file are initialized in order of definition.
AfxArtBitmap g_check(11, 11, kChecked), g_uncheck(11, 11, kUnchecked), g_checkI(11, 11, kIndeterminate),
    g_checkDisabled(11, 11, kCheckedDisabled), g_uncheckDisabled(11, 11, kUncheckedDisabled);
// The identifiers here are the ones SetState passes to LoadBitmap.
AfxResource g_resCheck(nullptr, RT_BITMAP, IDB_EXCHECK, g_check.Resource());
AfxResource g_resUncheck(nullptr, RT_BITMAP, IDB_EXUNCHECK, g_uncheck.Resource());
AfxResource g_resCheckI(nullptr, RT_BITMAP, IDB_EXCHECK_INDETERMINATE, g_checkI.Resource());
AfxResource g_resCheckDisabled(nullptr, RT_BITMAP, IDB_EXCHECK_DISABLED, g_checkDisabled.Resource());
AfxResource g_resUncheckDisabled(nullptr, RT_BITMAP, IDB_EXUNCHECK_DISABLED, g_uncheckDisabled.Resource());

}  // namespace

// The glyphs are shared by all check cells and stay empty until the first SetState loads them.
CBitmap CExCheckCell::m_bitmapCheck;
CBitmap CExCheckCell::m_bitmapUncheck;
CBitmap CExCheckCell::m_bitmapCheckI;
CBitmap CExCheckCell::m_bitmapCheckDisabled;
CBitmap CExCheckCell::m_bitmapUncheckDisabled;

// The shared glyph may still be empty when the base constructor records its size; SetState then
// loads it and records the size again.
CExCheckCell::CExCheckCell(TState state) : CExBitmapCellSmart(EXCELL_CHECK, &m_bitmapUncheck, EBMP_CENTER, EX_CHECK_TRANSPARENT) {
  SetState(state, true);
}

bool CExCheckCell::SetState(TState state, bool invalidate) {
  m_eState = state;
  struct {
    CBitmap* bitmap;
    UINT id;
  } glyphs[] = {{&m_bitmapCheck, IDB_EXCHECK},
                {&m_bitmapUncheck, IDB_EXUNCHECK},
                {&m_bitmapCheckI, IDB_EXCHECK_INDETERMINATE},
                {&m_bitmapCheckDisabled, IDB_EXCHECK_DISABLED},
                {&m_bitmapUncheckDisabled, IDB_EXUNCHECK_DISABLED}};
  // Load each glyph once; later calls find the handle and skip it.
  for (auto& g : glyphs)
    if (g.bitmap->GetSafeHandle() == nullptr) g.bitmap->LoadBitmap(g.id);
  CBitmap* glyph;
  switch (state) {
    case CHECK_ON: glyph = m_bReadOnly ? &m_bitmapCheckDisabled : &m_bitmapCheck; break;
    case CHECK_OFF: glyph = m_bReadOnly ? &m_bitmapUncheckDisabled : &m_bitmapUncheck; break;
    case CHECK_INDETERMINATE: glyph = m_bReadOnly ? &m_bitmapCheckDisabled : &m_bitmapCheckI; break;
    // An unknown state changes no glyph and causes no repaint.
    default: return false;
  }
  // The glyph is only borrowed, so changing state never deletes a shared bitmap.
  SetBitmap(glyph, EX_CHECK_TRANSPARENT);
  if (invalidate) Invalidate();
  return true;
}

void CExCheckCell::SetReadOnly(bool readOnly) {
  m_bReadOnly = readOnly;
  // The glyph depends on the read-only flag as well as the state, so it is chosen again once the
  // flag is set.
  SetState(m_eState, true);
}

// Toggles the check and then tells the owner, which therefore sees the new state. An indeterminate
// check turns on. SetState alone sends no EXGM_CELLCHANGED, and a read-only cell does nothing and
// returns false.
bool CExCheckCell::OnDefaultAction() {
  if (m_bReadOnly) return false;
  SetState(m_eState == CHECK_ON ? CHECK_OFF : CHECK_ON, true);
  if (m_pOwner != nullptr && m_pOwner->GetSafeHwnd() != nullptr)
    m_pOwner->SendMessage(EXGM_CELLCHANGED, reinterpret_cast<WPARAM>(this), 0);
  return true;
}

bool CExCheckCell::CreateDisabledBitmap(CDC* dc, CBitmap* source, CBitmap* target) {
  BITMAP bm{};
  source->GetBitmap(&bm);
  target->CreateCompatibleBitmap(dc, bm.bmWidth, bm.bmHeight);
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(target);
  // Paint the button face first, as the disabled drawing leaves the rest of the background
  // untouched.
  mem.FillSolidRect(CRect(0, 0, bm.bmWidth, bm.bmHeight), GetSysColor(COLOR_BTNFACE));
  mem.DrawState(CPoint(0, 0), CSize(bm.bmWidth, bm.bmHeight), source, DSS_DISABLED);
  mem.SelectObject(old);
  return true;
}

// --- containers -----------------------------------------------------------------

CExCellArray::CExCellArray(int n) : m_cells(static_cast<size_t>(std::max(n, 0)), nullptr) {}

// The array owns its cells, so a cell may be in one slot only. Empty slots are null, which delete
// ignores.
CExCellArray::~CExCellArray() {
  for (CExCell* c : m_cells) delete c;
}

// Turns an index into a vector position and throws if it is outside the array, negative values
// included.
size_t CExCellArray::Check(int i) const {
  if (i < 0 || i >= GetSize()) AfxThrowInvalidArgException();
  return static_cast<size_t>(i);
}

void CExCellArray::SetCell(int i, CExCell* cell) {
  size_t at = Check(i);
  // Setting the same cell again must not delete it, or the slot would be left pointing at freed
  // memory.
  if (m_cells[at] != cell) delete m_cells[at];
  m_cells[at] = cell;
}

void CExCellArray::InsertAt(int i, CExCell* cell) {
  // Unlike Check, this accepts an index equal to the size, which appends.
  if (i < 0 || i > GetSize()) AfxThrowInvalidArgException();
  m_cells.insert(m_cells.begin() + i, cell);
}

void CExCellArray::DeleteAt(int i) {
  size_t at = Check(i);
  delete m_cells[at];
  m_cells.erase(m_cells.begin() + static_cast<std::ptrdiff_t>(at));
}

// Both indexes are checked before the swap, so a bad one throws with the array unchanged.
void CExCellArray::SwapCells(int a, int b) { std::swap(m_cells[Check(a)], m_cells[Check(b)]); }

// The column count is set before the rows are made, because AddRow sizes each row by it. Negative
// counts give an empty matrix.
CExCellMatrix::CExCellMatrix(int rows, int cols) : m_nCols(std::max(cols, 0)) {
  m_colData.assign(static_cast<size_t>(m_nCols), 0);
  for (int r = 0; r < rows; ++r) AddRow();
}

CExCellMatrix::~CExCellMatrix() {
  for (CExCellArray* r : m_rows) delete r;
}

// Null can mean either a position outside the matrix or an empty cell.
CExCell* CExCellMatrix::GetCell(int row, int col) const {
  return GoodRow(row) && GoodCol(col) ? m_rows[static_cast<size_t>(row)]->GetCell(col) : nullptr;
}

int CExCellMatrix::SetCell(int row, int col, CExCell* cell) {
  if (!GoodRow(row) || !GoodCol(col)) {
    // The matrix takes over the cell even when the position is bad, so the caller must not use or
    // delete it after a result of 0.
    delete cell;
    return 0;
  }
  m_rows[static_cast<size_t>(row)]->SetCell(col, cell);
  return 1;
}

void CExCellMatrix::AddRow() { m_rows.push_back(new CExCellArray(m_nCols)); }

// Each row, the column data and the column count grow together; the other column operations keep
// the same rule.
void CExCellMatrix::AddColumn() {
  for (CExCellArray* r : m_rows) r->Add(nullptr);
  m_colData.push_back(0);
  ++m_nCols;
}

// The new row starts with empty cells and pushes the given row down. Use AddRow to append.
int CExCellMatrix::InsertRowAt(int row) {
  if (!GoodRow(row)) return 0;
  m_rows.insert(m_rows.begin() + row, new CExCellArray(m_nCols));
  return 1;
}

int CExCellMatrix::InsertColumnAt(int col) {
  if (!GoodCol(col)) return 0;
  for (CExCellArray* r : m_rows) r->InsertAt(col, nullptr);
  m_colData.insert(m_colData.begin() + col, 0);
  ++m_nCols;
  return 1;
}

// Deleting the row array also deletes its cells and drops its item data.
int CExCellMatrix::DeleteRow(int row) {
  if (!GoodRow(row)) return 0;
  delete m_rows[static_cast<size_t>(row)];
  m_rows.erase(m_rows.begin() + row);
  return 1;
}

// Each row deletes its cell in this column before the column data and the count shrink.
int CExCellMatrix::DeleteColumn(int col) {
  if (!GoodCol(col)) return 0;
  for (CExCellArray* r : m_rows) r->DeleteAt(col);
  m_colData.erase(m_colData.begin() + col);
  --m_nCols;
  return 1;
}

// Rows go from the end, so the remaining ones keep their indexes: from 5 to 3, row 4 goes first
// and then row 3. Added rows are empty.
int CExCellMatrix::SetRowCount(int n) {
  if (n < 0) return 0;
  while (GetRowCount() > n) DeleteRow(GetRowCount() - 1);
  while (GetRowCount() < n) AddRow();
  return 1;
}

int CExCellMatrix::SetColCount(int n) {
  if (n < 0) return 0;
  while (m_nCols > n) DeleteColumn(m_nCols - 1);
  while (m_nCols < n) AddColumn();
  return 1;
}

// Swapping the row pointers moves the cells and the row's item data together.
int CExCellMatrix::SwapRows(int a, int b) {
  if (!GoodRow(a) || !GoodRow(b)) return 0;
  std::swap(m_rows[static_cast<size_t>(a)], m_rows[static_cast<size_t>(b)]);
  return 1;
}

int CExCellMatrix::SwapColumns(int a, int b) {
  if (!GoodCol(a) || !GoodCol(b)) return 0;
  // The indexes are checked first, so an equal but bad pair still returns 0.
  if (a == b) return 1;
  for (CExCellArray* r : m_rows) r->SwapCells(a, b);
  // Column data is kept outside the rows, so it has to be swapped separately to follow its cells.
  std::swap(m_colData[static_cast<size_t>(a)], m_colData[static_cast<size_t>(b)]);
  return 1;
}

// The item data functions throw on a bad index, where the other matrix setters return 0.
int CExCellMatrix::SetRowItemData(int row, DWORD data) {
  if (!GoodRow(row)) AfxThrowInvalidArgException();
  m_rows[static_cast<size_t>(row)]->SetItemData(data);
  return 1;
}

int CExCellMatrix::SetColItemData(int col, DWORD data) {
  if (!GoodCol(col)) AfxThrowInvalidArgException();
  m_colData[static_cast<size_t>(col)] = data;
  return 1;
}

DWORD CExCellMatrix::GetRowItemData(int row) const {
  if (!GoodRow(row)) AfxThrowInvalidArgException();
  return m_rows[static_cast<size_t>(row)]->GetItemData();
}

DWORD CExCellMatrix::GetColItemData(int col) const {
  if (!GoodCol(col)) AfxThrowInvalidArgException();
  return m_colData[static_cast<size_t>(col)];
}
