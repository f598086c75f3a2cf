// Standard output as the report sees it: one object owns the descriptor,
// its terminal test, the colour profile chosen at the first render, the
// three ways of writing (plain, a line, formatted; each piece written whole)
// and the form in which names from outside are shown. The texts it builds
// come from the pure functions below.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "style/profile.h"
#include "style/style.h"

namespace lslink::report {

// Where the bytes go: each call is one piece, to be written whole.
using OutputSink = std::function<void(std::string_view bytes)>;

class Output {
  public:
    // terminalTest tells whether the sink is a terminal; it is asked at most
    // once, when the profile or a name's shown form is first needed.
    Output(OutputSink sink, style::EnvironmentLookup lookup, std::function<bool()> terminalTest);

    // The first call of a run selects the profile; later calls return it.
    style::Profile profile();
    std::string render(const style::Style& style, std::string_view text);
    // The name as it may be shown here (see printableName).
    std::string shownName(std::string_view name);

    // The given texts one after another.
    void printPlain(std::initializer_list<std::string_view> texts);
    // The texts joined by single spaces, and a newline.
    void printLine(std::initializer_list<std::string_view> texts);
    // The format with its one %s or %d directive filled in.
    void printFormatted(std::string_view format, std::string_view text);
    void printFormatted(std::string_view format, std::int64_t number);

    // Ends the report for lack of memory: finishes the line that is open,
    // if any, then prints outOfMemoryLine, in one piece. It allocates
    // nothing (nor does standard output's sink), so it works when nothing
    // more can be had; the sink must not throw.
    void printCutShort() noexcept;

  private:
    bool isTerminal();
    void write(std::string_view piece);

    OutputSink sink_;
    style::EnvironmentLookup lookup_;
    std::function<bool()> terminalTest_;
    std::optional<bool> terminal_;           // the terminal test, made at most once
    std::optional<bool> namesReachTerminal_; // decided at the first name shown
    std::optional<style::Profile> profile_;
    bool lineOpen_ = false; // the last piece written did not end its line
};

// The last line of a report that memory ran out for, outside any listing
// (the C library's text of ENOMEM). It starts with "Error", as every line
// that says the report is incomplete does.
inline constexpr std::string_view outOfMemoryLine =
    "Error completing report: cannot allocate memory\n";

// Writes all of the bytes to the descriptor (see output.cc for how).
void writeAll(int fd, std::string_view bytes);

std::string joinLine(std::initializer_list<std::string_view> texts);
// Fills the first %s or %d with the argument; "%%" stands for "%".
std::string formatText(std::string_view format, std::string_view argument);

// Interface and namespace names are chosen by whoever created them, also
// inside unprivileged containers, and may carry escape sequences or line
// breaks. A line feed or carriage return is shown as "?" in every output, so
// that a name cannot end its line and forge one of its own (a script reads
// the report line by line). When the output may reach a terminal (it is
// one, or colour is forced for a pager), every control character (C0, DEL,
// C1), every byte outside valid UTF-8 and every bidirectional control is
// shown as "?" as well; otherwise the name keeps every other byte.
std::string printableName(std::string_view name, bool mayReachTerminal);

} // namespace lslink::report
