// Version line of this layer for the crash report.
#pragma once

void tpu_ver();
