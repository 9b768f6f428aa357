// A scripted double of the data-links dialog, a module of its own that a
// test registers under CLSID_DataLinks instead of the stand-in. The script
// ($CORVANE_PROMPT_SCRIPT) holds "id=value" lines, written through the data
// source's IDBProperties as DBPROPSET_DBINIT properties (the prompt as
// VT_I2, the time-out and services as VT_I4, the window as VT_I8, the
// persist flag as VT_BOOL, every other id as a text), or the line "cancel".
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/comimpl.h"
#include "platform/oledb/oledbsvc.h"

namespace {

VARIANT valueFor(DBPROPID id, const std::string& text) {
  VARIANT v;
  VariantInit(&v);
  switch (id) {
    case DBPROP_INIT_PROMPT: v.vt = VT_I2, v.iVal = SHORT(atoi(text.c_str())); break;
    case DBPROP_INIT_TIMEOUT:
    case DBPROP_INIT_OLEDBSERVICES: v.vt = VT_I4, v.lVal = atoi(text.c_str()); break;
    case DBPROP_INIT_HWND: v.vt = VT_I8, v.llVal = atoll(text.c_str()); break;
    case DBPROP_AUTH_PERSIST_SENSITIVE_AUTHINFO:
      v.vt = VT_BOOL, v.boolVal = atoi(text.c_str()) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default: v.vt = VT_BSTR, v.bstrVal = AfxBstrFromUtf8(text.c_str()); break;
  }
  return v;
}

class ScriptedDataLinks : public ComObjectRoot, public IDBPromptInitialize {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<ScriptedDataLinks, IDBPromptInitialize>(IID_IDBPromptInitialize), {nullptr, nullptr}};
    return rows;
  }
  HRESULT PromptDataSource(IUnknown*, HWND, DBPROMPTOPTIONS, ULONG, DBSOURCETYPE*, LPCOLESTR, REFIID,
                           IUnknown** dataSource) override {
    const char* script = getenv(kPromptScriptVariable);
    std::ifstream in(script != nullptr ? script : "");
    if (!in) return E_FAIL;
    std::vector<DBPROP> props;
    for (std::string line; std::getline(in, line);) {
      if (line == "cancel") return DB_E_CANCELED;
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      DBPROP p{};
      p.dwPropertyID = DBPROPID(atoi(line.substr(0, eq).c_str()));
      p.dwOptions = DBPROPOPTIONS_REQUIRED;
      p.colid.eKind = DBKIND_GUID_PROPID;
      p.vValue = valueFor(p.dwPropertyID, line.substr(eq + 1));
      props.push_back(p);
    }
    if (dataSource == nullptr || *dataSource == nullptr) return E_INVALIDARG;
    ComPtr<IDBProperties> target;
    HRESULT hr = (*dataSource)->QueryInterface(IID_IDBProperties, target.outVoid());
    if (SUCCEEDED(hr) && !props.empty()) {
      DBPROPSET set{props.data(), ULONG(props.size()), DBPROPSET_DBINIT};
      hr = target->SetProperties(1, &set);
    }
    for (DBPROP& p : props) VariantClear(&p.vValue);
    return hr;
  }
  HRESULT PromptFileName(HWND, DBPROMPTOPTIONS, LPCOLESTR, LPCOLESTR, LPOLESTR*) override { return E_NOTIMPL; }
};

constexpr ComRegRow kRows[] = {
    {"CLSID\\{2206CDB2-19C1-11D1-89E0-00C04FD7A829}", nullptr, ComRegKind::Text, "Data Links (scripted)", 0},
    {"CLSID\\{2206CDB2-19C1-11D1-89E0-00C04FD7A829}\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {"CLSID\\{2206CDB2-19C1-11D1-89E0-00C04FD7A829}\\InprocServer32", "ThreadingModel", ComRegKind::Text, "Both", 0},
};

constexpr ComClassEntry kClasses[] = {{&CLSID_DataLinks, ComObject<ScriptedDataLinks, ComAtomicCount>::Creator,
                                       kRows, std::size(kRows), nullptr, nullptr}};

ComModule gModule(kClasses, std::size(kClasses));

}  // namespace

COM_SERVER_EXPORTS(gModule)
