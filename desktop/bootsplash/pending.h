// What bootsplash runs for its command line (see pending.cpp).
#pragma once

namespace bootsplash {

// The exit code is always 0.
int Start(int argc, char** argv);

}  // namespace bootsplash
