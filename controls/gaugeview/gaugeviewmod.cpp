// libgaugeview.so: the control's class, and the gauge window classes
// registered while the module is loaded. A shared object cannot refuse to
// load from its constructor: when a class registration fails, the module
// stays loaded but offers no class object.
#include "controls/gaugeview/metergraphcombo.h"

namespace {

const ComClassEntry kClasses[] = {
    {&CLSID_MeterGraphCombo, MeterGraphComboObject::Creator, kGaugeviewRows, kGaugeviewRowCount, nullptr, nullptr},
};
ComModule gModule(kClasses, std::size(kClasses), &kGaugeviewTypeLib);

HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&gModule); }

struct WindowClasses {
  bool registered = GaugeviewRegisterClasses(ThisModule());
  ~WindowClasses() {
    if (registered) GaugeviewUnregisterClasses(ThisModule());
  }
} gWindowClasses;

}  // namespace

COM_SERVER_EXPORTS_WHILE(gModule, gWindowClasses.registered)
