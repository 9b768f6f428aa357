// Version line of this layer for the crash report.
#pragma once

void rpu_ver();

// The relation layer's section of the crash report.
void rpu_dump();
