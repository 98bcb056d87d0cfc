# Fixtures of the platform tests that are built rather than stored:
#  - a real Windows executable with a string table, made by the mingw-w64
#    resource compiler and linker from PeImageFixture.rc (the PE reader tests
#    load it as a data file; they are skipped when the tools are missing);
#  - resources of the test program itself, through the same CMake functions
#    the product uses (the resource tests read them back).
find_program(VR_MINGW_WINDRES x86_64-w64-mingw32-windres)
find_program(VR_MINGW_AS x86_64-w64-mingw32-as)
find_program(VR_MINGW_LD x86_64-w64-mingw32-ld)
find_program(VR_HOST_CPP cpp)

set(pe_dir "${CMAKE_CURRENT_BINARY_DIR}/pe_fixture")
set(pe_exe "${pe_dir}/fixture.exe")
if(VR_MINGW_WINDRES AND VR_MINGW_AS AND VR_MINGW_LD AND VR_HOST_CPP)
  # The program needs an entry point only to be a valid image; it never runs.
  file(WRITE "${pe_dir}/entry.s" ".text\n.globl _start\n_start:\n  ret\n")
  add_custom_command(
    OUTPUT "${pe_exe}"
    COMMAND ${VR_MINGW_AS} -o "${pe_dir}/entry.o" "${pe_dir}/entry.s"
    # windres preprocesses with the mingw compiler unless told otherwise; the
    # host's preprocessor does the same job for a plain .rc file.
    COMMAND ${VR_MINGW_WINDRES} "--preprocessor=${VR_HOST_CPP}" -O coff
            -i "${CMAKE_CURRENT_SOURCE_DIR}/PeImageFixture.rc" -o "${pe_dir}/resources.o"
    COMMAND ${VR_MINGW_LD} -e _start -o "${pe_exe}" "${pe_dir}/entry.o" "${pe_dir}/resources.o"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/PeImageFixture.rc"
    COMMENT "Linking the PE fixture with a string table"
    VERBATIM)
  add_custom_target(vr_pe_fixture DEPENDS "${pe_exe}")
  add_dependencies(vr_platform_tests vr_pe_fixture)
  target_compile_definitions(vr_platform_tests PRIVATE VR_PE_FIXTURE="${pe_exe}")
else()
  message(STATUS "mingw-w64 binutils not found: the PE reader's real-executable tests will be skipped")
  target_compile_definitions(vr_platform_tests PRIVATE VR_PE_FIXTURE="")
endif()

vr_add_rcdata(vr_platform_tests ResourceTestBlob ${CMAKE_CURRENT_SOURCE_DIR}/ResourceTestBlob.bin)
vr_add_string_table(vr_platform_tests ${CMAKE_CURRENT_SOURCE_DIR}/ResourceTestTable.txt vr_resource_test_table)
