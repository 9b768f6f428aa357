# Build rules shared by every component.
include(${CMAKE_CURRENT_LIST_DIR}/FileInfo.cmake)

find_program(CORVANE_CCACHE ccache)
if(CORVANE_CCACHE)
  # A fresh clone in another folder reuses the objects: paths are hashed relative
  # to the source root and the build folder is not part of the hash.
  # The precompiled test header is force-included (-include), which the cache
  # takes only with this sloppiness.
  # Depend mode keys a unit by its source, its command and the headers the
  # compiler's own dependency file names: a miss compiles once, without the
  # preprocessor run that otherwise adds a tenth to a small unit.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
      CCACHE_SLOPPINESS=pch_defines,time_macros ${CORVANE_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(CORVANE_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # GCC's -Wall set, which the optimised build checks: Clang's -Wall adds
  # character constants as subscripts, overloads a derived class hides (the
  # window layer's Create of its own shape), constant indices past a
  # one-element array (the engine's variable-length records), formats passed
  # on by the trace wrappers, fixed-width formats it sizes differently,
  # unused constants, private fields and lambda captures, and array
  # designators (a GNU extension here); the GCC warnings that pragmas name are
  # unknown to it; and it reports libstdc++ 12's own use of a deprecated
  # function inside std::stable_sort.
  list(APPEND CORVANE_WARNINGS -Wno-char-subscripts -Wno-overloaded-virtual -Wno-array-bounds
       -Wno-format-security -Wno-format-truncation -Wno-unused-const-variable
       -Wno-unused-private-field -Wno-unused-lambda-capture -Wno-c99-designator
       -Wno-unknown-warning-option -Wno-deprecated-declarations)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports "restrict" overlaps and memcpy bounds past the
  # largest object inside libstdc++ for "literal" + std::string and for a
  # short literal assigned to a string (GCC bugs 105329, 105651): false
  # alarms, a dozen in the product a build; off, so that the optimised build
  # prints no warning (GCC 13 and Clang check these copies).
  list(APPEND CORVANE_WARNINGS -Wno-restrict -Wno-stringop-overflow)
endif()
if(CORVANE_SANITIZE)
  set(CORVANE_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
  add_compile_options(${CORVANE_SAN_FLAGS} -O1 -g1)
  add_link_options(${CORVANE_SAN_FLAGS})
  # Programs link at fixed addresses: UBSan's data for each check site gives
  # a test program over a million relative relocations, which a PIE applies
  # at every start, and every test starts a process of its own (an empty
  # run of the column layer's tests takes 0.044 CPU-seconds, not 0.070).
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # One shared runtime for programs and the driver library, as GCC links
    # it: a host built without the sanitizers loads it first (LD_PRELOAD).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE CORVANE_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    # UBSan's runtime is part of AddressSanitizer's there.
    set(CORVANE_UBSAN_RUNTIME ${CORVANE_ASAN_RUNTIME})
    get_filename_component(runtime_dir ${CORVANE_ASAN_RUNTIME} DIRECTORY)
    add_link_options(-shared-libasan LINKER:-rpath,${runtime_dir})
    # GCC's name for the sanitizer, which the code tests.
    add_compile_definitions(__SANITIZE_ADDRESS__=1)
    # GCC's UBSan checks: Clang's adds offsets from a null base (the parse
    # tree's based pointers have one), defined behaviour with null-pointer
    # checks kept, and calls through a pointer of another function type (the
    # loader's user libraries declare their entries in C).
    add_compile_options(-fno-delete-null-pointer-checks -fno-sanitize=function)
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE CORVANE_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                    OUTPUT_VARIABLE CORVANE_UBSAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
elseif(CORVANE_TSAN)
  set(CORVANE_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${CORVANE_SAN_FLAGS} -O1 -g1)
  add_link_options(${CORVANE_SAN_FLAGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_definitions(__SANITIZE_THREAD__=1)
  endif()
endif()
# The sanitizer flavours carry line tables only (-g1, a fifth off a library
# unit's compile): the sanitizers' reports name the same functions, inlined
# frames, files and lines; a debugger shows no local variables. Their test
# code compiles unoptimised: a GoogleTest unit under ASan and UBSan takes
# about 2.3 times as long at -O1, where the code under test keeps running.
# The sanitizers still instrument it.
set(CORVANE_TEST_FLAGS)
if(CORVANE_SANITIZE OR CORVANE_TSAN)
  set(CORVANE_TEST_FLAGS -O0)
endif()
if((CORVANE_TSAN OR NOT CORVANE_SANITIZE) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 under ThreadSanitizer and at -O3 with the precompiled test header
  # reports std::string copies in char_traits as out of bounds (and, with
  # that off, as reading past their source), and the vectors of
  # aggregate-initialised case tables as maybe uninitialized: false alarms
  # inside libstdc++, some sixty a build, off in the test code (Clang checks
  # the same units in the sanitizer flavours).
  list(APPEND CORVANE_TEST_FLAGS -Wno-array-bounds -Wno-maybe-uninitialized -Wno-stringop-overread)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GoogleTest's assertions are made to stand under a bare if (their own
  # switch takes the else); GCC's dangling-else warning does not see that.
  list(APPEND CORVANE_TEST_FLAGS -Wno-dangling-else)
endif()
# Clang leaves weak copies of some std::string members in our objects, and
# lld takes an archive member for a symbol still undefined wherever the
# archive stands on the line: GoogleTest's use of one would pull a whole unit
# (and what it calls) into a program. The standard library's shared
# definitions come first.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_link_options(-lstdc++)
endif()
# Every flavour links with lld: the sanitizer flavours' test programs, with
# their full debug information, link several times faster than with ld.bfd,
# and a symbol is taken from the first archive on the line that defines it,
# whatever the order the archives are met in. With ld.bfd a test program
# that links a real library beside the fake that another test double brings
# (the dictionary beside the engine-bridge fake's fake dictionary) took the
# fake's definitions as well and failed to link in the optimised build.
find_program(CORVANE_LLD ld.lld)
if(CORVANE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# The lock-order checker (engine/tst/README.md) runs in the sanitizer flavours.
if(CORVANE_SANITIZE OR CORVANE_TSAN)
  add_compile_definitions(CORVANE_LOCKCHECK)
endif()
# The sanitizer's options for every test. One variable only: the test
# properties cannot carry a list. The ThreadSanitizer run's suppressions file
# says what it leaves out and why; its lock-order detector is on, beside the
# engine's own checker.
if(CORVANE_TSAN)
  set(CORVANE_TEST_ENV
      "TSAN_OPTIONS=halt_on_error=1:detect_deadlocks=1:suppressions=${CMAKE_CURRENT_LIST_DIR}/../scripts/tsan.supp")
else()
  set(CORVANE_TEST_ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
endif()

# corvane_source_paths(SOURCES ... DEFINITIONS NAME="path" ...): a path of this
# clone or build folder, defined for the few units that use it. Defined for a
# whole program, it would put the clone's folder on every unit's command line
# and so in the compiler cache's key: a clone elsewhere would rebuild them all.
function(corvane_source_paths)
  cmake_parse_arguments(A "" "" "SOURCES;DEFINITIONS" ${ARGN})
  set_property(SOURCE ${A_SOURCES} APPEND PROPERTY COMPILE_DEFINITIONS ${A_DEFINITIONS})
endfunction()

# corvane_library(NAME [SHARED] SOURCES ... [DEPS ...]): one static library
# per component. SHARED makes it libcorv<NAME>.so, for a layer whose state
# is the process's (the window layer's tables, its class library's): the
# programs and the in-process modules that link it then share one copy.
# Programs find it by the build folder's run path.
function(corvane_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME corv${name} POSITION_INDEPENDENT_CODE ON)
    corvane_com_no_undefined(${name})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  corvane_use_product_pch(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  corvane_defer_product_batch(${name})
endfunction()

# corvane_program(NAME [TESTING] [DESCRIPTION text] SOURCES ... [DEPS ...]):
# TESTING marks a program that only tests run (it may link test doubles);
# every other program carries its version data (corvane_file_info), its
# description the program's name unless given.
function(corvane_program name)
  cmake_parse_arguments(A "TESTING" "DESCRIPTION" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  corvane_use_product_pch(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  corvane_defer_product_batch(${name})
  if(A_TESTING)
    return()
  endif()
  corvane_file_info(${name} DESCRIPTION "${A_DESCRIPTION}")
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL corvane_program_check [[${name}]])")
endfunction()

# Test doubles live in testing/ folders and link only into tests: the
# configuration fails when a program links, directly or through other
# libraries, a library built from a testing/ source. Run once every
# component is read.
function(corvane_testing_sources lib out)
  get_target_property(type ${lib} TYPE)
  set(${out} "" PARENT_SCOPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(sources ${lib} SOURCES)
  set(found)
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
    if(path MATCHES "/testing/")
      list(APPEND found ${path})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
function(corvane_program_check exe)
  set(todo ${exe})
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(NOT t STREQUAL exe)
      corvane_testing_sources(${t} doubles)
      if(doubles)
        list(GET doubles 0 first)
        message(FATAL_ERROR "program ${exe} links ${t}, built from the test double ${first}")
      endif()
    endif()
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(deps ${t} ${prop})
      if(deps)
        list(APPEND todo ${deps})
      endif()
    endforeach()
  endwhile()
endfunction()

# Test code compiles with GoogleTest and the standard headers the tests use
# most precompiled, once per flavour (CORVANE_TEST_PCH=OFF compiles them in
# each unit). The list names system headers only: the header's text is then
# the same in every clone, and so is the cache's key of what is built from it.
option(CORVANE_TEST_PCH "Precompile GoogleTest for the test programs" ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_GENERATOR MATCHES "Ninja")
  # CMake names Clang's precompiled headers by absolute paths behind -Xclang,
  # which the cache does not make relative, so a second clone would miss on
  # every unit that uses one: they are named relative to the build folder,
  # where Ninja runs every command (a user names its header's target in
  # CORVANE_PCH). Position-independent units take none: Clang refuses a
  # header precompiled for other code.
  set(use $<NOT:$<BOOL:$<TARGET_PROPERTY:POSITION_INDEPENDENT_CODE>>>)
  set(hxx CMakeFiles/$<TARGET_PROPERTY:CORVANE_PCH>.dir/cmake_pch.hxx)
  set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -emit-pch -Xclang -include -Xclang
      CMakeFiles/$<TARGET_PROPERTY:NAME>.dir/cmake_pch.hxx -x c++-header)
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH $<${use}:-Xclang> $<${use}:-include-pch> $<${use}:-Xclang>
      $<${use}:${hxx}.pch> $<${use}:-Xclang> $<${use}:-include> $<${use}:-Xclang> $<${use}:${hxx}>)
  unset(use)
  unset(hxx)
  # The headers' texts inside the precompiled form: one the cache brings from
  # another clone (naming that clone's folder) still serves.
  set(CORVANE_CLANG_PCH_FLAGS "SHELL:-Xclang -fmodules-embed-all-files" "SHELL:-Xclang -fno-pch-timestamp")
endif()

# Units of `target` compile with the header precompiled by target `pch`.
function(corvane_use_pch target pch)
  target_precompile_headers(${target} REUSE_FROM ${pch})
  set_target_properties(${target} PROPERTIES CORVANE_PCH ${pch})
endfunction()

# Under Clang the sanitizer flavours' product code compiles with the standard
# headers it uses most precompiled (nearly half of a unit's time). Every unit
# still includes what it uses: the optimised flavour, without it, checks.
function(corvane_product_pch)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_GENERATOR MATCHES "Ninja" OR
     NOT (CORVANE_SANITIZE OR CORVANE_TSAN))
    return()
  endif()
  add_library(corvane_pch OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/product_pch.cpp)
  target_compile_options(corvane_pch PRIVATE ${CORVANE_WARNINGS} ${CORVANE_CLANG_PCH_FLAGS})
  target_precompile_headers(corvane_pch PRIVATE
    <algorithm> <atomic> <chrono> <cstdio> <cstdlib> <cstring> <functional> <map> <memory> <mutex> <set>
    <string> <thread> <vector>)
  set_target_properties(corvane_pch PROPERTIES CORVANE_PCH corvane_pch)
endfunction()

function(corvane_use_product_pch target)
  if(TARGET corvane_pch)
    corvane_use_pch(${target} corvane_pch)
  endif()
endfunction()

function(corvane_test_pch)
  if(NOT CORVANE_TEST_PCH)
    return()
  endif()
  add_library(corvane_test_pch OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_pch.cpp)
  target_compile_options(corvane_test_pch PRIVATE ${CORVANE_WARNINGS} ${CORVANE_TEST_FLAGS}
                         ${CORVANE_CLANG_PCH_FLAGS})
  target_link_libraries(corvane_test_pch PUBLIC GTest::gtest)
  target_precompile_headers(corvane_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstring> <fstream> <random> <thread>)
  set_target_properties(corvane_test_pch PROPERTIES CORVANE_PCH corvane_test_pch)
endfunction()

# Compile options of every test unit: the warnings of our code and the
# precompiled test header.
function(corvane_test_compile target)
  target_compile_options(${target} PRIVATE ${CORVANE_WARNINGS} ${CORVANE_TEST_FLAGS})
  if(TARGET corvane_test_pch)
    corvane_use_pch(${target} corvane_test_pch)
  endif()
endfunction()

# corvane_test_support(COMPONENT [SOURCES ...] [MAIN source] [DEPS ...]): the
# component's test sources shared by several of its test programs (fixtures,
# crash-run helpers) compile once, into the static library
# COMPONENT_testsupport; MAIN, a main() of its own, into the object library
# COMPONENT_testmain. A test program that names one of these sources in its
# SOURCES links the library or the object in its place, so the programs'
# source lists stay as they read.
function(corvane_test_support_register src target)
  get_filename_component(path ${src} ABSOLUTE)
  set_property(GLOBAL PROPERTY CORVANE_TEST_SUPPORT:${path} ${target})
endfunction()

# Run once every component is read, since a program may name a component's
# shared test source before that component has declared it: the program's
# shared sources leave its source list and their library joins its link.
function(corvane_test_resolve exe)
  get_target_property(dir ${exe} SOURCE_DIR)
  get_target_property(all ${exe} SOURCES)
  set(sources)
  set(support)
  foreach(src IN LISTS all)
    set(lib)
    if(NOT src MATCHES "^\\$<")
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
      get_property(lib GLOBAL PROPERTY CORVANE_TEST_SUPPORT:${path})
    endif()
    if(lib)
      list(APPEND support ${lib})
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  if(support)
    list(REMOVE_DUPLICATES support)
    set_property(TARGET ${exe} PROPERTY SOURCES ${sources})
    target_link_libraries(${exe} PRIVATE ${support})
  endif()
  corvane_test_batch(${exe})
endfunction()

# Test units compile in batches (CORVANE_TEST_BATCH sources to a unit, 1 for
# none): every unit of a test program compiles the same inline functions and
# templates again (GoogleTest's assertions, the containers), most of a test
# unit's time at -O0, and a batch of eight takes about 60% of its sources'
# time apart. The sanitizer flavours' product libraries and programs compile
# in batches too (CORVANE_PRODUCT_BATCH): the optimised flavour compiles
# every source alone, where a missing include or a clash of names shows.
# The batch files include their sources by paths relative to the source
# root, so a clone in another folder hits the compiler cache (CMake's
# UNITY_BUILD writes absolute paths). The sources of a batch share one unit:
# names in their anonymous namespaces and their static names must differ, as
# must their macros. A source that cannot share one (or that must stay alone
# for its own reasons) is marked SKIP_UNITY_BUILD_INCLUSION in its
# CMakeLists.txt; one with its own compile options or definitions stays alone
# anyway, as do generated sources and test doubles (testing/ folders, which
# corvane_program_check finds by their paths). A test batch is a run of
# consecutive sources in the program's list; a product batch, of the
# target's sources in the order of their paths (below).
set(CORVANE_TEST_BATCH 8 CACHE STRING "Test sources compiled together in one unit (1: none)")
set(CORVANE_PRODUCT_BATCH 8 CACHE STRING
    "Product sources compiled together in one unit in the sanitizer flavours (1: none)")
function(corvane_batch target size what)
  if(size LESS 2)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(bin ${target} BINARY_DIR)
  get_target_property(all ${target} SOURCES)
  set(alone)
  set(batched)
  foreach(src IN LISTS all)
    set(ok OFF)
    if(NOT src MATCHES "^\\$<" AND src MATCHES "\\.cpp$")
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
      set(ok ON)
      if(rel MATCHES "^\\.\\./" OR (what STREQUAL "Product" AND path MATCHES "/testing/"))
        set(ok OFF)
      endif()
      string(FIND "${path}/" "${PROJECT_BINARY_DIR}/" in_build)
      if(in_build EQUAL 0)
        set(ok OFF)
      endif()
      foreach(prop SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                   INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS GENERATED HEADER_FILE_ONLY
                   OBJECT_DEPENDS)
        get_source_file_property(value ${path} DIRECTORY ${dir} ${prop})
        if(value)
          set(ok OFF)
        endif()
      endforeach()
    endif()
    if(ok)
      list(APPEND batched ${rel})
    else()
      list(APPEND alone ${src})
    endif()
  endforeach()
  list(LENGTH batched n)
  if(n LESS 2)
    return()
  endif()
  set(sources ${alone})
  if(what STREQUAL "Product")
    # Product batches end where a source's path says (a hash of it), after
    # half a batch at least: a source added, removed or moved in the list
    # changes its own batch only, so the sources that share a unit with it
    # are the ones its author's build compiles beside it. A batch is named
    # by its first source.
    list(SORT batched)
    math(EXPR least "${size} / 2")
    math(EXPR most "${size} * 2")
    math(EXPR odds "${size} - ${least} + 1")
  else()
    set(least ${size})
    set(most ${size})
    set(odds 1)
  endif()
  set(i 0)
  set(k 0)
  set(b 0)
  set(text)
  set(first)
  foreach(rel IN LISTS batched)
    string(APPEND text "#include \"${rel}\"\n")
    if(NOT first)
      set(first ${rel})
    endif()
    math(EXPR i "${i} + 1")
    math(EXPR k "${k} + 1")
    string(MD5 h "${rel}")
    string(SUBSTRING ${h} 0 6 h)
    math(EXPR cut "0x${h} % ${odds}")
    if((k GREATER_EQUAL least AND cut EQUAL 0) OR k GREATER_EQUAL most OR i EQUAL n)
      if(what STREQUAL "Product")
        string(MD5 h "${first}")
        string(SUBSTRING ${h} 0 8 h)
        set(unit ${bin}/${target}_batch_${h}.cpp)
      else()
        set(unit ${bin}/${target}_batch${b}.cpp)
      endif()
      file(CONFIGURE OUTPUT ${unit} CONTENT "// ${what} sources compiled as one unit.\n${text}")
      # GCC takes an included source for a header: a fixture in an anonymous
      # namespace with its tests outside it would be reported.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_property(SOURCE ${unit} DIRECTORY ${dir} PROPERTY COMPILE_OPTIONS -Wno-subobject-linkage)
      endif()
      list(APPEND sources ${unit})
      math(EXPR b "${b} + 1")
      set(k 0)
      set(text)
      set(first)
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
function(corvane_test_batch exe)
  corvane_batch(${exe} ${CORVANE_TEST_BATCH} Test)
endfunction()
# Run once every component is read: the properties a CMakeLists.txt sets on
# a library's sources after declaring it are then known.
# A batch's object is one archive member: a program that needs one of its
# sources takes the others' references too. The SQL layer's test programs
# link parts of its libraries beside test doubles of their neighbours, so its
# folders (CORVANE_UNBATCHED_DIRS, relative to the source root) compile their
# sources alone.
set(CORVANE_UNBATCHED_DIRS server/jastrel)
function(corvane_product_batch target)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(skip IN LISTS CORVANE_UNBATCHED_DIRS)
    string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/${skip}/" at)
    if(at EQUAL 0)
      return()
    endif()
  endforeach()
  if(CORVANE_SANITIZE OR CORVANE_TSAN)
    corvane_batch(${target} ${CORVANE_PRODUCT_BATCH} Product)
  endif()
endfunction()
function(corvane_defer_product_batch target)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL corvane_product_batch [[${target}]])")
endfunction()

function(corvane_test_support component)
  cmake_parse_arguments(A "" "MAIN" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    set(lib ${component}_testsupport)
    add_library(${lib} STATIC ${A_SOURCES})
    corvane_test_compile(${lib})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} PUBLIC ${A_DEPS} GTest::gtest)
    foreach(src IN LISTS A_SOURCES)
      corvane_test_support_register(${src} ${lib})
    endforeach()
  endif()
  if(A_MAIN)
    set(obj ${component}_testmain)
    add_library(${obj} OBJECT ${A_MAIN})
    corvane_test_compile(${obj})
    target_link_libraries(${obj} PUBLIC ${A_DEPS} GTest::gtest)
    corvane_test_support_register(${A_MAIN} ${obj})
  endif()
endfunction()

# corvane_test(COMPONENT SOURCES ... [DEPS ...] [LABELS ...] [MAIN target]
# [UNSANITIZED Suite.Name ...] [ALONE regex]): one GoogleTest executable per component,
# every test registered with CTest and labelled by the component so one
# component can run alone (ctest -L COMPONENT). UNSANITIZED names the tests
# compiled only without the sanitizers (a JVM beside their runtimes): they
# join label unsanitized, which scripts/test runs in the optimised flavour.
option(CORVANE_LONG_TESTS "Build the test programs labelled long" OFF)
set(CORVANE_TEST_GROUP 10 CACHE STRING "Cases of one suite run in one test process, at most (1: each alone)")
function(corvane_test component)
  cmake_parse_arguments(A "" "MAIN;ALONE" "SOURCES;DEPS;LABELS;UNSANITIZED" ${ARGN})
  set(exe ${component}_tests)
  # A long program left out is still defined, for the lines that add to it,
  # but built only on request and registered with no test.
  set(skip OFF)
  if("long" IN_LIST A_LABELS AND NOT CORVANE_LONG_TESTS)
    set(skip ON)
    add_executable(${exe} EXCLUDE_FROM_ALL ${A_SOURCES})
  else()
    add_executable(${exe} ${A_SOURCES})
    set_property(GLOBAL APPEND PROPERTY CORVANE_TEST_PROGRAMS ${exe})
  endif()
  corvane_test_compile(${exe})
  # A deferred call reads its arguments when it runs: the name goes in as text.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL corvane_test_resolve [[${exe}]])")
  if(NOT A_MAIN)
    set(A_MAIN GTest::gtest_main)
  endif()
  target_link_libraries(${exe} PRIVATE ${A_DEPS} ${A_MAIN} GTest::gtest)
  # Symbol names in the crash report's stack section.
  set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)
  if(skip)
    return()
  endif()
  # A test suite whose name ends in Child runs only in a process another
  # test starts (its settings in the environment): not registered. The cases
  # are listed and labelled when ctest reads the folder (CorvaneTestList.cmake):
  # the component and LABELS, long for a name ending in Long (or Long/<n> for
  # a parameter), nothreads for one named in scripts/tsan-nothreads.txt,
  # unsanitized for an UNSANITIZED one; ALONE is an expression of cases that
  # must have a process of their own.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_list.cmake)
  string(JOIN ";" labels ${component} ${A_LABELS})
  file(GENERATE OUTPUT ${script} CONTENT
    "set(corvane_t_exe [==[$<TARGET_FILE:${exe}>]==])
set(corvane_t_name [==[${exe}]==])
set(corvane_t_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(corvane_t_labels [==[${labels}]==])
set(corvane_t_unsanitized [==[${A_UNSANITIZED}]==])
set(corvane_t_alone [==[${A_ALONE}]==])
set(corvane_t_env [==[${CORVANE_TEST_ENV}]==])
set(corvane_t_group [==[${CORVANE_TEST_GROUP}]==])
set(corvane_t_nothreads [==[${PROJECT_SOURCE_DIR}/scripts/tsan-nothreads.txt]==])
set(corvane_t_tsanskip [==[${PROJECT_SOURCE_DIR}/scripts/tsan-skip.txt]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/CorvaneTestList.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# corvane_gui_test(COMPONENT SOURCES ... [DEPS ...]): a GoogleTest program
# with its own main that opens real windows. CTest starts it under a virtual
# display (xvfb-run), labelled by the component and "gui". Leak detection is
# off there: Qt, fontconfig and D-Bus keep process-long caches.
function(corvane_gui_test component)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  set(exe ${component}_gui_tests)
  add_executable(${exe} ${A_SOURCES})
  set_property(GLOBAL APPEND PROPERTY CORVANE_TEST_PROGRAMS ${exe})
  corvane_test_compile(${exe})
  target_link_libraries(${exe} PRIVATE ${A_DEPS} GTest::gtest)
  add_test(NAME ${component}_gui
           COMMAND xvfb-run -a -s "-screen 0 1024x768x24" $<TARGET_FILE:${exe}>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # One virtual display at a time: xvfb-run -a picks its display number racily.
  set_tests_properties(${component}_gui PROPERTIES LABELS "${component};gui" TIMEOUT 300 RESOURCE_LOCK xvfb
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

find_package(Threads REQUIRED)

# corvane_test_module(TARGET KIND OBJECTS obj... [HIDE symbol...] [EXPORTS symbol...]):
# a shared library or module of the tests linked from object libraries
# compiled once, a version script leaving the HIDE symbols out of its exports
# (or exporting only the EXPORTS ones): the variants of one stand-in cost a
# link each, not a compile.
function(corvane_test_module target kind)
  cmake_parse_arguments(A "" "" "OBJECTS;HIDE;EXPORTS" ${ARGN})
  set(objects)
  foreach(obj IN LISTS A_OBJECTS)
    list(APPEND objects $<TARGET_OBJECTS:${obj}>)
  endforeach()
  add_library(${target} ${kind} ${objects})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  if(A_HIDE)
    string(JOIN "; " hidden ${A_HIDE})
    file(WRITE ${map} "{ global: *; local: ${hidden}; };\n")
  elseif(A_EXPORTS)
    string(JOIN "; " shown ${A_EXPORTS})
    file(WRITE ${map} "{ global: ${shown}; local: *; };\n")
  else()
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# corvane_test_object(NAME SOURCES ...): position-independent objects of a
# test stand-in, for corvane_test_module.
function(corvane_test_object name)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  add_library(${name} OBJECT ${A_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# corvane_test_optimize(SOURCES ... [LEVEL n]): test units whose own code is
# the work of their tests (a model the results are checked against, a
# reference encoder) compile at -O1 in the sanitizer flavours, as the code
# under test, or at -On. At -O1 GCC inlines no small functions, so a unit
# whose work is the standard library's templates wants -O2; a template
# other units instantiate too keeps the first unit's copy on the link line.
function(corvane_test_optimize)
  cmake_parse_arguments(A "" "LEVEL" "SOURCES" ${ARGN})
  if(NOT A_LEVEL)
    set(A_LEVEL 1)
  endif()
  if(CORVANE_SANITIZE OR CORVANE_TSAN)
    # The precompiled test header is built at -O0: GCC refuses it optimised.
    set_property(SOURCE ${A_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -O${A_LEVEL})
    set_property(SOURCE ${A_SOURCES} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Shared objects resolve every symbol at their link, except under Clang's
# ThreadSanitizer, whose runtime only programs carry.
function(corvane_com_no_undefined target)
  if(NOT (CORVANE_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# corvane_com_server(NAME SOURCES ... [DEPS ...] [EXPORTS symbol...]): an
# in-process server module lib<NAME>.so, built from the exports unit(s) and
# the component's static libraries, linking the shared component object
# runtime. Only the four entry points (and the EXPORTS) are exported; its
# own calls bind inside it.
function(corvane_com_server name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;EXPORTS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  set_target_properties(${name} PROPERTIES PREFIX "lib" POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${name} PRIVATE ${A_DEPS} com)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(more "")
  foreach(symbol IN LISTS A_EXPORTS)
    string(APPEND more "${symbol}; ")
  endforeach()
  file(WRITE ${map}
    "{ global: DllGetClassObject; DllCanUnloadNow; DllRegisterServer; DllUnregisterServer; ${more}local: *; };\n")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}" "LINKER:-Bsymbolic-functions")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  corvane_com_no_undefined(${name})
endfunction()

# The JDK, found once for the project: jni.h (the JDBC natives, talvo), javac
# and jar for our own Java sources (UseJava's add_jar), java for the tests.
# The JVM library is loaded at run time by path, never linked. Debian's
# openjdk-17 brings no default-java link; a newer JDK beside it is not ours.
find_path(CORVANE_JNI_INCLUDE_DIR jni.h REQUIRED
  HINTS /usr/lib/jvm/java-17-openjdk-amd64/include /usr/lib/jvm/default-java/include NO_DEFAULT_PATH)
get_filename_component(CORVANE_JDK_HOME ${CORVANE_JNI_INCLUDE_DIR} DIRECTORY)
set(CORVANE_JNI_INCLUDE_DIRS ${CORVANE_JNI_INCLUDE_DIR} ${CORVANE_JNI_INCLUDE_DIR}/linux)
set(CORVANE_LIBJVM ${CORVANE_JDK_HOME}/lib/server/libjvm.so)
set(Java_JAVA_EXECUTABLE ${CORVANE_JDK_HOME}/bin/java CACHE FILEPATH "java of the project's JDK")
set(Java_JAVAC_EXECUTABLE ${CORVANE_JDK_HOME}/bin/javac CACHE FILEPATH "javac of the project's JDK")
set(Java_JAR_EXECUTABLE ${CORVANE_JDK_HOME}/bin/jar CACHE FILEPATH "jar of the project's JDK")
set(Java_JAVAH_EXECUTABLE ${CORVANE_JDK_HOME}/bin/javac CACHE FILEPATH "no javah since JDK 10")
set(Java_JAVADOC_EXECUTABLE ${CORVANE_JDK_HOME}/bin/javadoc CACHE FILEPATH "javadoc of the project's JDK")
find_package(Java 17 REQUIRED COMPONENTS Development)
include(UseJava)
set(CMAKE_JAVA_COMPILE_FLAGS -encoding UTF-8 -Xlint:all -Werror)
