// The external-program task: description, copy, stored form, settings and
// the module as hosts load it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "mfc/standard/tests/recording.h"
#include "tasks/usertask/tests/usertask_testing.h"

namespace {

// Nine bytes in all: A=1, NUL, B=2 and two NULs. The pair starts at offset 7, which is the length
// the tests expect; the terminator is not counted in it.
const char kTwoVars[] = "A=1\0B=2\0";  // and the literal's own NUL: two NULs

// Lets a test check the end of a stored task without spelling out the fields before it. The bytes
// must number at least n, or the range would begin before the vector does.
std::vector<BYTE> Tail(const std::vector<BYTE>& bytes, size_t n) {
  return std::vector<BYTE>(bytes.end() - static_cast<long>(n), bytes.end());
}

TEST(CustomTaskTest, DescriptionOfNewTasksAndTheirVariables) {
  CCustomTask task;
  // The two blanks after the tab are the separators before the path and before the arguments, both
  // still empty.
  EXPECT_EQ(task.GetLongDescription().str(), "execute:\t  \nvariables:\t (system variables included) \n");
  EXPECT_EQ(task.GetEnvVars(), nullptr);
  // Length -1 stands for variables that were never set, unlike 0 for a block that holds none; the
  // tests below keep the two states apart.
  EXPECT_EQ(task.GetEnvVarsLength(), -1);

  task.SetAppPath("/bin/prog");
  task.SetArgs("-x 1");
  task.SetEnvVars(kTwoVars);
  // The false flag is what adds the warning at the end of the description.
  task.SetPipeInPath("/in.txt", false);
  task.SetPipeOutPath("/out.txt");
  EXPECT_EQ(task.GetEnvVarsLength(), 7);
  EXPECT_EQ(task.GetLongDescription().str(),
            "execute:\t /bin/prog -x 1\nvariables:\t (system variables included) A=1 | B=2\n"
            "pipe-in:\t /in.txt\npipe-out:\t /out.txt\n"
            "\nwarning:\t pipe in file did not exist at task creation time");
  // Edited down to none: an empty block.
  task.SetEnvVars(kEnvBlockEnd);
  EXPECT_EQ(task.GetEnvVarsLength(), 0);
  EXPECT_NE(task.GetLongDescription().str().find("included) \npipe-in"), std::string::npos);
  task.SetEnvVars(nullptr);
  EXPECT_EQ(task.GetEnvVarsLength(), -1);
}

TEST(CustomTaskTest, StoredFormOfTheVariables) {
  // Each tail ends with the length as four bytes, lowest first, then the block with its two NULs.
  // So 7 is followed by nine bytes, 0 by two, and -1, stored as four 0xFF bytes, by none.
  const struct {
    const char* block;  // null: never had variables
    std::vector<BYTE> tail;
  } cases[] = {
      {kTwoVars, {0, 0, 0, 0, 0, 7, 0, 0, 0, 'A', '=', '1', 0, 'B', '=', '2', 0, 0}},
      {kEnvBlockEnd, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {nullptr, {0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    CCustomTask task;
    task.SetEnvVars(c.block);
    const std::vector<BYTE> bytes = Store(task);
    EXPECT_EQ(Tail(bytes, c.tail.size()), c.tail);
    CCustomTask loaded;
    // The target starts with variables of its own, so the empty and null cases prove that loading
    // replaces what was there instead of keeping it.
    loaded.SetEnvVars(kTwoVars);
    Load(loaded, bytes);
    EXPECT_EQ(loaded.GetEnvVarsLength(), task.GetEnvVarsLength());
    EXPECT_EQ(loaded.GetEnvVars() == nullptr, c.block == nullptr);
    // Storing the loaded task again must give the same bytes, which also covers the fields this
    // test does not compare one by one.
    EXPECT_EQ(Store(loaded), bytes);
  }
}

TEST(CustomTaskTest, StoredAndLoadedFieldByField) {
  CCustomTask task;
  task.SetName("Daily load");
  task.SetOutputPath("/o");
  task.SetAppPath("/bin/prog");
  task.SetArgs("a b");
  task.SetEnvVars(kTwoVars);
  task.SetPipeInPath("/in", false);
  task.SetPipeOutPath("/out");
  const std::vector<BYTE> bytes = Store(task);
  CCustomTask loaded;
  Load(loaded, bytes);
  EXPECT_EQ(loaded.GetName(), "Daily load");
  EXPECT_EQ(loaded.GetOutputPath(), "/o");
  EXPECT_EQ(loaded.GetAppPath(), "/bin/prog");
  EXPECT_EQ(loaded.GetArgs(), "a b");
  EXPECT_EQ(loaded.GetPipeInPath(), "/in");
  EXPECT_EQ(loaded.GetPipeOutPath(), "/out");
  // The flag is not stored: the warning goes.
  EXPECT_TRUE(loaded.IsPipeInExisted());
  EXPECT_EQ(loaded.GetLongDescription().str().find("warning"), std::string::npos);
  EXPECT_EQ(loaded.GetEnvEntries(), (std::vector<CString>{"A=1", "B=2"}));

  // A block longer than the archive holds is its end, nothing allocated.
  std::vector<BYTE> cut = bytes;
  // The variables come last in the archive, so the cut removes five of the block's nine bytes
  // while the stored length still says 7.
  cut.resize(cut.size() - 5);
  CCustomTask truncated;
  try {
    Load(truncated, cut);
    ADD_FAILURE() << "no exception";
  } catch (CArchiveException* e) {
    // MFC exceptions are thrown as pointers, so the handler has to release the object with Delete.
    EXPECT_EQ(e->m_cause, CArchiveException::endOfFile);
    e->Delete();
  }
}

TEST(CustomTaskTest, AClonesItsOwnObjectsAndStartsWithThePipeInFlagSet) {
  CCustomTask task;
  task.SetAppPath("/bin/prog");
  task.SetArgs("x");
  task.SetEnvVars(kTwoVars);
  task.SetPipeInPath("/in", false);
  task.SetPipeOutPath("/out");
  task.SetOutputPath("/o");
  // The deleter matches the way the task was allocated and frees the clone even when an ASSERT
  // leaves the test early.
  std::unique_ptr<CTaskA, void (*)(CTaskA*)> clone(task.CreateClone(), [](CTaskA* t) { afx_delete(t); });
  auto* copy = dynamic_cast<CCustomTask*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetAppPath(), "/bin/prog");
  EXPECT_EQ(copy->GetArgs(), "x");
  EXPECT_EQ(copy->GetPipeInPath(), "/in");
  EXPECT_EQ(copy->GetPipeOutPath(), "/out");
  EXPECT_EQ(copy->GetOutputPath(), "/o");
  EXPECT_EQ(copy->GetEnvVarsLength(), 7);
  // The copy needs its own block; with a shared one, changing or deleting either task would affect
  // the other.
  EXPECT_NE(copy->GetEnvVars(), task.GetEnvVars());
  // The source was given false, so this shows the flag is not carried over to a clone.
  EXPECT_TRUE(copy->IsPipeInExisted());
  EXPECT_NE(copy->GetRunInterface(), task.GetRunInterface());
  EXPECT_NE(copy->GetTaskSettings(), task.GetTaskSettings());
  // The clone's run object must point back at the clone, or running the copy would execute the
  // original task's settings.
  EXPECT_EQ(copy->GetRunInterface()->GetTask(), copy);

  CCustomTask plain;
  std::unique_ptr<CTaskA, void (*)(CTaskA*)> plainClone(plain.CreateClone(), [](CTaskA* t) { afx_delete(t); });
  auto* plainCopy = dynamic_cast<CCustomTask*>(plainClone.get());
  ASSERT_NE(plainCopy, nullptr);
  EXPECT_EQ(plainCopy->GetEnvVars(), nullptr);
  // Variables that were never set stay null through cloning and are stored as length -1, not as an
  // empty block.
  EXPECT_EQ(Tail(Store(*plainCopy), 4), (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(CustomTaskTest, TerminatorsOfBlocksAndTexts) {
  EXPECT_EQ(FindTerminator(kTwoVars, kEnvBlockEnd, 2), 7);
  EXPECT_EQ(FindTerminator("abc", "", 1), 3);
  // A null text, a null terminator or a terminator size of 0 all answer 0 instead of searching.
  EXPECT_EQ(FindTerminator(nullptr, kEnvBlockEnd, 2), 0);
  EXPECT_EQ(FindTerminator(kTwoVars, nullptr, 2), 0);
  EXPECT_EQ(FindTerminator(kTwoVars, kEnvBlockEnd, 0), 0);
  std::unique_ptr<char[]> copy;
  CopyTerminated(copy, kTwoVars, kEnvBlockEnd, 2);
  ASSERT_NE(copy, nullptr);
  // Nine bytes are compared, the 7 of content and both NULs, so a copy that lost its terminator
  // would fail.
  EXPECT_EQ(std::memcmp(copy.get(), kTwoVars, 9), 0);
  // Copying from null also clears what the pointer held from the call before.
  CopyTerminated(copy, nullptr, kEnvBlockEnd, 2);
  EXPECT_EQ(copy, nullptr);
}

TEST(CustomTaskTest, SettingsShareOneDialogPerModule) {
  RecordingBoxes boxes;
  // Created on the heap so that the test decides when each task goes and can look at the shared
  // dialog in between.
  auto* a = afx_new<CCustomTask>();
  auto* b = afx_new<CCustomTask>();
  a->SetName("a");
  EXPECT_TRUE(a->InitTaskSettings());
  EXPECT_EQ(a->GetTaskSettings()->GetName(), "a");
  CMainSetupItemDlgA* dialog = a->GetTaskSettings()->GetSetupDlg();
  ASSERT_NE(dialog, nullptr);
  // Only the first task had InitTaskSettings called, yet the second reaches the same dialog.
  EXPECT_EQ(b->GetTaskSettings()->GetSetupDlg(), dialog);
  EXPECT_TRUE(dialog->DoesSupportMultiItemSetup());
  afx_delete(b);
  // Deleting one task drops the shared dialog although the other is still alive; the next line
  // shows that the survivor gets one again when it asks.
  EXPECT_EQ(CustomSettingsDlg(), nullptr);
  EXPECT_NE(a->GetTaskSettings()->GetSetupDlg(), nullptr);
  afx_delete(a);
  EXPECT_EQ(CustomSettingsDlg(), nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(UsertaskModule, LoadsAnswersAndCreatesItsTasksByName) {
  EXPECT_TRUE(InitUsertask());
  EXPECT_NE(GetUsertaskInstance(), nullptr);
  EXPECT_EQ(UsertaskString(58), "Custom Task Wizard - [%s]");
  EXPECT_EQ(UsertaskString(1), "Custom Task");
  // RTLD_NOW resolves the module's functions at once, so a missing one fails here and not at a
  // later call.
  void* module = ::dlopen(USERTASK_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  // The mangled name of InitUsertask without parameters: 12 is the length of the name and v the
  // empty parameter list. Adding a parameter would change the symbol and make this lookup fail.
  auto init = reinterpret_cast<bool (*)()>(::dlsym(module, "_Z12InitUsertaskv"));
  ASSERT_NE(init, nullptr);
  EXPECT_TRUE(init());
  const CRuntimeClass* cls = CRuntimeClass::FromName("CCustomTask");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->m_wSchema, static_cast<UINT>(VERSIONABLE_SCHEMA | 1));
  CObject* object = cls->CreateObject();
  ASSERT_NE(object, nullptr);
  EXPECT_NE(dynamic_cast<CCustomTask*>(object), nullptr);
  // Must come before dlclose, since the object's destructor may be code inside the module.
  afx_delete(object);
  ::dlclose(module);
}

}  // namespace
