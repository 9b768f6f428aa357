#include "tasks/taskcore/Taskcore.h"

#include <ctime>
#include <iterator>

namespace {

CTime MakeTimeError() {
  std::tm t{};
  t.tm_year = 73;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 1;
  t.tm_min = 1;
  t.tm_sec = 1;
  t.tm_isdst = -1;  // daylight saving as the platform says
  const std::time_t v = std::mktime(&t);
  if (v == static_cast<std::time_t>(-1)) AfxThrowInvalidArgException();
  return CTime(static_cast<int64_t>(v));
}

// The messages the task model and its runs use; the rest of the catalogue
// comes with the dialogs that show it.
constexpr CatalogueRow kTaskcoreTexts[] = {
    {41, "Unknown error in TYLDDriver.dll\n"},
    {42, "Unknown error in Scriptgram.dll\n"},
    {43, "Fatal error. TYLD script execution could not continue."},
    {44, "%s (at position %i, length %i)"},
    {45, "ERROR 30102: seek error on back scan"},
    {46, "ERROR 30111: early end of file"},
    {47, "ERROR 30118: early end of buffer"},
    {48, "ERROR 30115: input data mismatch"},
    {49, "ERROR 30136: attempt to load unprintable character"},
    {50, "ERROR 30151: attempt to load invalid character"},
    {51, "ERROR 30131: Nothing to import. Too many rows skipped!"},
    {52, "ERROR 30147: incompatible datatype"},
    {53, "ERROR 30149: integer outside range"},
    {54, "ERROR 30148: numeric truncation error"},
    {55, "ERROR 30150: string truncation error"},
    {87, "The group of %i tasks"},
    {88, "The execution was CANCELED."},
    {89, "All subtasks have FAILED"},
    {90, "Not all tasks completed successfully."},
    {91, "The expression '%s' has an error.\n%s"},
    {94, "TYLD script result preview"},
    {95, " (%s section)"},
    {96, "Wasn't able to show TYLD script result preview.\nReason:\n%s"},
    {97, "%i rows were loaded successfully."},
    {98, "Wrong options"},
    {99, "Multiple settings, can't make command line."},
};

const CMessageManager& TaskcoreCatalogue() {
  static const CMessageManager& catalogue = []() -> const CMessageManager& {
    static CMessageManager m;
    BuildCatalogue(m, 110, kTaskcoreTexts, std::size(kTaskcoreTexts), "Taskcore_Messages");
    return m;
  }();
  return catalogue;
}

}  // namespace

const CTime g_timeError = MakeTimeError();

namespace {
const char g_moduleMark = 0;
}  // namespace

HINSTANCE GetTaskcoreInstance() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_moduleMark)); }

const CString& GetTaskcoreMsg(UINT number) {
  static const CString internalError("INTERNAL ERROR");
  CUserMessageA* m = TaskcoreCatalogue().GetMsg(number);
  return m != nullptr ? m->GetShortMsg() : internalError;
}
