// The allocation base and Atomic::Object's defaults.
#include <cstring>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicNumber.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicObject.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicString.h"

namespace Atomic {

void* GarbageCollected::operator new(size_t size) { return Allocate(size); }

void* GarbageCollected::operator new[](size_t size) { return AllocateFixed(size); }

void* GarbageCollected::operator new(size_t size, void* place) {
  std::memset(place, 0, size);
  return place;
}

void GarbageCollected::operator delete(void* block) {
  if (block == nullptr) return;
  // An environment that knows the block takes it back through its Free;
  // otherwise the block returns to whichever heap gave it.
  Private::Data* d = Private::CurrentData();
  if (d != nullptr && d->m_slots->BlockOf(d, block) != nullptr) {
    d->m_slots->Free(d, block);
  } else {
    Free(block);
  }
}

void GarbageCollected::operator delete[](void* block) { operator delete(block); }

Object::~Object() = default;

String* Object::ToString() {
  return Integer::ToStringUnsigned(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), 10, 0, u'0');
}

bool Object::Equals(Object* other) { return other == this; }

Object* Object::Clone() { return nullptr; }

uint32_t Object::HashCode() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }

}  // namespace Atomic
