# 64-bit ARM, against the arm64 multiarch packages (libsdl2-dev:arm64).
set(ravolt_cross_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
