// libsqlpane.so: the control's class, the class library's environment and
// the editor's window class, both held while the module is loaded. A shared
// object cannot refuse to load from its constructor: when the window class
// cannot be registered, the module stays loaded but offers no class object.
#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"
#include "controls/sqlpane/sqlpanectl.h"

namespace {

const ComClassEntry kClasses[] = {
    {&CLSID_SqlpaneCtl, SqlpaneCtlObject::Creator, kSqlpaneRows, kSqlpaneRowCount, nullptr, nullptr},
};

// Started before the module's objects and ended after them.
struct ClassLibrary {
  ClassLibrary() { Atomic::AtomicStartup(nullptr); }
  ~ClassLibrary() { Atomic::AtomicShutdown(); }
} gClassLibrary;

ComModule gModule(kClasses, std::size(kClasses), &kSqlpaneTypeLib);

HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&gModule); }

struct WindowClass {
  bool registered = SqlpaneRegisterClass(ThisModule());
  ~WindowClass() {
    if (registered) SqlpaneUnregisterClass(ThisModule());
  }
} gWindowClass;

}  // namespace

COM_SERVER_EXPORTS_WHILE(gModule, gWindowClass.registered)
