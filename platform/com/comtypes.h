// The scalar types, result codes, identifiers, strings and variants of the
// component object layer, with their published values and x86-64 layouts.
//
// OLECHAR is a 16-bit unit (Linux wchar_t has 32 bits). A BSTR points at its
// first unit; a 32-bit byte length lies before it and a 16-bit zero after
// it; a null BSTR reads as the empty text. Texts inside the system are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/afx/afxdate.h"
#include "platform/afx/afxmem.h"
#include "platform/afx/afxtypes.h"

using HRESULT = int32_t;
using SCODE = int32_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using CHAR = char;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLE_COLOR = DWORD;
using COLORREF = DWORD;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Results, as the published values.
constexpr HRESULT S_OK = 0, S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001), E_NOINTERFACE = HRESULT(0x80004002),
                  E_POINTER = HRESULT(0x80004003), E_ABORT = HRESULT(0x80004004),
                  E_FAIL = HRESULT(0x80004005), E_PENDING = HRESULT(0x8000000A),
                  E_UNEXPECTED = HRESULT(0x8000FFFF), E_ACCESSDENIED = HRESULT(0x80070005),
                  E_HANDLE = HRESULT(0x80070006), E_OUTOFMEMORY = HRESULT(0x8007000E),
                  E_INVALIDARG = HRESULT(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110),
                  CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111),
                  REGDB_E_READREGDB = HRESULT(0x80040150), REGDB_E_WRITEREGDB = HRESULT(0x80040151),
                  REGDB_E_CLASSNOTREG = HRESULT(0x80040154), SELFREG_E_CLASS = HRESULT(0x80040201),
                  CO_E_CLASSSTRING = HRESULT(0x800401F3), CO_E_DLLNOTFOUND = HRESULT(0x800401F8),
                  CO_E_ERRORINDLL = HRESULT(0x800401F9);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HRESULT(0x80020001),
                  DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003), DISP_E_PARAMNOTFOUND = HRESULT(0x80020004),
                  DISP_E_TYPEMISMATCH = HRESULT(0x80020005), DISP_E_UNKNOWNNAME = HRESULT(0x80020006),
                  DISP_E_NONAMEDARGS = HRESULT(0x80020007), DISP_E_BADVARTYPE = HRESULT(0x80020008),
                  DISP_E_EXCEPTION = HRESULT(0x80020009), DISP_E_OVERFLOW = HRESULT(0x8002000A),
                  DISP_E_BADINDEX = HRESULT(0x8002000B), DISP_E_ARRAYISLOCKED = HRESULT(0x8002000D),
                  DISP_E_BADPARAMCOUNT = HRESULT(0x8002000E),
                  DISP_E_PARAMNOTOPTIONAL = HRESULT(0x8002000F);
constexpr HRESULT CONNECT_E_NOCONNECTION = HRESULT(0x80040200),
                  CONNECT_E_ADVISELIMIT = HRESULT(0x80040201),
                  CONNECT_E_CANNOTCONNECT = HRESULT(0x80040202);
constexpr HRESULT OLE_E_NOCONNECTION = HRESULT(0x80040004), DV_E_FORMATETC = HRESULT(0x80040064);
constexpr HRESULT STG_E_INVALIDFUNCTION = HRESULT(0x80030001), STG_E_FILENOTFOUND = HRESULT(0x80030002),
                  STG_E_ACCESSDENIED = HRESULT(0x80030005), STG_E_INSUFFICIENTMEMORY = HRESULT(0x80030008),
                  STG_E_INVALIDPOINTER = HRESULT(0x80030009), STG_E_READFAULT = HRESULT(0x8003001E),
                  STG_E_FILEALREADYEXISTS = HRESULT(0x80030050), STG_E_INVALIDPARAMETER = HRESULT(0x80030057),
                  STG_E_MEDIUMFULL = HRESULT(0x80030070), STG_E_INVALIDNAME = HRESULT(0x800300FC);

// Identifiers: 16 bytes, compared by value.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  constexpr bool operator==(const GUID& o) const {
    if (Data1 != o.Data1 || Data2 != o.Data2 || Data3 != o.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (Data4[i] != o.Data4[i]) return false;
    return true;
  }
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// Hash of a GUID for unordered containers.
struct GuidHash {
  size_t operator()(const GUID& g) const {
    uint64_t a, b;
    static_assert(sizeof a + sizeof b == sizeof g);
    memcpy(&a, &g, 8);
    memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

// 64-bit integers of the stream interfaces.
struct LARGE_INTEGER {
  LONGLONG QuadPart;
};
struct ULARGE_INTEGER {
  ULONGLONG QuadPart;
};

// The fixed-point number of the automation types: 96-bit magnitude, scale
// 0-28, sign 0x80 negative.
struct DECIMAL {
  USHORT wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
};
static_assert(sizeof(DECIMAL) == 16 && offsetof(DECIMAL, Hi32) == 4 && offsetof(DECIMAL, Lo64) == 8);
constexpr BYTE DECIMAL_NEG = 0x80;

// Variant tags. Only VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_I8, VT_UI2,
// VT_UI4, VT_BOOL, VT_BSTR, VT_UNKNOWN, VT_DISPATCH and VT_ARRAY|VT_BSTR
// are served by the variant functions; the others are named for the
// layouts that carry them.
enum : VARTYPE {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
  VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
  VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
  VT_INT = 22, VT_UINT = 23, VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_TYPEMASK = 0x0FFF
};
constexpr VARIANT_BOOL VARIANT_TRUE = -1, VARIANT_FALSE = 0;

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

// VARIANT: the tag, three reserved words, then one value; 24 bytes on x86-64
// (the largest member is a pair of pointers).
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    int intVal;
    unsigned int uintVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
};
static_assert(sizeof(VARIANT) == 24 && offsetof(VARIANT, llVal) == 8);
using VARIANTARG = VARIANT;

// One-dimensional arrays only (the callers' BSTR lists).
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};
constexpr USHORT FADF_BSTR = 0x0100, FADF_HAVEVARTYPE = 0x0080;

// Dispatch calls.
constexpr WORD DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4,
               DISPATCH_PROPERTYPUTREF = 8;
constexpr DISPID DISPID_UNKNOWN = -1, DISPID_VALUE = 0, DISPID_PROPERTYPUT = -3, DISPID_NEWENUM = -4;
// LOCALE_USER_DEFAULT (0x0400): afxdate.h, whose date services take it too.

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // the arguments, last first
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// Class contexts: only in-process servers exist.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1, CLSCTX_INPROC_HANDLER = 0x2, CLSCTX_LOCAL_SERVER = 0x4,
                CLSCTX_REMOTE_SERVER = 0x10, CLSCTX_INPROC = 0x3, CLSCTX_SERVER = 0x15,
                CLSCTX_ALL = 0x17;
constexpr DWORD REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1;

// Storage and stream modes, seeks and statistics.
constexpr DWORD STGM_READ = 0x0, STGM_WRITE = 0x1, STGM_READWRITE = 0x2, STGM_SHARE_DENY_NONE = 0x40,
                STGM_SHARE_EXCLUSIVE = 0x10, STGM_CREATE = 0x1000;
constexpr DWORD STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2;
constexpr DWORD STGTY_STORAGE = 1, STGTY_STREAM = 2;
constexpr DWORD STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1;
constexpr DWORD STGC_DEFAULT = 0;

struct STATSTG {
  LPOLESTR pwcsName;  // task memory, the caller's to free
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

using SNB = OLECHAR**;

// ---------------------------------------------------------------- services
// Declared with C linkage under the names the callers were written against.

extern "C" {

// BSTR: SysAllocString copies up to the terminator (null gives null);
// SysAllocStringLen copies `units` units (embedded zeros kept; a null text
// gives that many zero units); SysAllocStringByteLen the same in bytes.
// Null on a short memory. SysStringLen of null is 0.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT units);
BSTR SysAllocStringByteLen(const char* bytes, UINT size);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
// Replaces *text by a copy of `with` (the old one freed); FALSE on a short memory.
BOOL SysReAllocString(BSTR* text, const OLECHAR* with);

// VARIANT: VariantClear frees what the value owns (a BSTR, a reference, an
// array) and leaves VT_EMPTY. VariantCopy clears the destination and makes
// a deep copy (AddRef for references). VariantChangeType converts among the
// served tags: numbers by value (DISP_E_OVERFLOW outside the destination's
// range), texts to numbers by their decimal form (DISP_E_TYPEMISMATCH when
// it is none), numbers to texts in decimal, VARIANT_BOOL as -1/0 and
// "True"/"False" (texts "true"/"false" in any case or numbers back), VT_EMPTY
// as 0 or "", references by QueryInterface; VT_NULL converts to nothing
// else. Destination and source may be the same variant.
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type);

// One-dimensional arrays of BSTR: elements are copied in and out.
SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// *element receives a new copy (BSTR: the caller frees it).
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* element);
// Stores a copy of *element (a BSTR passed as the pointer itself).
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* element);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

// Colours: a value with the high byte 0x80 is a system colour index,
// answered by the window layer's table (OleSetSysColorHook; E_FAIL while
// none is set); high byte 0 is an RGB value as it stands; anything else is
// E_INVALIDARG. The palette is not used.
HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE palette, COLORREF* rgb);
void OleSetSysColorHook(COLORREF (*sysColor)(int index));

// "{8-4-4-4-12}" in upper case: 39 units with the terminator; 0 when the
// buffer holds fewer.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int units);
// Parses the braced form (either case); CO_E_CLASSSTRING when it is none.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

}  // extern "C"

// UTF-8 texts and BSTRs. A BSTR from UTF-8 is null only on a short memory;
// invalid sequences become U+FFFD in either direction.
BSTR AfxBstrFromUtf8(const char* text, size_t length);
inline BSTR AfxBstrFromUtf8(const char* text) { return AfxBstrFromUtf8(text, text ? strlen(text) : 0); }
class CString;
CString AfxUtf8FromBstr(BSTR text);

// The registry form of a GUID, "{8-4-4-4-12}" upper case, and its parse
// (false when the text is not exactly that form, either case).
void ComGuidText(REFGUID guid, char out[39]);
bool ComGuidParse(const char* text, GUID* guid);
