// The user's formats of numbers, dates and times, as the controls show them.
// Every separator is one byte: one that is not a single ASCII character is
// shown as a blank (group separator) or taken as "." (decimal separator).
// The real service reads glibc's data of the locale the environment names
// (newlocale, nl_langinfo_l; never the process-wide setlocale); tests
// install their own.
#pragma once

#include "platform/afx/afx.h"

struct AfxLocaleFormats {
  char decimal = '.';
  char group = ',';
  char time = ':';
  char date = '/';
};

class CLocaleServiceA {
 public:
  virtual AfxLocaleFormats GetFormats() = 0;

 protected:
  ~CLocaleServiceA() = default;
};

// Returns the previous service; null installs the real one.
CLocaleServiceA* AfxSetLocaleService(CLocaleServiceA* service);
AfxLocaleFormats AfxGetLocaleFormats();
