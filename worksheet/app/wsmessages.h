// The worksheet's shared services: texts from the program's string table
// through one cache (a block of 16 strings read and converted once per
// module), the message boxes, events between the connection, the trees and
// the main window, and three string routines. Used by every part of the
// worksheet, the result view and the trees; depends on the window layer
// and ODBC only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win32.h"

// The module the worksheet's resources are entered under.
HINSTANCE WorksheetModule();

// The text of a string id (UTF-8), or null when it is absent or empty. The
// cache owns it until FreeStringCache. Any thread.
const char* GetString(HINSTANCE module, UINT id);
void FreeStringCache();
// How many string-table blocks the cache has read (tests).
size_t StringBlockReads();

// Message boxes are owned by this window; texts by id come from this
// module's table (the window is taken every time, the module the first).
void SetMessageOwner(HWND owner, HINSTANCE module);
int ShowMessage(const char* text, const char* caption, UINT style);
// Both texts by id (at most 1023 bytes each).
int ShowMessageIds(UINT textId, UINT captionId, UINT style);
// MB_ICONHAND | MB_TASKMODAL; without a caption string 3 ("Error").
int ShowError(const char* text, const char* caption = nullptr);
int ShowErrorIds(UINT textId, UINT captionId);
// MB_YESNO | MB_ICONEXCLAMATION | MB_TASKMODAL; true for Yes.
bool AskYesNo(UINT textId, UINT captionId);
// POSIX error numbers; 0 means errno. The system's text, as ShowError.
int ShowSystemError(int error = 0);
// "<system text> (<file name>)".
int ShowFileSystemError(const char* fileName, int error = 0);
// The first diagnostic record's text (at most 2047 bytes), else string 82
// ("Undefined ODBC Error.") captioned string 3.
int ShowOdbcError(short handleType, void* handle);  // SQLSMALLINT, SQLHANDLE
// The text formatted into a 2055-byte buffer, the caption by id; nothing
// shown (0) without a format.
int ShowFormatted(HWND owner, UINT captionId, UINT style, const char* format, ...);

// Events: a source tells its listeners, the last added first. The data is
// pointer-sized (the connection's event carries its ODBC handle).
class EventSource;
struct SourceEvent {
  EventSource* source;
  uint32_t code;
  uintptr_t data;
};
class EventListener {
 public:
  virtual ~EventListener() = default;
  virtual void OnEvent(const SourceEvent& event) = 0;
};
class EventSource {
 public:
  virtual ~EventSource() = default;
  // The source does not own its listeners and does not tell them of its end.
  virtual void AddListener(EventListener* listener);
  virtual void Broadcast(const SourceEvent& event);
  virtual void Notify(uint32_t code, uintptr_t data);
  virtual void Notify(uint32_t code) { Notify(code, 0); }

 private:
  std::vector<EventListener*> m_listeners;
};

// The about box: a window of class "TccAboutBoxClass" with the banner, the
// separator strip (unless noPicture), the text and an "OK" button, run in
// a loop of its own while the owner is disabled; Escape, OK or closing
// ends it. Returns the wParam of the last message of its loop.
WPARAM ShowAboutBox(HWND owner, const char* text, const char* caption, bool noPicture);
// A device bitmap from a stored bitmap file's bytes through a palette of
// its colours (the used-colours count, else 2 to the bits per pixel), the
// pixels after the colour table (and the three masks of a bit-field image
// above 8 bits). The palette goes to the caller, who deletes it. Null for
// bytes that are no bitmap file.
HBITMAP DeviceBitmapFromFile(const unsigned char* file, size_t size, HPALETTE* palette);
// The about box's pictures: the 413 x 88 banner and the 413 x 5 strip.
const unsigned char* AboutBanner(size_t* size);
const unsigned char* AboutStrip(size_t* size);

// A duration as the status bar and the result view's History show it:
// under a minute "7 Seconds", else "[d Days, ][hh:]mm:ss" ("01:05",
// "1 Days, 01:01:01"); strings 61 and 62.
std::string FormatDuration(uint32_t seconds);

// Appends the formatted text (at most 655,360 bytes); nothing without a
// format. Any thread.
void AppendFormat(CString& text, const char* format, ...);
// Where sought begins in text, ASCII case folded; -1 when it does not (an
// empty sought text is found at 0).
long FindNoCase(const char* text, const char* sought);
// Closes every run of two or more of c to one, in place; the new length,
// -1 for no text.
int CollapseRuns(char* text, char c);
