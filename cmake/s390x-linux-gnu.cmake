# IBM Z, big-endian: Debian's g++-s390x-linux-gnu, qemu-s390x-static. The
# wire format is in the host's byte order, so this build checks every load
# and store of the decoder in the other order.
set(LSLINK_TRIPLET s390x-linux-gnu)
set(LSLINK_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
