// A host loads the built module as a plug-in, finds its entry points and
// unloads it again (the catalogue goes with it: no leak report).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tasks/flatimporttask/FFImport.h"
#include "tasks/flatimporttask/flatimporttask.h"

TEST(FFImportModule, LoadsAnswersAndUnloads) {
  for (int round = 0; round < 2; ++round) {
    void* module = dlopen(FLATIMPORT_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto init = reinterpret_cast<bool (*)()>(dlsym(module, "_Z18InitFlatimporttaskv"));
    auto instance = reinterpret_cast<HINSTANCE (*)()>(dlsym(module, "_Z25GetFlatimporttaskInstancev"));
    auto message = reinterpret_cast<const CString& (*)(UINT)>(dlsym(module, "_Z14GetFFImportMsgj"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(init());
    EXPECT_NE(instance(), nullptr);
    // The module answers from its own catalogue, not from the host's copy.
    EXPECT_NE(instance(), GetFlatimporttaskInstance());
    EXPECT_EQ(message(91).str(), "Task Summary");
    EXPECT_NE(&message(91), &GetFFImportMsg(91));
    EXPECT_EQ(message(42).str(), "INTERNAL ERROR");
    ASSERT_EQ(dlclose(module), 0);
  }
}
