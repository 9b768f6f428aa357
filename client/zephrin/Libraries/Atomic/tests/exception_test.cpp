// The exception tree: its shape, the constructors' defaults, descriptions
// from codes, chains.
#include <cerrno>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;

namespace {

// Checks exceptions by their place in the class tree, by the code, description and message each
// constructor leaves, and by the links Append makes. Most tests use a table whose rows pair a new
// object with the expected answers, and one loop that compares them. Exceptions are handled,
// thrown and caught as pointers; no test here deletes them, so their memory is left to the
// environment that the fixture ends.
class AtomicExceptionTest : public AtomicTest {};

// dynamic_cast gives null when the object is not a Base, so a null e also answers false.
template <class Base>
bool Is(Exception* e) {
  return dynamic_cast<Base*>(e) != nullptr;
}

TEST_F(AtomicExceptionTest, TheTreeAnswersDynamicCast) {
  String* p = String::FromStatic(u"p");
  struct Row {
    Exception* e;
    bool runtime, index, stringIndex, io;
  } rows[] = {
      {new Exception(), false, false, false, false},
      {new RuntimeException(), true, false, false, false},
      {new IndexOutOfBoundsException(), true, true, false, false},
      {new StringIndexOutOfBoundsException(), true, true, true, false},
      {new NoSuchElementException(), true, false, false, false},
      {new IllegalStateException(), true, false, false, false},
      {new ConcurrentModificationException(), true, false, false, false},
      {new NullPointerException(), true, false, false, false},
      {new NumberFormatException(), true, false, false, false},
      {new InvalidFormatException(THROW_AT, p, FormatArg_End), true, false, false, false},
      {new InvalidArgumentException(THROW_AT, p, FormatArg_End), true, false, false, false},
      {new NotImplementedException(THROW_AT, p, FormatArg_End), true, false, false, false},
      {new IO::IOException(2u, THROW_AT, p, FormatArg_End), false, false, false, true},
  };
  for (const Row& r : rows) {
    EXPECT_TRUE(Is<Object>(r.e));
    // The type name is printed on failure, as the loop alone would not tell which row broke.
    EXPECT_EQ(Is<RuntimeException>(r.e), r.runtime) << typeid(*r.e).name();
    EXPECT_EQ(Is<IndexOutOfBoundsException>(r.e), r.index);
    EXPECT_EQ(Is<StringIndexOutOfBoundsException>(r.e), r.stringIndex);
    // IOException descends from the root and not from RuntimeException, so a handler for runtime
    // exceptions does not receive it.
    EXPECT_EQ(Is<IO::IOException>(r.e), r.io);
    // A handler of the root receives every one of them.
    EXPECT_EQ(Thrown<Exception>([&] { throw r.e; }), r.e);
  }
}

TEST_F(AtomicExceptionTest, ConstructorDefaults) {
  String* pattern = String::FromStatic(u"no placeholders");
  String* description = String::FromStatic(u"told");
  struct Row {
    Exception* e;
    // Without a code argument the value depends on class and constructor: a description alone
    // gives 0xFFFFFFFF for Exception but 0 for RuntimeException, and InvalidFormatException has
    // 13.
    uint32_t code;
    String* description;
    bool message;
  } rows[] = {
      {new Exception(), 0, nullptr, false},
      {new Exception(description, THROW_AT, pattern, FormatArg_End), 0xFFFFFFFF, description, true},
      {new Exception(description, uint64_t{42}, THROW_AT, nullptr), 0xFFFFFFFF, description, false},
      {new Exception(7u, description, THROW_AT, nullptr), 7, description, false},
      {new Exception(7u, THROW_AT, pattern, FormatArg_End), 7, nullptr, true},
      {new RuntimeException(description, THROW_AT, nullptr), 0, description, false},
      {new InvalidFormatException(THROW_AT, nullptr), 13, nullptr, false},
      {new InvalidArgumentException(THROW_AT, pattern, FormatArg_End), 160, nullptr, true},
      {new NotImplementedException(THROW_AT, nullptr), 0x80004001, nullptr, false},
      {new NumberFormatException(THROW_AT), 0, nullptr, false},
      {new IO::IOException(5u, description, THROW_AT, nullptr), 5, description, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.e->GetCode(), r.code);
    // A null description in the row means "not compared", not "expected to be null":
    // GetDescription can make a text from the code. It can also change a code of 0, so the code is
    // checked first.
    if (r.description != nullptr) EXPECT_EQ(r.e->GetDescription(), r.description);
    EXPECT_EQ(r.e->GetMessage() != nullptr, r.message);
    if (r.message) EXPECT_EQ(U(r.e->GetMessage()), u"no placeholders");
  }
  // These checks pick rows by index, so a new row belongs at the end of the table.
  EXPECT_EQ(rows[2].e->GetData(), 42u);
  EXPECT_EQ(rows[0].e->GetData(), 0u);
  EXPECT_EQ(rows[0].e->GetSourceFile(), nullptr);
  // Only the end is compared, because the folders before the name depend on how the build passes
  // the path. Without THROW_AT, as in row 0, there is no source file.
  EXPECT_TRUE(rows[1].e->GetSourceFile()->EndsWith(u"exception_test.cpp"));
}

TEST_F(AtomicExceptionTest, DescriptionsFromTheCode) {
  auto* nf = new NumberFormatException(THROW_AT);
  EXPECT_EQ(nf->GetCode(), 0u);
  // The first call makes the text and, finding the code 0, sets it to 0x80004005; the next call
  // returns the stored String.
  EXPECT_EQ(nf->GetDescription(), nf->GetDescription());  // the same String object
  EXPECT_EQ(nf->GetCode(), 0x80004005u);
  EXPECT_EQ(U(nf->GetDescription()), u"Unspecified error");  // without the line end

  struct Row {
    Exception* e;
    // The same number can have two texts: a plain 2 reads "The system cannot find the file
    // specified.", while Errno(ENOENT), also 2, reads "No such file or directory". A code without
    // any text is printed in hex, as for 0x80070057.
    const char16_t* text;
  } rows[] = {
      {new Exception(2u, THROW_AT, nullptr), u"The system cannot find the file specified."},
      {new InvalidFormatException(THROW_AT, nullptr), u"The data is invalid."},
      {new InvalidArgumentException(THROW_AT, nullptr), u"One or more arguments are not correct."},
      {new NotImplementedException(THROW_AT, nullptr), u"Not implemented"},
      {new Exception(1113u, THROW_AT, nullptr),
       u"No mapping for the Unicode character exists in the target multi-byte code page."},
      {new Exception(0x80070057u, THROW_AT, nullptr), u"Error 0x80070057"},
      {new Exception(Errno(EACCES), THROW_AT, nullptr), u"Permission denied"},
      {new IO::IOException(Errno(ENOENT), THROW_AT, nullptr), u"No such file or directory"},
      {new Exception(static_cast<uint32_t>(ENOSPC), THROW_AT, nullptr), u"No space left on device"},
  };
  for (const Row& r : rows) EXPECT_EQ(U(r.e->GetDescription()), r.text);
  // The errno origin affects the text but does not show in the code, which compares equal to the
  // bare EACCES.
  EXPECT_EQ(rows[6].e->GetCode(), static_cast<uint32_t>(EACCES));
}

TEST_F(AtomicExceptionTest, AppendLinksInOrder) {
  auto* a = new Exception();
  auto* b = new RuntimeException();
  auto* c = new IllegalStateException();
  EXPECT_EQ(a->GetNext(), nullptr);
  EXPECT_EQ(a->Append(b), b);
  // Append returns its argument, not the head, and adds at the end of the chain: called on a, it
  // links c behind b.
  EXPECT_EQ(a->Append(c), c);
  EXPECT_EQ(a->GetNext(), b);
  EXPECT_EQ(b->GetNext(), c);
  EXPECT_EQ(c->GetNext(), nullptr);
}

}  // namespace
