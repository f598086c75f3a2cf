# Escape sequences as the colour variables and the terminal test choose them,
# through a real pseudo-terminal and through a pipe.
source "$(dirname "$0")/lib.sh"
# Each case is a call of a function, run in a fresh namespace of its own.

# with_setup REPORT...: lo up, e0 down with an address, then the report as
# given.
with_setup() {
    ip link set lo up
    ip link add e0 address 52:54:00:12:34:56 type ifb
    ip addr add 10.0.0.1/24 dev e0
    "$@"
}

# styled HEADER UP DOWN IP: the report of with_setup with these parameter lists.
styled() {
    sgr "$1" lo; printf ' '; sgr 2 ' '; sgr 2 ' 65536'; printf ' '; sgr "$2" UP; printf '\n   '
    sgr "$4" 127.0.0.1/8; printf '\n\n'
    sgr "$1" e0; printf ' '; sgr 2 ' 52:54:00:12:34:56'; sgr 2 ' 1500'; printf ' '; sgr "$3" DOWN
    printf '\n   '; sgr "$4" 10.0.0.1/24; printf '\n\n'
}
palette=$(styled '1;38;5;63' '38;5;42' '38;5;196' '38;5;203'; echo .)
palette=${palette%.}
basic=$(styled '1;94' '92' '91' '91'; echo .)
basic=${basic%.}
plain=$'lo   65536 UP\n   127.0.0.1/8\n\ne0  52:54:00:12:34:56 1500 DOWN\n   10.0.0.1/24\n\n'

expect "terminal, TERM=xterm-256color: palette colours" "$palette" "with_setup report_on_pty TERM=xterm-256color"
expect "terminal, COLORTERM=truecolor: palette colours, not 24-bit" "$palette" \
    "with_setup report_on_pty COLORTERM=TrueColor TERM=xterm"
expect "terminal, TERM=xterm-kitty: palette colours" "$palette" "with_setup report_on_pty TERM=xterm-kitty"
expect "terminal, GOOGLE_CLOUD_SHELL=true" "$palette" "with_setup report_on_pty GOOGLE_CLOUD_SHELL=true TERM=dumb"
expect "terminal, COLORTERM=yes" "$palette" "with_setup report_on_pty COLORTERM=yes TERM=dumb"
expect "terminal, TERM=xterm: sixteen colours" "$basic" "with_setup report_on_pty TERM=xterm"
expect "terminal, TERM=linux: sixteen colours" "$basic" "with_setup report_on_pty TERM=linux"
expect "terminal, TERM=ansi: sixteen colours" "$basic" "with_setup report_on_pty TERM=ansi"
expect "terminal, NO_COLOR=1" "$plain" "with_setup report_on_pty NO_COLOR=1 TERM=xterm-256color"
expect "terminal, NO_COLOR beats CLICOLOR_FORCE" "$plain" \
    "with_setup report_on_pty NO_COLOR=1 CLICOLOR_FORCE=1 TERM=xterm-256color"
expect "terminal, NO_COLOR empty has no effect" "$palette" \
    "with_setup report_on_pty NO_COLOR= TERM=xterm-256color"
expect "terminal, CLICOLOR=0" "$plain" "with_setup report_on_pty CLICOLOR=0 TERM=xterm-256color"
expect "terminal, CLICOLOR=0 with CLICOLOR_FORCE=1" "$palette" \
    "with_setup report_on_pty CLICOLOR=0 CLICOLOR_FORCE=1 TERM=xterm-256color"
expect "terminal, CI set" "$plain" "with_setup report_on_pty CI=true TERM=xterm-256color"
expect "terminal, CI set with CLICOLOR_FORCE=1" "$basic" \
    "with_setup report_on_pty CI=true CLICOLOR_FORCE=1 TERM=xterm-256color"
expect "terminal, TERM unset" "$plain" "with_setup report_on_pty"
expect "terminal, TERM=screen" "$plain" "with_setup report_on_pty TERM=screen"
expect "terminal, TERM in capitals" "$plain" "with_setup report_on_pty TERM=XTERM-256COLOR"
expect "pipe, nothing set" "$plain" "with_setup report"
expect "pipe, TERM=xterm-256color" "$plain" "with_setup report TERM=xterm-256color COLORTERM=truecolor"
expect "pipe, CLICOLOR_FORCE=1: sixteen colours" "$basic" "with_setup report CLICOLOR_FORCE=1"
expect "pipe, CLICOLOR_FORCE=0" "$plain" "with_setup report CLICOLOR_FORCE=0"
expect "pipe, GOOGLE_CLOUD_SHELL=true" "$plain" "with_setup report GOOGLE_CLOUD_SHELL=true"

# evil REPORT...: a link whose name holds escape sequences and a C1
# control, then the report as given.
evil() {
    ip link add $'x\e]0;p\a\e[2J\xc2\x9b' address 52:54:00:12:34:56 type ifb
    "$@"
}
expect "terminal: control bytes of a name are shown as ?" \
    $'lo   65536 DOWN\n\nx?]0;p??[2J?  52:54:00:12:34:56 1500 DOWN\n\n' \
    "evil report_on_pty TERM=dumb"
expect "terminal with colours: the sanitised name inside its style" \
    "$(sgr '1;94' lo) $(sgr 2 ' ')$(sgr 2 ' 65536') $(sgr 91 DOWN)"$'\n\n'"$(sgr '1;94' 'x?]0;p??[2J?') $(sgr 2 ' 52:54:00:12:34:56')$(sgr 2 ' 1500') $(sgr 91 DOWN)"$'\n\n' \
    "evil report_on_pty TERM=xterm"
expect "pipe: a name keeps its bytes" \
    $'lo   65536 DOWN\n\nx\e]0;p\a\e[2J\xc2\x9b  52:54:00:12:34:56 1500 DOWN\n\n' \
    "evil report TERM=xterm"

finish
