// Message catalogues: message objects indexed by a small number, one
// catalogue per library, and the standard texts of this library.
#pragma once

#include "mfc/standard/SafeArray.h"

enum TypeUserMessage : int { TUM_NONE = 0, TUM_TEXT = 2 };

class CUserMessageA {
 public:
  CUserMessageA() : m_nID(0), m_type(TUM_NONE) {}
  CUserMessageA(UINT number, TypeUserMessage kind) : m_nID(number), m_type(kind) {}
  CUserMessageA(const CUserMessageA&) = default;
  CUserMessageA& operator=(const CUserMessageA&) = default;
  virtual ~CUserMessageA() = default;
  virtual const CString& GetShortMsg() const = 0;
  virtual const CString& GetFullMsg() const = 0;

  UINT GetID() const { return m_nID; }
  TypeUserMessage GetType() const { return m_type; }

 private:
  UINT m_nID;
  TypeUserMessage m_type;
};

class CUserMessage : public CUserMessageA {
 public:
  CUserMessage() = default;
  CUserMessage(UINT number, TypeUserMessage kind, const CString& shortMsg, const CString& fullMsg)
      : CUserMessageA(number, kind), m_strShort(shortMsg), m_strFull(fullMsg) {}
  // Texts from the string resources; empty where a resource is missing.
  CUserMessage(UINT number, TypeUserMessage kind, UINT shortMsgResourceID, UINT fullMsgResourceID);
  CUserMessage(const CUserMessage&) = default;
  CUserMessage& operator=(const CUserMessage&) = default;
  ~CUserMessage() override = default;

  const CString& GetShortMsg() const override { return m_strShort; }
  const CString& GetFullMsg() const override { return m_strFull; }

 private:
  CString m_strShort;
  CString m_strFull;
};

// Message pointers by number; null for unused numbers. Owns nothing.
class CMessageArray : public CSafeArray<CUserMessageA*, CUserMessageA*> {};

// A catalogue; owns its messages.
class CMessageManager {
 public:
  CMessageManager() = default;
  ~CMessageManager();
  CMessageManager(const CMessageManager&) = delete;
  CMessageManager& operator=(const CMessageManager&) = delete;

  // Null for a number outside the array or unused.
  CUserMessageA* GetMsg(UINT number) const;

  // The array that catalogue builders fill.
  CMessageArray m_array;

 protected:
  bool RemoveAll();
};

// One row of a library's table of texts.
struct CatalogueRow {
  UINT number;
  const char* text;
};

// Builds a catalogue of `capacity` numbers from a library's table, in table
// order; a number given twice is an internal error in `unit` (the first stays).
void BuildCatalogue(CMessageManager& manager, int capacity, const CatalogueRow* rows, size_t count,
                    const char* unit);

// This library's catalogue, built on first use and kept for the process.
const CMessageManager& StandardCatalogue();
// Short text of a standard message, or "INTERNAL ERROR" when there is none.
const CString& GetStandardText(UINT number);
