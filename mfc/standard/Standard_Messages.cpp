/*
 * Holds the built-in texts and builds tables that find a message by its number. BuildCatalogue
 * places each row's message at the array index equal to its number, so GetMsg needs only a bounds
 * check and one access, and unused numbers stay null. StandardCatalogue fills its table on first
 * use, and GetStandardText looks texts up there. The manager owns its messages and deletes them in
 * RemoveAll.
 */
#include "mfc/standard/Standard_Messages.h"

#include "mfc/standard/MsgBox.h"

namespace {

// Rows may stand in any order, but each number must be unique and below the capacity of 50 that
// StandardCatalogue passes.
const CatalogueRow kStandardTexts[] = {
    {41, "Insufficient memory"},
    {1, "Cannot create file \"%s\"."},
    {2, "Cannot write to file \"%s\""},
    {3, "File \"%s\" doesn't exist!\n"},
    {11, "(Abort/Retry/Ignore)"},
    {12, "ARI"},
    {13, "(Enter)"},
    {14, "(Ok/Cancel)"},
    {15, "OC"},
    {16, "(Retry/Cancel)"},
    {17, "RC"},
    {18, "(Yes/No)"},
    {19, "YN"},
    {20, "(Yes/No/Cancel)"},
    {21, "YNC"},
    {22, "There are no items."},
    {23, "no error"},
    {24, "Names must start with a character."},
    {25, "The name contains one or more invalid characters."},
    {26, "The name is a reserved word."},
    {27, "The name exceeds the maximum number of characters %i."},
    {28, "Please specify a valid, non-empty name."},
    {31, "Select folder"},
    {32, "Invalid Folder"},
    {33, "This path does not exist. Do you want to create it?"},
    {34, "Could not create folder:"},
    {35, "Select"},
    {36, "Current Folder"},
};

}  // namespace

CUserMessage::CUserMessage(UINT number, TypeUserMessage kind, UINT shortMsgResourceID, UINT fullMsgResourceID)
    : CUserMessageA(number, kind) {
  m_strShort.LoadString(shortMsgResourceID);
  m_strFull.LoadString(fullMsgResourceID);
}

CMessageManager::~CMessageManager() { RemoveAll(); }

bool CMessageManager::RemoveAll() {
  for (INT_PTR i = 0; i < m_array.GetSize(); ++i) afx_delete(m_array[i]);
  m_array.RemoveAll();
  return true;
}

CUserMessageA* CMessageManager::GetMsg(UINT number) const {
  // A number too large for int turns negative here, for example 4294967295 into -1, and the next
  // test rejects it.
  int n = static_cast<int>(number);
  if (n < 0 || n >= m_array.GetSize()) return nullptr;
  return m_array.GetAt(n);
}

void BuildCatalogue(CMessageManager& manager, int capacity, const CatalogueRow* rows, size_t count,
                    const char* unit) {
  manager.m_array.SetSize(capacity);
  // Old entries are overwritten without being deleted, so the manager passed in should be empty.
  for (INT_PTR i = 0; i < capacity; ++i) manager.m_array[i] = nullptr;
  for (size_t r = 0; r < count; ++r) {
    INT_PTR at = static_cast<INT_PTR>(rows[r].number);
    // With capacity 50, number 49 fits and 50 is reported and skipped; the remaining rows are
    // still loaded.
    if (at >= capacity) {
      ShowInternalError(unit, __LINE__);
      continue;
    }
    // On a duplicate number the first row stays and the later one is reported.
    if (manager.m_array[at] != nullptr) {
      ShowInternalError(unit, __LINE__);
      continue;
    }
    manager.m_array[at] = afx_new<CUserMessage>(rows[r].number, TUM_TEXT, rows[r].text, "");
  }
}

const CMessageManager& StandardCatalogue() {
  // The initializer of a local static runs once, even when several threads make the first call
  // together.
  static const CMessageManager& catalogue = [] () -> const CMessageManager& {
    static CMessageManager m;
    BuildCatalogue(m, 50, kStandardTexts, std::size(kStandardTexts), "Standard_Messages");
    return m;
  }();
  return catalogue;
}

const CString& GetStandardText(UINT number) {
  // Static because the function returns a reference. Number 5, for instance, has no row, so GetMsg
  // gives null and this text is returned.
  static const CString internalError("INTERNAL ERROR");
  CUserMessageA* m = StandardCatalogue().GetMsg(number);
  return m != nullptr ? m->GetShortMsg() : internalError;
}
