# Test fixtures that are real Windows executables: a do-nothing entry point
# linked with the resources of an .rc file by the mingw-w64 assembler,
# resource compiler and linker. Nothing ever runs them; readers of the PE
# format load them as data.
#
#   vr_add_pe_fixture(<out_exe> <rc_file> <comment>)
#     Adds a build rule for <out_exe>. Sets VR_PE_FIXTURES_AVAILABLE in the
#     caller's scope; when the tools are missing no rule is added and the
#     tests that need the file are expected to skip.
find_program(VR_MINGW_WINDRES x86_64-w64-mingw32-windres)
find_program(VR_MINGW_AS x86_64-w64-mingw32-as)
find_program(VR_MINGW_LD x86_64-w64-mingw32-ld)
find_program(VR_HOST_CPP cpp)

function(vr_add_pe_fixture out_exe rc_file comment)
  if(NOT (VR_MINGW_WINDRES AND VR_MINGW_AS AND VR_MINGW_LD AND VR_HOST_CPP))
    set(VR_PE_FIXTURES_AVAILABLE OFF PARENT_SCOPE)
    return()
  endif()
  set(VR_PE_FIXTURES_AVAILABLE ON PARENT_SCOPE)
  get_filename_component(dir "${out_exe}" DIRECTORY)
  get_filename_component(stem "${out_exe}" NAME_WE)
  # An entry point only makes the image valid; nothing ever runs it.
  file(WRITE "${dir}/${stem}_entry.s" ".text\n.globl _start\n_start:\n  ret\n")
  add_custom_command(
    OUTPUT "${out_exe}"
    COMMAND ${VR_MINGW_AS} -o "${dir}/${stem}_entry.o" "${dir}/${stem}_entry.s"
    # windres preprocesses with the mingw compiler unless told otherwise; the
    # host's preprocessor does the same job for a plain .rc file.
    COMMAND ${VR_MINGW_WINDRES} "--preprocessor=${VR_HOST_CPP}" -O coff -i "${rc_file}" -o "${dir}/${stem}_resources.o"
    COMMAND ${VR_MINGW_LD} -e _start -o "${out_exe}" "${dir}/${stem}_entry.o" "${dir}/${stem}_resources.o"
    DEPENDS "${rc_file}"
    COMMENT "${comment}"
    VERBATIM)
endfunction()
