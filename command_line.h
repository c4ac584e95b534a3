// The program's arguments: what they ask for (the job, the usage text, the version, or nothing it
// knows), and the answer to everything but the job, given before anything touches the terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace command_line {

enum class Request { RunJob, ShowUsage, ShowVersion, Refuse };

struct Reading {
    Request request = Request::RunJob;
    std::string_view refused; // the first argument not understood, for Refuse
};

// No argument runs the job; one of -h, --help, -V, --version alone asks for its text; anything else,
// a second argument included, is refused.
Reading read_arguments(int argc, const char* const* argv);

std::string usage_text();
std::string version_text();

// Writes the text of a request other than the job and returns the exit status: 0 when it was written,
// 1 when the output failed, 2 for a refusal (told on the error stream, nothing on the output).
int answer(const Reading& reading, std::FILE* out, std::FILE* err);

} // namespace command_line
