// An open file descriptor with one owner, closed when the owner goes:
// netlink sockets, namespace handles and directories alike.
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace lslink::kernel {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            (void)close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { (void)close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor to the caller, who closes it from now on.
    int release() { return std::exchange(fd_, -1); }

    // Closes now; 0 or the errno of close(2). On Linux the descriptor is
    // released even when close(2) fails, so it is never closed twice.
    int close() {
        if (fd_ < 0)
            return 0;
        const int result = ::close(std::exchange(fd_, -1));
        return result < 0 ? errno : 0;
    }

  private:
    int fd_ = -1;
};

} // namespace lslink::kernel
