// The saved connections of one section of the console's dictionary.
#pragma once

#include "controls/skarconnect/dataprovider.h"

class CEnumDataProvider : public ComObjectRoot, public IEnumDataProvider {
 public:
  static constexpr LONG kLastNumber = 19;

  CEnumDataProvider() = default;
  CEnumDataProvider(const CEnumDataProvider&) = delete;
  CEnumDataProvider& operator=(const CEnumDataProvider&) = delete;
  ~CEnumDataProvider();

  static const ComInterfaceEntry* Interfaces();

  HRESULT GetFirstProvider(IDataProvider** out) override;
  HRESULT GetNextProvider(IDataProvider** out) override;
  HRESULT GetNewProvider(IDataProvider** out) override;
  HRESULT Init(IUnknown* dictionary, IXString* context) override;

 private:
  // The first stored number from `start` on, loaded: S_OK (current number
  // := it), S_FALSE when there is none.
  HRESULT FindFrom(LONG start, IDataProvider** out);
  // A new provider attached to `key` of this section.
  HRESULT MakeProvider(IXString* key, CDataProviderObject** made);

  LONG m_current = 0;
  IXDictionary* m_dictionary = nullptr;
  IXString* m_section = nullptr;
};

using CEnumDataProviderObject = ComObject<CEnumDataProvider, ComAtomicCount>;
