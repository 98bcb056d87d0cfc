# The wizard's assets, made at build time by a small generator: background
# picture, finish-page icon, Music.wav, the three payload files and the demo
# product, which is zipped into data.res with Info-ZIP's zip (entries
# deflated, as a real product archive would have them).
#
# The generator runs on the build machine. A cross build therefore builds it
# as a project of its own for the host (resources/host/) rather than with the
# target's compiler.
#
# The demo product and the payloads differ by system. On the emulated machine
# the product's vr.exe is a shell script that opens the readme, and the
# payloads are small text files that only a test reads. A Windows build makes
# real Windows files of them (resources/setup/windows/): vr.exe is a small
# program that notes its start, and the payloads are libraries that do
# nothing, since the setup writes them into a real system folder there.
#
# For the wizard's build this file sets (cached, so every folder sees them):
#   VR_SETUP_ASSET_DIR   the folder of the generated assets: background.bmp,
#                        icon.bmp, Music.wav, data.res
#   VR_SETUP_PAYLOADS    the three payloads for RCDATA_1, RCDATA_2, RCDATA_3
# the target vr_setup_assets, which makes all of them, and
#   vr_add_setup_payloads(<target>)
#                        which embeds the payloads of this system in <target>
#                        as RCDATA_1 to RCDATA_3 (see cmake/VrResources.cmake)
#                        and builds them first.
#
# The payloads and pictures are embedded in the wizard with vr_add_rcdata,
# which wants its files to exist when CMake configures. An empty placeholder
# is therefore put in place of each missing asset at configure time; the
# build step that makes the asset overwrites it before anything that embeds
# it is compiled.

find_program(VR_ZIP_PROGRAM zip REQUIRED)

set(VR_SETUP_ASSET_DIR "${CMAKE_CURRENT_BINARY_DIR}/setup" CACHE INTERNAL "Generated assets of the wizard")
set(VR_SETUP_ASSET_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/setup" CACHE INTERNAL "Asset sources of the wizard")

if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(vr_host_dir "${CMAKE_CURRENT_BINARY_DIR}/host")
  set(vr_generator "${vr_host_dir}/vr_make_setup_assets")
  ExternalProject_Add(vr_host_tools
    SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/host"
    BINARY_DIR "${vr_host_dir}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}"
    INSTALL_COMMAND ""
    # The host project's own build decides whether anything is out of date.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${vr_generator}")
  set(vr_generator_depends vr_host_tools "${vr_generator}")
else()
  add_executable(vr_make_setup_assets ${CMAKE_CURRENT_SOURCE_DIR}/setup/make_setup_assets.cpp)
  vr_strict_warnings(vr_make_setup_assets)
  set(vr_generator vr_make_setup_assets)
  set(vr_generator_depends vr_make_setup_assets)
endif()

set(vr_setup_generated
  ${VR_SETUP_ASSET_DIR}/background.bmp
  ${VR_SETUP_ASSET_DIR}/icon.bmp
  ${VR_SETUP_ASSET_DIR}/Music.wav
  ${VR_SETUP_ASSET_DIR}/payload/secur32.dll
  ${VR_SETUP_ASSET_DIR}/payload/svrapi.dll
  ${VR_SETUP_ASSET_DIR}/payload/unrar.dll)

if(WIN32)
  # vr.exe: a windowed program (no console comes up when the setup starts
  # it), with the plain manifest for its UTF-8 note.
  add_executable(vr_demo_program WIN32
    ${VR_SETUP_ASSET_SOURCE_DIR}/windows/DemoProgram.cpp ${VR_SETUP_ASSET_SOURCE_DIR}/windows/DemoProgram.rc)
  set_target_properties(vr_demo_program PROPERTIES OUTPUT_NAME vr
                        RUNTIME_OUTPUT_DIRECTORY ${VR_SETUP_ASSET_DIR}/windows)
  vr_windows_manifest(vr_demo_program)
  vr_strict_warnings(vr_demo_program)
  # What ships in data.res carries no debugging information.
  target_link_options(vr_demo_program PRIVATE LINKER:--strip-all)
  set(vr_demo_program_file $<TARGET_FILE:vr_demo_program>)
  set(vr_demo_program_depends vr_demo_program)

  # The payloads: libraries under the names the setup writes, each with a
  # version resource naming it a stand-in. Without the C runtime (-nostdlib,
  # DllMain as the entry point) they import nothing; --exclude-all-symbols
  # keeps the linker from exporting every symbol, as it does when a library
  # names no export of its own.
  set(VR_SETUP_PAYLOADS "")
  set(vr_payload_targets "")
  foreach(name Secur32 Svrapi Unrar)
    string(TOLOWER ${name} lower)
    set(rc "${VR_SETUP_ASSET_DIR}/windows/${name}.rc")
    configure_file(${VR_SETUP_ASSET_SOURCE_DIR}/windows/DemoPayload.rc.in "${rc}" @ONLY)
    set(target vr_demo_payload_${lower})
    add_library(${target} SHARED ${VR_SETUP_ASSET_SOURCE_DIR}/windows/DemoPayload.cpp "${rc}")
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                          RUNTIME_OUTPUT_DIRECTORY ${VR_SETUP_ASSET_DIR}/payload-windows
                          ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/payload-import)
    target_link_options(${target} PRIVATE -nostdlib LINKER:--entry=DllMain LINKER:--exclude-all-symbols
                        LINKER:--strip-all)
    vr_strict_warnings(${target})
    list(APPEND VR_SETUP_PAYLOADS ${VR_SETUP_ASSET_DIR}/payload-windows/${name}.dll)
    list(APPEND vr_payload_targets ${target})
  endforeach()
else()
  set(vr_demo_program_file ${VR_SETUP_ASSET_SOURCE_DIR}/demo/vr.exe)
  set(vr_demo_program_depends ${vr_demo_program_file})
  set(VR_SETUP_PAYLOADS
    ${VR_SETUP_ASSET_DIR}/payload/secur32.dll
    ${VR_SETUP_ASSET_DIR}/payload/svrapi.dll
    ${VR_SETUP_ASSET_DIR}/payload/unrar.dll)
  set(vr_payload_targets "")
endif()
set(VR_SETUP_PAYLOADS "${VR_SETUP_PAYLOADS}" CACHE INTERNAL "The wizard's payloads RCDATA_1, RCDATA_2, RCDATA_3")

foreach(asset IN LISTS vr_setup_generated VR_SETUP_PAYLOADS)
  if(NOT EXISTS "${asset}")
    get_filename_component(asset_dir "${asset}" DIRECTORY)
    file(MAKE_DIRECTORY "${asset_dir}")
    file(TOUCH "${asset}")
  endif()
endforeach()

set(vr_demo_sources
  ${VR_SETUP_ASSET_SOURCE_DIR}/demo/vr.mnu
  ${VR_SETUP_ASSET_SOURCE_DIR}/demo/readme.txt)

add_custom_command(
  OUTPUT ${vr_setup_generated} ${VR_SETUP_ASSET_DIR}/demo_product.stamp
  COMMAND ${vr_generator} ${VR_SETUP_ASSET_DIR} ${VR_SETUP_ASSET_SOURCE_DIR}/demo ${vr_demo_program_file}
  COMMAND ${CMAKE_COMMAND} -E touch ${VR_SETUP_ASSET_DIR}/demo_product.stamp
  DEPENDS ${vr_generator_depends} ${vr_demo_sources} ${vr_demo_program_depends}
  COMMENT "Drawing the wizard's pictures, chime, payloads and demo product"
  VERBATIM)

add_custom_command(
  OUTPUT ${VR_SETUP_ASSET_DIR}/data.res
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VR_SETUP_ASSET_DIR}/data.res
  COMMAND ${VR_ZIP_PROGRAM} -q -r -X -D ${VR_SETUP_ASSET_DIR}/data.res .
  WORKING_DIRECTORY ${VR_SETUP_ASSET_DIR}/demo_product
  DEPENDS ${VR_SETUP_ASSET_DIR}/demo_product.stamp
  COMMENT "Zipping the demo product into data.res"
  VERBATIM)

add_custom_target(vr_setup_assets DEPENDS ${vr_setup_generated} ${VR_SETUP_ASSET_DIR}/data.res)
if(vr_payload_targets)
  add_dependencies(vr_setup_assets ${vr_payload_targets})
endif()

function(vr_add_setup_payloads target)
  set(number 0)
  foreach(payload IN LISTS VR_SETUP_PAYLOADS)
    math(EXPR number "${number} + 1")
    vr_add_rcdata(${target} RCDATA_${number} ${payload})
    if(WIN32)
      # The resource compiler's own target reads the built library too.
      string(MAKE_C_IDENTIFIER "vr_rcdata_${target}_RCDATA_${number}" anchor)
      add_dependencies(${anchor}_rc vr_setup_assets)
    endif()
  endforeach()
  add_dependencies(${target} vr_setup_assets)
endfunction()
