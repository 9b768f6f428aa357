// libresultgrid.so: the control's class, and the result view's window class
// registered while the module is loaded. A shared object cannot refuse to
// load from its constructor: when the registration fails, the module stays
// loaded but offers no class object.
#include "controls/resultgrid/sqlresultview.h"

namespace {

const ComClassEntry kClasses[] = {
    {&CLSID_SqlResultView, SqlResultViewObject::Creator, kResultgridRows, kResultgridRowCount, nullptr, nullptr},
};
ComModule gModule(kClasses, std::size(kClasses), &kResultgridTypeLib);

HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&gModule); }

struct WindowClass {
  bool registered = ResultgridRegisterClass(ThisModule());
  ~WindowClass() {
    if (registered) ResultgridUnregisterClass(ThisModule());
  }
} gWindowClass;

}  // namespace

COM_SERVER_EXPORTS_WHILE(gModule, gWindowClass.registered)
