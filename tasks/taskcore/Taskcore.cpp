// The library's load-time objects, in the order later ones are built from
// earlier ones: one unit, so the order is the language's.
#include "tasks/taskcore/Taskcore.h"

#include <ctime>

#include "tasks/taskcore/BasicPropertyDlg.h"
#include "tasks/taskcore/Setup/MainSetupDlg.h"
#include "tasks/taskcore/SetupTaskcore.h"
#include "tasks/taskcore/Tasks/ColumnMapping/ColumnsGridCtrl.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

namespace {

// Builds the marker from calendar fields: tm_year counts from 1900, so 73 is 1973, and tm_mon
// counts from 0, so 0 is January. mktime reads the fields as local time, so the resulting count of
// seconds differs from one time zone to another.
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
  // mktime returns -1 for a time it cannot represent. The throw then leaves a static initialiser,
  // where no caller can catch it, and the program ends instead of running with a wrong marker.
  if (v == static_cast<std::time_t>(-1)) AfxThrowInvalidArgException();
  return CTime(static_cast<int64_t>(v));
}

// Only the address of this byte is used: GetTaskcoreInstance turns it into the module handle. Its
// value is never read.
const char g_moduleMark = 0;

}  // namespace

// 1. (The task classes register with their IMPLEMENT_SERIAL.)
const CTime g_timeError = MakeTimeError();

// 2.
CTaskSettingsArray g_arrTaskSettings;

// 3.-6.
const CString g_strVersion("v2.0");
const CString g_strAppNameFull("VORN Import/Export Wizard");
const CString g_strAppNameShort("Wizard");
const CString g_strAppNameFullWithVersion(g_strAppNameFull);
// Joined from two constants above, so both have to stay in front of it in this unit; used earlier,
// they would not be constructed yet.
const CString g_strProjectFileSignature(g_strAppNameFull + " " + g_strVersion);
CString g_strRegistry("Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Cortask_v2");
const CString g_strRegistryTasks("\\Tasks");
const CString g_strRegistryProject("\\Project");
const CString g_strHelpFileName("Cortask.CHM");
const CString g_strHelpRegistryPath("Software\\Microsoft\\Windows\\HTML Help");
const CString g_strFileProjectExtension("prj");

// 7.
namespace {
// Objects of one unit are destroyed in reverse order, so the font held here is released after the
// bitmaps defined further down.
CTaskcoreState g_state;
}  // namespace
CTaskcoreState& TaskcoreState() { return g_state; }
// Three characters, since the first two in the source are one escaped backslash.
const CString CProgressString::m_strSequence("\\/-");
const CString g_strSQLFileDefaultExtension("sql");

// 8. The columns grid's bitmaps (the warning triangle also marks a preview's
// rejected row): their artwork, then the objects, loaded on first use and
// released at unload. 0 black, 7/8 greys, 9 red, B yellow, C blue, F white,
// D magenta (transparent).
namespace {
// Each string is one pixel row and each character one pixel, so the number of strings and their
// length have to agree with the sizes given to AfxArtBitmap below.
const char* const kInvalidArt[12] = {"DDDD9999DDDD", "DD99999999DD", "D9999999999D", "D99F9999F99D",
                                     "9999F99F9999", "99999FF99999", "99999FF99999", "9999F99F9999",
                                     "D99F9999F99D", "D9999999999D", "DD99999999DD", "DDDD9999DDDD"};
const char* const kWarningArt[12] = {"DDDDD00DDDDD", "DDDD0BB0DDDD", "DDDD0BB0DDDD", "DDD0B00B0DDD",
                                     "DDD0B00B0DDD", "DD0BB00BB0DD", "DD0BB00BB0DD", "D0BBBBBBBB0D",
                                     "D0BBB00BBB0D", "0BBBB00BBBB0", "0BBBBBBBBBB0", "000000000000"};
const char* const kAcceptedArt[12] = {"DDDDD88DDDDD", "DDDD8778DDDD", "DDDD8778DDDD", "DDD878878DDD",
                                      "DDD878878DDD", "DD87788778DD", "DD87788778DD", "D8777777778D",
                                      "D8777887778D", "877778877778", "877777777778", "888888888888"};
// The two expression pictures are 16 pixels wide and 12 high, unlike the square 12 by 12 state
// pictures.
const char* const kNoExpressionArt[12] = {"DDDDDDDDDDDDDDDD", "D00000000000000D", "D0FFFFFFFFFFFF0D", "D0FFFFFFFFFFFF0D",
                                          "D0FFFFFFFFFFFF0D", "D0F00FF00FF00F0D", "D0F00FF00FF00F0D", "D0FFFFFFFFFFFF0D",
                                          "D0FFFFFFFFFFFF0D", "D0FFFFFFFFFFFF0D", "D00000000000000D", "DDDDDDDDDDDDDDDD"};
const char* const kExpressionArt[12] = {"DDDDDDDDDDDDDDDD", "DDDDDCCCDDDDDDDD", "DDDDCDDDDDDDDDDD", "DDDDCDDDDDDDDDDD",
                                        "DDCCCCCCDDDDDDDD", "DDDDCDDDDCDDDCDD", "DDDDCDDDDDCDCDDD", "DDDDCDDDDDDCDDDD",
                                        "DDDDCDDDDDCDCDDD", "DDDDCDDDDCDDDCDD", "DDDCDDDDDDDDDDDD", "DDCDDDDDDDDDDDDD"};
// Width comes first, then height: 16, 12 goes with 12 strings of 16 characters.
const AfxArtBitmap kInvalid(12, 12, kInvalidArt), kWarning(12, 12, kWarningArt), kAccepted(12, 12, kAcceptedArt),
    kNoExpression(16, 12, kNoExpressionArt), kExpression(16, 12, kExpressionArt);
// Each entry joins a bitmap number to its artwork under the library's handle. The artwork objects
// have to be constructed first, because Resource() is called on them here.
const AfxResource kInvalidRes(GetTaskcoreInstance(), RT_BITMAP, IDB_COLUMNRELATE_INVALID, kInvalid.Resource());
const AfxResource kWarningRes(GetTaskcoreInstance(), RT_BITMAP, IDB_COLUMNRELATE_WARNING, kWarning.Resource());
const AfxResource kAcceptedRes(GetTaskcoreInstance(), RT_BITMAP, IDB_COLUMNRELATE_WARNING_ACCEPTED,
                               kAccepted.Resource());
const AfxResource kNoExpressionRes(GetTaskcoreInstance(), RT_BITMAP, IDB_EXPRESSION_NONE, kNoExpression.Resource());
const AfxResource kExpressionRes(GetTaskcoreInstance(), RT_BITMAP, IDB_EXPRESSION_SET, kExpression.Resource());
}  // namespace
CBitmap CColumnsGridCtrl::m_bmpStateInvalid;
CBitmap CColumnsGridCtrl::m_bmpStateWarning;
CBitmap CColumnsGridCtrl::m_bmpStateWarningAccepted;
CBitmap CColumnsGridCtrl::m_bmpExpressionNone;
CBitmap CColumnsGridCtrl::m_bmpExpressionSet;
CString CBasicPropertyDlg::m_strLastPageName;

// 9.
CString CSetupTaskcore::s_strLoaderFileName;
CString CSetupTaskcore::s_strProductRegistryPath;
CString CSetupTaskcore::s_strInstallFolder;
CString CSetupTaskcore::s_strBaseFolder;
// %SystemDrive% is an environment reference, not a folder name; the text has to be expanded before
// it can serve as a path.
const CString CSetupTaskcore::s_strDefaultBaseFolder("%SystemDrive%\\vorn\\");
const CString CSetupTaskcore::s_strDefaultOutputFolder(".\\");
const CString CSetupTaskcore::s_strOutputFolderName("Output");
const CString CSetupTaskcore::s_strValueVersion("Version");
const CString CSetupTaskcore::s_strValueShowIntroPage("bShowIntroPage");
const CString CSetupTaskcore::s_strValueWarnIfSelectSystemSchema("bWarnIfSelectSystemSchema");
const CString CSetupTaskcore::s_strValueShowWaitwindow("bShowWaitwindow");
const CString CSetupTaskcore::s_strValueHexInput("bHexInput");
const CString CSetupTaskcore::s_strValueFileNameOfCORVLOAD("strFileNameOfCORVLOAD");
const CString CSetupTaskcore::s_strValueProjectFolder("strProjectFolder");
const CString CSetupTaskcore::s_strValueSQLStatementFolder("strSQLStatementFolder");
const CString CSetupTaskcore::s_strValueOutputFolder("strOutputFolder");
// The text is not simply the constant's name: this one has an n in front, and the table type
// filter below has mask.
const CString CSetupTaskcore::s_strValueTYLDPreviewLineMaxCount("nTYLDPreviewLineMaxCount");
const CString CSetupTaskcore::s_strValueTableTypeFilter("maskTableTypeFilter");
const CString CSetupTaskcore::s_strFormatVersion("2.00");
CSetupTaskcore::EProductName CSetupTaskcore::s_eProductName = CSetupTaskcore::epnNone;

// 10. and 11.: the fallback text and the catalogue, last, so that a
// duplicate entry can already show its box.
namespace {
// Binding the reference calls TaskcoreCatalogue, which builds the table now and not at the first
// lookup. Nothing reads the reference afterwards, hence the attribute.
[[maybe_unused]] const CMessageManager& g_catalogue = TaskcoreCatalogue();
}  // namespace

bool InitTaskcoreDLL() { return true; }

// The handle is a unique address used as a key, not the base of a loaded image. Taking an address
// needs no constructed object, so the static resource entries of other units can call this in
// whatever order the units are initialised.
HINSTANCE GetTaskcoreInstance() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_moduleMark)); }
