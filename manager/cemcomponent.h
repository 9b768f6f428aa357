// CCemComponent: the snap-in's component data (coclass Cem), the framework's
// component with the snap-in's images, About and Help.
#pragma once

#include "explorer/snapin/mmcx/mmcx.h"
#include "manager/cemtables.h"
#include "platform/com/comimpl.h"
#include "platform/win/gdi.h"

class CCemComponent : public ComObjectRoot, public CMmcXComponent, public ISnapinAbout, public ISnapinHelp2 {
 public:
  static const ComInterfaceEntry* Interfaces();
  // The folder bitmaps and the icon from the resource module; a missing one
  // stays null (About's images then answer E_FAIL).
  HRESULT FinalConstruct();

  // ISnapinAbout: strings 101, 102, 103 in task memory (E_FAIL when one is
  // missing, E_OUTOFMEMORY when the copy fails); the icon; the small, open
  // and large folder bitmaps with the mask colour, E_FAIL when one is missing.
  HRESULT GetSnapinDescription(LPOLESTR* text) override;
  HRESULT GetProvider(LPOLESTR* text) override;
  HRESULT GetSnapinVersion(LPOLESTR* text) override;
  HRESULT GetSnapinImage(intptr_t* icon) override;
  HRESULT GetStaticFolderImage(intptr_t* small, intptr_t* smallOpen, intptr_t* large, COLORREF* mask) override;
  // ISnapinHelp2: the help file's path (InitProductKey) in task memory,
  // E_FAIL while none is known; no linked topics (S_FALSE).
  HRESULT GetHelpTopic(LPOLESTR* file) override;
  HRESULT GetLinkedTopics(LPOLESTR* files) override;

  // The strips 154 (small) and 153 (large) from index 1, mask RGB(0,128,128).
  HRESULT AddImages(IImageList* images) override;

 protected:
  HRESULT CreateRootNode(IXNode** node) override;
  const CLSID* SnapinClassId() override { return &CLSID_Cem; }
  const GUID* TypeLibId() override { return &LIBID_CORVMANAGERLib; }

 private:
  CBitmap m_small, m_large, m_stripSmall, m_stripLarge;
  HICON m_icon = nullptr;
};

// The root node the component asks for (the service's client node).
HRESULT CemNewRootNode(IXNode** node);
