// The fake engine answers the numbers a new database gives its first
// objects: domains 1 to 6, relations from firstRelation (129), attributes
// from firstAttribute (1025). Tests over the fake engine only.
#pragma once

#include <cstdint>

#include "server/jastrel/util/corvane/testing/fake_engine.h"

inline void ddlFakeFirstObjects(int64_t firstRelation = 129, int64_t firstAttribute = 1025) {
  for (int64_t d = 1; d <= 6; d++) fakeQueue("rel_create_dom", d);
  for (int64_t r = 0; r < 8; r++) fakeQueue("rel_create_rel", firstRelation + r);
  for (int64_t a = 0; a < 27; a++) fakeQueue("rel_create_att", firstAttribute + a);
}
