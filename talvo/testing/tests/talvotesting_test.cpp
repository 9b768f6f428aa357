#include "talvo/testing/talvotesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "talvo/jni/talvotext.h"

namespace tt = talvo_testing;
using talvo_text::utf8;

namespace {

struct Seen {
  int slot;
  int32_t client;
  int32_t handle;
  int32_t value;  // event type, or action
  int32_t child;
  std::string text;
  std::thread::id thread;
};

// Copies each event while it is valid, as a console handler must.
class Recorder : public CDatabaseEventHandler {
 public:
  void performedLogEvent(CLogEvent* e) override { add(0, e->getClientHandle(), e->getHandle(), 0, 0, utf8(e->getLog())); }
  void performedNotifyEvent(CNotifyEvent* e) override {
    add(1, e->getClientHandle(), e->getHandle(), e->getEventType(), 0, "");
  }
  void performedModifyEvent(CModifyEvent* e) override {
    add(2, e->getClientHandle(), e->getHandle(), e->getAction(), e->getChildHandle(), "");
  }
  void performedPVDBLogEvent(CLogEvent* e) override { add(3, e->getClientHandle(), e->getHandle(), 0, 0, utf8(e->getLog())); }
  void performedPVDBNotifyEvent(CNotifyEvent* e) override {
    add(4, e->getClientHandle(), e->getHandle(), e->getEventType(), 0, "");
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_seen;
  }

 private:
  void add(int slot, int32_t client, int32_t handle, int32_t value, int32_t child, std::string text) {
    std::lock_guard<std::mutex> g(m_mu);
    m_seen.push_back({slot, client, handle, value, child, std::move(text), std::this_thread::get_id()});
  }
  std::mutex m_mu;
  std::vector<Seen> m_seen;
};

struct Client {
  std::unique_ptr<CTalvo> talvo{CTalvo::create()};
  int32_t handle = 0;
  std::unique_ptr<CDatabaseStorage> storage;
  Client() {
    std::u16string code = tt::Encrypted(u"admin");
    handle = talvo->connect(u"", u"admin", code.c_str(), u"localhost", 1099);
    storage.reset(talvo->getDatabaseStorage());
  }
};

std::string text(JavaString s) { return utf8(s.GetBuffer()); }

class TalvoTesting : public ::testing::Test {
 protected:
  void SetUp() override { tt::Reset(); }
  void TearDown() override { tt::Reset(); }
};

TEST_F(TalvoTesting, ConnectChecksDomainUserAndEncryptedPassword) {
  tt::SetLogin(u"corp", u"ops", u"s3cret");
  std::unique_ptr<CTalvo> talvo(CTalvo::create());
  struct Case {
    const char16_t* domain;
    const char16_t* user;
    std::u16string password;
    bool accepted;
  } cases[] = {
      {u"corp", u"ops", tt::Encrypted(u"s3cret"), true},
      {u"corp", u"ops", u"s3cret", false},  // the clear password is not the code
      {u"corp", u"ops", tt::Encrypted(u"S3cret"), false},
      {u"other", u"ops", tt::Encrypted(u"s3cret"), false},
      {u"corp", u"root", tt::Encrypted(u"s3cret"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.user) + "/" + utf8(c.password.c_str()));
    if (c.accepted) {
      EXPECT_GT(talvo->connect(c.domain, c.user, c.password.c_str(), u"host", 1), 0);
    } else {
      try {
        talvo->connect(c.domain, c.user, c.password.c_str(), u"host", 1);
        ADD_FAILURE() << "accepted";
      } catch (const CTalvoError& e) {
        EXPECT_EQ(e.getErrorCode(), tt::kErrorLoginRefused);
      }
    }
  }
}

TEST_F(TalvoTesting, PasswordCodeIsReversibleAndPrefixed) {
  std::unique_ptr<CTalvo> talvo(CTalvo::create());
  for (const char16_t* clear : {u"", u"admin", u"p\u00e4ss w\u20acrd"}) {
    JavaString code = talvo->encryptPassword(clear);
    EXPECT_EQ(std::u16string(code.GetBuffer()).rfind(u"TESTENC:", 0), 0u);
    EXPECT_EQ(std::u16string(talvo->decryptPassword(code.GetBuffer()).GetBuffer()), clear);
  }
  try {
    talvo->decryptPassword(u"admin");
    ADD_FAILURE() << "decrypted a text without the prefix";
  } catch (const CTalvoError& e) {
    EXPECT_EQ(e.getErrorCode(), tt::kErrorBadArgument);
  }
  // Nothing but the password check needs a connection.
  try {
    delete talvo->getDatabaseStorage();
    ADD_FAILURE() << "storage before connect";
  } catch (const CTalvoError& e) {
    EXPECT_EQ(e.getErrorCode(), tt::kErrorNotConnected);
  }
}

TEST_F(TalvoTesting, StartupByOneClientReachesEveryListenerOnTheEventThread) {
  int32_t db = tt::AddDatabase(u"sales");
  int32_t view = tt::AddView(db, u"main");
  Client a, b;
  ASSERT_NE(a.handle, b.handle);
  Recorder ra, rb;
  a.storage->addListener(&ra);
  b.storage->addListener(&rb);
  EXPECT_TRUE(a.storage->isListenerAttached());

  std::unique_ptr<CDatabaseN> d(a.storage->getFirstDatabase());
  std::unique_ptr<CDatabaseView> v(d->getFirstView());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->getHandle(), view);
  v->startup();
  tt::WaitForEvents();

  for (Recorder* r : {&ra, &rb}) {
    std::vector<Seen> seen = r->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].slot, 1);
    EXPECT_EQ(seen[0].client, a.handle);
    EXPECT_EQ(seen[0].handle, view);
    EXPECT_EQ(seen[0].value, 1);
    EXPECT_EQ(seen[0].thread, tt::EventThread());
    EXPECT_NE(seen[0].thread, std::this_thread::get_id());
  }
  std::unique_ptr<CDatabaseViewEntry> e(v->getEntry());
  EXPECT_EQ(e->getState(), 2);
  EXPECT_TRUE(e->isRunning());

  // A scripted failed start leaves the state alone.
  tt::SetNotifyType("CDatabaseView::kill", 2);
  v->kill();
  tt::WaitForEvents();
  EXPECT_EQ(ra.seen().back().value, 2);
  EXPECT_EQ(std::get<int32_t>(tt::Field(view, "State")), 2);

  a.storage->removeListener();
  b.storage->removeListener();
  EXPECT_FALSE(a.storage->isListenerAttached());
}

TEST_F(TalvoTesting, EventKindsReachTheirSlots) {
  int32_t db = tt::AddDatabase(u"sales");
  Client a;
  Recorder r;
  a.storage->addListener(&r);
  tt::QueueLog(7, 40, u"line");
  tt::QueuePVDBLog(7, 41, u"line");
  tt::QueueModify(8, 42, 43, 2);
  std::unique_ptr<CDatabaseN> d(a.storage->getFirstDatabase());
  std::unique_ptr<CDatabasePVDB> pvdb(d->getPVDB());
  pvdb->startup(u"-tree");
  tt::WaitForEvents();
  std::vector<Seen> seen = r.seen();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].slot, 0);
  EXPECT_EQ(seen[0].text, "line");
  EXPECT_EQ(seen[1].slot, 3);
  EXPECT_EQ(seen[1].handle, 41);
  EXPECT_EQ(seen[2].slot, 2);
  EXPECT_EQ(seen[2].client, 8);
  EXPECT_EQ(seen[2].child, 43);
  EXPECT_EQ(seen[2].value, 2);
  EXPECT_EQ(seen[3].slot, 4);
  EXPECT_EQ(seen[3].handle, db);
  EXPECT_EQ(seen[4].slot, 3);
  EXPECT_EQ(seen[4].text, "-tree\n");

  // After removeListener returns nothing more is delivered to the handler.
  a.storage->removeListener();
  tt::QueueNotify(0, 1, 1);
  tt::WaitForEvents();
  EXPECT_EQ(r.seen().size(), 5u);
}

TEST_F(TalvoTesting, LocksAnswerNoneTwiceAndUnlockStoresOnlyWhenKept) {
  int32_t db = tt::AddDatabase(u"sales");
  int32_t view = tt::AddView(db, u"main", {{"Cache", int32_t{64}}});
  Client a, b;
  Recorder r;
  a.storage->addListener(&r);
  std::unique_ptr<CDatabaseN> da(a.storage->getFirstDatabase()), dbb(b.storage->getFirstDatabase());
  std::unique_ptr<CDatabaseView> va(da->getFirstView()), vb(dbb->getFirstView());

  std::unique_ptr<CDatabaseViewEntry> e(va->lock());
  ASSERT_TRUE(e);
  EXPECT_TRUE(vb->isLocked());
  EXPECT_EQ(va->lock(), nullptr);  // the same client
  EXPECT_EQ(vb->lock(), nullptr);  // another client
  e->setCache(128);
  e->setFileName(u"main.db");
  va->unlock(e.get(), false);
  EXPECT_FALSE(va->isLocked());
  EXPECT_EQ(std::get<int32_t>(tt::Field(view, "Cache")), 64);

  e.reset(vb->lock());
  ASSERT_TRUE(e);
  e->setCache(128);
  e->setFileName(u"main.db");
  vb->unlock(e.get(), true);
  std::unique_ptr<CDatabaseViewEntry> now(va->getEntry());
  EXPECT_EQ(now->getCache(), 128);
  EXPECT_EQ(text(now->getDbFileName()), "main.db");
  tt::WaitForEvents();
  std::vector<Seen> seen = r.seen();
  ASSERT_EQ(seen.size(), 1u);  // only the kept unlock announced, by b
  EXPECT_EQ(seen[0].slot, 2);
  EXPECT_EQ(seen[0].client, b.handle);
  EXPECT_EQ(seen[0].handle, view);
  EXPECT_EQ(seen[0].value, 3);
  a.storage->removeListener();
}

TEST_F(TalvoTesting, NewObjectsAreMadeOnlyWhenKept) {
  int32_t db = tt::AddDatabase(u"sales");
  Client a;
  Recorder r;
  a.storage->addListener(&r);
  std::unique_ptr<CDatabaseN> d(a.storage->getFirstDatabase());

  std::unique_ptr<CDatabaseViewEntry> e(d->lockNewView());
  e->setName(u"reporting");
  d->unlockNewView(e.get(), false);
  EXPECT_TRUE(tt::Children(db).size() == 1u);  // the configuration only
  EXPECT_EQ(d->getFirstView(), nullptr);

  e.reset(d->lockNewView());
  e->setName(u"reporting");
  e->setPort(d->getHandle() + 6000);
  d->unlockNewView(e.get(), true);
  int32_t view = tt::FindChild(db, u"reporting");
  ASSERT_NE(view, 0);
  EXPECT_EQ(view, e->getHandle());

  std::unique_ptr<CDatabaseEntry> ne(a.storage->lockNewDatabase());
  ne->setName(u"archive");
  ne->setPvdbState();
  a.storage->unlockNewDatabase(ne.get(), true, false);
  int32_t archive = tt::FindDatabase(u"archive");
  ASSERT_NE(archive, 0);
  EXPECT_EQ(std::get<int32_t>(tt::Field(archive, "PvdbState")), 2);
  EXPECT_FALSE(a.storage->isUniqueDbName(u"ARCHIVE"));
  EXPECT_TRUE(a.storage->isUniqueDbName(u"archive2"));

  tt::WaitForEvents();
  std::vector<Seen> seen = r.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].handle, db);
  EXPECT_EQ(seen[0].child, view);
  EXPECT_EQ(seen[0].value, 1);
  EXPECT_EQ(seen[1].handle, a.storage->getHandle());
  EXPECT_EQ(seen[1].child, archive);
  a.storage->removeListener();
}

TEST_F(TalvoTesting, IterationsEndWithNoneAndSkipDeletedObjects) {
  int32_t db1 = tt::AddDatabase(u"one");
  int32_t db2 = tt::AddDatabase(u"two");
  int32_t v1 = tt::AddView(db1, u"a");
  tt::AddView(db1, u"b");
  tt::AddSkarvel(db1, u"s");
  tt::AddDrive(db1, {{"Path", std::u16string(u"/d0")}});
  tt::AddDrive(db1, {{"Path", std::u16string(u"/d1")}});
  Client a;
  std::vector<int32_t> dbs;
  for (std::unique_ptr<CDatabaseN> d(a.storage->getFirstDatabase()); d; d.reset(a.storage->getNextDatabase())) {
    dbs.push_back(d->getHandle());
  }
  EXPECT_EQ(dbs, (std::vector<int32_t>{db1, db2}));

  std::unique_ptr<CDatabaseN> d(a.storage->getFirstDatabase());
  std::unique_ptr<CDatabaseView> first(d->getFirstView());
  first->deleteView();
  EXPECT_FALSE(tt::Exists(v1));
  std::vector<std::string> names;
  for (std::unique_ptr<CDatabaseView> v(d->getFirstView()); v; v.reset(d->getNextView())) {
    names.push_back(text(std::unique_ptr<CDatabaseViewEntry>(v->getEntry())->getName()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"b"});
  std::unique_ptr<CDatabaseSkarvel> s(d->getFirstSkarvel());
  ASSERT_TRUE(s);
  EXPECT_EQ(d->getNextSkarvel(), nullptr);

  std::unique_ptr<CDatabaseConfig> config(d->getConfig());
  std::vector<std::string> paths;
  for (std::unique_ptr<CDatabaseDriveEntry> e(config->getFirstDrive()); e; e.reset(config->getNextDrive())) {
    paths.push_back(text(e->getPath()) + "#" + std::to_string(e->getDriveIndex()));
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/d0#0", "/d1#1"}));
  std::unique_ptr<CDatabaseDriveEntry> drive(config->lockDrive(1));
  ASSERT_TRUE(drive);
  EXPECT_TRUE(config->isDriveLocked(1));
  EXPECT_EQ(config->lockDrive(1), nullptr);
  EXPECT_EQ(config->lockDrive(9), nullptr);
  drive->setMaxSize(500.0);
  config->unlockDrive(drive.get(), true);
  EXPECT_FALSE(config->isDriveLocked(1));
  EXPECT_EQ(std::get<double>(tt::Field(tt::Children(tt::ConfigHandle(db1))[1], "MaxSize")), 500.0);

  // A wrapper of a deleted object refuses.
  try {
    first->getEntry();
    ADD_FAILURE() << "entry of a deleted view";
  } catch (const CTalvoError& e) {
    EXPECT_EQ(e.getErrorCode(), tt::kErrorNoObject);
  }
}

TEST_F(TalvoTesting, ScriptedFailuresThrowOnceOrAlways) {
  tt::SetAccount(1, u"corp", u"ops", u"pw");
  Client a;
  std::unique_ptr<CAccountManager> accounts(a.talvo->getAccountManager());
  tt::FailNext("CAccountManager::getAccount", CTalvoError(17, "Locked", "by admin"));
  try {
    accounts->getAccount(1);
    ADD_FAILURE() << "no failure";
  } catch (const CTalvoError& e) {
    EXPECT_EQ(e.getErrorCode(), 17);
    EXPECT_EQ(utf8(e.getErrorMessage()), "Locked");
    EXPECT_EQ(utf8(e.getDetailedMessage()), "by admin");
  }
  std::unique_ptr<CAccountEntry> acc(accounts->getAccount(1));
  ASSERT_TRUE(acc);
  EXPECT_EQ(text(acc->getName()), "ops");
  EXPECT_EQ(accounts->getAccount(3), nullptr);
  EXPECT_TRUE(accounts->isExistAccount(2));

  tt::FailAlways("CTalvo::create", CTalvoError(9005, "no machine"));
  for (int i = 0; i < 2; ++i) EXPECT_THROW(CTalvo::create(), CTalvoError);
  tt::ClearFailures();
  delete CTalvo::create();

  std::unique_ptr<CAccountEntry> locked(accounts->lockAccount(2));
  ASSERT_TRUE(locked);
  EXPECT_EQ(accounts->lockAccount(2), nullptr);
  locked->setPassword(u"new");
  accounts->unlockAccount(2, locked.get(), true);
  EXPECT_FALSE(accounts->isLockedAccount(2));
  EXPECT_EQ(text(std::unique_ptr<CAccountEntry>(accounts->getAccount(2))->getPassword()), "new");
  std::vector<std::string> calls = tt::Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "CAccountManager::getAccount(2)");
}

TEST_F(TalvoTesting, AnotherThreadIsRefused) {
  Client a;
  int code = 0;
  std::thread([&] {
    try {
      a.storage->generateNextPort();
    } catch (const CTalvoError& e) {
      code = e.getErrorCode();
    }
  }).join();
  EXPECT_EQ(code, ERROR_WRONGTHREADCALL);
}

TEST_F(TalvoTesting, PortsInUseAreNotUnique) {
  int32_t db = tt::AddDatabase(u"sales");
  tt::AddView(db, u"main", {{"Port", tt::kFirstPort}});
  tt::AddPortInUse(tt::kFirstPort + 1);
  Client a;
  EXPECT_FALSE(a.storage->isUniquePort(tt::kFirstPort));
  EXPECT_FALSE(a.storage->isUniquePort(tt::kFirstPort + 1));
  EXPECT_TRUE(a.storage->isUniquePort(tt::kFirstPort + 2));
  EXPECT_EQ(a.storage->generateNextPort(), tt::kFirstPort + 2);
}

TEST_F(TalvoTesting, FilesFoldersAndTheSystemLog) {
  tt::AddFile(u"/srv/talvo/a.cfg", {'a', 'b'}, {{"LastModificationTime", int64_t{1234}}});
  tt::AddFile(u"/srv/talvo/b.log", {'x'});
  tt::AddFolder(u"/srv/talvo/sub");
  tt::AddLogEntry({{"Type", int32_t{1}}, {"Number", int32_t{404}}, {"Message", std::u16string(u"gone")}});
  Client a;
  std::unique_ptr<CFileN> files(a.talvo->getFile());
  std::unique_ptr<JavaArray<jbyte>> bytes(files->lockFile(u"/srv/talvo/a.cfg"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(tt::Bytes(bytes.get()), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(files->lockFile(u"/srv/talvo/a.cfg"), nullptr);
  files->unlockFile(bytes.get(), false);
  delete files->lockFile(u"/srv/talvo/a.cfg");
  std::unique_ptr<CFileEntry> entry(files->getEntry(u"/srv/talvo/a.cfg"));
  EXPECT_EQ(entry->getSize(), 2);
  EXPECT_EQ(entry->getLastModificationTime(), 1234);
  EXPECT_EQ(files->checkFileState(u"/srv/talvo/a.cfg"), 1);
  EXPECT_EQ(files->checkFileState(u"/srv/talvo/none"), 0);
  EXPECT_EQ(files->getEntry(u"/srv/talvo/none"), nullptr);

  std::unique_ptr<CDirectoryManager> dirs(a.talvo->getDirectoryManager());
  dirs->setCurrentPath(u"/srv/talvo");
  dirs->addFilter(u"Logs", u"*.log");
  dirs->setCurrentFilterName(u"Logs");
  std::vector<std::string> names;
  for (std::unique_ptr<CDirectoryEntry> e(dirs->getFirstDirectoryEntry()); e; e.reset(dirs->getNextDirectoryEntry())) {
    names.push_back(text(e->getEntryName()) + (e->isDirectory() ? "/" : ""));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"b.log", "sub/"}));
  std::unique_ptr<JavaStringArray> parsed(dirs->getCurrentPathParsed());
  ASSERT_EQ(parsed->GetSize(), 3);
  EXPECT_EQ(text(parsed->GetAt(2)), "talvo");
  dirs->createFolder(u"new");
  EXPECT_TRUE(dirs->isDirectoryExist(u"/srv/talvo/new"));
  EXPECT_TRUE(dirs->isSamePath(u"/srv/talvo/new/", u"new"));

  std::unique_ptr<CLogManager> log(a.talvo->getLogManager());
  ASSERT_EQ(log->getLogAmount(), 1);
  std::unique_ptr<CLogEntry> le(log->getLogEntry(0));
  EXPECT_EQ(le->getNumber(), 404);
  EXPECT_EQ(text(le->getMessage()), "gone");
  EXPECT_EQ(log->getLogEntry(1), nullptr);
}

TEST_F(TalvoTesting, StringsKeepTheirTextAndNullness) {
  JavaString s(nullptr, u"gr\u00fc\u00df");
  JavaString copy = s;
  EXPECT_EQ(copy.Length(), 4);
  EXPECT_STREQ(copy.GetBufferUTF(), "gr\u00fc\u00df");
  JavaString none(nullptr, static_cast<jstring>(nullptr));
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(none.GetBuffer(), nullptr);
  copy = none;
  EXPECT_EQ(copy.GetBufferUTF(), nullptr);
}

}  // namespace
