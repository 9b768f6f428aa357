// The poster test module's class: it posts OLE DB error records the way the
// provider does, from inside a module loaded with RTLD_LOCAL.
#pragma once

#include "platform/oledb/oledbiface.h"

inline constexpr CLSID CLSID_TestPoster =
    COM_GUID(0x5A1C0004, 0x7E2B, 0x4C11, 0x9A, 0x00, 0xC0, 0xC0, 0xA0, 0x00, 0x00, 0x01);
inline constexpr IID IID_ITestPoster =
    COM_GUID(0x5A1C0004, 0x7E2B, 0x4C11, 0x9A, 0x00, 0xC0, 0xC0, 0xA0, 0x00, 0x00, 0x02);

struct ITestPoster : IUnknown {
  // Adds a record {hr, CLSID_TestPoster, iid} with the description and
  // source "Test Poster" to the thread's error object (made when missing).
  virtual HRESULT Post(HRESULT hr, REFIID iid, const char* description) = 0;
};
