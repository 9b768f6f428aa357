#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include <string>
#include <utility>

#include "tasks/taskcore/tests/taskcore_fixtures.h"

IMPLEMENT_SERIAL(CTestTask, CSimpleTask, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(COtherTask, CSimpleTask, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CNotATask, CObject, 1)

namespace {

void Append(Bytes& b, std::initializer_list<int> bytes) {
  for (int v : bytes) b.push_back(static_cast<BYTE>(v));
}
void AppendText(Bytes& b, const std::string& s) {
  b.push_back(static_cast<BYTE>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
void AppendClass(Bytes& b, const std::string& name) {
  Append(b, {0xFF, 0xFF, 0x01, 0x00, static_cast<int>(name.size()), 0x00});
  b.insert(b.end(), name.begin(), name.end());
}

// A group "G" with sub-tasks T1 (CTestTask, named "a", selected), T2
// (CTestTask) and T3 (COtherTask with a condition and its own field 42).
void BuildGroup(CGroupTask& g) {
  g.SetName("G");
  auto* t1 = afx_new<CTestTask>();
  t1->SetTypeID(7);
  t1->SetName("a");
  t1->SetSelected(true);
  auto* t2 = afx_new<CTestTask>();
  t2->SetTypeID(7);
  auto* t3 = afx_new<COtherTask>();
  t3->SetTypeID(8);
  t3->SetExpression("T1 == OK");
  t3->EnableExpression(true);
  t3->m_nExtra = 42;
  EXPECT_EQ(g.AddSubTask(t1), 0);
  EXPECT_EQ(g.AddSubTask(t2), 1);
  EXPECT_EQ(g.AddSubTask(t3), 2);
}

Bytes GroupFixture() {
  Bytes b;
  AppendClass(b, "CGroupTask");
  Append(b, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // ID, type ID
  AppendText(b, "G");
  Append(b, {0x00, 0x00, 0x00, 0x00, 0x00});  // three texts, two flags
  Append(b, {0x00, 0x01});                    // reason, valid
  Append(b, {0x03, 0x00, 0x00, 0x00});        // sub-task count
  AppendClass(b, "CTestTask");
  Append(b, {0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00});
  AppendText(b, "a");
  Append(b, {0x00});
  AppendText(b, "T1");
  Append(b, {0x00, 0x00, 0x01, 0x00, 0x01});
  Append(b, {0x03, 0x80});  // the class stored third in the archive
  Append(b, {0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00});
  AppendText(b, "T2");
  Append(b, {0x00, 0x00, 0x00, 0x00, 0x01});
  AppendClass(b, "COtherTask");
  Append(b, {0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00});
  AppendText(b, "T3");
  AppendText(b, "T1 == OK");
  Append(b, {0x01, 0x00, 0x00, 0x01});
  Append(b, {0x2A, 0x00, 0x00, 0x00});
  return b;
}

// The cause and archive name of the exception that refuses the bytes;
// -1 when they load.
std::pair<int, std::string> LoadFailure(const Bytes& bytes) {
  try {
    std::unique_ptr<CTaskA> t(LoadTask(bytes));
  } catch (CArchiveException* e) {
    std::pair<int, std::string> failure{e->m_cause, e->m_strFileName.str()};
    e->Delete();
    return failure;
  }
  return {-1, ""};
}

const CSimpleTask& Simple(const CTaskA* t) { return *static_cast<const CSimpleTask*>(t); }

TEST(TaskModelTest, GroupGoldenBytesAndReadBack) {
  CGroupTask g;
  BuildGroup(g);
  const Bytes bytes = StoreObject(&g);
  EXPECT_EQ(bytes, GroupFixture());

  std::unique_ptr<CTaskA> loaded(LoadTask(bytes));
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->IsGroup());
  EXPECT_EQ(loaded->GetRuntimeClass(), RUNTIME_CLASS(CGroupTask));
  EXPECT_TRUE(Simple(loaded.get()) == g);
  ASSERT_EQ(loaded->GetCountSubTask(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded->GetSubTask(i)->GetRuntimeClass(), g.GetSubTask(i)->GetRuntimeClass());
    EXPECT_TRUE(Simple(loaded->GetSubTask(i)) == Simple(g.GetSubTask(i))) << i;
  }
  EXPECT_EQ(static_cast<const COtherTask*>(loaded->GetSubTask(2))->m_nExtra, 42);
  EXPECT_FALSE(loaded->IsDirty());
}

// Puts a second sub-task with ID 1 or a null entry into the fixture's list.
TEST(TaskModelTest, LoadRefusesBrokenGroups) {
  CGroupTask g;
  BuildGroup(g);
  Bytes dup = GroupFixture();
  // T2's ID sits right after the class reference 0x8003.
  for (size_t i = 0; i + 1 < dup.size(); ++i)
    if (dup[i] == 0x03 && dup[i + 1] == 0x80) {
      dup[i + 2] = 0x01;
      break;
    }
  Bytes null;
  AppendClass(null, "CGroupTask");
  Append(null, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x01});
  Append(null, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00});  // one entry, the null tag
  for (const Bytes& bad : {dup, null})
    EXPECT_EQ(LoadFailure(bad), std::make_pair(int{CArchiveException::genericException},
                                                std::string("CGroupTask::Serialize")));
}

// A task body: ID, type ID, name, three empty texts, two flags, validity.
void AppendBody(Bytes& b, int id, const std::string& name) {
  Append(b, {id, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  AppendText(b, name);
  Append(b, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
}

// A group must not own itself nor share a task with another group: the
// archive's load table knows both objects before they are taken, so each
// would be deleted twice with the group.
TEST(TaskModelTest, LoadRefusesSelfOwnedAndSharedSubTasks) {
  Bytes self;  // G's one entry is the reference to G (tag 2), still loading
  AppendClass(self, "CGroupTask");
  AppendBody(self, 0xFF, "G");
  Append(self, {0x01, 0x00, 0x00, 0x00, 0x02, 0x00});
  Bytes inner;  // an inner group whose entry refers to G
  AppendClass(inner, "CGroupTask");
  AppendBody(inner, 0xFF, "G");
  Append(inner, {0x01, 0x00, 0x00, 0x00, 0x01, 0x80});
  AppendBody(inner, 0x01, "I");
  Append(inner, {0x01, 0x00, 0x00, 0x00, 0x02, 0x00});
  Bytes shared;  // G holds T1 (tag 4) and an inner group that refers to it
  AppendClass(shared, "CGroupTask");
  AppendBody(shared, 0xFF, "G");
  Append(shared, {0x02, 0x00, 0x00, 0x00});
  AppendClass(shared, "CTestTask");
  AppendBody(shared, 0x01, "T1");
  Append(shared, {0x01, 0x80});
  AppendBody(shared, 0x02, "I");
  Append(shared, {0x01, 0x00, 0x00, 0x00, 0x04, 0x00});
  EXPECT_EQ(self.size(), 39u);
  for (const Bytes& bad : {self, inner, shared}) EXPECT_EQ(LoadFailure(bad).first, CArchiveException::badIndex);
}

// Random damage of a stored group with an inner group never crashes the
// load or the destruction of what was loaded; each child process loads a
// batch, so a fault ends one child and names its seed.
TEST(TaskModelTest, DamagedGroupsLoadOrFailCleanly) {
  CGroupTask g;
  BuildGroup(g);
  auto* in = afx_new<CGroupTask>();
  in->AddSubTask(afx_new<CTestTask>());
  in->AddSubTask(afx_new<COtherTask>());
  g.AddSubTask(in);
  const Bytes stored = StoreObject(&g);
  constexpr int kChildren = 8, kPerChild = 150;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::mt19937 rng(static_cast<unsigned>(c));
      for (int k = 0; k < kPerChild; ++k) {
        Bytes b = stored;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
          const size_t at = rng() % (b.size() - 1);
          if (rng() % 2 == 0) {
            b[at] = static_cast<BYTE>(rng());
          } else {  // a small object or class tag
            b[at] = static_cast<BYTE>(1 + rng() % 12);
            b[at + 1] = rng() % 2 == 0 ? 0x00 : 0x80;
          }
        }
        try {
          std::unique_ptr<CTaskA> t(LoadTask(b));
        } catch (CException* e) {
          e->Delete();
        }
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (size_t c = 0; c < children.size(); ++c) {
    int status = 0;
    ASSERT_EQ(waitpid(children[c], &status, 0), children[c]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "seed " << c << " status " << status;
  }
}

TEST(TaskModelTest, LoadRefusesClassesOutsideTheTaskTree) {
  CGroupTask g;
  g.AddSubTask(afx_new<CTestTask>());
  Bytes b = StoreObject(&g);
  // Rename the sub-task's class to one that is no task (same length).
  const std::string from = "CTestTask", to = "CNotATask";
  auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
  ASSERT_NE(at, b.end());
  std::copy(to.begin(), to.end(), at);
  EXPECT_EQ(LoadFailure(b).first, CArchiveException::badClass);
}

TEST(TaskModelTest, PluginClassLoadsOnlyWhilePluginIsLoaded) {
  void* plugin = dlopen(TASKCORE_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  const CRuntimeClass* cls = CRuntimeClass::FromName("CPluginTask");
  ASSERT_NE(cls, nullptr);
  Bytes bytes;
  {
    CGroupTask g;
    auto* t = static_cast<CTaskA*>(cls->CreateObject());
    ASSERT_TRUE(t->IsKindOf(RUNTIME_CLASS(CSimpleTask)));
    g.AddSubTask(t);
    bytes = StoreObject(&g);
  }
  ASSERT_EQ(dlclose(plugin), 0);
  EXPECT_EQ(CRuntimeClass::FromName("CPluginTask"), nullptr);
  EXPECT_EQ(LoadFailure(bytes).first, CArchiveException::badClass);
  plugin = dlopen(TASKCORE_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  {
    std::unique_ptr<CTaskA> t(LoadTask(bytes));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetCountSubTask(), 1);
    EXPECT_STREQ(t->GetSubTask(0)->GetRuntimeClass()->m_lpszClassName, "CPluginTask");
    EXPECT_EQ(t->GetSubTask(0)->GetAliasName(), "T1");
  }
  dlclose(plugin);
}

TEST(TaskModelTest, InvalidSelectedSubTaskLoadsDeselected) {
  CGroupTask g;
  auto* t = afx_new<CTestTask>();
  t->SetSelected(true);
  t->SetValidState(CValidState(false, "no file"));
  g.AddSubTask(t);
  std::unique_ptr<CTaskA> loaded(LoadTask(StoreObject(&g)));
  ASSERT_EQ(loaded->GetCountSubTask(), 1);
  EXPECT_FALSE(loaded->GetSubTask(0)->IsSelected());
  EXPECT_TRUE(loaded->IsDirty());
}

TEST(TaskModelTest, IdsAndAliases) {
  CGroupTask g;
  for (int i = 0; i < 3; ++i) g.AddSubTask(afx_new<CTestTask>());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.GetSubTask(i)->GetID(), static_cast<UINT>(i + 1));
    EXPECT_EQ(g.GetSubTask(i)->GetAliasName(), StringFormat("T%d", i + 1));
  }
  std::unique_ptr<CTaskA> taken(g.GetSubTask(0));
  EXPECT_TRUE(g.DelSubTask(0));
  EXPECT_EQ(g.AddSubTask(afx_new<CTestTask>()), 2);
  EXPECT_EQ(g.GetSubTask(2)->GetID(), 4u);
  EXPECT_EQ(g.GetSubTask(2)->GetAliasName(), "T4");
  int index = -1;
  EXPECT_TRUE(g.LookupSubTask(4, index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(g.LookupSubTask(1, index));
  try {
    g.DelSubTask(3);
    ADD_FAILURE();
  } catch (CInvalidArgException* e) {
    e->Delete();
  }

  // Loaded IDs 1 and 5: the next are 2 and 3.
  CGroupTask h;
  h.AddSubTask(afx_new<CTestTask>());
  h.AddSubTask(afx_new<CTestTask>());
  h.GetSubTask(1)->SetID(5);
  std::unique_ptr<CTaskA> loaded(LoadTask(StoreObject(&h)));
  loaded->AddSubTask(afx_new<CTestTask>());
  loaded->AddSubTask(afx_new<CTestTask>());
  EXPECT_EQ(loaded->GetSubTask(2)->GetID(), 2u);
  EXPECT_EQ(loaded->GetSubTask(3)->GetID(), 3u);
}

TEST(TaskModelTest, FlagsEqualityAndGeneralAttributes) {
  CTestTask t;
  EXPECT_EQ(t.GetID(), 0xFFFFFFFFu);
  EXPECT_TRUE(t.IsValid());
  EXPECT_TRUE(t.IsEnableGeneralPage());
  EXPECT_FALSE(t.EnableExpression(true));
  EXPECT_TRUE(t.IsDirty());
  t.ResetDirty();
  EXPECT_TRUE(t.EnableExpression(true));
  EXPECT_FALSE(t.IsDirty());
  EXPECT_FALSE(t.SetSelected(true));
  EXPECT_TRUE(t.SetSelected(true));
  EXPECT_FALSE(t.IsDirty());

  CTestTask u(t);
  EXPECT_TRUE(u == t);
  u.SetDirty(true);
  u.EnableGeneralPage(false);
  EXPECT_TRUE(u == t);
  u.SetValidState(CValidState(true, "why"));
  EXPECT_TRUE(u != t);

  CTestTask src;
  src.SetName("source");
  src.SetShortDescription("sd");
  src.SetAliasName("Load");
  src.SetExpression("T1 == OK");
  src.EnableExpression(true);
  src.SetID(9);
  CTestTask dst;
  dst.SetName("mine");
  EXPECT_TRUE(dst.CopyGeneralAttributes(src));
  EXPECT_EQ(dst.GetName(), "mine");
  EXPECT_EQ(dst.GetAliasName(), "Load");
  EXPECT_EQ(dst.GetShortDescription(), "sd");
  EXPECT_EQ(dst.GetExpression(), "T1 == OK");
  EXPECT_TRUE(dst.IsEnableExpression());
  EXPECT_EQ(dst.GetID(), 0xFFFFFFFFu);

  EXPECT_TRUE(src.Reset());
  EXPECT_EQ(src.GetID(), 9u);
  EXPECT_TRUE(src.GetName().IsEmpty());
  EXPECT_FALSE(src.IsEnableExpression());
  EXPECT_FALSE(src.IsDirty());
}

TEST(TaskModelTest, SetSubTaskKeepsIdsUnique) {
  RecordingBoxes boxes;
  CGroupTask g;
  g.AddSubTask(afx_new<CTestTask>());
  g.AddSubTask(afx_new<CTestTask>());
  // The alias setter marks the sub-tasks dirty as well.
  for (int i = 0; i < 2; ++i) g.GetSubTask(i)->SetDirty(false);
  g.ResetDirty();
  // A fresh task with the ID of the other sub-task is refused.
  auto* dup = afx_new<CTestTask>();
  dup->SetID(2);
  EXPECT_FALSE(g.SetSubTask(0, dup));
  afx_delete(dup);
  EXPECT_EQ(boxes.boxes.size(), 1u);
  EXPECT_FALSE(g.IsDirty());
  EXPECT_EQ(g.GetSubTask(0)->GetID(), 1u);
  // An edited clone of the same sub-task replaces it.
  CTaskA* clone = g.GetSubTask(0)->CreateClone();
  clone->SetName("edited");
  EXPECT_TRUE(g.SetSubTask(0, clone));
  EXPECT_EQ(g.GetSubTask(0), clone);
  EXPECT_TRUE(g.IsDirty());
  EXPECT_FALSE(g.SetSubTask(0, nullptr));
  EXPECT_EQ(g.AddSubTask(nullptr), -1);
  EXPECT_EQ(boxes.boxes.size(), 3u);

  // Group selection marks dirty only on a change; a copy clones the sub-tasks.
  g.ResetDirty();
  g.GetSubTask(0)->SetDirty(false);
  EXPECT_TRUE(g.IsDirty() == false);
  EXPECT_FALSE(g.SetSelectedSubTask(1, false));
  EXPECT_FALSE(g.IsDirty());
  EXPECT_FALSE(g.SetSelectedSubTask(1, true));
  EXPECT_TRUE(g.IsDirty());
  EXPECT_FALSE(g.SetSelectedSubTask(2, true));
  CGroupTask copy(g);
  ASSERT_EQ(copy.GetCountSubTask(), 2);
  EXPECT_NE(copy.GetSubTask(0), g.GetSubTask(0));
  EXPECT_TRUE(Simple(copy.GetSubTask(1)) == Simple(g.GetSubTask(1)));
  EXPECT_NE(copy.GetExpressionMgr(), g.GetExpressionMgr());
  EXPECT_EQ(copy.CreateClone(), nullptr);
}

TEST(TaskModelTest, Iterators) {
  RecordingBoxes boxes;
  CGroupTask g;
  for (int i = 0; i < 4; ++i) g.AddSubTask(afx_new<CTestTask>());
  g.SetSelectedSubTask(1, true);
  g.SetSelectedSubTask(3, true);
  std::vector<UINT> all, selected;
  CTaskListIterator<CTaskA> it(&g);
  for (int pos = it.GetFirstPosition(); pos != 0;) {
    CTaskA* t = nullptr;
    ASSERT_TRUE(it.GetNext(t, pos));
    all.push_back(t->GetID());
  }
  CSelectedTaskListIterator<CTaskA> sit(&g);
  EXPECT_EQ(sit.GetFirstPosition(), 2);
  for (int pos = sit.GetFirstPosition(); pos != 0;) {
    CTaskA* t = nullptr;
    ASSERT_TRUE(sit.GetNext(t, pos));
    selected.push_back(t->GetID());
  }
  EXPECT_EQ(all, (std::vector<UINT>{1, 2, 3, 4}));
  EXPECT_EQ(selected, (std::vector<UINT>{2, 4}));
  EXPECT_TRUE(boxes.boxes.empty());

  CTaskA* t = nullptr;
  int pos = 0;
  EXPECT_FALSE(it.GetNext(t, pos));
  pos = 5;
  EXPECT_FALSE(it.GetNext(t, pos));
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
  CTestTask single;
  EXPECT_EQ(CTaskListIterator<CTaskA>(&single).GetFirstPosition(), 0);
}

}  // namespace
