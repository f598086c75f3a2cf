#include "output.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// A failed write is not reported; a write into a pipe whose reader has gone
// ends the process through SIGPIPE, which is left at its default. Whoever
// started the program may have left standard output non-blocking (a shared
// terminal, a parent's pipe): a write that would block waits until the
// descriptor takes bytes again, however long the reader takes.
void writeOut(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(1, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd entry{1, POLLOUT, 0};
                if (poll(&entry, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

std::string joinLine(std::initializer_list<std::string_view> texts) {
    std::string line;
    bool first = true;
    for (std::string_view text : texts) {
        if (!first)
            line += ' ';
        line += text;
        first = false;
    }
    line += '\n';
    return line;
}

std::string formatText(std::string_view format, std::string_view argument) {
    std::string result;
    result.reserve(format.size() + argument.size());
    bool filled = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char verb = format[i + 1];
            if (verb == '%') {
                result += '%';
                ++i;
                continue;
            }
            if ((verb == 's' || verb == 'd') && !filled) {
                result += argument;
                filled = true;
                ++i;
                continue;
            }
        }
        result += format[i];
    }
    return result;
}

void printPlain(std::initializer_list<std::string_view> texts) {
    std::string bytes;
    for (std::string_view text : texts)
        bytes += text;
    writeOut(bytes);
}

void printLine(std::initializer_list<std::string_view> texts) {
    writeOut(joinLine(texts));
}

void printFormatted(std::string_view format, std::string_view text) {
    writeOut(formatText(format, text));
}

void printFormatted(std::string_view format, std::int64_t number) {
    writeOut(formatText(format, std::to_string(number)));
}

std::string printableName(std::string_view name, bool toTerminal) {
    if (!toTerminal)
        return std::string(name);
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7f) {
            shown += '?';
        } else if (byte == 0xc2 && i + 1 < name.size() &&
                   static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
            shown += '?';
            ++i;
        } else {
            shown += name[i];
        }
    }
    return shown;
}
