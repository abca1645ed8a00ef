# The sources of the runtime library and its generated boot image, shared by
# the main build and the fuzzer build. Expects KESTO_ROOT to be the top of
# the source tree; defines KESTO_SOURCES (the compressed boot image and
# components included, the pre-scanned boot image not) and the kesto_embed
# tool.

find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(OpenSSL REQUIRED)

# The boot image: the KESTO sections compressed into a C++ array at build
# time. The generated file stays in the build directory.
add_executable(kesto_embed ${KESTO_ROOT}/tools/embed/embed_scripts.cpp)
target_link_libraries(kesto_embed PRIVATE ZLIB::ZLIB)
set(KESTO_BOOT_SECTIONS
  ${KESTO_ROOT}/src/scripts/boot/1-actions.k
  ${KESTO_ROOT}/src/scripts/boot/2-natives.k
  ${KESTO_ROOT}/src/scripts/boot/3-mezzanines.k
  ${KESTO_ROOT}/src/scripts/boot/4-system.k
  ${KESTO_ROOT}/src/scripts/boot/5-post-setup.k
  ${KESTO_ROOT}/src/scripts/boot/6-start-up.k)
set(KESTO_BOOT_IMAGE ${CMAKE_BINARY_DIR}/gen/boot_image.cpp)
add_custom_command(OUTPUT ${KESTO_BOOT_IMAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen
  COMMAND kesto_embed boot ${KESTO_BOOT_IMAGE} k_boot_image ${KESTO_BOOT_SECTIONS}
  DEPENDS kesto_embed ${KESTO_BOOT_SECTIONS}
  COMMENT "Compressing the boot image")

# The fifteen components, in load order (the file names sort in it), each
# compressed on its own.
file(GLOB KESTO_COMPONENT_SCRIPTS CONFIGURE_DEPENDS ${KESTO_ROOT}/src/scripts/components/*.k)
list(SORT KESTO_COMPONENT_SCRIPTS)
set(KESTO_COMPONENT_IMAGE ${CMAKE_BINARY_DIR}/gen/component_scripts.cpp)
add_custom_command(OUTPUT ${KESTO_COMPONENT_IMAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen
  COMMAND kesto_embed files ${KESTO_COMPONENT_IMAGE} k_component_scripts ${KESTO_COMPONENT_SCRIPTS}
  DEPENDS kesto_embed ${KESTO_COMPONENT_SCRIPTS}
  COMMENT "Compressing the components")

# Everything but main(). The platform layer is the only code that sees SDL
# or POSIX headers.
file(GLOB_RECURSE KESTO_SOURCES CONFIGURE_DEPENDS
  ${KESTO_ROOT}/src/base/*.cpp ${KESTO_ROOT}/src/values/*.cpp ${KESTO_ROOT}/src/text/*.cpp ${KESTO_ROOT}/src/eval/*.cpp
  ${KESTO_ROOT}/src/boot/*.cpp ${KESTO_ROOT}/src/natives/*.cpp ${KESTO_ROOT}/src/types/*.cpp
  ${KESTO_ROOT}/src/ports/*.cpp ${KESTO_ROOT}/src/security/*.cpp ${KESTO_ROOT}/src/crypto/*.cpp
  ${KESTO_ROOT}/src/host/*.cpp ${KESTO_ROOT}/src/duro/*.cpp ${KESTO_ROOT}/src/duro/*.c
  ${KESTO_ROOT}/src/platform/posix/*.cpp ${KESTO_ROOT}/src/platform/sdl/*.cpp ${KESTO_ROOT}/src/platform/x11/*.cpp)
list(FILTER KESTO_SOURCES EXCLUDE REGEX "src/boot/main\\.cpp$")
list(APPEND KESTO_SOURCES ${KESTO_BOOT_IMAGE} ${KESTO_COMPONENT_IMAGE})

find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED sdl2)
# SDL's headers only: the library itself is opened at run time, on first use
# (platform/sdl/sdl_library.cpp).
add_library(kesto_sdl_headers INTERFACE)
target_include_directories(kesto_sdl_headers SYSTEM INTERFACE ${SDL2_INCLUDE_DIRS})
target_compile_options(kesto_sdl_headers INTERFACE ${SDL2_CFLAGS_OTHER})
# Likewise libcrypto (crypto/libcrypto.cpp).
add_library(kesto_crypto_headers INTERFACE)
target_include_directories(kesto_crypto_headers SYSTEM INTERFACE ${OPENSSL_INCLUDE_DIR})
# FreeType's and fontconfig's headers only: both are opened at run time
# when the first font is needed (platform/posix/font_raster.cpp).
pkg_check_modules(KESTO_FONTS REQUIRED freetype2 fontconfig)
add_library(kesto_font_headers INTERFACE)
target_include_directories(kesto_font_headers SYSTEM INTERFACE ${KESTO_FONTS_INCLUDE_DIRS})
# zlib is small and used at every start (the boot image is compressed), so
# the optimised build links it in rather than paying for a shared library.
find_library(KESTO_ZLIB_STATIC NAMES libz.a)
if(KESTO_ZLIB_STATIC AND NOT KESTO_SANITIZE)
  set(KESTO_ZLIB ${KESTO_ZLIB_STATIC})
else()
  set(KESTO_ZLIB ZLIB::ZLIB)
endif()
# The JPEG library likewise: only image loading needs it.
find_library(KESTO_JPEG_STATIC NAMES libjpeg.a)
if(KESTO_JPEG_STATIC AND NOT KESTO_SANITIZE)
  set(KESTO_JPEG ${KESTO_JPEG_STATIC})
else()
  set(KESTO_JPEG JPEG::JPEG)
endif()
set(KESTO_LIBRARIES kesto_sdl_headers kesto_crypto_headers kesto_font_headers ${KESTO_ZLIB} ${KESTO_JPEG} ${CMAKE_DL_LIBS})
