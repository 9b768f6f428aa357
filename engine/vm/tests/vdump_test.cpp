#include "engine/vm/tests/vm_fixture.h"
