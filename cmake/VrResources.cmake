# Build-time resources: RCDATA blobs by name and string tables by number,
# embedded in a program and registered with the platform layer at start-up.
#
#   vr_add_rcdata(<target> <NAME> <file>)
#       Embeds the bytes of <file> (relative to the calling folder, or
#       absolute) under <NAME>. The program finds them with
#       FindResourceA(nullptr, "<NAME>", RT_RCDATA), LoadResource,
#       LockResource and SizeofResource. Names compare without regard to case;
#       <NAME> starts with a letter or '_' and may use letters, digits, '_',
#       '-' and '.' (a number would be a numbered resource on Windows).
#
#   vr_add_string_table(<target> <file.txt> <symbol>)
#       Compiles a text table into string resources that
#       LoadStringA(nullptr, id, buffer, size) finds. The text format is one
#       string per line:
#           <id><TAB><text>
#       where <id> is a decimal number from 0 to 65535 and <text> is UTF-8,
#       taken literally up to the end of the line (no escapes; a trailing CR
#       is dropped). Blank lines and lines starting with '#' are ignored. A
#       malformed line or an id given twice fails the build with the line's
#       number. <symbol> is a C identifier unique in the program; the
#       generated unit defines it (extern "C" const int) as its link anchor.
#       Example, from resources/messages.cmake:
#           add_library(vr_messages STATIC)
#           vr_add_string_table(vr_messages ${CMAKE_CURRENT_SOURCE_DIR}/messages.txt vr_message_table)
#
# <target> may be an executable, a static library or an object library, and
# must be defined in the folder that calls the function.
#
# On the emulated machine the resources live in the program's data: a
# generated .cpp goes into the target's own sources and registers its
# resource with the platform layer from a static initialiser, so nothing has
# to call it. Because no code refers to such a unit, a linker would drop it
# from a static library; for a static library the unit's anchor symbol is
# therefore put on the link line of every program that links it
# ("-u <anchor>"), which keeps the unit in. RCDATA bytes are pulled in by the
# assembler (.incbin), so a large payload costs the build nothing.
#
# On Windows they are real resources: a generated .rc script, compiled by the
# resource compiler into an object of its own that goes on the link line of
# every program that links the target, where the linker merges it into the
# executable's resource section and the system's own resource functions find
# it. There string ids come in blocks of 16 (16n to 16n+15), one resource
# each, and of two tables in one program that share a block the linker keeps
# one block without a word; so no two string tables of the project may share
# a block, on either system, and the configure step fails when they do.
#
# Either way the output is rebuilt when the embedded file changes, and string
# tables are turned into C++ or a resource script by this same file run as a
# CMake script at build time, so an edit of the table is picked up by the next
# build.

set(VR_RESOURCES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# Windows: compiles the resource script `rc` into an object library of its own
# and puts its object on the link line of `target`, or of every program that
# links `target` when it is a library (see above).
function(_vr_link_resource_script target anchor rc)
  get_target_property(type ${target} TYPE)
  set(objects ${anchor}_rc)
  add_library(${objects} OBJECT "${rc}")
  add_dependencies(${target} ${objects})
  if(type STREQUAL "EXECUTABLE")
    target_link_libraries(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  elseif(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
    target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${objects}>)
  else()
    message(FATAL_ERROR "Resources need an executable, static or object library target; ${target} is ${type}")
  endif()
endfunction()

# Keeps the generated unit `anchor` of `target` in every program that links
# the target (see above).
function(_vr_keep_resource_unit target anchor)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    target_link_options(${target} INTERFACE "LINKER:--undefined=${anchor}")
  elseif(NOT (type STREQUAL "EXECUTABLE" OR type STREQUAL "OBJECT_LIBRARY"))
    message(FATAL_ERROR "Resources need an executable, static or object library target; ${target} is ${type}")
  endif()
endfunction()

function(vr_add_rcdata target name file)
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_.-]*$")
    message(FATAL_ERROR "vr_add_rcdata: resource name '${name}' must start with a letter or '_' and may use only letters, digits, '_', '-' and '.'")
  endif()
  get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "vr_add_rcdata: ${path} does not exist")
  endif()
  if(path MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "vr_add_rcdata: the path ${path} cannot be embedded (quote or backslash in it)")
  endif()
  string(MAKE_C_IDENTIFIER "vr_rcdata_${target}_${name}" anchor)
  if(WIN32)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/vr_resources/${anchor}.rc")
    file(CONFIGURE OUTPUT "${out}" @ONLY CONTENT
"// Generated by cmake/VrResources.cmake: RCDATA \"@name@\" from
// @path@
@name@ RCDATA \"@path@\"
")
    set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${path}")
    _vr_link_resource_script(${target} ${anchor} "${out}")
    return()
  endif()
  set(section ".pushsection .rodata")
  set(hide ".hidden")
  set(previous_section ".popsection")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/vr_resources/${anchor}.cpp")
  file(CONFIGURE OUTPUT "${out}" @ONLY CONTENT
"// Generated by cmake/VrResources.cmake: RCDATA \"@name@\" from
// @path@
#include \"platform/posix/OwnResources.h\"

asm(\"@section@\\n\"
    \".balign 16\\n\"
    \".globl @anchor@_begin\\n\"
    \"@hide@ @anchor@_begin\\n\"
    \"@anchor@_begin:\\n\"
    \".incbin \\\"@path@\\\"\\n\"
    \".globl @anchor@_end\\n\"
    \"@hide@ @anchor@_end\\n\"
    \"@anchor@_end:\\n\"
    \"@previous_section@\\n\");

extern \"C\" const unsigned char @anchor@_begin[];
extern \"C\" const unsigned char @anchor@_end[];
extern \"C\" const int @anchor@ = 0;

namespace {
struct Registrar {
  Registrar() {
    win::RegisterRcData(\"@name@\", @anchor@_begin, static_cast<win::DWORD>(@anchor@_end - @anchor@_begin));
  }
} registrar;
}  // namespace
")
  target_sources(${target} PRIVATE "${out}")
  set_source_files_properties("${out}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${path}")
  _vr_keep_resource_unit(${target} ${anchor})
endfunction()

# Claims for the table at `path` the blocks of 16 string ids it uses, and
# fails when another table of the project has claimed one of them (see
# above). An edit of the table configures the project again.
function(_vr_claim_string_blocks path)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  file(STRINGS "${path}" lines REGEX "^[0-9]+\t")
  get_property(claims GLOBAL PROPERTY VR_STRING_BLOCKS)
  set(mine "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[0-9]+" id "${line}")
    math(EXPR block "${id} / 16")
    list(APPEND mine ${block})
  endforeach()
  list(REMOVE_DUPLICATES mine)
  foreach(block IN LISTS mine)
    list(FIND claims "${block}" at)
    if(NOT at EQUAL -1)
      math(EXPR owner_at "${at} + 1")
      list(GET claims ${owner_at} owner)
      if(owner STREQUAL path)
        continue()  # the same table in another program
      endif()
      math(EXPR first "${block} * 16")
      math(EXPR last "${first} + 15")
      message(FATAL_ERROR "vr_add_string_table: ${path} and ${owner} both use string ids ${first} to ${last}")
    endif()
    list(APPEND claims "${block}" "${path}")
  endforeach()
  set_property(GLOBAL PROPERTY VR_STRING_BLOCKS "${claims}")
endfunction()

function(vr_add_string_table target file symbol)
  if(NOT symbol MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "vr_add_string_table: '${symbol}' is not a C identifier")
  endif()
  get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  _vr_claim_string_blocks("${path}")
  if(WIN32)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/vr_resources/${symbol}.rc")
  else()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/vr_resources/${symbol}.cpp")
  endif()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DVR_STRING_TABLE_IN=${path}" "-DVR_STRING_TABLE_OUT=${out}"
            "-DVR_STRING_TABLE_SYMBOL=${symbol}" -P "${VR_RESOURCES_SCRIPT}"
    DEPENDS "${path}" "${VR_RESOURCES_SCRIPT}"
    COMMENT "Compiling string table ${file}"
    VERBATIM)
  if(WIN32)
    _vr_link_resource_script(${target} ${symbol} "${out}")
  else()
    target_sources(${target} PRIVATE "${out}")
    _vr_keep_resource_unit(${target} ${symbol})
  endif()
endfunction()

# Script mode: turns one string table into C++ (see vr_add_string_table).
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED VR_STRING_TABLE_IN)
  # A UTF-8 byte order mark left by an editor is not part of the first line.
  file(READ "${VR_STRING_TABLE_IN}" bom LIMIT 3 HEX)
  if(bom STREQUAL "efbbbf")
    file(READ "${VR_STRING_TABLE_IN}" text OFFSET 3)
  else()
    file(READ "${VR_STRING_TABLE_IN}" text)
  endif()
  set(entries "")
  set(rc_entries "")
  set(seen "")
  set(line_no 0)
  string(LENGTH "${text}" remaining)
  while(remaining GREATER 0)
    math(EXPR line_no "${line_no} + 1")
    string(FIND "${text}" "\n" eol)
    if(eol EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${eol} line)
      math(EXPR next "${eol} + 1")
      string(SUBSTRING "${text}" ${next} -1 text)
    endif()
    string(LENGTH "${text}" remaining)
    string(REGEX REPLACE "\r$" "" line "${line}")
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(FIND "${line}" "\t" tab)
    if(tab LESS 1)
      message(FATAL_ERROR "${VR_STRING_TABLE_IN}:${line_no}: expected <id><TAB><text>")
    endif()
    string(SUBSTRING "${line}" 0 ${tab} id)
    math(EXPR after "${tab} + 1")
    string(SUBSTRING "${line}" ${after} -1 message_text)
    if(NOT id MATCHES "^[0-9]+$" OR id GREATER 65535)
      message(FATAL_ERROR "${VR_STRING_TABLE_IN}:${line_no}: '${id}' is not a string id from 0 to 65535")
    endif()
    math(EXPR id "${id}")  # drops leading zeros, so "025108" and "25108" collide as they should
    list(FIND seen "${id}" dup)
    if(NOT dup EQUAL -1)
      message(FATAL_ERROR "${VR_STRING_TABLE_IN}:${line_no}: string id ${id} is given twice")
    endif()
    list(APPEND seen "${id}")
    string(FIND "${message_text}" ")vrs\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${VR_STRING_TABLE_IN}:${line_no}: the text may not contain )vrs\"")
    endif()
    string(APPEND entries "    {${id}, R\"vrs(${message_text})vrs\"},\n")
    # A resource script string: backslash and tab escaped, a quote doubled.
    string(REPLACE "\\" "\\\\" rc_text "${message_text}")
    string(REPLACE "\t" "\\t" rc_text "${rc_text}")
    string(REPLACE "\"" "\"\"" rc_text "${rc_text}")
    string(APPEND rc_entries "  ${id}, \"${rc_text}\"\n")
  endwhile()
  if(entries STREQUAL "")
    message(FATAL_ERROR "${VR_STRING_TABLE_IN}: the table is empty")
  endif()
  set(sym "${VR_STRING_TABLE_SYMBOL}")
  if(VR_STRING_TABLE_OUT MATCHES "\\.rc$")
    file(WRITE "${VR_STRING_TABLE_OUT}.new"
"// Generated by cmake/VrResources.cmake from
// ${VR_STRING_TABLE_IN}
#pragma code_page(65001)
STRINGTABLE
BEGIN
${rc_entries}END
")
  else()
  file(WRITE "${VR_STRING_TABLE_OUT}.new"
"// Generated by cmake/VrResources.cmake from
// ${VR_STRING_TABLE_IN}
#include <iterator>

#include \"platform/posix/OwnResources.h\"

extern \"C\" const int ${sym} = 0;

namespace {
const win::StringTableEntry kEntries[] = {
${entries}};

struct Registrar {
  Registrar() { win::RegisterStringTable(kEntries, std::size(kEntries)); }
} registrar;
}  // namespace
")
  endif()
  # Only a changed table touches the output, so an unchanged one costs no
  # recompilation.
  file(COPY_FILE "${VR_STRING_TABLE_OUT}.new" "${VR_STRING_TABLE_OUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${VR_STRING_TABLE_OUT}.new")
endif()
