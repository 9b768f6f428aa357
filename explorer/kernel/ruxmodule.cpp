/*
 * Describes the kernel's COM classes to the server module and starts that module once per process.
 * RuxModule hands out the single ComModule built from the class, registry and type library tables.
 * RuxModuleAttach gives that module to the string code, finds the language bundle and publishes it
 * for RuxResourceModule. Whoever registers must call RuxSetRegistering before the first attach,
 * because the flag decides whether a missing bundle is an error.
 */
#include "explorer/kernel/ruxmodule.h"

#include <atomic>
#include <mutex>

#include "explorer/kernel/ruxkernel_ui.h"
#include "platform/lang/lang.h"

#include "explorer/kernel/ruxdatasource.h"
#include "explorer/kernel/ruxerrors.h"

namespace {

// Expands to the twelve registry rows of one class. The keys are built by joining adjacent string
// literals, so progid and clsid must be literals, not variables: "ruxkernel.RuxErrors" yields
// "ruxkernel.RuxErrors.1\CLSID" at compile time. The versioned and unversioned names both lead to
// the same clsid, and each clsid key points back to them.
#define RUX_CLASS_ROWS(progid, clsid, description)                                                         \
  {progid ".1", nullptr, ComRegKind::Text, description, 0},                                                \
      {progid ".1\\CLSID", nullptr, ComRegKind::Text, clsid, 0},                                           \
      {progid, nullptr, ComRegKind::Key, nullptr, 0},                                                      \
      {progid "\\CLSID", nullptr, ComRegKind::Text, clsid, 0},                                             \
      {progid "\\CurVer", nullptr, ComRegKind::Text, progid ".1", 0},                                      \
      {"CLSID\\" clsid, nullptr, ComRegKind::Text, description, 0},                                        \
      {"CLSID\\" clsid "\\ProgID", nullptr, ComRegKind::Text, progid ".1", 0},                             \
      {"CLSID\\" clsid "\\VersionIndependentProgID", nullptr, ComRegKind::Text, progid, 0},                \
      {"CLSID\\" clsid "\\Programmable", nullptr, ComRegKind::Key, nullptr, 0},                            \
      {"CLSID\\" clsid "\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},                      \
      {"CLSID\\" clsid "\\InprocServer32", "ThreadingModel", ComRegKind::Text, "Free", 0},                 \
      {"CLSID\\" clsid "\\TypeLib", nullptr, ComRegKind::Text, "{9EA25036-3291-4073-8775-653418C06629}", 0}

constexpr ComRegRow kDataSourcesRows[] = {RUX_CLASS_ROWS(
    "ruxkernel.RuxDataSources", "{5F318ED2-2871-4107-8F2B-5E51C3B661A9}", "Corvane Explorer Data Sources")};
constexpr ComRegRow kErrorsRows[] = {
    RUX_CLASS_ROWS("ruxkernel.RuxErrors", "{5F318ED2-2871-4107-8F2B-5E51C3B661BE}", "Corvane Explorer Errors")};
constexpr ComRegRow kErrorRows[] = {
    RUX_CLASS_ROWS("ruxkernel.RuxError", "{5F318ED2-2871-4107-8F2B-5E51C3B661BF}", "Corvane Explorer Error")};

const ComClassEntry kClasses[] = {
    {&CLSID_RuxDataSources, RuxCreateDataSources, kDataSourcesRows, std::size(kDataSourcesRows), nullptr, nullptr},
    {&CLSID_RuxErrors, RuxCreateErrors, kErrorsRows, std::size(kErrorsRows), nullptr, nullptr},
    {&CLSID_RuxError, RuxCreateError, kErrorRows, std::size(kErrorRows), nullptr, nullptr},
};
const ComTypeLib kTypeLib = {&LIBID_CorvaneExplorerKernel, 1, 0, "Vorn Analytic Explorer Kernel"};

// Guards g_attached and the whole start, so two entry points arriving together cannot both open a
// bundle. The resource handle and the registration flag are atomic because their readers do not
// take this lock.
std::mutex g_attachLock;
bool g_attached = false;
std::atomic<HINSTANCE> g_resources{nullptr};
std::atomic<bool> g_registering{false};

}  // namespace

ComModule& RuxModule() {
  // Built on the first call, which C++ makes thread-safe, so callers do not depend on the
  // initialization order of other source files.
  static ComModule module(kClasses, std::size(kClasses), &kTypeLib);
  return module;
}

HINSTANCE RuxResourceModule() { return g_resources.load(); }

void RuxSetRegistering(bool registering) { g_registering = registering; }
bool RuxRegistering() { return g_registering.load(); }

const char* RuxNoLanguageText(UINT langId) {
  // The low ten bits hold the primary language, so regional variants share a text: 0x0807 and
  // 0x0407 both give 0x07, German.
  switch (langId & 0x3FF) {
    case 0x07: return "Es konnte keine gültige Sprachdatei gefunden werden.";
    case 0x10: return "Impossibile trovare un file di lingua valido.";
    case 0x16: return "Não foi possível encontrar um arquivo de idioma válido.";
    case 0x0A: return "No se pudo encontrar un archivo de idioma válido.";
    case 0x0C: return "Impossible de trouver un fichier de langue valide.";
    default: return "A valid language file could not be found.";
  }
}

HRESULT RuxModuleAttach(const std::string& modulePath) {
  std::lock_guard<std::mutex> g(g_attachLock);
  if (g_attached) return S_OK;
  XStringSetModule(&RuxModule());
  UINT lang = LangUserLanguage();
  std::string error;
  // RuxModuleReset clears only the flag, so a start after a reset finds the earlier bundle here
  // and does not open another.
  HINSTANCE bundle = g_resources.load();
  if (bundle == nullptr) bundle = LangOpenForModule(modulePath, lang, &error);
  // On failure g_attached stays false, which is what lets the next entry point try again. While
  // registering, a null bundle is accepted and the start counts as done.
  if (bundle == nullptr && !RuxRegistering()) {
    RuxUi().MessageBox(nullptr, RuxNoLanguageText(lang), nullptr, MB_ICONERROR | MB_TOPMOST);
    return E_FAIL;
  }
  g_resources = bundle;
  g_attached = true;
  return S_OK;
}

void RuxModuleReset() {
  std::lock_guard<std::mutex> g(g_attachLock);
  g_attached = false;
}
