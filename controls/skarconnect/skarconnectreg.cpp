/*
 * Holds what the server needs to register and create its two coclasses: a table of registry rows
 * for each class, a class table that joins CLSID, creator function and rows, and a type library
 * entry. All of these are handed to one ComModule object, and SkarconnectModule returns that same
 * object on each call.
 */
#include "controls/skarconnect/skarconnectreg.h"

#include "controls/skarconnect/enumdataprovider.h"

namespace {

// These are macros because the rows build key paths by joining adjacent string literals, which a
// constexpr pointer cannot do.
#define SKAR_PROVIDER_CLSID "{E3F150D6-6481-42AD-9118-6C23DD59F5B3}"
#define SKAR_ENUM_CLSID "{E3F150D6-6481-42AD-9118-6C23DD59F5B4}"

// A null value name sets the key's default value. %MODULE% is filled in with the path of the
// loaded library at registration.
constexpr ComRegRow kProviderRows[] = {
    {"Skarconnect.DataProviderCoclass.1", nullptr, ComRegKind::Text, "DataProvider Class", 0},
    {"Skarconnect.DataProviderCoclass.1\\CLSID", nullptr, ComRegKind::Text, SKAR_PROVIDER_CLSID, 0},
    {"Skarconnect.DataProviderCoclass", nullptr, ComRegKind::Text, "DataProvider Class", 0},
    {"Skarconnect.DataProviderCoclass\\CLSID", nullptr, ComRegKind::Text, SKAR_PROVIDER_CLSID, 0},
    {"CLSID\\" SKAR_PROVIDER_CLSID, nullptr, ComRegKind::Text, "DataProvider Class", 0},
    {"CLSID\\" SKAR_PROVIDER_CLSID "\\ProgID", nullptr, ComRegKind::Text, "Skarconnect.DataProviderCoclass.1", 0},
    {"CLSID\\" SKAR_PROVIDER_CLSID "\\VersionIndependentProgID", nullptr, ComRegKind::Text,
     "Skarconnect.DataProviderCoclass", 0},
    {"CLSID\\" SKAR_PROVIDER_CLSID "\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {"CLSID\\" SKAR_PROVIDER_CLSID "\\InprocServer32", "ThreadingModel", ComRegKind::Text, "both", 0},
};

constexpr ComRegRow kEnumRows[] = {
    {"Skarconnect.EnumDataProviderCoclass.1", nullptr, ComRegKind::Text, "EnumDataProvider Class", 0},
    {"Skarconnect.EnumDataProviderCoclass.1\\CLSID", nullptr, ComRegKind::Text, SKAR_ENUM_CLSID, 0},
    {"Skarconnect.EnumDataProviderCoclass", nullptr, ComRegKind::Text, "EnumDataProvider Class", 0},
    {"Skarconnect.EnumDataProviderCoclass\\CLSID", nullptr, ComRegKind::Text, SKAR_ENUM_CLSID, 0},
    {"CLSID\\" SKAR_ENUM_CLSID, nullptr, ComRegKind::Text, "EnumDataProvider Class", 0},
    {"CLSID\\" SKAR_ENUM_CLSID "\\ProgID", nullptr, ComRegKind::Text, "Skarconnect.EnumDataProviderCoclass.1", 0},
    {"CLSID\\" SKAR_ENUM_CLSID "\\VersionIndependentProgID", nullptr, ComRegKind::Text,
     "Skarconnect.EnumDataProviderCoclass", 0},
    {"CLSID\\" SKAR_ENUM_CLSID "\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {"CLSID\\" SKAR_ENUM_CLSID "\\InprocServer32", "ThreadingModel", ComRegKind::Text, "both", 0},
};

// Declared ahead of its definition because of a circle: start needs the module's address, kClasses
// needs start, and the module is built from kClasses.
extern ComModule gModule;
// String objects handed out hold the module's lock like its own objects.
void start() { XStringSetModule(&gModule); }

constexpr ComClassEntry kClasses[] = {
    {&CLSID_DataProviderCoclass, CDataProviderObject::Creator, kProviderRows, std::size(kProviderRows), start,
     nullptr},
    {&CLSID_EnumDataProviderCoclass, CEnumDataProviderObject::Creator, kEnumRows, std::size(kEnumRows), nullptr,
     nullptr},
};

constexpr ComTypeLib kTypeLib = {&LIBID_SkarconnectLib, 1, 0, "Skarconnect 1.0 Type Library"};

ComModule gModule(kClasses, std::size(kClasses), &kTypeLib);

}  // namespace

ComModule& SkarconnectModule() { return gModule; }
