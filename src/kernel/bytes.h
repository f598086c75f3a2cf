// Integers at any offset of a byte buffer, in host byte order, as rtnetlink
// lays them out: the one way the client, its fuzz target and the benchmark's
// floor read and write them. Header-only and free of the rest of the client,
// so that bench/floor.cc can include it alone.
#pragma once

#include <cstdint>
#include <cstring>

namespace lslink::kernel {

template <typename T> T load(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T> void store(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace lslink::kernel
