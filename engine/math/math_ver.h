// Version line of this layer for the crash report.
#pragma once

void math_ver();
