# Self-extractor stubs of the detection tests, built rather than stored: real
# Windows executables whose string tables name the offset of an archive that
# the test appends. Without the mingw-w64 tools the string-resource tests are
# skipped.
include(${PROJECT_SOURCE_DIR}/cmake/VrPeFixture.cmake)

set(sfx_dir "${CMAKE_CURRENT_BINARY_DIR}/sfx_fixture")
set(sfx_outputs "")
foreach(n 1 2)
  vr_add_pe_fixture("${sfx_dir}/sfx${n}.exe" "${CMAKE_CURRENT_SOURCE_DIR}/SfxResourceFixture${n}.rc"
                    "Linking self-extractor stub ${n}")
  list(APPEND sfx_outputs "${sfx_dir}/sfx${n}.exe")
endforeach()
if(VR_PE_FIXTURES_AVAILABLE)
  add_custom_target(vr_sfx_fixture DEPENDS ${sfx_outputs})
  add_dependencies(vr_archive_tests vr_sfx_fixture)
  target_compile_definitions(vr_archive_tests PRIVATE VR_SFX_FIXTURE_DIR="${sfx_dir}")
else()
  message(STATUS "mingw-w64 binutils not found: the string-resource detection tests will be skipped")
  target_compile_definitions(vr_archive_tests PRIVATE VR_SFX_FIXTURE_DIR="")
endif()
