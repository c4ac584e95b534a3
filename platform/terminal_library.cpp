// The terminal library's table, filled from the library loaded at run time or from the copy linked in.
#include "platform/terminal_library.h"

#include "platform/memory_shortage.h"

#include <cerrno>
#include <dlfcn.h>

namespace platform {
namespace {

// Builds a table of curses entry points once and hands out either the complete table or the reason
// there is none. One of two load() versions is compiled, chosen by TALVEN_LINKED_CURSES, and its
// result is kept by loading() for the rest of the run. Both public functions read that one result,
// so whichever is called first does the loading. A partly filled table never leaves this code,
// because the loaded flag decides whether its address is given out.
struct Loading {
    TerminalLibrary table;
    bool loaded = false;
    std::string failure;
};

#ifdef TALVEN_LINKED_CURSES

Loading load() {
    Loading loading;
    TerminalLibrary& table = loading.table;
    table.setupterm = &::setupterm;
    table.tigetstr = &::tigetstr;
    table.tigetnum = &::tigetnum;
    table.tigetflag = &::tigetflag;
    table.tiparm = &::tiparm;
    table.tputs = &::tputs;
    table.newterm = &::newterm;
    table.set_term = &::set_term;
    table.endwin = &::endwin;
    table.delscreen = &::delscreen;
    table.raw = &::raw;
    table.noecho = &::noecho;
    table.nonl = &::nonl;
    table.keypad = &::keypad;
    table.meta = &::meta;
    table.nodelay = &::nodelay;
    table.set_escdelay = &::set_escdelay;
    table.typeahead = &::typeahead;
    table.wrefresh = &::wrefresh;
    table.wtimeout = &::wtimeout;
    table.wget_wch = &::wget_wch;
    table.flushinp = &::flushinp;
    table.key_defined = &::key_defined;
    table.define_key = &::define_key;
    table.keybound = &::keybound;
    table.termname = &::termname;
    table.current_terminal = &::cur_term;
    table.standard_window = &::stdscr;
    loading.loaded = true;
    return loading;
}

#else

// A call the library lacks is told by the first name missing.
template <typename Pointer> bool find(void* handle, const char* name, Pointer& into, std::string& failure) {
    // The cast accepts whatever address dlsym returns, so the name must be that of the field
    // passed with it.
    into = reinterpret_cast<Pointer>(dlsym(handle, name));
    if (into == nullptr && failure.empty()) failure = std::string(TALVEN_CURSES_SONAME " lacks ") + name;
    return into != nullptr;
}

// The handle is never closed: the library's state (the loaded description, the screens) lives until
// the program ends.
Loading load() {
    Loading loading;
    errno = 0;
    void* handle = dlopen(TALVEN_CURSES_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // A library that could not be mapped for want of memory is no missing library.
        if (errno == ENOMEM) end_without_memory("the terminal library cannot be loaded");
        const char* why = dlerror();
        loading.failure = why != nullptr ? why : TALVEN_CURSES_SONAME ": cannot be loaded";
        return loading;
    }
    TerminalLibrary& table = loading.table;
    std::string& failure = loading.failure;
    bool all = true;
    all = find(handle, "setupterm", table.setupterm, failure) && all;
    all = find(handle, "tigetstr", table.tigetstr, failure) && all;
    all = find(handle, "tigetnum", table.tigetnum, failure) && all;
    all = find(handle, "tigetflag", table.tigetflag, failure) && all;
    all = find(handle, "tiparm", table.tiparm, failure) && all;
    all = find(handle, "tputs", table.tputs, failure) && all;
    all = find(handle, "newterm", table.newterm, failure) && all;
    all = find(handle, "set_term", table.set_term, failure) && all;
    all = find(handle, "endwin", table.endwin, failure) && all;
    all = find(handle, "delscreen", table.delscreen, failure) && all;
    all = find(handle, "raw", table.raw, failure) && all;
    all = find(handle, "noecho", table.noecho, failure) && all;
    all = find(handle, "nonl", table.nonl, failure) && all;
    all = find(handle, "keypad", table.keypad, failure) && all;
    all = find(handle, "meta", table.meta, failure) && all;
    all = find(handle, "nodelay", table.nodelay, failure) && all;
    all = find(handle, "set_escdelay", table.set_escdelay, failure) && all;
    all = find(handle, "typeahead", table.typeahead, failure) && all;
    all = find(handle, "wrefresh", table.wrefresh, failure) && all;
    all = find(handle, "wtimeout", table.wtimeout, failure) && all;
    all = find(handle, "wget_wch", table.wget_wch, failure) && all;
    all = find(handle, "flushinp", table.flushinp, failure) && all;
    all = find(handle, "key_defined", table.key_defined, failure) && all;
    all = find(handle, "define_key", table.define_key, failure) && all;
    all = find(handle, "keybound", table.keybound, failure) && all;
    all = find(handle, "termname", table.termname, failure) && all;
    all = find(handle, "cur_term", table.current_terminal, failure) && all;
    all = find(handle, "stdscr", table.standard_window, failure) && all;
    loading.loaded = all;
    return loading;
}

#endif

const Loading& loading() {
    // Initialised on the first call only, even with several threads; a failed load is kept too and
    // not tried again.
    static const Loading kLoading = load();
    return kLoading;
}

} // namespace

const TerminalLibrary* terminal_library() {
    return loading().loaded ? &loading().table : nullptr;
}

const std::string& terminal_library_failure() {
    return loading().failure;
}

} // namespace platform
