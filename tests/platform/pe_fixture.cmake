# Fixtures of the platform tests that are built rather than stored:
#  - a real Windows executable with a string table, made by the mingw-w64
#    resource compiler and linker from PeImageFixture.rc (the PE reader tests
#    load it as a data file; they are skipped when the tools are missing);
#  - resources of the test program itself, through the same CMake functions
#    the product uses (the resource tests read them back).
include(${PROJECT_SOURCE_DIR}/cmake/VrPeFixture.cmake)

set(pe_exe "${CMAKE_CURRENT_BINARY_DIR}/pe_fixture/fixture.exe")
vr_add_pe_fixture("${pe_exe}" "${CMAKE_CURRENT_SOURCE_DIR}/PeImageFixture.rc" "Linking the PE fixture with a string table")
if(VR_PE_FIXTURES_AVAILABLE)
  add_custom_target(vr_pe_fixture DEPENDS "${pe_exe}")
  add_dependencies(vr_platform_tests vr_pe_fixture)
  target_compile_definitions(vr_platform_tests PRIVATE VR_PE_FIXTURE="${pe_exe}")
else()
  message(STATUS "mingw-w64 binutils not found: the PE reader's real-executable tests will be skipped")
  target_compile_definitions(vr_platform_tests PRIVATE VR_PE_FIXTURE="")
endif()

vr_add_rcdata(vr_platform_tests ResourceTestBlob ${CMAKE_CURRENT_SOURCE_DIR}/ResourceTestBlob.bin)
vr_add_string_table(vr_platform_tests ${CMAKE_CURRENT_SOURCE_DIR}/ResourceTestTable.txt vr_resource_test_table)
