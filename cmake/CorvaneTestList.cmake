# Read by ctest (a test program's include file sets the corvane_t_* variables
# first): lists the program's GoogleTest cases and registers them, the cases
# of one suite with the same labels a few to one process. A process start of
# a sanitized test program is 30-140 ms, a third of the whole run's processor
# time where most cases take a few milliseconds. A test entry is named after
# its cases, separated by spaces, so `ctest -R Suite.Case` still finds it
# (at most about 400 characters of them: at 200 the names, not the group's
# ten cases, cut most groups short, a third more processes in the run).
# A case stays alone when its name ends in Long, matches the program's
# corvane_t_alone expression, the suite is a death-test suite, or it is left
# out of the ThreadSanitizer run (scripts/tsan-skip.txt, whole names as
# scripts/test matches them). The list is made again when the program, the
# thread-less names or the skipped names are newer than it.
set(out "${corvane_t_dir}/${corvane_t_name}_entries.cmake")
set(stale FALSE)
foreach(src IN ITEMS "${corvane_t_exe}" "${corvane_t_nothreads}" "${corvane_t_tsanskip}" "${CMAKE_CURRENT_LIST_FILE}")
  if(EXISTS "${src}" AND (NOT EXISTS "${out}" OR "${src}" IS_NEWER_THAN "${out}"))
    set(stale TRUE)
  endif()
endforeach()

if(NOT EXISTS "${corvane_t_exe}")
  # A flavour that builds only some programs: the others are named, not run.
  add_test("${corvane_t_name}_NOT_BUILT" "${corvane_t_name}_NOT_BUILT")
  set(stale FALSE)
  set(out "")
endif()
if(stale)
  execute_process(COMMAND "${corvane_t_exe}" --gtest_list_tests "--gtest_filter=-*Child.*"
                  WORKING_DIRECTORY "${corvane_t_dir}" TIMEOUT 60
                  OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${corvane_t_exe} --gtest_list_tests: ${rc}\n${listed}")
  endif()

  # The thread-less names (a parameter's value after "  #" is not part of it).
  set(nothreads)
  if(EXISTS "${corvane_t_nothreads}")
    file(STRINGS "${corvane_t_nothreads}" lines)
    foreach(n IN LISTS lines)
      string(REGEX REPLACE "  #.*" "" n "${n}")
      set("nothreads_${n}" 1)
    endforeach()
  endif()
  set(skip "")
  if(EXISTS "${corvane_t_tsanskip}")
    file(STRINGS "${corvane_t_tsanskip}" lines REGEX "^[^#]")
    string(JOIN "|" skip ${lines})
  endif()

  string(REPLACE ";" "\\;" listed "${listed}")
  string(REPLACE "\n" ";" listed "${listed}")
  set(suite "")
  set(cases)
  foreach(line IN LISTS listed)
    if(line MATCHES "^  ([^ ]+)")
      if(NOT suite STREQUAL "")
        list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
      endif()
    elseif(line MATCHES "^([^ ]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    else()
      # The program's own start-up lines.
      set(suite "")
    endif()
  endforeach()

  set(text "set(${corvane_t_name}_LIST)\n")
  set(group)
  set(group_key "")
  set(entries 0)
  macro(flush_group)
    if(group)
      list(JOIN group " " entry)
      list(JOIN group ":" filter)
      string(APPEND text
        "add_test([==[${entry}]==] [==[${corvane_t_exe}]==] [==[--gtest_filter=${filter}]==] --gtest_also_run_disabled_tests)\n"
        "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${corvane_t_dir}]==] TIMEOUT 600"
        " LABELS [==[${group_labels}]==] ENVIRONMENT [==[${corvane_t_env}]==])\n"
        "list(APPEND ${corvane_t_name}_LIST [==[${entry}]==])\n")
      math(EXPR entries "${entries} + 1")
    endif()
    set(group)
    set(group_key "")
  endmacro()
  foreach(c IN LISTS cases)
    set(labels "${corvane_t_labels}")
    set(alone FALSE)
    if(c MATCHES "Long(/[0-9]+)?$")
      list(FIND labels long i)
      if(i EQUAL -1)
        list(APPEND labels long)
      endif()
      set(alone TRUE)
    endif()
    if(DEFINED "nothreads_${c}")
      list(APPEND labels nothreads)
    endif()
    list(FIND corvane_t_unsanitized "${c}" i)
    if(NOT i EQUAL -1)
      list(APPEND labels unsanitized)
      set(alone TRUE)
    endif()
    string(REGEX REPLACE "\\..*" "" s "${c}")
    if(s MATCHES "DeathTest$" OR (NOT corvane_t_alone STREQUAL "" AND c MATCHES "${corvane_t_alone}")
       OR (NOT skip STREQUAL "" AND c MATCHES "${skip}") OR corvane_t_group LESS 2)
      set(alone TRUE)
    endif()
    set(key "${s}|${labels}")
    list(LENGTH group n)
    # ctest pads every line to its longest name: an entry's name stays short.
    string(LENGTH "${group} ${c}" width)
    if(alone OR NOT key STREQUAL group_key OR n GREATER_EQUAL corvane_t_group OR width GREATER 400)
      flush_group()
    endif()
    list(APPEND group "${c}")
    set(group_key "${key}")
    set(group_labels "${labels}")
    if(alone)
      flush_group()
    endif()
  endforeach()
  flush_group()
  file(WRITE "${out}" "${text}")
endif()
if(NOT out STREQUAL "")
  include("${out}")
endif()
