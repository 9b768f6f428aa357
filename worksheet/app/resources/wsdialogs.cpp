// The Preferences pages' dialog templates (dialog units), entered under
// the worksheet's module: 209-212, 305 and 306 are the sheet's pages; 213
// is built but no page shows it.
#include "platform/win/winmsg.h"
#include "worksheet/app/wsmessages.h"
#include "worksheet/app/wsoptions.h"

namespace {

// The pages are child windows with no caption bar or frame of their own, since they sit inside a
// parent; DS_CONTROL lets keyboard navigation pass from the parent into the page's controls.
constexpr DWORD kPage = WS_CHILD | DS_CONTROL;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
// ES_NUMBER turns away typed characters that are not digits, but it sets no range, so limits have
// to be checked where the value is read.
constexpr DWORD kNumber = ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kText = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kStatic = WS_VISIBLE;
// Neither WS_GROUP nor WS_TABSTOP is included: the first radio button of a group adds both itself,
// so that the ones after it stay in the same group.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_VISIBLE;
// The labels share this one id, so a label cannot be looked up by id; a text that has to change at
// run time needs an id of its own.
constexpr UINT kLabel = IDC_STATIC;

// The fields run text, control id, x, y, width, height, style. The check box ends at 10 + 96 =
// 106, which is why the edit box starts at 108; a longer caption means moving both the edit box
// and the label after it.
const AfxDlgItem kConnection[] = {
    {"BUTTON", "Auto Commit", 1001, 10, 12, 120, 10, kCheck, 0},
    {"BUTTON", "Timeout statements in", 1010, 10, 30, 96, 10, kCheck, 0},
    {"EDIT", "", 1006, 108, 28, 40, 13, kNumber, 0},
    {"STATIC", "seconds", kLabel, 152, 30, 40, 10, kStatic, 0},
};

// Buttons 1022, 1023 and 1024 form one radio group. It begins at 1022, which carries WS_GROUP, and
// runs on in array order, so an item with WS_GROUP placed among them would split the group and
// allow two choices at once.
const AfxDlgItem kDisplay[] = {
    {"BUTTON", "Limit fetch to", 1003, 10, 10, 100, 10, kCheck, 0},
    {"EDIT", "", 1002, 116, 8, 50, 13, kNumber, 0},
    {"STATIC", "rows", kLabel, 170, 10, 40, 10, kStatic, 0},
    {"STATIC", "Fetch buffer size", kLabel, 22, 28, 88, 10, kStatic, 0},
    {"EDIT", "", 1014, 116, 26, 50, 13, kNumber, 0},
    {"STATIC", "rows", kLabel, 170, 28, 40, 10, kStatic, 0},
    {"BUTTON", "Truncate column width to", 1004, 10, 46, 104, 10, kCheck, 0},
    {"EDIT", "", 1005, 116, 44, 50, 13, kNumber, 0},
    {"STATIC", "characters", kLabel, 170, 46, 50, 10, kStatic, 0},
    {"STATIC", "Display string for NULL values", kLabel, 10, 64, 104, 10, kStatic, 0},
    {"EDIT", "", 1021, 116, 62, 104, 13, kText, 0},
    {"BUTTON", "Convert exponential notation", 1026, 10, 84, 140, 10, kCheck, 0},
    {"BUTTON", "Use", 1022, 22, 100, 30, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {"EDIT", "", 1025, 56, 98, 30, 13, kNumber, 0},
    {"STATIC", "decimal places", kLabel, 90, 100, 70, 10, kStatic, 0},
    {"BUTTON", "User specified regional settings", 1023, 22, 116, 150, 10, kRadio, 0},
    {"BUTTON", "Default regional settings", 1024, 22, 130, 150, 10, kRadio, 0},
};

const AfxDlgItem kBatch[] = {
    {"BUTTON", "Continue batch after errors", 1007, 10, 12, 160, 10, kCheck, 0},
};

// The ids do not follow the layout: the Clear buttons beside 1000, 1015 and 1018 are 1017, 1016
// and 1020. Match them by row rather than by number.
const AfxDlgItem kHistory[] = {
    {"STATIC", "Maintain a list of most recently used:", kLabel, 10, 8, 200, 10, kStatic, 0},
    {"BUTTON", "Script files", 1000, 22, 24, 100, 10, kCheck, 0},
    {"BUTTON", "Clear", 1017, 150, 22, 50, 14, kPush, 0},
    {"BUTTON", "Connections", 1015, 22, 42, 100, 10, kCheck, 0},
    {"BUTTON", "Clear", 1016, 150, 40, 50, 14, kPush, 0},
    {"BUTTON", "Queries.", 1018, 22, 60, 100, 10, kCheck, 0},
    {"BUTTON", "Clear", 1020, 150, 58, 50, 14, kPush, 0},
    {"BUTTON", "Log all executed statements for this session.", 1027, 10, 84, 210, 10, kCheck, 0},
    {"STATIC", "Log file name", kLabel, 22, 100, 100, 10, kStatic, 0},
    {"EDIT", "", 1029, 22, 112, 150, 13, kText, 0},
    {"BUTTON", "Browse", 1030, 176, 111, 44, 14, kPush, 0},
    {"BUTTON", "Log every session into this file.", 1039, 22, 132, 198, 10, kCheck, 0},
};

// A drop-down list takes a choice from its entries and no typed text; kCombo below also accepts
// text that is not in the list.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kCombo = CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE;

// For a combo box the height covers the dropped list as well as the closed field, hence 60 to 90
// units in rows that are 18 apart. The template carries no choices, so the boxes start empty until
// code fills them.
const AfxDlgItem kExport[] = {
    {"STATIC", "Export format", kLabel, 10, 10, 70, 10, kStatic, 0},
    {"COMBOBOX", "", 1055, 84, 8, 136, 90, kList, 0},
    {"STATIC", "Field names", kLabel, 10, 28, 70, 10, kStatic, 0},
    {"COMBOBOX", "", 1060, 84, 26, 136, 60, kList, 0},
    {"STATIC", "Delimiter", kLabel, 10, 46, 70, 10, kStatic, 0},
    {"COMBOBOX", "", 1045, 84, 44, 136, 90, kCombo, 0},
    {"STATIC", "Text qualifier", kLabel, 10, 64, 70, 10, kStatic, 0},
    {"COMBOBOX", "", 1047, 84, 62, 136, 70, kCombo, 0},
    {"STATIC", "End of line", kLabel, 10, 82, 70, 10, kStatic, 0},
    {"COMBOBOX", "", 1048, 84, 80, 136, 60, kCombo, 0},
    {"STATIC", "Export NULL as", kLabel, 10, 100, 70, 10, kStatic, 0},
    {"COMBOBOX", "", 1058, 84, 98, 136, 70, kCombo, 0},
    {"BUTTON", "Generate loader script file (.tyld) with formatted text output.", 1059, 10, 120, 214, 10, kCheck, 0},
    {"BUTTON", "Generate data definition file (.ddl) with formatted text output.", 1061, 10, 134, 214, 10, kCheck, 0},
};

const AfxDlgItem kCodePage[] = {
    {"STATIC", "Save files using the following code page", kLabel, 10, 10, 200, 10, kStatic, 0},
    {"COMBOBOX", "", 1064, 10, 24, 210, 60, kList, 0},
};

const AfxDlgItem kRefresh[] = {
    {"BUTTON", "Refresh trees on new connection.", 1040, 10, 12, 180, 10, kCheck, 0},
};

// N is deduced from the array, so adding a control needs no separate count. The template keeps a
// pointer to the items, which therefore need static storage, as the arrays above have.
template <size_t N>
constexpr AfxDlgTemplate Page(const char* caption, const AfxDlgItem (&items)[N]) {
  return AfxDlgTemplate{caption, kPage, 0, 0, 0, 230, 150, nullptr, 0, items, static_cast<int>(N)};
}

// The order here is a contract: kEntries below and the ids in PreferencesTemplate pick templates
// by position. Insert or move a page in all three places together, or an id will bring up another
// page's controls.
const AfxDlgTemplate kTemplates[] = {
    Page("Connection", kConnection), Page("Display", kDisplay), Page("Batch", kBatch),
    Page("History", kHistory),       Page("Refresh", kRefresh),    Page("Export", kExport),
    Page("Code Page", kCodePage),
};
// WorksheetModule is defined in another unit but returns just the address of a static object, so
// calling it during start-up does not depend on which unit is initialised first.
const AfxResource kEntries[] = {
    {WorksheetModule(), RT_DIALOG, IDD_PREF_CONNECTION, &kTemplates[0]},
    {WorksheetModule(), RT_DIALOG, IDD_PREF_DISPLAY, &kTemplates[1]},
    {WorksheetModule(), RT_DIALOG, IDD_PREF_BATCH, &kTemplates[2]},
    {WorksheetModule(), RT_DIALOG, IDD_PREF_HISTORY, &kTemplates[3]},
    {WorksheetModule(), RT_DIALOG, IDD_PREF_REFRESH, &kTemplates[4]},
    {WorksheetModule(), RT_DIALOG, IDD_PREF_EXPORT, &kTemplates[5]},
    {WorksheetModule(), RT_DIALOG, IDD_PREF_CODEPAGE, &kTemplates[6]},
};

}  // namespace

// Referenced by the sheet so a static link keeps this unit's entries.
const AfxDlgTemplate* PreferencesTemplate(UINT id) {
  // Same order as kTemplates: IDD_PREF_EXPORT stands at index 5 and so yields the "Export"
  // template.
  const UINT ids[] = {IDD_PREF_CONNECTION, IDD_PREF_DISPLAY, IDD_PREF_BATCH,   IDD_PREF_HISTORY,
                      IDD_PREF_REFRESH,    IDD_PREF_EXPORT,  IDD_PREF_CODEPAGE};
  for (size_t i = 0; i < std::size(ids); ++i)
    if (id == ids[i]) return &kTemplates[i];
  // An id outside the seven gives null, so a caller with an unchecked id must test the result.
  return nullptr;
}
