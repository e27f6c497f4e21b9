// End-to-end cases written once and run against every build of the
// libraries: the files a host writes, the result it expects back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct CaseFile {
    std::string name;
    std::string library;  // grovelink or netharvest
    int returns = 0;      // what main1 returns
    std::optional<std::string> stdout_line;  // the one line expected on standard output
    std::vector<std::pair<std::string, std::string>> inputs;
    std::vector<std::pair<std::string, std::string>> expected;  // with LF line ends
    std::vector<std::string> kept;     // created before the run, unchanged after it
    std::vector<std::string> absent;   // must not exist after the run
    std::vector<std::string> folders;  // created empty before the run, before any file

    // The text of the input or the expected file `file_name`; throws
    // std::out_of_range when the case has none of that name.
    const std::string& input(const std::string& file_name) const;
    const std::string& expected_file(const std::string& file_name) const;
};

// Parses a .case file into its cases; throws std::runtime_error on a
// malformed one. A file without a rows block is one case, named
// "<folder>/<file stem>". A file that ends with a block
//
//   --- rows COLUMN...
//   ROW VALUE...
//
// is a table: one case per row, named "<folder>/<file stem>/<ROW>", each the
// text above the block with every "{{COLUMN}}" replaced by the row's value
// (before any escape is read, so in an escaped block a value may use the
// escapes). Fields of a row are separated by blanks; lines of the block that
// are empty or start with '#' are not rows.
//
// A block "--- expect-as FOLDER/NAME" expects every file that the case
// FOLDER/NAME.case beside the case's own folder expects, in its order: files
// that several cases share are stated once. That case must be one case, and
// state its expected files itself.
std::vector<CaseFile> parse_cases(const std::filesystem::path& path);

// The one case that `text`, the content of a .case file, holds, named
// `name`; a case that refers to another (expect-as) cannot be read so.
CaseFile parse_case_text(const std::string& text, const std::string& name);

// Bytes of an escaped line: \r \n \t \0 \\ \xHH; \{N*TEXT} is N copies of TEXT
// (which holds no '}' and no escapes); a final \c drops the line end.
std::string unescape_line(const std::string& line, bool& keep_line_end);

// The text a text-mode stream writes for `text` where a line end is `line_end`.
std::string with_line_ends(const std::string& text, const std::string& line_end);

inline const char kept_file_content[] = "untouched\n";

}  // namespace testsupport
