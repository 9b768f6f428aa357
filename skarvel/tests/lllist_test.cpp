/*
 * Checks the linked list through small heap items, comparing the values in order and the back
 * links after the changes. The tests cover removal, insertion, blocks and lists owned by an
 * element, and the limit on owned blocks. Elements are freed by the list functions, so a test
 * frees by hand only what the list refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "skarvel/lllist.h"

namespace {

// `link` has to stay the first member, because values() casts a link pointer straight back to an
// Item.
struct Item {
  llLink link;
  int value;
};

Item* newItem(int value) {
  auto* it = static_cast<Item*>(std::malloc(sizeof(Item)));
  llInitLink(it, sizeof(Item));
  it->value = value;
  return it;
}

// The list's values head to tail, checking the back links on the way.
std::vector<int> values(llLink* head) {
  std::vector<int> out;
  llLink* prev = nullptr;
  for (llLink* l = head; l; l = l->Next) {
    EXPECT_EQ(l->Prev, prev);
    out.push_back(reinterpret_cast<Item*>(l)->value);
    prev = l;
  }
  return out;
}

TEST(LlList, RemovingTheHeadMovesItAndTheTailAnswersNull) {
  llLink* head = nullptr;
  Item* a = newItem(1);
  Item* b = newItem(2);
  Item* c = newItem(3);
  for (Item* it : {a, b, c}) llAddLink(&head, llOf(it));
  EXPECT_EQ(values(head), (std::vector<int>{1, 2, 3}));
  // Removal answers with the element that followed, and frees the removed one, so `a` must not be
  // used after this.
  EXPECT_EQ(llRemoveLink(&head, llOf(a)), llOf(b));
  EXPECT_EQ(head, llOf(b));
  EXPECT_EQ(llRemoveLink(&head, llOf(c)), nullptr);
  EXPECT_EQ(values(head), (std::vector<int>{2}));
  EXPECT_EQ(llRemoveLink(&head, nullptr), nullptr);
  // The answer is the number of elements freed: only 2 is left by now, and an empty list gives 0.
  EXPECT_EQ(llFreeList(&head), 1);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(llFreeList(&head), 0);
}

TEST(LlList, InsertsBeforeAndAfter) {
  llLink* head = nullptr;
  // A null position is accepted only while the list is empty; the new element then becomes the
  // head.
  EXPECT_EQ(llInsertBefore(&head, nullptr, llOf(newItem(2))), head);
  Item* rejected = newItem(9);
  EXPECT_EQ(llInsertBefore(&head, nullptr, llOf(rejected)), nullptr);  // the list is not empty
  EXPECT_EQ(llInsertAfter(nullptr, llOf(rejected)), nullptr);
  // A refused element still belongs to the caller.
  std::free(rejected);
  llInsertBefore(&head, head, llOf(newItem(1)));
  llInsertAfter(head, llOf(newItem(5)));
  llAddLink(&head, llOf(newItem(3)));
  EXPECT_EQ(values(head), (std::vector<int>{1, 5, 2, 3}));
  llInsertBefore(&head, head->Next->Next, llOf(newItem(4)));
  EXPECT_EQ(values(head), (std::vector<int>{1, 5, 4, 2, 3}));
  llFreeList(&head);
}

TEST(LlList, AnElementFreesTheBlocksAndListsItOwns) {
  llLink* head = nullptr;
  Item* owner = newItem(1);
  llAddLink(&head, llOf(owner));
  llLink* owned = nullptr;
  for (int v : {10, 11, 12}) llAddLink(&owned, llOf(newItem(v)));
  // An owned element owning a block of its own: freed two levels down.
  llAddLocalPtr2Link(owned->Next, std::malloc(32));
  llAddLocalPtr2Link(llOf(owner), std::malloc(16));
  // The block above took slot 0, so the list goes into slot 1. Its flag marks the slot as a list,
  // to be freed element by element and not as one block.
  owner->link.LocalPtr[1] = owned;
  owner->link.LocalPtrFlags |= llListSlotFlag(1);
  EXPECT_EQ(llRemoveLink(&head, llOf(owner)), nullptr);  // the sanitizer reports any block left
  EXPECT_EQ(head, nullptr);
}

TEST(LlList, AFourthLocalBlockIsRefusedWithTheAssertLine) {
  Item* it = newItem(1);
  void* blocks[4];
  for (void*& b : blocks) b = std::malloc(8);
  for (int k = 0; k < 3; ++k) llAddLocalPtr2Link(llOf(it), blocks[k]);
  testing::internal::CaptureStderr();
  llAddLocalPtr2Link(llOf(it), blocks[3]);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ASSERT llAddLocalPtr2Link() passed the max local ptr list. Memory leak detected\n");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(it->link.LocalPtr[k], blocks[k]);
  // No flag is set, since the three slots hold plain blocks.
  EXPECT_EQ(it->link.LocalPtrFlags, 0u);
  std::free(blocks[3]);
  // The item was not added to a list, so a head pointing at it makes a list of one. Removing it
  // frees the three blocks as well.
  llLink* head = llOf(it);
  llRemoveLink(&head, head);
}

}  // namespace
