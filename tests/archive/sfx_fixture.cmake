# Self-extractor stubs of the detection tests, built rather than stored: real
# Windows executables whose string tables name the offset of an archive that
# the test appends. Made with the mingw-w64 assembler, resource compiler and
# linker; without them the string-resource tests are skipped.
find_program(VR_MINGW_WINDRES x86_64-w64-mingw32-windres)
find_program(VR_MINGW_AS x86_64-w64-mingw32-as)
find_program(VR_MINGW_LD x86_64-w64-mingw32-ld)
find_program(VR_HOST_CPP cpp)

set(sfx_dir "${CMAKE_CURRENT_BINARY_DIR}/sfx_fixture")
set(sfx_outputs "")
if(VR_MINGW_WINDRES AND VR_MINGW_AS AND VR_MINGW_LD AND VR_HOST_CPP)
  # An entry point only makes the image valid; nothing ever runs it.
  file(WRITE "${sfx_dir}/entry.s" ".text\n.globl _start\n_start:\n  ret\n")
  foreach(n 1 2)
    set(exe "${sfx_dir}/sfx${n}.exe")
    add_custom_command(
      OUTPUT "${exe}"
      COMMAND ${VR_MINGW_AS} -o "${sfx_dir}/entry${n}.o" "${sfx_dir}/entry.s"
      COMMAND ${VR_MINGW_WINDRES} "--preprocessor=${VR_HOST_CPP}" -O coff
              -i "${CMAKE_CURRENT_SOURCE_DIR}/SfxResourceFixture${n}.rc" -o "${sfx_dir}/resources${n}.o"
      COMMAND ${VR_MINGW_LD} -e _start -o "${exe}" "${sfx_dir}/entry${n}.o" "${sfx_dir}/resources${n}.o"
      DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/SfxResourceFixture${n}.rc"
      COMMENT "Linking self-extractor stub ${n}"
      VERBATIM)
    list(APPEND sfx_outputs "${exe}")
  endforeach()
  add_custom_target(vr_sfx_fixture DEPENDS ${sfx_outputs})
  add_dependencies(vr_archive_tests vr_sfx_fixture)
  target_compile_definitions(vr_archive_tests PRIVATE VR_SFX_FIXTURE_DIR="${sfx_dir}")
else()
  message(STATUS "mingw-w64 binutils not found: the string-resource detection tests will be skipped")
  target_compile_definitions(vr_archive_tests PRIVATE VR_SFX_FIXTURE_DIR="")
endif()
