// Version line of this layer for the crash report.
#pragma once

void rpu_ver();

// The relation layer's section of the crash report: its state lines and
// profile, read without any lock (in the layer's library, rpu2).
void rpu_dump();
