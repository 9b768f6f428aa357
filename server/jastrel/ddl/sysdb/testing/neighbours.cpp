// Doubles of what the system database's start-up calls before its owners
// exist.
#include "server/jastrel/util/dbfile.h"

const char* utlDataFileExt(int64_t fileNo) { return fileNo == 0 ? ".cd0" : ".cdx"; }
