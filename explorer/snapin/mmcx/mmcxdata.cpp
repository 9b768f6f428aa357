#include "explorer/snapin/mmcx/mmcx.h"

HRESULT CMmcXDataObjectImpl::GetDataHere(FORMATETC* format, STGMEDIUM* medium) {
  if (format == nullptr || medium == nullptr) return E_POINTER;
  if (medium->tymed != TYMED_HGLOBAL || medium->hGlobal == nullptr) return E_INVALIDARG;
  ComPtr<IXNode> node;
  if (FAILED(QueryInterface(IID_IXNode, node.outVoid())) || !node) return E_UNEXPECTED;
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(medium->hGlobal, FALSE, stream.out());
  if (FAILED(hr)) return hr;
  CLIPFORMAT f = format->cfFormat;
  if (f == RegisterClipboardFormatA(CCF_NODETYPE) || f == RegisterClipboardFormatA(CCF_SZNODETYPE)) {
    const GUID* type = nullptr;
    hr = node->GetNodeType(&type);
    if (FAILED(hr) || type == nullptr) return FAILED(hr) ? hr : E_UNEXPECTED;
    if (f == RegisterClipboardFormatA(CCF_NODETYPE)) return stream->Write(type, sizeof *type, nullptr);
    std::u16string text = AfxUtf16FromUtf8(MmcXGuidToString(*type));
    return stream->Write(text.data(), static_cast<ULONG>(text.size() * sizeof(char16_t)), nullptr);
  }
  if (f == RegisterClipboardFormatA(CCF_SNAPIN_CLASSID)) {
    const CLSID* clsid = nullptr;
    hr = node->GetSnapinClassId(&clsid);
    if (FAILED(hr) || clsid == nullptr) return FAILED(hr) ? hr : E_UNEXPECTED;
    return stream->Write(clsid, sizeof *clsid, nullptr);
  }
  if (f == RegisterClipboardFormatA(CCF_DISPLAY_NAME)) {
    ComPtr<IXString> text;
    hr = node->GetDisplayText(text.out(), 0);
    LPOLESTR w = nullptr;
    if (FAILED(hr) || !text || FAILED(text->GetUnicodeString(&w))) return FAILED(hr) ? hr : E_UNEXPECTED;
    size_t n = 0;
    while (w[n] != 0) ++n;
    return stream->Write(w, static_cast<ULONG>(n * sizeof(OLECHAR)), nullptr);
  }
  return WriteCustomFormat(stream.get(), f);
}

HRESULT CMmcXDataObjectImpl::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (format == nullptr || medium == nullptr) return E_POINTER;
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 0);
  if (block == nullptr) return E_OUTOFMEMORY;
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(block, FALSE, stream.out());
  if (SUCCEEDED(hr)) hr = WriteCustomFormat(stream.get(), format->cfFormat);
  stream = ComPtr<IStream>();
  if (FAILED(hr)) {
    GlobalFree(block);
    return hr;
  }
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  medium->pUnkForRelease = nullptr;
  return S_OK;
}
