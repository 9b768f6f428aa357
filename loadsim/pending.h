// What the program calls of the parts not built yet (pending.cpp).
#pragma once

#include <string>

class CWnd;

// The About window with its pictures and its own loop, shown over owner
// until the user closes it.
void ShowAboutWindow(CWnd* owner, const std::string& caption, const std::string& text);
