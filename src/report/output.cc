#include "output.h"

#include "style/utf8.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace lslink::report {

Output::Output(OutputSink sink, style::EnvironmentLookup lookup, std::function<bool()> terminalTest)
    : sink_(std::move(sink)), lookup_(std::move(lookup)), terminalTest_(std::move(terminalTest)) {}

bool Output::isTerminal() {
    if (!terminal_)
        terminal_ = terminalTest_();
    return *terminal_;
}

style::Profile Output::profile() {
    if (!profile_)
        profile_ = style::selectProfile(lookup_, isTerminal());
    return *profile_;
}

std::string Output::render(const style::Style& style, std::string_view text) {
    return style::renderWithProfile(style, text, profile());
}

// Colour forced into a pipe is meant for a terminal behind a pager.
std::string Output::shownName(std::string_view name) {
    if (!namesReachTerminal_)
        namesReachTerminal_ = isTerminal() || style::colourForced(lookup_);
    return printableName(name, *namesReachTerminal_);
}

// A failed write is not reported; a write into a pipe whose reader has gone
// ends the process through SIGPIPE, which is left at its default. Whoever
// started the program may have left standard output non-blocking (a shared
// terminal, a parent's pipe): a write that would block waits until the
// descriptor takes bytes again, however long the reader takes.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd entry{fd, POLLOUT, 0};
                if (poll(&entry, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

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

void Output::write(std::string_view piece) {
    sink_(piece);
    if (!piece.empty())
        lineOpen_ = piece.back() != '\n';
}

void Output::printPlain(std::initializer_list<std::string_view> texts) {
    std::string bytes;
    for (std::string_view text : texts)
        bytes += text;
    write(bytes);
}

void Output::printLine(std::initializer_list<std::string_view> texts) {
    write(joinLine(texts));
}

void Output::printFormatted(std::string_view format, std::string_view text) {
    write(formatText(format, text));
}

void Output::printFormatted(std::string_view format, std::int64_t number) {
    write(formatText(format, std::to_string(number)));
}

// A piece is built whole before it is written, so an allocation that fails
// while building one leaves no part of it out: the open line, if any, is
// the one a header's earlier pieces began. One write, of a fixed text, so
// that a script never sees the line end without the reason.
void Output::printCutShort() noexcept {
    static constexpr std::string_view ending =
        "\nError completing report: cannot allocate memory\n";
    static_assert(ending.substr(1) == outOfMemoryLine);
    sink_(lineOpen_ ? ending : ending.substr(1));
    lineOpen_ = false;
}

namespace {

// Code points that steer a terminal instead of showing: C0, DEL, C1, and
// the bidirectional embeddings, overrides and isolates, which reorder what
// the rest of the line shows.
bool steersTerminal(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string printableName(std::string_view name, bool mayReachTerminal) {
    if (!mayReachTerminal) {
        std::string shown(name);
        for (char& byte : shown)
            if (byte == '\n' || byte == '\r')
                byte = '?';
        return shown;
    }
    std::string shown;
    shown.reserve(name.size());
    while (!name.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = style::decodeUtf8(name, codePoint);
        // A byte outside valid UTF-8 may be a control of its own to an
        // 8-bit terminal (0x9b is CSI).
        if (length == 0 || steersTerminal(codePoint))
            shown += '?';
        else
            shown.append(name.substr(0, length));
        name.remove_prefix(length == 0 ? 1 : length);
    }
    return shown;
}

} // namespace lslink::report
