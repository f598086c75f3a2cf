// Builds netlink datagrams for tests, field by field, in host byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace nl {

using Buffer = std::vector<std::uint8_t>;

// Appends the object bytes of value, so the width on the wire is that of T. Calls with a literal
// name T outright, because put(b, 0) would append the four bytes of an int. memcpy copes with an
// offset that is not aligned for T.
template <typename T> void put(Buffer& buffer, T value) {
    const auto at = buffer.size();
    buffer.resize(at + sizeof value);
    std::memcpy(buffer.data() + at, &value, sizeof value);
}

inline void pad4(Buffer& buffer) {
    // Rounds the size up to a multiple of four with zero bytes: 17 becomes 20, and 20 stays 20.
    // The count is from the start of the buffer, so a buffer should begin where an attribute or
    // message begins.
    buffer.resize((buffer.size() + 3) & ~std::size_t{3});
}

inline Buffer join(std::initializer_list<Buffer> parts) {
    Buffer joined;
    for (const Buffer& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

inline Buffer bytes(std::initializer_list<std::uint8_t> values) {
    return Buffer(values);
}
inline Buffer text(const std::string& s) {
    return Buffer(s.begin(), s.end());
}
inline Buffer cstring(const std::string& s) {
    Buffer b = text(s);
    b.push_back(0);
    return b;
}
inline Buffer u16(std::uint16_t value) {
    Buffer b;
    put(b, value);
    return b;
}
inline Buffer u32(std::uint32_t value) {
    Buffer b;
    put(b, value);
    return b;
}
inline Buffer i32(std::int32_t value) {
    Buffer b;
    put(b, value);
    return b;
}

// An attribute with its padding; length overrides rta_len when given.
inline Buffer attr(std::uint16_t type, const Buffer& value, int length = -1) {
    Buffer b;
    // Room for all of it at once; g++ 12 misjudges the bounds of the growth
    // in between (-Warray-bounds).
    b.reserve(4 + value.size() + 3);
    // The length counts the four header bytes and the value but not the padding: "eth0" with its
    // NUL gives 9 in a buffer of 12. A forced length changes this field alone, not the bytes that
    // follow; 0 can be forced, since only a negative length means none.
    put<std::uint16_t>(b, static_cast<std::uint16_t>(length >= 0 ? static_cast<std::size_t>(length)
                                                                 : 4 + value.size()));
    put<std::uint16_t>(b, type);
    b.insert(b.end(), value.begin(), value.end());
    pad4(b);
    return b;
}

inline Buffer linkPayload(std::int32_t index, std::uint32_t flags, const Buffer& attributes = {}) {
    Buffer b;
    put<std::uint8_t>(b, 0);  // family
    put<std::uint8_t>(b, 0);  // pad
    put<std::uint16_t>(b, 1); // type: ARPHRD_ETHER
    put(b, index);
    put(b, flags);
    put<std::uint32_t>(b, 0); // change
    b.insert(b.end(), attributes.begin(), attributes.end());
    return b;
}

inline Buffer addressPayload(std::uint8_t family, std::uint8_t prefixLength, std::uint32_t index,
                             const Buffer& attributes = {}) {
    Buffer b;
    put(b, family);
    put(b, prefixLength);
    put<std::uint8_t>(b, 0); // flags
    put<std::uint8_t>(b, 0); // scope
    put(b, index);
    b.insert(b.end(), attributes.begin(), attributes.end());
    return b;
}

// A message with its padding; length overrides nlmsg_len when given.
inline Buffer message(std::uint16_t type, std::uint16_t flags, std::uint32_t seq,
                      std::uint32_t portId, const Buffer& payload = {}, long length = -1) {
    Buffer b;
    // The 16 header bytes count, the padding does not: a one-byte payload gives 17 in a buffer of
    // 20.
    put<std::uint32_t>(b, static_cast<std::uint32_t>(length >= 0 ? static_cast<std::size_t>(length)
                                                                 : 16 + payload.size()));
    put(b, type);
    put(b, flags);
    put(b, seq);
    put(b, portId);
    b.insert(b.end(), payload.begin(), payload.end());
    pad4(b);
    return b;
}

} // namespace nl
