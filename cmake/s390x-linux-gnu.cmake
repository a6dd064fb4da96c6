# Big-endian IBM Z. Debian's libsdl2-dev:s390x may not install beside the
# host's C library (its libc6:s390x can lag a revision behind), so
# scripts/cross-golden points PKG_CONFIG_LIBDIR at the SDL stand-in of
# tests/golden/sdl_standin instead.
set(ravolt_cross_arch s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
