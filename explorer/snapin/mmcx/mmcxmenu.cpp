// A node's context menu from its menu.
#include "explorer/snapin/mmcx/mmcxnode.h"

namespace {

ComPtr<IXNode> nodeOf(IDataObject* object) {
  ComPtr<IXNode> node;
  if (object != nullptr) object->QueryInterface(IID_IXNode, node.outVoid());
  return node;
}

// The insertion point of a top-level popup's text; 0 when not allowed.
LONG insertionPoint(const CString& text, bool primary, LONG allowed) {
  const char* t = text.GetString();
  char first = t[0] != '\0' ? t[0] : ' ';
  if (first == 'N' || first == 'n') {
    if (!(allowed & CCM_INSERTIONALLOWED_NEW)) return 0;
    return primary ? CCM_INSERTIONPOINTID_PRIMARY_NEW : CCM_INSERTIONPOINTID_3RDPARTY_NEW;
  }
  if (first == 'T' || first == 't') {
    if (t[1] == 'A' || t[1] == 'a') {
      if (!(allowed & CCM_INSERTIONALLOWED_TASK)) return 0;
      return primary ? CCM_INSERTIONPOINTID_PRIMARY_TASK : CCM_INSERTIONPOINTID_3RDPARTY_TASK;
    }
    return primary && (allowed & CCM_INSERTIONALLOWED_TOP) ? CCM_INSERTIONPOINTID_PRIMARY_TOP : 0;
  }
  if (first == 'V' || first == 'v')
    return primary && (allowed & CCM_INSERTIONALLOWED_VIEW) ? CCM_INSERTIONPOINTID_PRIMARY_VIEW : 0;
  return -1;  // none of the letters
}

}  // namespace

HRESULT CMmcXNodeMenuResource::AddMenuItems(IXComponentResult* view, IDataObject* object,
                                            IContextMenuCallback* callback, LONG* allowed) {
  if (callback == nullptr || allowed == nullptr) return E_POINTER;
  CMenu menu;
  if (FAILED(GetMenu(&menu)) || menu.GetSafeHmenu() == nullptr) return S_OK;
  LONG nextPopup = 1;
  bool primary = IsPrimaryMenu() != FALSE;
  LONG previous = 0;
  int count = menu.GetMenuItemCount();
  for (int i = 0; i < count; ++i) {
    CMenu* popup = menu.GetSubMenu(i);
    if (popup == nullptr) continue;
    CString text;
    menu.GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
    LONG point = insertionPoint(text, primary, *allowed);
    // A letter the menus do not use: the popup before's point (the count for the first).
    if (point == -1) point = i == 0 ? count : previous;
    if (point == 0) continue;
    previous = point;
    AddPopupItems(view, callback, point, popup, object, &nextPopup);
  }
  if (!primary) {
    UINT state = 0;
    GetStateWithoutNode(-1, &state);
  }
  return S_OK;
}

HRESULT CMmcXNodeMenuResource::AddPopupItems(IXComponentResult* view, IContextMenuCallback* callback,
                                             LONG insertionPoint, CMenu* popup, IDataObject* object,
                                             LONG* nextPopupId) {
  ComPtr<IXNode> node = nodeOf(object);
  int count = popup->GetMenuItemCount();
  for (int i = 0; i < count; ++i) {
    UINT flags = popup->GetMenuState(static_cast<UINT>(i), MF_BYPOSITION);
    if (flags == 0xFFFFFFFF) continue;
    CString text;
    popup->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
    LPOLESTR name = nullptr;
    AnsiToCoTaskW(text.GetString(), &name);
    std::u16string wide = name != nullptr ? std::u16string(name) : std::u16string();
    CoTaskMemFree(name);
    CONTEXTMENUITEM item{};
    item.lInsertionPointID = insertionPoint;
    if (flags & MF_SEPARATOR) {
      item.fFlags = MF_SEPARATOR_ITEM;
      callback->AddItem(&item);
      continue;
    }
    if (flags & MF_POPUP) {
      LONG id = (*nextPopupId)++;
      item.strName = wide.data();
      item.lCommandID = id;
      item.fFlags = MF_POPUP_ITEM | static_cast<LONG>(flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
      if (SUCCEEDED(callback->AddItem(&item)))
        AddPopupItems(view, callback, id, popup->GetSubMenu(i), object, nextPopupId);
      continue;
    }
    LONG id = static_cast<LONG>(popup->GetMenuItemID(i));
    if (id < 1) continue;
    UINT state = ENABLED;
    HRESULT hr;
    if (view != nullptr) {
      ComPtr<IXNodeResult> result;
      hr = MmcXQueryNodeInterface(view, object, result.out());
      if (SUCCEEDED(hr)) hr = result->GetCommandState(view, id, &state, FALSE, FALSE);
    } else if (node) {
      hr = node->GetCommandState(id, &state, FALSE, FALSE);
    } else {
      hr = GetStateWithoutNode(id, &state);
    }
    LONG itemFlags = static_cast<LONG>(flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
    if (SUCCEEDED(hr)) {
      if (state & HIDDEN) continue;
      itemFlags = 0;
      if (!(state & ENABLED)) itemFlags |= MF_DISABLED_ITEM;
      if (state & (CHECKED | BUTTONPRESSED)) itemFlags |= MF_CHECKED_ITEM;
      if (state & INDETERMINATE) itemFlags |= MF_GRAYED_ITEM;
    }
    LPOLESTR status = nullptr;
    LoadResourceStringCoTaskW(static_cast<UINT>(id), &status);
    item.strName = wide.data();
    item.strStatusBarText = status;
    item.lCommandID = id;
    item.fFlags = itemFlags;
    callback->AddItem(&item);
    CoTaskMemFree(status);
  }
  return S_OK;
}

HRESULT CMmcXNodeMenuResource::Command(IXComponentResult* view, LONG command, IDataObject* object) {
  ComPtr<IXNode> node = nodeOf(object);
  if (!node) {
    if (view == nullptr) return E_NOTIMPL;
    ComPtr<IXNodeResult> result;
    if (object == nullptr || FAILED(object->QueryInterface(IID_IXNodeResult, result.outVoid()))) return E_NOTIMPL;
    return result->OnCommand(view, command);
  }
  if (view != nullptr) {
    ComPtr<IXNodeResult> result;
    HRESULT hr = node->GetResultNode(view, result.out());
    if (FAILED(hr)) return hr;
    return result->OnCommand(view, command);
  }
  return node->OnCommand(command);
}
