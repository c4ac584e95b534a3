// The manual page as the typesetter reads it, and the three places that tell a user how to run the
// program (the usage text, the manual page, the README) told the same things.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::read_file;
using test_support::run_command;
using test_support::shell_quote;

const std::string kManual = std::string(TALVEN_BUILD_DIR) + "/talven-sort.1";

bool groff_available() {
    return std::system("groff -v >/dev/null 2>&1") == 0;
}

// The page as a reader sees it, on lines long enough that no word is broken.
std::string rendered_manual() {
    return run_command("groff -man -Tascii -P-cbou -rLL=400n -rHY=0 " + shell_quote(kManual) +
                       " 2>/dev/null");
}

std::string usage_text() {
    return run_command(shell_quote(TALVEN_BINARY) + " --help");
}

std::string readme() {
    return read_file(std::filesystem::path(TALVEN_SOURCE_DIR) / "README.md");
}

// The text from the line that holds `heading` up to the next line that starts in the first column.
std::string section(const std::string& text, const std::string& heading) {
    const std::size_t start = text.find(heading);
    if (start == std::string::npos) return "";
    std::size_t end = text.find('\n', start);
    while (end != std::string::npos && end + 1 < text.size() &&
           (text[end + 1] == ' ' || text[end + 1] == '\n' || text[end + 1] == '|'))
        end = text.find('\n', end + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::set<std::string> matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator();
         ++it)
        found.insert((*it)[1].str());
    return found;
}

TEST(Manual, RendersWithoutAWarning) {
    if (!groff_available()) GTEST_SKIP() << "groff is not installed";
    ASSERT_TRUE(std::filesystem::exists(kManual));
    const std::string warnings =
        run_command("groff -man -ww -z " + shell_quote(kManual) + " 2>&1 >/dev/null; echo status $?");
    EXPECT_EQ(warnings, "status 0\n");
}

TEST(Manual, HasEverySectionAReaderLooksFor) {
    if (!groff_available()) GTEST_SKIP() << "groff is not installed";
    const std::string page = "\n" + rendered_manual();
    for (const char* name : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "EXIT STATUS",
                             "FILES", "EXAMPLES", "NOTES"})
        EXPECT_NE(page.find(std::string("\n") + name + "\n"), std::string::npos) << name;
    const std::string source = read_file(kManual);
    EXPECT_EQ(source.find('@'), std::string::npos) << "a placeholder was left unfilled";
    EXPECT_NE(source.find("\"talven-sort " TALVEN_VERSION "\""), std::string::npos)
        << "the version in the title";
}

// Every setting the host layer reads, found in its sources, and the host's settings that the
// terminal library and the C library read for it, are told in all three places.
TEST(Documents, NameEverySettingTheProgramReads) {
    if (!groff_available()) GTEST_SKIP() << "groff is not installed";
    std::set<std::string> settings = {"TERM", "LC_ALL", "LC_CTYPE", "LANG"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(TALVEN_SOURCE_DIR) / "platform")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string source = read_file(entry.path());
        for (const std::string& name : matches(source, "\"(TALVEN_[A-Z_]*)\""))
            settings.insert(name);
        for (const std::string& name : matches(source, "getenv\\(\"([A-Z_]+)\"\\)"))
            settings.insert(name);
    }
    ASSERT_GE(settings.size(), 7u) << "the drive, printer and path settings were not found in the sources";
    const std::string documents[] = {usage_text(), rendered_manual(), readme()};
    const char* names[] = {"usage text", "manual page", "README"};
    for (const std::string& setting : settings)
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(documents[i].find(setting), std::string::npos)
                << setting << " is not in the " << names[i];
}

// What each status says in a section, its words on one line: from the line where `start` finds the
// status to the next such line.
std::map<std::string, std::string> statuses_of(const std::string& section, const std::string& start) {
    std::map<std::string, std::string> said;
    const std::regex line_start(start);
    std::string status;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_search(line, found, line_start)) status = found[1].str();
        if (!status.empty()) said[status] += line + " ";
    }
    for (auto& entry : said)
        entry.second = std::regex_replace(entry.second, std::regex("\\s+"), " ");
    return said;
}

TEST(Documents, AgreeOnTheExitStatuses) {
    if (!groff_available()) GTEST_SKIP() << "groff is not installed";
    const std::map<std::string, std::string> documents[] = {
        statuses_of(section(usage_text(), "Exit status:"), "^  ([0-9]+)  "),
        statuses_of(section(rendered_manual(), "EXIT STATUS"), "^ {7}([0-9]+) "),
        statuses_of(section(readme(), "### Exit status"), "^\\| ([0-9]+) \\|")};
    const char* names[] = {"usage text", "manual page", "README"};
    std::set<std::string> numbers;
    for (const auto& [status, words] : documents[0])
        numbers.insert(status);
    EXPECT_EQ(numbers, (std::set<std::string>{"0", "1", "2", "3", "4"}));
    // The cases a reader tells apart by the status, each told for its status in all three.
    const std::map<std::string, std::vector<std::string>> cases = {
        {"1",
         {"after the two names", "a printer program that failed", "could not be put in place",
          "could not be written"}},
        {"2", {"argument was refused", "setting value the program does not know"}},
        {"3", {"before the names were taken", "at a prompt", "pressed twice", "the trap's own closing"}},
        {"4", {"internal error", "memory ran out"}}};
    for (int i = 0; i < 3; ++i) {
        std::set<std::string> told;
        for (const auto& [status, words] : documents[i])
            told.insert(status);
        EXPECT_EQ(told, numbers) << names[i];
        for (const auto& [status, phrases] : cases) {
            const auto said = documents[i].find(status);
            if (said == documents[i].end()) continue;
            for (const std::string& phrase : phrases)
                EXPECT_NE(said->second.find(phrase), std::string::npos)
                    << names[i] << ", status " << status << ": " << phrase << " in " << said->second;
        }
    }
}

TEST(Documents, AgreeOnTheOptionsAndThePrompts) {
    if (!groff_available()) GTEST_SKIP() << "groff is not installed";
    const std::string documents[] = {usage_text(), rendered_manual(), readme()};
    const char* names[] = {"usage text", "manual page", "README"};
    for (const char* phrase : {"--help", "--version", "Enter input file name... -->", "---->", "LPT1:",
                               "SCRN:", "TALVEN_TEXT=unix", "unix2dos", "sed 's/$/\\r/'", "printf '\\032'"})
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(documents[i].find(phrase), std::string::npos)
                << phrase << " is not in the " << names[i];
    // The short options as words of their own, not as a piece of a longer option.
    for (const char* option : {"-h", "-V"})
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(
                std::regex_search(documents[i], std::regex(std::string("(^|[^-\\w])") + option + "\\b")))
                << option << " is not in the " << names[i];
}

// The first line of `text` that, less its indent, begins with `start`: a command as a document gives it.
std::string command_line_of(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, start.size(), start) == 0)
            return line.substr(first);
    }
    return "";
}

// The conversions the documents give, run as they are written: a Unix text file made into the
// program's input sorts without a joined line or an extra empty entry, and the output made back into
// a Unix text file holds the sorted lines and nothing else.
TEST(Documents, ConversionCommandsCarryAUnixFileThroughTheProgram) {
    const struct {
        const char* document;
        std::string to_input;
        std::string input_name;
    } cases[] = {{"README", command_line_of(readme(), "sed 's/$/"), "NAMES.TXT"},
                 {"usage text", command_line_of(usage_text(), "sed 's/$/"), "IN.TXT"}};
    const std::string back = command_line_of(readme(), "perl -0777");
    ASSERT_FALSE(back.empty()) << "the README gives no way back to a Unix text file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        ASSERT_FALSE(c.to_input.empty());
        test_support::TempDir dir;
        // Long enough that the output spans records and its last record holds bytes of the one before.
        std::string unix_text;
        for (int i = 60; i > 0; --i)
            unix_text += "line " + std::to_string(i) + "\n";
        dir.write("names.txt", unix_text);
        dir.write("unix.txt", unix_text);
        const std::string in_dir = "cd " + shell_quote(dir.path().string()) + " && ";
        run_command(in_dir + c.to_input);
        const auto run = test_support::run_program(dir.path(), c.input_name + "\nSORTED.TXT\n");
        ASSERT_EQ(run.exit_status, 0);
        run_command(in_dir + back);
        std::vector<std::string> lines;
        for (int i = 1; i <= 60; ++i)
            lines.push_back("line " + std::to_string(i));
        std::sort(lines.begin(), lines.end());
        std::string expected;
        for (const std::string& line : lines)
            expected += line + "\n";
        EXPECT_EQ(dir.read("sorted.txt"), expected);
    }
}

// The manual's example of a printer program, run as it is written with a drive B of the test's own:
// the program's printer receives the sorted entries, each with CR LF.
TEST(Documents, PrinterExampleOfTheManualPrintsTheSortedEntries) {
    if (!groff_available()) GTEST_SKIP() << "groff is not installed";
    const std::string page = rendered_manual();
    const std::string drive = command_line_of(page, "export TALVEN_DRIVE_B=");
    const std::string printer = command_line_of(page, "export TALVEN_LPT2=");
    const std::string job = command_line_of(page, "printf 'B:NAMES.TXT");
    ASSERT_FALSE(drive.empty() || printer.empty() || job.empty()) << page;
    test_support::TempDir home;
    std::filesystem::create_directory(home / "lists");
    home.write("lists/NAMES.TXT", "pear\r\nApple\r\nfig\r\n\x1a");
    const std::string directory = std::filesystem::path(TALVEN_BINARY).parent_path().string();
    const std::string script = "cd " + shell_quote(home.path().string()) +
                               " && HOME=" + shell_quote(home.path().string()) +
                               " && PATH=" + shell_quote(directory) + ":$PATH && " + drive + " && " +
                               printer + " && " + job + " >/dev/null; echo status $?";
    EXPECT_EQ(run_command("sh -c " + shell_quote(script)), "status 0\n");
    EXPECT_EQ(home.read("printed.txt"), "Apple\r\nfig\r\npear\r\n");
}

// The capacity the documents work out, as the program meets it: one-character entries up to the
// last that fits with each pair of names, and one more; 5,000 empty entries, and one more.
TEST(Documents, CapacityExampleHolds) {
    const std::string documents[] = {rendered_manual(), readme()};
    for (const std::string& document : documents)
        for (const char* claim : {"4,498", "4,499", "4,497", "TNOUT.TXT", "5,000 empty entries"})
            EXPECT_NE(document.find(claim), std::string::npos) << claim;
    const struct {
        int entries;
        const char* text;
        const char* input;
        const char* output;
        int status;
    } cases[] = {{4498, "a", "IN.TXT", "OUT.TXT", 0},   {4499, "a", "IN.TXT", "OUT.TXT", 1},
                 {4497, "a", "TN.TXT", "TNOUT.TXT", 0}, {4498, "a", "TN.TXT", "TNOUT.TXT", 1},
                 {4498, "ab", "IN.TXT", "OUT.TXT", 0},  {5000, "", "IN.TXT", "OUT.TXT", 0},
                 {5001, "", "IN.TXT", "OUT.TXT", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries \"" + c.text + "\" from " + c.input + " to " +
                     c.output);
        test_support::TempDir dir;
        std::string input;
        for (int i = 0; i < c.entries; ++i)
            input += std::string(c.text) + "\r\n";
        dir.write(c.input, input + "\x1a");
        const auto run = test_support::run_program(dir.path(), std::string(c.input) + "\n" + c.output + "\n");
        EXPECT_EQ(run.exit_status, c.status);
        EXPECT_EQ(std::filesystem::exists(dir / c.output), c.status == 0);
    }
}

// The README's first example of pipe mode, run as it is written: it makes its input and shows the
// entries sorted on the plain screen.
TEST(Documents, FirstPipeExampleOfTheReadmeSortsItsInput) {
    const std::string make_input = command_line_of(readme(), "printf 'pear");
    const std::string job = command_line_of(readme(), "printf 'DATA.TXT\\nSCRN:");
    ASSERT_FALSE(make_input.empty() || job.empty());
    EXPECT_LT(readme().find(make_input), readme().find(job)) << "the input is made after it is used";
    test_support::TempDir dir;
    const std::string directory = std::filesystem::path(TALVEN_BINARY).parent_path().string();
    const std::string screen =
        run_command("cd " + shell_quote(dir.path().string()) + " && PATH=" + shell_quote(directory) +
                    ":$PATH && " + make_input + " && " + job);
    // The screen is cleared before the entries are shown, and pipe mode writes the last screen.
    EXPECT_EQ(screen, "Apple\nfig\npear\n");
}

// Every fuzz target is in the README's table of them.
TEST(Documents, ReadmeNamesEveryFuzzTarget) {
    const std::string table = section(readme(), "| target | input |");
    int targets = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(TALVEN_SOURCE_DIR) / "fuzz")) {
        const std::string name = entry.path().stem().string();
        if (entry.path().extension() != ".cpp" || !name.ends_with("_fuzz")) continue;
        ++targets;
        EXPECT_NE(table.find("| `" + name + "` |"), std::string::npos) << name;
    }
    EXPECT_GE(targets, 1);
}

} // namespace
