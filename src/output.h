// The report's three ways of writing to standard output (plain, a line,
// formatted), each piece written whole with one write, and the form in which
// names that come from outside are shown.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The given texts one after another.
void printPlain(std::initializer_list<std::string_view> texts);
// The texts joined by single spaces, and a newline.
void printLine(std::initializer_list<std::string_view> texts);
// The format with its one %s or %d directive filled in.
void printFormatted(std::string_view format, std::string_view text);
void printFormatted(std::string_view format, std::int64_t number);

std::string joinLine(std::initializer_list<std::string_view> texts);
// Fills the first %s or %d with the argument; "%%" stands for "%".
std::string formatText(std::string_view format, std::string_view argument);

// Interface and namespace names are chosen by whoever created them, also
// inside unprivileged containers, and may carry escape sequences. When the
// output may reach a terminal (it is one, or colour is forced for a pager),
// every control character (C0, DEL, C1), every byte outside valid UTF-8 and
// every bidirectional control is shown as "?"; otherwise the name keeps its
// bytes.
std::string printableName(std::string_view name, bool mayReachTerminal);
