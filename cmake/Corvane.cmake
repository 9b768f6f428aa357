# Build rules shared by every component.

find_program(CORVANE_CCACHE ccache)
if(CORVANE_CCACHE)
  # A fresh clone in another folder reuses the objects: paths are hashed relative
  # to the source root and the build folder is not part of the hash.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${CORVANE_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(CORVANE_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports "restrict" overlaps inside libstdc++ for
  # "literal" + std::string (GCC bug 105329): a false alarm, kept a warning.
  list(APPEND CORVANE_WARNINGS -Wno-error=restrict)
endif()
if(CORVANE_SANITIZE)
  set(CORVANE_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
  add_compile_options(${CORVANE_SAN_FLAGS} -O1 -g)
  add_link_options(${CORVANE_SAN_FLAGS})
elseif(CORVANE_TSAN)
  set(CORVANE_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${CORVANE_SAN_FLAGS} -O1 -g)
  add_link_options(${CORVANE_SAN_FLAGS})
endif()
# The lock-order checker (engine/tst/README.md) runs in the sanitizer flavours.
if(CORVANE_SANITIZE OR CORVANE_TSAN)
  add_compile_definitions(CORVANE_LOCKCHECK)
endif()
# The sanitizer's options for every test. One variable only: the test
# properties cannot carry a list. The ThreadSanitizer run's suppressions file
# says what it leaves out and why (lock-order checking is off).
if(CORVANE_TSAN)
  set(CORVANE_TEST_ENV
      "TSAN_OPTIONS=halt_on_error=1:detect_deadlocks=0:suppressions=${CMAKE_CURRENT_LIST_DIR}/../scripts/tsan.supp")
else()
  set(CORVANE_TEST_ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
endif()

# corvane_library(NAME SOURCES ... [DEPS ...]): one static library per component.
function(corvane_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
endfunction()

# corvane_program(NAME SOURCES ... [DEPS ...])
function(corvane_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# corvane_test(COMPONENT SOURCES ... [DEPS ...] [LABELS ...] [MAIN target]): one GoogleTest
# executable per component, every test registered with CTest and labelled by
# the component so one component can run alone (ctest -L COMPONENT).
function(corvane_test component)
  cmake_parse_arguments(A "" "MAIN" "SOURCES;DEPS;LABELS" ${ARGN})
  set(exe ${component}_tests)
  add_executable(${exe} ${A_SOURCES})
  target_compile_options(${exe} PRIVATE ${CORVANE_WARNINGS})
  if(NOT A_MAIN)
    set(A_MAIN GTest::gtest_main)
  endif()
  target_link_libraries(${exe} PRIVATE ${A_DEPS} ${A_MAIN} GTest::gtest)
  # Symbol names in the crash report's stack section.
  set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${component};${A_LABELS}" TIMEOUT 600
               ENVIRONMENT "${CORVANE_TEST_ENV}")
endfunction()

# corvane_gui_test(COMPONENT SOURCES ... [DEPS ...]): a GoogleTest program
# with its own main that opens real windows. CTest starts it under a virtual
# display (xvfb-run), labelled by the component and "gui". Leak detection is
# off there: Qt, fontconfig and D-Bus keep process-long caches.
function(corvane_gui_test component)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  set(exe ${component}_gui_tests)
  add_executable(${exe} ${A_SOURCES})
  target_compile_options(${exe} PRIVATE ${CORVANE_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${A_DEPS} GTest::gtest)
  add_test(NAME ${component}_gui
           COMMAND xvfb-run -a -s "-screen 0 1024x768x24" $<TARGET_FILE:${exe}>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # One virtual display at a time: xvfb-run -a picks its display number racily.
  set_tests_properties(${component}_gui PROPERTIES LABELS "${component};gui" TIMEOUT 300 RESOURCE_LOCK xvfb
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

find_package(Threads REQUIRED)
