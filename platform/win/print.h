// Printing: the print dialog answering a printing device context, and the
// document calls on it (a document of pages). Both go to the print service
// in use: headless none is installed and the dialog answers Cancel; under
// Qt the back end's dialog chooses a printer (qtwin.h also offers one
// printing to a PDF file without asking); tests install their own. The DC
// the dialog answers belongs to the service that made it and is given
// back with DeleteDC.
#pragma once

#include "platform/win/win32.h"

constexpr DWORD PD_ALLPAGES = 0x0, PD_SELECTION = 0x1, PD_NOSELECTION = 0x4, PD_RETURNDC = 0x100,
                PD_HIDEPRINTTOFILE = 0x100000;
constexpr int SP_ERROR = -1;

struct PRINTDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HANDLE hDevMode;
  HANDLE hDevNames;
  HDC hDC;  // out: with PD_RETURNDC, the chosen printer's DC
  DWORD Flags;
  WORD nFromPage, nToPage, nMinPage, nMaxPage, nCopies;
};

struct DOCINFOA {
  int cbSize;
  const char* lpszDocName;
  const char* lpszOutput;
  const char* lpszDatatype;
  DWORD fwType;
};

class CPrintServiceA {
 public:
  // The print dialog: a printing DC (CDC::SetPrinting with the page's
  // printable size) the service keeps until Release, or null for Cancel.
  virtual CDC* Choose(HWND owner, DWORD flags) = 0;
  // Each answers > 0 when done, SP_ERROR (or <= 0) when not.
  virtual int StartDoc(CDC* dc, const char* name) = 0;
  virtual int StartPage(CDC* dc) = 0;
  virtual int EndPage(CDC* dc) = 0;
  virtual int EndDoc(CDC* dc) = 0;
  virtual int AbortDoc(CDC* dc) = 0;
  virtual void Release(CDC* dc) = 0;

 protected:
  ~CPrintServiceA() = default;
};
// Installs a service (null: none); returns the previous one.
CPrintServiceA* AfxSetPrintService(CPrintServiceA* service);

// The dialog: TRUE with hDC set (PD_RETURNDC) when a printer was chosen;
// FALSE for Cancel or without a service.
BOOL PrintDlgA(PRINTDLGA* request);
// The document calls on a DC PrintDlgA answered (SP_ERROR on another).
int StartDocA(HDC dc, const DOCINFOA* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
// Gives a printing DC back to its service, or frees a memory DC of
// CreateCompatibleDC (win32.h); FALSE for another DC.
BOOL DeleteDC(HDC dc);
