// Date and time of the build, in the compiler's forms ("Jun  6 2017",
// "04:26:59"). Taken once when the build is configured, from
// SOURCE_DATE_EPOCH when it is set, so that units need no __DATE__/__TIME__
// and a reproducible build gives the same bytes.
#pragma once

const char* AfxBuildDate();
const char* AfxBuildTime();
