/*
 * Supplies the control's registry rows and type library entry, and registers its two window
 * classes. The rows link the ProgIDs to the class id and back, and the module's class table takes
 * them together with their count. GaugeviewRegisterClasses must succeed before the control's
 * windows can be created by class name, and GaugeviewUnregisterClasses undoes it with the same
 * module handle.
 */
#include "controls/gaugeview/metergraphcombo.h"

// The text form of CLSID_MeterGraphCombo; the two must stay equal, as must the TypeLib row and
// LIBID_GAUGEVIEWLib.
#define MGC_CLSID "{ED98989D-2C57-4135-9484-BEC03A8BB222}"
#define MGC_KEY "CLSID\\" MGC_CLSID

const ComRegRow kGaugeviewRows[] = {
    {"Gaugeview.MeterGraphCombo.1", nullptr, ComRegKind::Text, "MeterGraphCombo Class", 0},
    {"Gaugeview.MeterGraphCombo.1\\CLSID", nullptr, ComRegKind::Text, MGC_CLSID, 0},
    {"Gaugeview.MeterGraphCombo", nullptr, ComRegKind::Text, "MeterGraphCombo Class", 0},
    {"Gaugeview.MeterGraphCombo\\CLSID", nullptr, ComRegKind::Text, MGC_CLSID, 0},
    {"Gaugeview.MeterGraphCombo\\CurVer", nullptr, ComRegKind::Text, "Gaugeview.MeterGraphCombo.1", 0},
    {MGC_KEY, nullptr, ComRegKind::Text, "MeterGraphCombo Class", 0},
    {MGC_KEY "\\ProgID", nullptr, ComRegKind::Text, "Gaugeview.MeterGraphCombo.1", 0},
    {MGC_KEY "\\VersionIndependentProgID", nullptr, ComRegKind::Text, "Gaugeview.MeterGraphCombo", 0},
    {MGC_KEY "\\Programmable", nullptr, ComRegKind::Key, nullptr, 0},
    {MGC_KEY "\\Control", nullptr, ComRegKind::Key, nullptr, 0},
    {MGC_KEY "\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {MGC_KEY "\\InprocServer32", "ThreadingModel", ComRegKind::Text, "Apartment", 0},
    {MGC_KEY "\\ToolboxBitmap32", nullptr, ComRegKind::Text, "%MODULE%, 201", 0},
    {MGC_KEY "\\MiscStatus", nullptr, ComRegKind::Text, "0", 0},
    {MGC_KEY "\\MiscStatus\\1", nullptr, ComRegKind::Text, "131473", 0},
    {MGC_KEY "\\TypeLib", nullptr, ComRegKind::Text, "{B2ED690E-2160-42F7-A4A8-C2C6CC046C56}", 0},
};
const size_t kGaugeviewRowCount = std::size(kGaugeviewRows);
const ComTypeLib kGaugeviewTypeLib = {&LIBID_GAUGEVIEWLib, 1, 0, "Gaugeview 1.0 Type Library"};

// All or nothing: when the meter class fails, the graph class is taken back, so false means that
// neither is left registered by this call and the caller has nothing to undo.
bool GaugeviewRegisterClasses(HINSTANCE module) {
  WNDCLASSEXA graph = GraphWindowClass();
  graph.hInstance = module;
  graph.lpszClassName = kGraphXClassName;
  if (RegisterClassExA(&graph) == 0) return false;
  WNDCLASSEXA meter = MeterWindowClass();
  meter.hInstance = module;
  meter.lpszClassName = kMeterXClassName;
  if (RegisterClassExA(&meter) == 0) {
    UnregisterClassA(kGraphXClassName, module);
    return false;
  }
  return true;
}

void GaugeviewUnregisterClasses(HINSTANCE module) {
  UnregisterClassA(kGraphXClassName, module);
  UnregisterClassA(kMeterXClassName, module);
}
