// talvojni.h compiles alone and declares every client class: one operation
// of each named here (unevaluated, so nothing needs a definition yet).
#include "talvo/jni/talvojni.h"

#include <type_traits>

// Comparing the exact pointer-to-member type pins the return type, each parameter type and
// constness at once, so a changed int32_t in the header stops the build here. Taking the address
// also needs one accessible member of that name: an added overload would leave decltype unable to
// choose, and that fails too.
static_assert(std::is_same_v<decltype(&CTalvo::connect),
                             int32_t (CTalvo::*)(const TalvoWChar*, const TalvoWChar*, const TalvoWChar*,
                                                 const TalvoWChar*, int32_t)>);
// The trailing const is part of the compared type, so losing it on this getter fails here even
// though calls through a non-const object would still compile.
static_assert(std::is_same_v<decltype(&CDatabaseStorage::getFirstDatabase), CDatabaseN* (CDatabaseStorage::*)() const>);
static_assert(std::is_same_v<decltype(&CDatabaseStorage::addListener),
                             void (CDatabaseStorage::*)(CDatabaseEventHandler*)>);
static_assert(std::is_same_v<decltype(&CDatabaseN::unlock), void (CDatabaseN::*)(CDatabaseEntry*, bool)>);
// This size is a double while CFileEntry::getSize below is an int64_t; is_same_v accepts no
// conversion between the two.
static_assert(std::is_same_v<decltype(&CDatabaseEntry::getPrimaryFileSize), double (CDatabaseEntry::*)() const>);
static_assert(std::is_same_v<decltype(&CDatabaseConfig::lockDrive), CDatabaseDriveEntry* (CDatabaseConfig::*)(int32_t)>);
static_assert(std::is_same_v<decltype(&CDatabaseConfigEntry::setTempDriveSize), void (CDatabaseConfigEntry::*)(double)>);
static_assert(std::is_same_v<decltype(&CDatabaseDriveEntry::getPath), JavaString (CDatabaseDriveEntry::*)() const>);
static_assert(std::is_same_v<decltype(&CDatabaseView::keepChange),
                             void (CDatabaseView::*)(const TalvoWChar*, const TalvoWChar*, int32_t, bool)>);
static_assert(std::is_same_v<decltype(&CDatabaseViewEntry::getFileSeparator), JavaString (CDatabaseViewEntry::*)() const>);
static_assert(std::is_same_v<decltype(&CDatabaseSkarvel::rollLog),
                             void (CDatabaseSkarvel::*)(const TalvoWChar*, const TalvoWChar*)>);
static_assert(std::is_same_v<decltype(&CDatabaseSkarvelEntry::getExecClass), JavaString (CDatabaseSkarvelEntry::*)() const>);
static_assert(std::is_same_v<decltype(&CDatabasePVDB::setData), void (CDatabasePVDB::*)(const TalvoWChar*, int32_t)>);
// Unlike CDatabaseStorage::getFirstDatabase this getter is not const, and adding const would fail
// the comparison just as removing it does there.
static_assert(std::is_same_v<decltype(&CSkarvelConfig::getFirstNode), CNodeEntry* (CSkarvelConfig::*)()>);
static_assert(std::is_same_v<decltype(&CNodeEntry::setDatabasePath), void (CNodeEntry::*)(const TalvoWChar*)>);
static_assert(std::is_same_v<decltype(&CSubclassEntry::getClazzName), JavaString (CSubclassEntry::*)() const>);
static_assert(std::is_same_v<decltype(&CAccountManager::unlockAccount),
                             void (CAccountManager::*)(int32_t, CAccountEntry*, bool)>);
static_assert(std::is_same_v<decltype(&CAccountEntry::getPassword), JavaString (CAccountEntry::*)() const>);
static_assert(std::is_same_v<decltype(&CFileN::unlockFile), void (CFileN::*)(JavaArray<jbyte>*, bool)>);
static_assert(std::is_same_v<decltype(&CFileEntry::getSize), int64_t (CFileEntry::*)() const>);
static_assert(std::is_same_v<decltype(&CDirectoryManager::getRootDrives), JavaStringArray* (CDirectoryManager::*)() const>);
// The member is looked up exactly as spelt here, so a rename in the header has to be matched on
// this line.
static_assert(std::is_same_v<decltype(&CDirectoryEntry::isWriteale), bool (CDirectoryEntry::*)() const>);
static_assert(std::is_same_v<decltype(&CLogManager::getLogEntry), CLogEntry* (CLogManager::*)(int32_t) const>);
static_assert(std::is_same_v<decltype(&CLogEntry::getNumber), int32_t (CLogEntry::*)() const>);
static_assert(std::is_same_v<decltype(&CLogEvent::getLog), JavaString (CLogEvent::*)() const>);
static_assert(std::is_same_v<decltype(&CNotifyEvent::getEventType), int32_t (CNotifyEvent::*)() const>);
static_assert(std::is_same_v<decltype(&CModifyEvent::getChildHandle), int32_t (CModifyEvent::*)() const>);
// With no virtual destructor, deleting a derived handler through a CDatabaseEventHandler pointer
// is undefined, so whoever creates a handler must destroy it by its own type. Adding a virtual
// destructor to the class fails this line.
static_assert(std::is_abstract_v<CDatabaseEventHandler> && !std::has_virtual_destructor_v<CDatabaseEventHandler>);
// An error object that is thrown must be copyable or movable, and a copy taken through the base
// type would lose a derived part, so handlers catch it by const reference.
static_assert(std::is_polymorphic_v<CTalvoError> && std::is_copy_constructible_v<CTalvoError>);
