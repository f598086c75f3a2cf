# arm64, little-endian: Debian's g++-aarch64-linux-gnu, qemu-aarch64-static.
set(LSLINK_TRIPLET aarch64-linux-gnu)
set(LSLINK_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
