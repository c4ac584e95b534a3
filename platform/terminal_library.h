// The calls the terminal modules make into the terminal library, in one table: the shared library is
// loaded by its soname the first time a terminal is taken, so that a run on pipes never loads it; a
// build that links the library in points the table at its own copy.
#pragma once

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <string>
#include <term.h>

namespace platform {

// Each of the library's functions the terminal modules call, by its own name and type.
struct TerminalLibrary {
    decltype(&::setupterm) setupterm = nullptr;
    decltype(&::tigetstr) tigetstr = nullptr;
    decltype(&::tigetnum) tigetnum = nullptr;
    decltype(&::tigetflag) tigetflag = nullptr;
    decltype(&::tiparm) tiparm = nullptr;
    decltype(&::tputs) tputs = nullptr;
    decltype(&::newterm) newterm = nullptr;
    decltype(&::set_term) set_term = nullptr;
    decltype(&::endwin) endwin = nullptr;
    decltype(&::delscreen) delscreen = nullptr;
    decltype(&::raw) raw = nullptr;
    decltype(&::noecho) noecho = nullptr;
    decltype(&::nonl) nonl = nullptr;
    decltype(&::keypad) keypad = nullptr;
    decltype(&::meta) meta = nullptr;
    decltype(&::nodelay) nodelay = nullptr;
    decltype(&::set_escdelay) set_escdelay = nullptr;
    decltype(&::typeahead) typeahead = nullptr;
    decltype(&::wrefresh) wrefresh = nullptr;
    decltype(&::wtimeout) wtimeout = nullptr;
    decltype(&::wget_wch) wget_wch = nullptr;
    decltype(&::flushinp) flushinp = nullptr;
    decltype(&::key_defined) key_defined = nullptr;
    decltype(&::define_key) define_key = nullptr;
    decltype(&::keybound) keybound = nullptr;
    decltype(&::termname) termname = nullptr;
    TERMINAL** current_terminal = nullptr; // the description loaded last (cur_term)
    WINDOW** standard_window = nullptr;    // the current screen's window (stdscr)
};

// The table, the library loaded at the first call; nullptr when it cannot be loaded. Every call
// after the first gives the same answer.
const TerminalLibrary* terminal_library();
// Why the library could not be loaded, as a line for the user; empty when it was loaded.
const std::string& terminal_library_failure();

} // namespace platform
