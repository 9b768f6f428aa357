# The version data a program or shared library carries inside the file: one
# ELF note in the section ".note.corvane.fileinfo", name "Corvane", type 1,
# its descriptor little-endian: u32 format 1, u32 version high (major << 16 |
# minor), u32 low (build << 16 | revision), u16 language 0x0409, u16 code page
# 65001, then zero-terminated UTF-8 key and value pairs ("FileDescription",
# "SpecialBuild") ended by an empty key. Written as a C source per target,
# without a date or a path, so one source gives one note in every build.
#
# In script mode (cmake -DOUT=file -DVERSION=1.0.0.0 -DDESCRIPTION=text
# -DSPECIAL=text -P FileInfo.cmake) it writes that source alone.

# The bytes of a number as "0x.., " items, little-endian.
function(corvane_file_info_le value size out)
  set(items "")
  foreach(i RANGE 1 ${size})
    math(EXPR byte "${value} & 255" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND items "${byte}, ")
    math(EXPR value "${value} >> 8")
  endforeach()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# The bytes of a text and its terminating zero.
function(corvane_file_info_text text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "0x\\1, " items "${hex}")
  set(${out} "${items}0x00, " PARENT_SCOPE)
  string(LENGTH "${hex}" n)
  math(EXPR n "${n} / 2 + 1")
  set(${out}_size ${n} PARENT_SCOPE)
endfunction()

# corvane_file_info_source(OUT VERSION DESCRIPTION SPECIAL): writes the C
# source (only when its text changes).
function(corvane_file_info_source out version description special)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    math(EXPR n "${n} + 1")
  endwhile()
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 build)
  list(GET parts 3 revision)
  math(EXPR high "(${major} << 16) | ${minor}")
  math(EXPR low "(${build} << 16) | ${revision}")
  set(desc "")
  corvane_file_info_le(1 4 b)
  string(APPEND desc "${b}")
  corvane_file_info_le(${high} 4 b)
  string(APPEND desc "${b}")
  corvane_file_info_le(${low} 4 b)
  string(APPEND desc "${b}")
  corvane_file_info_le(1033 2 b)
  string(APPEND desc "${b}")
  corvane_file_info_le(65001 2 b)
  string(APPEND desc "${b}")
  set(size 16)
  foreach(piece "FileDescription" "${description}" "SpecialBuild" "${special}" "")
    corvane_file_info_text("${piece}" b)
    string(APPEND desc "${b}")
    math(EXPR size "${size} + ${b_size}")
  endforeach()
  set(padding "")
  math(EXPR pad "(4 - ${size} % 4) % 4")
  if(pad GREATER 0)
    foreach(i RANGE 1 ${pad})
      string(APPEND padding "0x00, ")
    endforeach()
  endif()
  corvane_file_info_le(8 4 namesz)
  corvane_file_info_le(${size} 4 descsz)
  corvane_file_info_le(1 4 type)
  corvane_file_info_text("Corvane" name)
  set(text "/* Version data of this file (generated; see cmake/FileInfo.cmake). */
__attribute__((section(\".note.corvane.fileinfo\"), used, retain, aligned(4)))
static const unsigned char corvane_file_info_note[] = {
  ${namesz}${descsz}${type}
  ${name}
  ${desc}${padding}
};
")
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
endfunction()

# The flavour's special-build text (see corvane_file_info).
function(corvane_file_info_special out)
  if(DEFINED CORVANE_SPECIAL_BUILD)
    set(special "${CORVANE_SPECIAL_BUILD}")
  elseif(CORVANE_SANITIZE)
    set(special asan)
  elseif(CORVANE_TSAN)
    set(special tsan)
  elseif(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(special debug)
  else()
    set(special "")
  endif()
  set(${out} "${special}" PARENT_SCOPE)
endfunction()

# corvane_file_info(TARGET [DESCRIPTION text]): the note into the target,
# with the project's version and the flavour's special-build text: empty for
# the plain optimised build, else "asan", "tsan" or "debug"
# (CORVANE_SPECIAL_BUILD overrides).
function(corvane_file_info target)
  cmake_parse_arguments(A "" "DESCRIPTION" "" ${ARGN})
  if(NOT DEFINED A_DESCRIPTION OR A_DESCRIPTION STREQUAL "")
    set(A_DESCRIPTION ${target})
  endif()
  corvane_file_info_special(special)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_fileinfo.c)
  corvane_file_info_source(${out} "${PROJECT_VERSION}" "${A_DESCRIPTION}" "${special}")
  target_sources(${target} PRIVATE ${out})
  # A sanitizer would pad the note with a red zone and align it to 32.
  set_source_files_properties(${out} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS -fno-sanitize=all)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OUT)
  corvane_file_info_source("${OUT}" "${VERSION}" "${DESCRIPTION}" "${SPECIAL}")
endif()
