# The package a vendor ships: the Windows setup program with its chime and the
# product archive in one folder, and that folder zipped.
#
#   vr_setup_package(<program target>)
#       Adds the target vr_setup_package, which assembles
#           <build>/vr_setup-windows/vr_setup.exe   the program, stripped
#           <build>/vr_setup-windows/Music.wav
#           <build>/vr_setup-windows/data.res
#       and zips the folder into <build>/vr_setup-windows.zip. The folder is
#       made afresh each time, so nothing of an earlier package stays in it.
#
# The setup finds data.res in the folder it is started in and Music.wav
# beside itself, so the folder works as it is: `wine vr_setup.exe` from it.

function(vr_setup_package program)
  set(folder_name vr_setup-windows)
  set(folder "${CMAKE_BINARY_DIR}/${folder_name}")
  set(zip "${CMAKE_BINARY_DIR}/${folder_name}.zip")
  set(strip_program "")
  if(CMAKE_STRIP)
    # The debugging information is for the build, not for the users.
    set(strip_program COMMAND ${CMAKE_STRIP} "${folder}/vr_setup.exe")
  endif()
  add_custom_command(
    OUTPUT "${zip}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${folder}" "${zip}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${program}>" "${folder}/vr_setup.exe"
    ${strip_program}
    COMMAND ${CMAKE_COMMAND} -E copy "${VR_SETUP_ASSET_DIR}/Music.wav" "${VR_SETUP_ASSET_DIR}/data.res" "${folder}"
    COMMAND ${VR_ZIP_PROGRAM} -q -r -X "${zip}" ${folder_name}
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    DEPENDS ${program} "${VR_SETUP_ASSET_DIR}/Music.wav" "${VR_SETUP_ASSET_DIR}/data.res"
    COMMENT "Packing ${folder_name}/ and ${folder_name}.zip"
    VERBATIM)
  add_custom_target(vr_setup_package DEPENDS "${zip}")
  add_dependencies(vr_setup_package vr_setup_assets)
endfunction()
