// The root of the class library: the allocation base and Atomic::Object.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Atomic {

class String;

// Every object of the library is allocated through the library environment
// (AtomicEnvironment.h); before InitEnvironment, from the run-time heap.
// Deletion returns the block to whichever of the two gave it. Array
// creation takes AllocateFixed memory. The placement form zero-fills the
// given memory before construction; its delete does nothing.
class GarbageCollected {
 public:
  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void* operator new(size_t size, void* place);
  static void operator delete(void* block);
  static void operator delete[](void* block);
  static void operator delete(void*, void*) {}
};

// Five virtual operations in slot order; every other class of the library
// derives from this one and appends its own after them.
class Object : public GarbageCollected {
 public:
  virtual ~Object();
  // A new String: the decimal text of the low 32 bits of the address.
  virtual String* ToString();
  // True only for this very object.
  virtual bool Equals(Object* other);
  // Null: an object is not copyable unless its class says so.
  virtual Object* Clone();
  // The low 32 bits of the address.
  virtual uint32_t HashCode();
};

}  // namespace Atomic
