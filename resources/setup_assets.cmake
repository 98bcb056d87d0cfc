# The wizard's assets, made at build time by a small generator: background
# picture, finish-page icon, Music.wav, the three payload files and the demo
# product, which is zipped into data.res with Info-ZIP's zip (entries
# deflated, as a real product archive would have them).
#
# The payloads and pictures are embedded in the wizard with vr_add_rcdata,
# which wants its files to exist when CMake configures. An empty placeholder
# is therefore put in place of each missing asset at configure time; the
# generator's build step overwrites it before anything that embeds it is
# compiled.

find_program(VR_ZIP_PROGRAM zip REQUIRED)

add_executable(vr_make_setup_assets ${CMAKE_CURRENT_SOURCE_DIR}/setup/make_setup_assets.cpp)
vr_strict_warnings(vr_make_setup_assets)

set(VR_SETUP_ASSET_DIR "${CMAKE_CURRENT_BINARY_DIR}/setup" CACHE INTERNAL "Generated assets of the wizard")
set(VR_SETUP_ASSET_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/setup" CACHE INTERNAL "Asset sources of the wizard")

set(vr_setup_generated
  ${VR_SETUP_ASSET_DIR}/background.bmp
  ${VR_SETUP_ASSET_DIR}/icon.bmp
  ${VR_SETUP_ASSET_DIR}/Music.wav
  ${VR_SETUP_ASSET_DIR}/payload/secur32.dll
  ${VR_SETUP_ASSET_DIR}/payload/svrapi.dll
  ${VR_SETUP_ASSET_DIR}/payload/unrar.dll)
foreach(asset IN LISTS vr_setup_generated)
  if(NOT EXISTS "${asset}")
    get_filename_component(asset_dir "${asset}" DIRECTORY)
    file(MAKE_DIRECTORY "${asset_dir}")
    file(TOUCH "${asset}")
  endif()
endforeach()

set(vr_demo_sources
  ${VR_SETUP_ASSET_SOURCE_DIR}/demo/vr.exe
  ${VR_SETUP_ASSET_SOURCE_DIR}/demo/vr.mnu
  ${VR_SETUP_ASSET_SOURCE_DIR}/demo/readme.txt)

add_custom_command(
  OUTPUT ${vr_setup_generated} ${VR_SETUP_ASSET_DIR}/demo_product.stamp
  COMMAND vr_make_setup_assets ${VR_SETUP_ASSET_DIR} ${VR_SETUP_ASSET_SOURCE_DIR}/demo
  COMMAND ${CMAKE_COMMAND} -E touch ${VR_SETUP_ASSET_DIR}/demo_product.stamp
  DEPENDS vr_make_setup_assets ${vr_demo_sources}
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
