// The test server module's classes, shared by the module and the tests.
#pragma once

#include "platform/com/com.h"

// {5A1C0001-7E2B-4C11-9A00-C0C0A0000001} and its neighbours.
inline constexpr CLSID CLSID_TestWidget =
    COM_GUID(0x5A1C0001, 0x7E2B, 0x4C11, 0x9A, 0x00, 0xC0, 0xC0, 0xA0, 0x00, 0x00, 0x01);
// Registered under the module's path but not in its object table.
inline constexpr CLSID CLSID_TestMissing =
    COM_GUID(0x5A1C0001, 0x7E2B, 0x4C11, 0x9A, 0x00, 0xC0, 0xC0, 0xA0, 0x00, 0x00, 0x02);
// Put in the process's class table by the module (PublishInProcClass).
inline constexpr CLSID CLSID_TestInProc =
    COM_GUID(0x5A1C0001, 0x7E2B, 0x4C11, 0x9A, 0x00, 0xC0, 0xC0, 0xA0, 0x00, 0x00, 0x03);
inline constexpr IID IID_ITestWidget =
    COM_GUID(0x5A1C0001, 0x7E2B, 0x4C11, 0x9A, 0x00, 0xC0, 0xC0, 0xA0, 0x00, 0x00, 0x10);
inline constexpr GUID LIBID_TestWidget =
    COM_GUID(0x5A1C0001, 0x7E2B, 0x4C11, 0x9A, 0x00, 0xC0, 0xC0, 0xA0, 0x00, 0x00, 0x20);
constexpr const char* kTestWidgetProgId = "Corvane.TestWidget";

struct ITestWidget : IUnknown {
  virtual HRESULT GetValue(LONG* value) = 0;
  virtual HRESULT SetValue(LONG value) = 0;
  // Registers CLSID_TestInProc in the process's class table (revoked when
  // the module ends).
  virtual HRESULT PublishInProcClass() = 0;
  // The module's lock count.
  virtual LONG ModuleLocks() = 0;
};
