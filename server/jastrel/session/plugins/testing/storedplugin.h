// Plug-ins stored in the catalog's double: a SYSTEM.PLUGINS row with a test
// plug-in's image (server/lib/wexi/testing) and rows of SYSTEM.PLUGINPARAMS.
// Tests and benchmarks only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/cat/testing/catfake.h"

// A row as an install leaves it, with DATA and DATASIZE as given.
inline void wexiTestAddPlugInRow(int64_t id, const char* name, const std::string& data, int64_t size) {
  const CatTableDef* t = catTableDef("plugins");
  CatFakeRow row(static_cast<size_t>(t->count));
  row[static_cast<size_t>(catColumnIndex(t, "PLUGINID"))] = catFakeInt(id);
  row[static_cast<size_t>(catColumnIndex(t, "NAME"))] = catFakeBytes(name);
  row[static_cast<size_t>(catColumnIndex(t, "DATA"))] = catFakeBytes(data);
  row[static_cast<size_t>(catColumnIndex(t, "DATASIZE"))] = catFakeInt(size);
  catFakeTable("plugins").push_back(row);
}

// A row holding the image of the plug-in file; the image.
inline std::string wexiTestStorePlugIn(int64_t id, const char* name, const char* path) {
  const std::string image = read_file(path);
  wexiTestAddPlugInRow(id, name, image, static_cast<int64_t>(image.size()));
  return image;
}

inline void wexiTestAddParam(int64_t plugin, int64_t object, const std::string& name, const std::string& value) {
  catFakeTable("pluginparams").push_back({catFakeInt(plugin), catFakeInt(object), catFakeBytes(name), catFakeBytes(value)});
}
