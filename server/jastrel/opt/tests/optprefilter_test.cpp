#include "server/jastrel/opt/tests/optsemi_fixture.h"
