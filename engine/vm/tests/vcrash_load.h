// The vector layer's load for the page manager's crash runs: a connection
// builds and changes a tree under the root, takes temporaries, checkpoints
// and dismounts until it is killed; the check finds the last checkpoint's
// tree through a new connection and no temporary.
#pragma once

#include "engine/mm/tests/mcrash.h"
#include "engine/vm/tests/vm_fixture.h"

extern const CrashUpperLoad vm_crash_load;

class TreeWorker;
struct Node;
// A layer above replaces every other tree step of the load with its own
// change of the held top and its model (null: the tree worker's steps only).
void vm_crash_set_step(void (*step)(TreeWorker& w, CVID top, Node& tn));

// The fixture's database left unmounted: the rounds make their own.
class VcrashTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    vec_detach(conn_);
    corkey_set(0, COR_NOCONN_KEY);
    vec_dismount();
  }
};
