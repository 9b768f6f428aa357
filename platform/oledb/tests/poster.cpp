/*
 * Serves one COM class whose Post call describes an error, appends it as a record to the thread's
 * error object and sets that object again. The tables at the end tie the CLSID to its creator and
 * registration row, and the module object built from them backs the exported entry points.
 */
#include <iterator>

#include "platform/com/comimpl.h"
#include "platform/oledb/tests/poster.h"

namespace {

class Poster : public ComObjectRoot, public ITestPoster {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Poster, ITestPoster>(IID_ITestPoster), {nullptr, nullptr}};
    return rows;
  }
  HRESULT Post(HRESULT hr, REFIID iid, const char* description) override {
    ComPtr<ICreateErrorInfo> create;
    HRESULT made = CreateErrorInfo(create.out());
    if (FAILED(made)) return made;
    create->SetGUID(iid);
    std::u16string source = u"Test Poster";
    create->SetSource(source.data());
    BSTR text = AfxBstrFromUtf8(description);
    create->SetDescription(text);
    SysFreeString(text);
    ComPtr<IErrorInfo> current;
    ComPtr<IErrorRecords> records;
    // GetErrorInfo takes the object off the thread, so records posted earlier survive because the
    // same object is extended and set again below.
    if (GetErrorInfo(0, current.out()) == S_OK) {
      current->QueryInterface(IID_IErrorRecords, records.outVoid());
    } else {
      made = CoCreateInstance(CLSID_EXTENDEDERRORINFO, nullptr, CLSCTX_INPROC_SERVER, IID_IErrorRecords,
                              records.outVoid());
      if (FAILED(made)) return made;
    }
    if (records) {
      ERRORINFO info{hr, 0, CLSID_TestPoster, iid, 0};
      records->AddErrorRecord(&info, 0, nullptr, create.get(), 0);
      records->QueryInterface(IID_IErrorInfo, current.outVoid());
    }
    SetErrorInfo(0, current.get());
    // The posted code comes back unchanged, so a failure result does not by itself mean that
    // posting failed.
    return hr;
  }
};

constexpr ComRegRow kRows[] = {
    {"CLSID\\{5A1C0004-7E2B-4C11-9A00-C0C0A0000001}\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
};
constexpr ComClassEntry kClasses[] = {
    {&CLSID_TestPoster, ComObject<Poster>::Creator, kRows, std::size(kRows), nullptr, nullptr}};
ComModule gModule(kClasses, std::size(kClasses));

}  // namespace

COM_SERVER_EXPORTS(gModule)
