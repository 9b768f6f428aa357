/*
 * Runs the kernel's collection code over an in-memory table. OpenCatalog gives out a Statement
 * bound to the shared Catalog; its Execute copies the matching rows under the catalog's lock, and
 * Fetch then hands them out one by one without it. DoAdd and DoRemove edit the same table, and
 * DoAdd then refreshes by name, so a new object arrives through a query like any other. Collection
 * and statements hold the Catalog by plain pointer: Setup must come first, and the Catalog must
 * outlive them.
 */
#include "explorer/kernel/testing/ruxtestcollection.h"

#include <chrono>
#include <thread>

#include "explorer/kernel/ruxmodule.h"

namespace ruxtest {

namespace {

class Statement : public RuxCatalogStatement {
 public:
  Statement(Catalog* c, std::u16string base) : m_catalog(c), m_base(std::move(base)) {}

  // The query is the base query, alone or followed directly by one quoted name. The rows are
  // copied here, so later changes to the table don't reach a statement that has already run.
  HRESULT Execute(const std::u16string& query, LONG) override {
    std::lock_guard<std::mutex> g(m_catalog->lock);
    m_catalog->queries.push_back(query);
    ++m_catalog->executes;
    // Leaves before the running count is raised, so there is nothing to lower; the query and the
    // execute are already recorded.
    if (m_catalog->failExecute) return E_FAIL;
    int now = ++m_catalog->executing;
    // A failed exchange reloads `seen`, so the loop ends once the stored maximum is at least
    // `now`.
    for (int seen = m_catalog->maxExecuting; now > seen && !m_catalog->maxExecuting.compare_exchange_weak(seen, now);) {
    }
    if (int ms = m_catalog->delayMillis.load()) {
      // Sleeping with the lock held would keep a second Execute out, and maxExecuting could then
      // not rise above 1. The guard unlocks at the end of the method, so the lock must be taken
      // again after the sleep.
      m_catalog->lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      m_catalog->lock.lock();
    }
    --m_catalog->executing;
    std::u16string filter;
    if (query.size() > m_base.size() + 1) {
      // Drops both quotes: with a base of 10 characters, a query ending in 'ORDERS' has 18, and
      // substr(11, 6) gives ORDERS.
      std::u16string literal = query.substr(m_base.size() + 1, query.size() - m_base.size() - 2);
      for (size_t i = 0; i < literal.size(); ++i) {
        filter += literal[i];
        // A quote inside the name arrives doubled; one is copied and its twin skipped, so O''NEIL
        // becomes O'NEIL.
        if (literal[i] == u'\'') ++i;
      }
    }
    // The map yields rows in ascending id order. An empty filter takes them all; otherwise the
    // name must match exactly, case included.
    for (const auto& [id, name] : m_catalog->rows)
      if (filter.empty() || name == filter) m_rows.push_back({id, name});
    m_failAfter = m_catalog->failFetchAfter;
    return S_OK;
  }

  HRESULT Fetch(RuxCatalogRow* row) override {
    // Tested before the end of the rows: with three rows and a limit of 3, the fourth fetch fails
    // instead of answering S_FALSE.
    if (m_failAfter >= 0 && m_next >= static_cast<size_t>(m_failAfter)) return E_FAIL;
    if (m_next >= m_rows.size()) return S_FALSE;
    row->assign(2, RuxCatalogValue{});
    (*row)[0].null = false;
    (*row)[0].number = m_rows[m_next].first;
    (*row)[1].null = false;
    (*row)[1].text = m_rows[m_next].second;
    ++m_next;
    return S_OK;
  }

  void RecordDiagnostics(IRuxErrors*, const std::u16string&) override {}

 private:
  Catalog* m_catalog;
  std::u16string m_base;
  std::vector<std::pair<LONG, std::u16string>> m_rows;
  size_t m_next = 0;
  int m_failAfter = -1;
};

}  // namespace

HRESULT TestObject::get_DataSource(IRuxDataSource** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT TestObject::get_Connection(IRuxConnection** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT TestObject::get_Creator(IRuxUser** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT TestObject::GetDefinition(LONG, IXString** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
// Counts the calls so that a test can tell that a child was detached.
HRESULT TestObject::DetachCore() {
  ++detached;
  return CRuxDatabaseObjectCore::DetachCore();
}

void TestCollection::Setup(Catalog* catalog, IRuxJobs* jobs, LONG parentId) {
  m_catalog = catalog;
  m_jobs = ComPtr<IRuxJobs>(jobs);
  m_parentId = parentId;
}

HRESULT TestCollection::get_Item(VARIANT* index, IRuxDatabaseObject** out) {
  if (out == nullptr) return E_POINTER;
  IDispatch* d = nullptr;
  HRESULT hr = ItemCore(index, &d);
  *out = nullptr;
  // The result stays that of ItemCore; on failure the caller gets null along with it.
  if (d != nullptr) {
    d->QueryInterface(IID_IRuxDatabaseObject, reinterpret_cast<void**>(out));
    d->Release();
  }
  return hr;
}

HRESULT TestCollection::DoAdd(IXString* name, IXString*, IRuxErrors*, std::atomic<LONG>* completed) {
  LPOLESTR n = nullptr;
  name->GetUnicodeString(&n);
  {
    // The inner scope frees the mutex before DoRefresh, because Execute locks the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> g(m_catalog->lock);
    m_catalog->rows[m_catalog->nextId++] = n;
  }
  return DoRefresh(completed, name);
}

HRESULT TestCollection::DoRemove(IUnknown* child, VARIANT_BOOL, IRuxErrors*, std::atomic<LONG>*) {
  {
    std::lock_guard<std::mutex> g(m_catalog->lock);
    m_catalog->rows.erase(RuxObjectIdOf(child));
  }
  ComPtr<IRuxObjectMaintainer> m;
  // VARIANT_FALSE means the drop is not committed yet: a committed child becomes GhostUncommitted
  // and can still come back on rollback.
  if (SUCCEEDED(child->QueryInterface(IID_IRuxObjectMaintainer, m.outVoid()))) m->MarkRemoved(VARIANT_FALSE);
  return S_OK;
}

HRESULT TestCollection::GetJobs(IRuxJobs** out) {
  if (!m_jobs) return E_FAIL;
  *out = m_jobs.get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT TestCollection::GetParentName(IXString** out) {
  *out = NewXStringStatic(u"SCHEMA1");
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TestCollection::OpenCatalog(std::unique_ptr<RuxCatalogStatement>* out) {
  *out = std::make_unique<Statement>(m_catalog, CatalogQuery());
  return S_OK;
}

HRESULT TestCollection::NewChild(const RuxCatalogRow& row, bool committed, IUnknown** out) {
  TestObjectObject* made = nullptr;
  HRESULT hr = TestObjectObject::New(&RuxModule(), nullptr, &made);
  if (FAILED(hr)) return hr;
  ComPtr<IXString> name(NewXString(row[1].text.c_str()), false);
  made->InitObject(static_cast<LONG>(row[0].number), name.get(),
                   committed ? RuxObjectStatusCommitted : RuxObjectStatusUncommitted, 0, 0);
  made->SetParent(this);
  *out = static_cast<IRuxDatabaseObject*>(made);
  return S_OK;
}

void TestCollection::UpdateChild(IUnknown* child, const RuxCatalogRow& row) {
  ComPtr<IRuxDatabaseObject> o;
  if (FAILED(child->QueryInterface(IID_IRuxDatabaseObject, o.outVoid()))) return;
  // The cast holds because NewChild makes nothing but TestObject children.
  auto* object = static_cast<TestObject*>(o.get());
  ComPtr<IXString> name(NewXString(row[1].text.c_str()), false);
  object->SetName(name.get());
}

TestCollectionObject* NewTestCollection(Catalog* catalog, IRuxJobs* jobs, LONG parentId) {
  TestCollectionObject* made = nullptr;
  if (FAILED(TestCollectionObject::New(&RuxModule(), nullptr, &made))) return nullptr;
  made->Setup(catalog, jobs, parentId);
  return made;
}

}  // namespace ruxtest
