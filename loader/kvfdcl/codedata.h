// The block coders' side of the codecs: the codec a KVF file names.
#pragma once

#include <memory>

#include "loader/kvfdcl/model.h"

namespace loader {

// The codec named by a file header, initialised (with caller memory when
// given, see CPPMD::MemoryBytes): null or "" PPMd order 3 in 10 MiB; "PPM RC"
// (RC mode first when rcFirst); "PPM" with an order digit 2 to 9, a comma and
// 1 to 63 MiB; "RC1". Anything else prints "Undefined coder type" and gives
// null. A codec whose arena could not be had fails every Encode and Decode.
std::unique_ptr<CAbstractCodec> CreateCodecByName(const char* name, bool rcFirst,
                                                  bool forEncoding, void* memory);

}  // namespace loader
