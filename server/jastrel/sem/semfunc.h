// Function result rules: the extra operand fields an operator node carries
// behind its operand links.
#pragma once

#include "server/jastrel/sem/semtree.h"

int semGetNumOfExtraOpFields(XLONG op);
