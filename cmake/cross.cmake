# Cross builds with Debian's cross compilers (g++-TRIPLET) and libraries
# (under /usr/TRIPLET). Included by the per-target toolchain files, which
# set LSLINK_TRIPLET and LSLINK_QEMU:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Test programs run under qemu-user (qemu-user-static), called directly, so
# no binfmt set-up is needed.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${LSLINK_TRIPLET}")
set(CMAKE_C_COMPILER ${LSLINK_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LSLINK_TRIPLET}-g++)
set(CMAKE_STRIP ${LSLINK_TRIPLET}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${LSLINK_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the target's dynamic loader and libraries, for the programs that are
# not linked statically.
set(CMAKE_CROSSCOMPILING_EMULATOR ${LSLINK_QEMU} -L /usr/${LSLINK_TRIPLET})
