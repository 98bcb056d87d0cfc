# The reference decoders the tests, fuzz targets and benchmarks compare ours
# with: libbz2, liblzma and libzstd (Debian's -dev packages, installed by
# scripts/install-deps.sh). One interface target, vr_reference_codecs, so
# that a test or benchmark links all three with one line. The component
# itself never links them.
if(TARGET vr_reference_codecs)
  return()
endif()
find_package(BZip2)
find_package(LibLZMA)
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(VR_ZSTD IMPORTED_TARGET libzstd)
endif()
add_library(vr_reference_codecs INTERFACE)
if(BZIP2_FOUND AND LIBLZMA_FOUND AND VR_ZSTD_FOUND)
  target_link_libraries(vr_reference_codecs INTERFACE BZip2::BZip2 LibLZMA::LibLZMA PkgConfig::VR_ZSTD)
  target_compile_definitions(vr_reference_codecs INTERFACE VR_HAVE_REFERENCE_CODECS=1)
  set(VR_HAVE_REFERENCE_CODECS ON)
else()
  message(STATUS "libbz2, liblzma or libzstd missing (scripts/install-deps.sh installs them): "
                 "tests and benchmarks against them are left out")
  set(VR_HAVE_REFERENCE_CODECS OFF)
endif()
