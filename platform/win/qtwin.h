// The Qt back end: started once on the GUI thread, it makes the
// QApplication (when there is none), gives every window created afterwards a
// QWidget peer, runs the GUI loop through Qt, takes the screen metrics from
// the primary screen and shows message boxes as Qt dialogs (marshalled to the
// GUI thread). Nothing outside this unit includes Qt.
#pragma once

#include <functional>

#include "platform/win/wnd.h"

// Starts the back end on the calling thread, which becomes the GUI thread.
// False when no display can be opened.
bool AfxQtStart(int& argc, char** argv);
// Stops it: the headless loop, no peers, the previous message-box service.
void AfxQtStop();
// Saves a picture of a window (and its children) as PNG.
bool AfxQtGrab(CWnd* wnd, const char* path);
// The same with the visible pop-up windows lying over it (item tips).
bool AfxQtGrabScreen(CWnd* wnd, const char* path);
// Paints a window through its peer into an image and drops it (what a
// repaint costs, for measuring); false without a peer.
bool AfxQtRender(CWnd* wnd);
// A printing DC over an image of a page at the printer's resolution: the
// DC draws in logical units of 96 a inch (the mapping a printing caller
// sets), the page is saved as PNG. False when it cannot be saved.
bool AfxQtPrintToImage(int pageWidthInches100, int pageHeightInches100, int dpi,
                       const std::function<void(CDC&)>& draw, const char* path);
// Lets Qt handle what is pending (paints, posted messages).
void AfxQtProcessEvents();

// Test hooks standing where the user acts, as Qt events to a window's widget:
// typing a text (ASCII), pressing a virtual key, and choosing a command in
// the pop-up menu that is open (0 closes it; false when none is open).
void AfxQtTypeText(CWnd* wnd, const char* text);
// A letter key ('A' ... 'Z') with ctrl carries the Control modifier (its
// character is then the control character, as Ctrl+C types 3); the key
// state is the test's to set.
void AfxQtPressKey(CWnd* wnd, int virtualKey, bool ctrl = false);
bool AfxQtChoosePopupCommand(UINT command);
// The next Qt file dialog: saved as a screenshot once shown (when a path is
// given), then accepted with the answer selected (none: as it stands) or
// cancelled.
void AfxQtScriptFileDialog(const char* screenshot, const char* answer, bool accept);
// While a path is set (null ends it), the print dialog asks nothing and
// prints to that PDF file.
void AfxQtPrintToPdf(const char* path);
