# Cross build for ravolt_cross_arch (set by the file that includes this one)
# with Debian's cross compiler and multiarch packages; the tests run their
# programs under qemu-user. scripts/cross-golden does it all.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ravolt_cross_arch})
set(CMAKE_C_COMPILER ${ravolt_cross_arch}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${ravolt_cross_arch}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${ravolt_cross_arch}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# A caller may point pkg-config elsewhere, as cross-golden does for s390x.
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ravolt_cross_arch}-linux-gnu/pkgconfig:/usr/share/pkgconfig)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${ravolt_cross_arch};-L;/usr/${ravolt_cross_arch}-linux-gnu)
