// Test doubles of the kernel's collection tests: a catalog that serves rows
// from a table (a double of the connection's statement layer) and a
// collection type with its objects built on the kernel's templates, run
// through a real job queue.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "explorer/kernel/ruxenum.h"
#include "explorer/kernel/ruxobject.h"

namespace ruxtest {

// The rows of the catalog (id, name) and scripted failures.
struct Catalog {
  std::mutex lock;
  std::map<LONG, std::u16string> rows;
  bool failExecute = false;
  int failFetchAfter = -1;  // rows served before a fetch fails (-1: never)
  std::atomic<int> executing{0}, maxExecuting{0}, executes{0};
  std::atomic<int> delayMillis{0};  // each execute's time
  std::vector<std::u16string> queries;
  LONG nextId = 100;
};

inline constexpr IID IID_IRuxTestCollection =
    COM_GUID(0x7E570001, 0x0C01, 0x4C0B, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

struct IRuxTestCollection : IDispatch {
  virtual HRESULT get_Item(VARIANT* index, IRuxDatabaseObject** out) = 0;
  virtual HRESULT get_Count(LONG* out) = 0;
  virtual HRESULT Add(BSTR name, BSTR ddl, IRuxErrors* errors) = 0;
  virtual HRESULT Remove(VARIANT* index, VARIANT_BOOL recursive, IRuxErrors* errors) = 0;
  virtual HRESULT Refresh(VARIANT_BOOL async) = 0;
  virtual HRESULT get__NewEnum(IUnknown** out) = 0;
};

class TestCollection;

// An object of the test collection ("table" type).
class TestObject : public CRuxDatabaseObject<TestObject, IRuxDatabaseObject> {
 public:
  static const IID& ObjectIid() { return IID_IRuxDatabaseObject; }
  static RuxObjectType Type() { return RuxObjectTypeTable; }
  static std::pair<const DispMember*, size_t> DispatchMembers() { return RuxObjectMembers<TestObject>(); }
  HRESULT get_DataSource(IRuxDataSource** out) override;
  HRESULT get_Connection(IRuxConnection** out) override;
  HRESULT get_Creator(IRuxUser** out) override;
  HRESULT GetDefinition(LONG flags, IXString** out) override;
  std::atomic<int> detached{0};
  HRESULT DetachCore() override;
};

class TestCollection : public CRuxDatabaseEnum<TestCollection, IRuxTestCollection> {
 public:
  static const IID& CollectionIid() { return IID_IRuxTestCollection; }
  static std::pair<const DispMember*, size_t> DispatchMembers() { return RuxCollectionMembers<TestCollection>(); }

  void Setup(Catalog* catalog, IRuxJobs* jobs, LONG parentId);

  HRESULT get_Item(VARIANT* index, IRuxDatabaseObject** out) override;
  HRESULT get_Count(LONG* out) override { return CountCore(out); }
  HRESULT Add(BSTR name, BSTR ddl, IRuxErrors* errors) override { return AddCore(name, ddl, errors); }
  HRESULT Remove(VARIANT* index, VARIANT_BOOL recursive, IRuxErrors* errors) override {
    return RemoveCore(index, recursive, errors);
  }
  HRESULT Refresh(VARIANT_BOOL async) override { return RefreshCore(async != VARIANT_FALSE, nullptr); }

  HRESULT DoAdd(IXString* name, IXString* ddl, IRuxErrors* errors, std::atomic<LONG>* completed) override;
  HRESULT DoRemove(IUnknown* child, VARIANT_BOOL recursive, IRuxErrors* errors,
                   std::atomic<LONG>* completed) override;
  HRESULT GetJobs(IRuxJobs** out) override;
  void SetCommitNeeded() override { commitNeeded = true; }
  HRESULT GetParentName(IXString** out) override;
  HRESULT OpenCatalog(std::unique_ptr<RuxCatalogStatement>* out) override;
  std::u16string CatalogQuery() override { return u"SELECT ID, NAME FROM $CSFU%.TABLES WHERE SCHEMA_ID = ?"; }
  LONG ParentId() override { return m_parentId; }
  HRESULT NewChild(const RuxCatalogRow& row, bool committed, IUnknown** out) override;
  void UpdateChild(IUnknown* child, const RuxCatalogRow& row) override;
  LONG RowObjectId(const RuxCatalogRow& row) override { return static_cast<LONG>(row[0].number); }
  void ReleaseParent() override { parentReleased = true; }

  std::atomic<bool> commitNeeded{false}, parentReleased{false};

 private:
  Catalog* m_catalog = nullptr;
  ComPtr<IRuxJobs> m_jobs;
  LONG m_parentId = 0;
};
using TestCollectionObject = ComObject<TestCollection, ComAtomicCount>;
using TestObjectObject = ComObject<TestObject, ComAtomicCount>;

// A new test collection over the catalog, one reference.
TestCollectionObject* NewTestCollection(Catalog* catalog, IRuxJobs* jobs, LONG parentId = 1);

}  // namespace ruxtest
