// The snap-in's component data.
#include "manager/cemcomponent.h"

#include "manager/cem.h"
#include "platform/win/dlg.h"

// Most rows are bases of the component itself, but the dictionary and persistence rows hand out
// the object behind Dictionary(), so those calls land there. Each lambda first casts back to
// CCemComponent, so the pointer it gets must be the whole object's address and not a base's.
// IPersist is answered with the IPersistStream pointer, which derives from it. The null row ends
// the table.
const ComInterfaceEntry* CCemComponent::Interfaces() {
  static const ComInterfaceEntry rows[] = {
      ComEntry<CCemComponent, IComponentData>(IID_IComponentData),
      ComEntry<CCemComponent, IExtendContextMenu>(IID_IExtendContextMenu),
      ComEntry<CCemComponent, IExtendPropertySheet2>(IID_IExtendPropertySheet2),
      ComEntry<CCemComponent, IXComponent>(IID_IXComponent),
      ComEntry<CCemComponent, ISnapinAbout>(IID_ISnapinAbout),
      ComEntry<CCemComponent, ISnapinHelp2>(IID_ISnapinHelp2),
      {&IID_IXDictionary,
       [](void* o) -> void* { return static_cast<IXDictionary*>(&static_cast<CCemComponent*>(o)->Dictionary()); }},
      {&IID_IPersistStream,
       [](void* o) -> void* { return static_cast<IPersistStream*>(&static_cast<CCemComponent*>(o)->Dictionary()); }},
      {&IID_IPersist,
       [](void* o) -> void* { return static_cast<IPersistStream*>(&static_cast<CCemComponent*>(o)->Dictionary()); }},
      {nullptr, nullptr}};
  return rows;
}

// A failed load does not fail construction: the handle stays null, and the method that needs it
// checks for that. A component without images can therefore still serve its nodes and texts.
HRESULT CCemComponent::FinalConstruct() {
  HINSTANCE module = MmcXResourceModule();
  m_small.LoadBitmap(module, IDB_CEM_FOLDER_SMALL);
  m_large.LoadBitmap(module, IDB_CEM_FOLDER_LARGE);
  m_stripSmall.LoadBitmap(module, IDB_CEM_STRIP_SMALL);
  m_stripLarge.LoadBitmap(module, IDB_CEM_STRIP_LARGE);
  m_icon = LoadIcon(module, IDI_CEM);
  return S_OK;
}

HRESULT CCemComponent::GetSnapinDescription(LPOLESTR* text) {
  return LoadResourceStringCoTaskW(IDS_CEM_DESCRIPTION, text);
}
HRESULT CCemComponent::GetProvider(LPOLESTR* text) { return LoadResourceStringCoTaskW(IDS_CEM_PROVIDER, text); }
HRESULT CCemComponent::GetSnapinVersion(LPOLESTR* text) { return LoadResourceStringCoTaskW(IDS_CEM_VERSION, text); }

HRESULT CCemComponent::GetSnapinImage(intptr_t* icon) {
  // The icon is written before it is tested, so a caller that gets E_FAIL finds 0 in its variable.
  if (icon == nullptr) return E_POINTER;
  *icon = reinterpret_cast<intptr_t>(m_icon);
  return m_icon != nullptr ? S_OK : E_FAIL;
}

HRESULT CCemComponent::GetStaticFolderImage(intptr_t* small, intptr_t* smallOpen, intptr_t* large,
                                            COLORREF* mask) {
  // Pointers and bitmaps are both checked before the first write, so a failed call leaves all four
  // outputs untouched. The handles handed out still belong to the CBitmap members, and the small
  // one goes out twice, so a caller must not delete them.
  if (small == nullptr || smallOpen == nullptr || large == nullptr || mask == nullptr) return E_POINTER;
  // The open folder is the small one again.
  if (m_small.GetSafeHandle() == nullptr || m_large.GetSafeHandle() == nullptr) return E_FAIL;
  *small = reinterpret_cast<intptr_t>(m_small.GetSafeHandle());
  *smallOpen = reinterpret_cast<intptr_t>(m_small.GetSafeHandle());
  *large = reinterpret_cast<intptr_t>(m_large.GetSafeHandle());
  *mask = CEM_MASK_COLOUR;
  return S_OK;
}

HRESULT CCemComponent::GetHelpTopic(LPOLESTR* file) {
  if (file == nullptr) return E_POINTER;
  *file = nullptr;
  // The result is not used, because a true can mean just that the settings key is known while the
  // help path is empty. The path itself decides below.
  InitProductKey();
  CString path = GetHelpPath();
  if (path.IsEmpty()) return E_FAIL;
  return AnsiToCoTaskW(path, file);
}

HRESULT CCemComponent::GetLinkedTopics(LPOLESTR* files) {
  if (files != nullptr) *files = nullptr;
  return S_FALSE;
}

HRESULT CCemComponent::AddImages(IImageList* images) {
  if (images == nullptr) return E_POINTER;
  // Both strips are needed, since one call registers the small and large images under the same
  // indexes.
  if (m_stripSmall.GetSafeHandle() == nullptr || m_stripLarge.GetSafeHandle() == nullptr) return E_FAIL;
  auto small = reinterpret_cast<intptr_t>(m_stripSmall.GetSafeHandle());
  auto large = reinterpret_cast<intptr_t>(m_stripLarge.GetSafeHandle());
  return images->ImageListSetStrip(&small, &large, 1, CEM_MASK_COLOUR);
}

HRESULT CCemComponent::CreateRootNode(IXNode** node) { return CemNewRootNode(node); }
