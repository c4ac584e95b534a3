// The two forms of a text file, worked out byte by byte for tests: the machine form of a Unix text
// file, and the records a channel writes for machine bytes.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace test_support {

// n entries of `length` capital letters, in random order, each on its own line, ended by the end mark.
inline std::string random_entries(int n, int length, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::string file;
    for (int k = 0; k < n; ++k) {
        for (int c = 0; c < length; ++c)
            file.push_back(static_cast<char>('A' + rng() % 26));
        file += "\r\n";
    }
    return file + "\x1a";
}

// Each line feed without a carriage return before it gets one, and the end mark follows the last byte.
inline std::string machine_form(const std::string& unix_file) {
    std::string machine;
    for (std::size_t i = 0; i < unix_file.size(); ++i) {
        if (unix_file[i] == '\n' && (i == 0 || unix_file[i - 1] != '\r')) machine += '\r';
        machine += unix_file[i];
    }
    return machine + '\x1a';
}

// The 128-byte records a channel writes for these bytes: its buffer is not cleared between records,
// so the last one holds, after the bytes, what the one before left there.
inline std::vector<std::string> channel_records(const std::string& machine) {
    std::vector<std::string> records;
    std::string buffer(128, '\0');
    for (std::size_t start = 0; start < machine.size(); start += 128) {
        const std::string part = machine.substr(start, 128);
        buffer.replace(0, part.size(), part);
        records.push_back(buffer);
    }
    return records;
}

} // namespace test_support
