# Resources compiled into a module: vormel_add_resources(TARGET LIST_FILE) reads a resource list
# (one resource a line: TYPE NAME LANGUAGE FILE, '#' starts a comment; see README.md) and adds to
# TARGET a generated source holding the resource table in the section "vormel_rsrc". The same file,
# run with `cmake -P`, is the generator.

# The list's entries as "TYPE|NAME|LANGUAGE|FILE" items, with FILE made absolute.
function(vormel_read_resource_list list_path out_var)
  get_filename_component(list_dir ${list_path} DIRECTORY)
  file(STRINGS ${list_path} lines)
  set(entries)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    separate_arguments(fields UNIX_COMMAND "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
      message(FATAL_ERROR "${list_path}: '${line}' is not TYPE NAME LANGUAGE FILE")
    endif()
    list(GET fields 0 type)
    list(GET fields 1 name)
    list(GET fields 2 language)
    list(GET fields 3 file)
    list(APPEND entries "${type}|${name}|${language}|${list_dir}/${file}")
  endforeach()
  set(${out_var} ${entries} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(VORMEL_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_FILE} CACHE INTERNAL "the resource compiler")

  function(vormel_add_resources target list_file)
    get_filename_component(list_path ${list_file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_path})
    vormel_read_resource_list(${list_path} entries)
    set(depends ${list_path} ${VORMEL_RESOURCES_SCRIPT})
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" fields "${entry}")
      list(GET fields 3 file)
      list(APPEND depends ${file})
    endforeach()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DLIST_FILE=${list_path} -DOUTPUT=${output} -P ${VORMEL_RESOURCES_SCRIPT}
      DEPENDS ${depends}
      COMMENT "Compiling the resources of ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
    target_link_libraries(${target} PRIVATE vormel_platform)
  endfunction()
  return()
endif()

# --- generator (cmake -DLIST_FILE=... -DOUTPUT=... -P resources.cmake) ---

# value as 4 little-endian bytes in hex
function(_vormel_u32_hex value out_var)
  math(EXPR value "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${value}" 2 -1 digits)
  string(LENGTH "${digits}" length)
  if(length GREATER 8)
    message(FATAL_ERROR "${value} does not fit 32 bits")
  endif()
  math(EXPR pad_length "8 - ${length}")
  string(REPEAT "0" ${pad_length} padding)
  set(digits "${padding}${digits}")
  string(TOLOWER "${digits}" digits)
  string(SUBSTRING "${digits}" 6 2 b0)
  string(SUBSTRING "${digits}" 4 2 b1)
  string(SUBSTRING "${digits}" 2 2 b2)
  string(SUBSTRING "${digits}" 0 2 b3)
  set(${out_var} "${b0}${b1}${b2}${b3}" PARENT_SCOPE)
endfunction()

# A number (decimal or 0x hex) in range, or fail.
function(_vormel_number text low high out_var)
  if(NOT text MATCHES "^([0-9]+|0[xX][0-9a-fA-F]+)$")
    message(FATAL_ERROR "${LIST_FILE}: '${text}' is not a number")
  endif()
  math(EXPR value "${text}")
  if(value LESS low OR value GREATER high)
    message(FATAL_ERROR "${LIST_FILE}: ${text} is not within ${low}-${high}")
  endif()
  set(${out_var} ${value} PARENT_SCOPE)
endfunction()

# A type or name: a number, or a name kept upper-case in the names area.
set(names_hex "")
set(names_size 0)
function(_vormel_key text out_var)
  if(text MATCHES "^[0-9]")
    _vormel_number("${text}" 1 65535 value)
    set(${out_var} ${value} PARENT_SCOPE)
    return()
  endif()
  string(TOUPPER "${text}" name)
  if(NOT name MATCHES "^[A-Z_][A-Z0-9_]*$")
    message(FATAL_ERROR "${LIST_FILE}: '${text}' is not a resource name")
  endif()
  string(HEX "${name}" hex)
  string(LENGTH "${name}" length)
  # Offsets of names count from the end of the entries; the caller adds that.
  set(${out_var} "NAME:${names_size}" PARENT_SCOPE)
  math(EXPR size "${names_size} + ${length} + 1")
  set(names_hex "${names_hex}${hex}00" PARENT_SCOPE)
  set(names_size ${size} PARENT_SCOPE)
endfunction()

set(known_types BITMAP 2 STRING 6 VERSION 16 MANIFEST 24)
vormel_read_resource_list(${LIST_FILE} entries)
set(rows)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 type)
  list(GET fields 1 name)
  list(GET fields 2 language)
  list(GET fields 3 file)
  list(FIND known_types "${type}" index)
  if(index GREATER_EQUAL 0)
    math(EXPR index "${index} + 1")
    list(GET known_types ${index} type_key)
  else()
    _vormel_key("${type}" type_key)
  endif()
  _vormel_key("${name}" name_key)
  _vormel_number("${language}" 0 65535 language)
  list(APPEND rows "${type_key}|${name_key}|${language}|${file}")
endforeach()

list(LENGTH rows count)
math(EXPR names_offset "16 + 20 * ${count}")
math(EXPR data_offset "${names_offset} + ${names_size}")
set(entries_hex "")
set(data_hex "")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 3 file)
  foreach(i 0 1)
    list(GET fields ${i} key)
    if(key MATCHES "^NAME:([0-9]+)$")
      math(EXPR key "0x80000000 + ${names_offset} + ${CMAKE_MATCH_1}")
    endif()
    _vormel_u32_hex(${key} hex)
    string(APPEND entries_hex "${hex}")
  endforeach()
  list(GET fields 2 language)
  file(READ ${file} content HEX)
  string(LENGTH "${content}" length)
  math(EXPR length "${length} / 2")
  _vormel_u32_hex(${language} language_hex)
  _vormel_u32_hex(${data_offset} offset_hex)
  _vormel_u32_hex(${length} length_hex)
  string(APPEND entries_hex "${language_hex}${offset_hex}${length_hex}")
  string(APPEND data_hex "${content}")
  math(EXPR data_offset "${data_offset} + ${length}")
endforeach()

_vormel_u32_hex(1 version_hex)
_vormel_u32_hex(${count} count_hex)
_vormel_u32_hex(${data_offset} size_hex)
string(HEX "VRSC" magic_hex)
set(table_hex "${magic_hex}${version_hex}${count_hex}${size_hex}${entries_hex}${names_hex}${data_hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${table_hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")

file(WRITE ${OUTPUT} "// Generated by vormel_add_resources from ${LIST_FILE}; do not edit.
#include \"platform/registry/resources.h\"

#include <cstdint>

namespace {

alignas(8) __attribute__((section(\"vormel_rsrc\"), used)) const uint8_t kResourceTable[] = {
    ${bytes}
};

const CModuleResourceTable g_resourceTable(kResourceTable, sizeof kResourceTable);

} // namespace
")
