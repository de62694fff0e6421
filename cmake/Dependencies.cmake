# Every library comes from Debian's packages (scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem)
find_package(Poco REQUIRED COMPONENTS XML Foundation)

pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)

# FreeImage and TinyXML ship no pkg-config files.
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(vireplex::freeimage INTERFACE IMPORTED)
target_include_directories(vireplex::freeimage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(vireplex::freeimage INTERFACE ${FREEIMAGE_LIBRARY})

find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
add_library(vireplex::tinyxml INTERFACE IMPORTED)
target_include_directories(vireplex::tinyxml INTERFACE ${TINYXML_INCLUDE_DIR})
target_compile_definitions(vireplex::tinyxml INTERFACE TIXML_USE_STL)
target_link_libraries(vireplex::tinyxml INTERFACE ${TINYXML_LIBRARY})

if(VIREPLEX_TESTS)
  find_package(GTest REQUIRED)
  # Tests see the X pointer the way a user does.
  pkg_check_modules(XPOINTER REQUIRED IMPORTED_TARGET x11 xfixes)
  include(GoogleTest)
endif()
if(VIREPLEX_BENCH)
  find_package(benchmark REQUIRED)
endif()
