// The component object layer's two hot calls against plain C++: QueryInterface
// + Release on a three-interface object against a dynamic_cast of the same
// object, and CoCreateInstance of a class in the process's class table
// against afx_new of the object.
#include <benchmark/benchmark.h>

#include "platform/afx/afxobj.h"
#include "platform/com/com.h"

namespace {

// Times interface lookup and object creation through COM, then the nearest plain C++ operation for
// each. Triple and Plain have the same three one-method bases, so each pair works on objects of
// like shape. The creation path runs from CoCreateInstance through the registered Factory to a new
// Triple, which is why the factory must be registered before its loop starts.
inline constexpr IID IID_IOne = COM_GUID(0x5A1C0003, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
inline constexpr IID IID_ITwo = COM_GUID(0x5A1C0003, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2);
inline constexpr IID IID_IThree = COM_GUID(0x5A1C0003, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3);
inline constexpr CLSID CLSID_Three = COM_GUID(0x5A1C0003, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4);

struct IOne : IUnknown {
  virtual int One() = 0;
};
struct ITwo : IUnknown {
  virtual int Two() = 0;
};
struct IThree : IUnknown {
  virtual int Three() = 0;
};

class Triple : public ComObjectRoot, public IOne, public ITwo, public IThree {
 public:
  static const ComInterfaceEntry* Interfaces() {
    // The row of null pointers ends the table, and the array is static so that the returned
    // pointer stays valid.
    static const ComInterfaceEntry rows[] = {ComEntry<Triple, IOne>(IID_IOne), ComEntry<Triple, ITwo>(IID_ITwo),
                                             ComEntry<Triple, IThree>(IID_IThree), {nullptr, nullptr}};
    return rows;
  }
  int One() override { return 1; }
  int Two() override { return 2; }
  int Three() override { return 3; }
};

// The same shape as plain C++ classes.
struct POne {
  virtual ~POne() = default;
  virtual int One() = 0;
};
struct PTwo {
  virtual ~PTwo() = default;
  virtual int Two() = 0;
};
struct PThree {
  virtual ~PThree() = default;
  virtual int Three() = 0;
};
struct Plain : POne, PTwo, PThree {
  int One() override { return 1; }
  int Two() override { return 2; }
  int Three() override { return 3; }
};

void BM_QueryInterfaceRelease(benchmark::State& state) {
  // This reference outlives the loop, so the Release calls inside it never destroy the object.
  ComPtr<IOne> one;
  ComObject<Triple>::Create(nullptr, nullptr, IID_IOne, one.outVoid());
  for (auto _ : state) {
    IThree* three = nullptr;
    one->QueryInterface(IID_IThree, reinterpret_cast<void**>(&three));
    benchmark::DoNotOptimize(three);
    // Gives back the reference QueryInterface added; otherwise the count would grow with each
    // iteration.
    three->Release();
  }
}
BENCHMARK(BM_QueryInterfaceRelease);

void BM_DynamicCast(benchmark::State& state) {
  auto plain = std::make_unique<Plain>();
  POne* one = plain.get();
  // Hides the pointer's origin from the optimizer, which could otherwise resolve the cast at
  // compile time.
  benchmark::DoNotOptimize(one);
  for (auto _ : state) {
    // POne and PThree are unrelated bases, so this sideways cast needs a run-time type lookup.
    PThree* three = dynamic_cast<PThree*>(one);
    benchmark::DoNotOptimize(three);
  }
}
BENCHMARK(BM_DynamicCast);

class Factory : public ComObjectRoot, public IClassFactory {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Factory, IClassFactory>(IID_IClassFactory), {nullptr, nullptr}};
    return rows;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    return ComObject<Triple>::Create(nullptr, outer, iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

void BM_CoCreateInstance(benchmark::State& state) {
  ComPtr<IUnknown> factory;
  ComObject<Factory>::Create(nullptr, nullptr, IID_IUnknown, factory.outVoid());
  DWORD cookie = 0;
  // REGCLS_MULTIPLEUSE lets one registration serve every iteration; a single-use one would be
  // spent after the first.
  CoRegisterClassObject(CLSID_Three, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  for (auto _ : state) {
    IOne* one = nullptr;
    CoCreateInstance(CLSID_Three, nullptr, CLSCTX_INPROC_SERVER, IID_IOne, reinterpret_cast<void**>(&one));
    benchmark::DoNotOptimize(one);
    // Drops the only reference, so destruction is timed too, as afx_delete is in BM_AfxNew.
    one->Release();
  }
  CoRevokeClassObject(cookie);
}
BENCHMARK(BM_CoCreateInstance);

void BM_AfxNew(benchmark::State& state) {
  for (auto _ : state) {
    Plain* p = afx_new<Plain>();
    benchmark::DoNotOptimize(p);
    afx_delete(p);
  }
}
BENCHMARK(BM_AfxNew);

}  // namespace
