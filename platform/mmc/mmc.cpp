/*
 * Gives snap-ins their calls into the console. Help topics and receiver numbers go through the
 * node manager, requested from COM on each call, while page notifications go straight through the
 * function pointers in the handle.
 */
#include "platform/mmc/mmc.h"

#include <cstring>

// The object fills a zeroed block, so bytes it leaves unwritten arrive as zeros. On failure, out
// is not touched.
HRESULT MmcExtractData(IDataObject* object, CLIPFORMAT format, void* out, size_t size) {
  if (object == nullptr || out == nullptr) return E_POINTER;
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, size);
  if (block == nullptr) return E_OUTOFMEMORY;
  FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{TYMED_HGLOBAL, block, nullptr};
  HRESULT hr = object->GetDataHere(&f, &m);
  if (SUCCEEDED(hr)) {
    memcpy(out, GlobalLock(m.hGlobal), size);
    GlobalUnlock(m.hGlobal);
  }
  GlobalFree(m.hGlobal);
  return hr;
}

// The handle is a pointer carried as an integer. Only null and a missing function are detected, so
// it must not be used after MMCFreeNotifyHandle.
HRESULT MMCPropertyChangeNotify(LONG_PTR handle, LPARAM param) {
  auto* h = reinterpret_cast<MmcNotifyHandle*>(handle);
  if (h == nullptr || h->notify == nullptr) return E_INVALIDARG;
  h->notify(h, param);
  return S_OK;
}

HRESULT MMCFreeNotifyHandle(LONG_PTR handle) {
  auto* h = reinterpret_cast<MmcNotifyHandle*>(handle);
  if (h == nullptr || h->free == nullptr) return E_INVALIDARG;
  h->free(h);
  return S_OK;
}

HRESULT MMCPropertyHelp(LPOLESTR topic) {
  ComPtr<IDisplayHelp> help;
  HRESULT hr = CoCreateInstance(CLSID_NodeManager, nullptr, CLSCTX_INPROC_SERVER, IID_IDisplayHelp, help.outVoid());
  return FAILED(hr) ? hr : help->ShowTopic(topic);
}

namespace {

HRESULT receiverTable(ComPtr<IMmcReceiverTable>* table) {
  return CoCreateInstance(CLSID_NodeManager, nullptr, CLSCTX_INPROC_SERVER, IID_IMmcReceiverTable, table->outVoid());
}

}  // namespace

// A failed creation of the node manager is returned as it is, and number is then not written.
HRESULT MmcRegisterReceiver(IXReceiver* receiver, DWORD* number) {
  ComPtr<IMmcReceiverTable> table;
  HRESULT hr = receiverTable(&table);
  return FAILED(hr) ? hr : table->Register(receiver, number);
}

HRESULT MmcRevokeReceiver(DWORD number) {
  ComPtr<IMmcReceiverTable> table;
  HRESULT hr = receiverTable(&table);
  return FAILED(hr) ? hr : table->Revoke(number);
}

// The result is cleared before the table is requested, so a failed creation leaves null and not
// the caller's old pointer.
HRESULT MmcFindReceiver(DWORD number, IXReceiver** receiver) {
  if (receiver == nullptr) return E_POINTER;
  *receiver = nullptr;
  ComPtr<IMmcReceiverTable> table;
  HRESULT hr = receiverTable(&table);
  return FAILED(hr) ? hr : table->Find(number, receiver);
}
