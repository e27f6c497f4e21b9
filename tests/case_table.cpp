// Runs every end-to-end case through the command-line host against one
// build of the libraries. The environment says which:
//   CASE_DIR        folder of <library>/<name>.case files (a file may hold a
//                   table of cases, one a row: see case_file.h)
//   CASE_HOST       command that starts the host (may hold a launcher, e.g. "wine host.exe")
//   CASE_GROVELINK, CASE_NETHARVEST   the libraries (a case whose library is not given is skipped)
//   CASE_LINE_END   "crlf" where the platform's text line end is CR LF
//   CASE_TIME_LIMIT seconds a case may run before it is killed and failed (default 20)
// A launcher in CASE_HOST (valgrind, say) that finds a fault must exit with a
// code of its own, other than the host's 0, 1 and 2: the case fails with the
// launcher's report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "case_file.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using testsupport::CaseFile;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A case ends within a second; the limit only catches runs that hang, and
// leaves room for slow launchers such as valgrind or Wine.
std::string time_limit() {
    const std::string limit = environment("CASE_TIME_LIMIT");
    return limit.empty() ? "20" : limit;
}

// Exit codes of `timeout` when it stopped the command (TERM, then KILL).
bool timed_out(int exit_code) { return exit_code == 124 || exit_code == 128 + 9; }

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What main1 returns for the cases of a bad-input folder, which is named by
// it: LIBRARY-refused -1, LIBRARY-accepted 0; none for any other folder.
std::optional<int> returns_for_folder(const fs::path& case_path) {
    const std::string folder = case_path.parent_path().filename().string();
    if (ends_with(folder, "-refused")) return -1;
    if (ends_with(folder, "-accepted")) return 0;
    return std::nullopt;
}

std::string line_end() { return environment("CASE_LINE_END") == "crlf" ? "\r\n" : "\n"; }

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string library_for(const std::string& name) {
    if (name == "grovelink") return environment("CASE_GROVELINK");
    if (name == "netharvest") return environment("CASE_NETHARVEST");
    return "";
}

// One case of the table: its file, and its row when the file holds a table.
struct CaseEntry {
    fs::path path;
    std::size_t index = 0;
    std::string name;
};

void PrintTo(const CaseEntry& entry, std::ostream* out) { *out << entry.name; }

// A file that cannot be read is listed once, so that its case fails with the
// reason.
std::vector<CaseEntry> entries_of(const fs::path& path) {
    std::vector<CaseEntry> entries;
    try {
        const std::vector<CaseFile> cases = testsupport::parse_cases(path);
        for (std::size_t i = 0; i < cases.size(); ++i) entries.push_back({path, i, cases[i].name});
    } catch (const std::exception&) {
        entries.push_back({path, 0, path.parent_path().filename().string() + "/" + path.stem().string()});
    }
    return entries;
}

std::vector<CaseEntry> all_cases() {
    std::vector<fs::path> files;
    const std::string root = environment("CASE_DIR");
    if (root.empty() || !fs::exists(root)) return {};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".case") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<CaseEntry> cases;
    for (const fs::path& file : files) {
        for (CaseEntry& entry : entries_of(file)) cases.push_back(std::move(entry));
    }
    return cases;
}

class CaseTable : public ::testing::TestWithParam<CaseEntry> {};

TEST_P(CaseTable, WritesExactlyTheExpectedFiles) {
    const CaseFile job = testsupport::parse_cases(GetParam().path).at(GetParam().index);
    if (const std::optional<int> named = returns_for_folder(GetParam().path)) {
        EXPECT_EQ(job.returns, *named) << "the case's folder says main1 returns " << *named;
    }
    const std::string library = library_for(job.library);
    if (library.empty()) GTEST_SKIP() << job.library << " not given";

    testsupport::TempFolder work;
    testsupport::TempFolder captured;
    for (const auto& name : job.folders) fs::create_directories(work / name);
    for (const auto& [name, bytes] : job.inputs) work.write(name, bytes);
    for (const auto& name : job.kept) work.write(name, testsupport::kept_file_content);

    const std::string command = "cd " + quoted(work.path().string()) + " && timeout -k 5 " + time_limit() + " " +
                                environment("CASE_HOST") + " " + quoted(fs::absolute(library).string()) +
                                " job.meta >" + quoted((captured / "stdout").string()) + " 2>" +
                                quoted((captured / "stderr").string());
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    const int exit_code = WEXITSTATUS(status);
    ASSERT_FALSE(timed_out(exit_code)) << "the run did not end within " << time_limit() << " s";
    ASSERT_NE(exit_code, 2) << "host could not load the library: " << captured.read("stderr");
    ASSERT_LE(exit_code, 1) << "the host or its launcher failed with exit code " << exit_code << ":\n"
                            << captured.read("stderr");
    EXPECT_EQ(exit_code, job.returns == 0 ? 0 : 1) << "main1 was expected to return " << job.returns;

    const std::string expected_stdout = job.stdout_line ? *job.stdout_line + line_end() : "";
    EXPECT_EQ(captured.read("stdout"), expected_stdout);
    for (const auto& [name, bytes] : job.expected) {
        EXPECT_TRUE(work.exists(name)) << name << " was not written";
        EXPECT_EQ(work.read(name), testsupport::with_line_ends(bytes, line_end())) << "in " << name;
    }
    for (const auto& name : job.kept) EXPECT_EQ(work.read(name), testsupport::kept_file_content) << name << " changed";
    for (const auto& name : job.absent) EXPECT_FALSE(work.exists(name)) << name << " was created";
}

std::string case_name(const ::testing::TestParamInfo<CaseEntry>& info) {
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTable, ::testing::ValuesIn(all_cases()), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CaseTable);

}  // namespace
