// The program's arguments and its answers to them.
#include "command_line.h"

#include <cerrno>
#include <cstring>

namespace command_line {

namespace {

// Kept as a string_view, so the messages below print it with %.*s and an explicit size instead of
// relying on a closing zero byte.
constexpr std::string_view kProgram = "talven-sort";

// A raw string, so the backslashes and quotes in the shell examples are printed as they stand. A
// closing parenthesis followed directly by a double quote would end it early and must not appear
// in the text. The last line carries its own line feed, so nothing is added when it is written.
constexpr std::string_view kUsage = R"(Usage: talven-sort
  or:  talven-sort --help | --version

Sorts the entries of a text file in ascending order of their bytes, on a
25-row text screen. Started without arguments it clears the screen, asks for
the input file after "Enter input file name... -->" and for the output after
"---->": a file name, LPT1: for the printer or SCRN: for the screen. Then it
loads, sorts and writes the entries and ends. Once both names are given, any
failure ends it quietly; where standard error is not the terminal that shows
the screen, one line there names the failure and the name it concerned, as in
  talven-sort: File not found (IN.TXT)

An entry is an item of the input: items are separated by commas and line
ends, may be quoted ("Smith, John" is one entry) and hold at most 255
characters. At most 5000 entries fit, and their texts share 18,010 bytes
with the two names typed: a text that is not empty takes its length rounded
up to even and 2 bytes more, an empty one nothing. So 4,498 entries of one
character sort with the names IN.TXT and OUT.TXT (8 and 10 bytes).

Input lines end with CR LF; a bare LF joins two lines into one. A file ends
at the end mark (byte 26) or at the end of its last 128-byte record, whose
rest reads as zero bytes: without the mark, a length that is not a multiple
of 128 gives one more, empty, entry after the last CR LF. Convert a Unix
text file with unix2dos and add the end mark, or with
  sed 's/$/\r/' unix.txt > IN.TXT && printf '\032' >> IN.TXT
or set TALVEN_TEXT=unix. An output file has one line per entry ending with
CR LF, then the end mark, in whole 128-byte records.

Names are an optional drive letter and an 8+3 file name (DATA.TXT,
B:LIST.DAT). Drive C: is the current directory; other drives are the
directories given to them below. Letter case does not matter when a file
is looked up.

Pipe mode: when standard input is not a terminal, each byte is one keystroke
(a line feed is Enter); when standard output is not a terminal, the screen
comes out as plain text there, and is drawn on the terminal of the keys when
standard input is one:
  printf 'DATA.TXT\nSORTED.TXT\n' | talven-sort

Options:
  -h, --help     show this text and end
  -V, --version  show the version and end

Environment:
  TALVEN_DRIVE_<letter>=DIR  drive <letter> (A to Y) is the directory DIR;
                             a drive without it has no files (C: is the
                             current directory unless it is set); a DIR
                             that is no directory is refused
  TALVEN_LPT<n>=FILE         printer n (1 to 3) appends to FILE
  TALVEN_LPT<n>=|PROGRAM ARGUMENT...
                             printer n feeds the program's standard input
                             (started directly, words split at blanks);
                             without TALVEN_LPT1, printer 1 is lp when it
                             is on PATH; an empty setting switches it off
  TALVEN_TEXT=unix           (any letter case; other values are refused)
                             disk files are Unix text files: a LF without
                             CR before it reads as CR LF and the end mark
                             follows the last byte; a written CR LF is
                             stored as LF, without the end mark and the
                             fill of the last record. Printers and the
                             screen are not affected. Unset: exact bytes.
  TALVEN_PACE=N              the marquee takes N steps a second (1 to
                             1000), each shown, so that one can watch it;
                             the job and its result are the same
  TERM                       the terminal's description; TERM=dumb gets
                             the screen as lines of text; unset or not
                             installed: a plain ANSI screen
  LC_ALL, LC_CTYPE, LANG     on a terminal, the encoding of typed characters
                             and whether the screen is sent as UTF-8
  ESCDELAY=MS                on a terminal, the longest pause between the
                             bytes of one key's sequence, in milliseconds;
                             Esc alone counts after it (default 50)
  PATH                       where lp and printer programs are found

Exit status:
  0  the job ended normally
  1  a failure ended the job after the two names were given (a missing
     input, a full disk, a printer program that failed, ...), the result
     could not be put in place of an existing file, or this text could not
     be written
  2  an argument was refused, or a setting value the program does not know
  3  a failure before the names were taken, the break key at a prompt or
     pressed twice while the job runs, or a failure of the trap's own
     closing after the names (shown on the screen)
  4  an internal error stopped the program, or memory ran out
A signal that would end it (SIGTERM, SIGHUP, SIGUSR1, ...) ends it at once by
that signal; the terminal is restored and an existing output file keeps its
contents. SIGTSTP stops it with the terminal handed back.

See talven-sort(1) for the whole of it.
)";

// Only exact spellings match: an abbreviation such as --he or a joined -hV is not known and ends
// up refused.
bool is_any(std::string_view argument, std::string_view short_form, std::string_view long_form) {
    return argument == short_form || argument == long_form;
}

// The text reaches the output or the program says it did not: a full disk or a closed pipe is no
// success.
int write_text(std::string_view text, std::FILE* out, std::FILE* err) {
    // With an item size of 1 the result counts bytes, so any short write shows as a smaller
    // number.
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // The flush stands first in the condition so that it runs even after a short write. Buffered
    // bytes may reach the file only here, so a full disk can go unnoticed until this call. ferror
    // also catches a failure left on the stream by earlier output.
    if (std::fflush(out) == 0 && written && !std::ferror(out)) return 0;
    // Saved at once, since the fprintf below may change errno before strerror reads it.
    const int cause = errno;
    std::fprintf(err, "%.*s: write error: %s\n", static_cast<int>(kProgram.size()), kProgram.data(),
                 std::strerror(cause));
    return 1;
}

// An argument as the error stream shows it: control characters and the backslash as octal escapes,
// so that no argument can move the cursor, clear the screen or change the terminal's settings.
std::string shown(std::string_view argument) {
    std::string text;
    for (const char c : argument) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters. As unsigned values they are copied unchanged, so UTF-8 letters stay
        // readable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            // Three octal digits, high to low: escape, 27, gives 0, 3, 3 and is shown as \033; the
            // backslash, 92, gives \134. Escaping the backslash keeps a typed \033 distinct from a
            // real escape byte. The array has no closing zero, hence the append by size.
            const char escape[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                   static_cast<char>('0' + ((byte >> 3) & 7)),
                                   static_cast<char>('0' + (byte & 7))};
            text.append(escape, sizeof escape);
        } else {
            text.push_back(c);
        }
    }
    return text;
}

} // namespace

// The refused argument is a view into argv, not a copy, so argv must outlive the Reading.
Reading read_arguments(int argc, const char* const* argv) {
    // Covers an argc of 0 too, before argv[1] is looked at.
    if (argc <= 1) return {};
    const std::string_view first = argv[1];
    if (argc > 2) {
        // Names the argument to blame: "--help x" and "x --help" both report x, while "--help
        // --version" reports --version, since an option is accepted only alone.
        const bool first_known = is_any(first, "-h", "--help") || is_any(first, "-V", "--version");
        return {Request::Refuse, first_known ? std::string_view(argv[2]) : first};
    }
    if (is_any(first, "-h", "--help")) return {Request::ShowUsage, {}};
    if (is_any(first, "-V", "--version")) return {Request::ShowVersion, {}};
    // An empty argument also lands here and is reported as ''.
    return {Request::Refuse, first};
}

std::string usage_text() {
    return std::string(kUsage);
}

std::string version_text() {
    return std::string(kProgram) + " " + TALVEN_VERSION + "\n";
}

int answer(const Reading& reading, std::FILE* out, std::FILE* err) {
    switch (reading.request) {
    case Request::ShowUsage:
        return write_text(kUsage, out, err);
    case Request::ShowVersion:
        // The temporary string lives until write_text returns, so the view passed to it stays
        // valid.
        return write_text(version_text(), out, err);
    case Request::Refuse: {
        // Held in a local so that c_str() stays valid during the fprintf.
        const std::string argument = shown(reading.refused);
        std::fprintf(err, "%.*s: unexpected argument '%s'\nTry '%.*s --help'.\n",
                     static_cast<int>(kProgram.size()), kProgram.data(), argument.c_str(),
                     static_cast<int>(kProgram.size()), kProgram.data());
        return 2;
    }
    // Nothing is written for the job and the result is 0, the same as for a text written in full,
    // so a caller must look at the request to tell them apart.
    case Request::RunJob:
        break;
    }
    return 0;
}

} // namespace command_line
