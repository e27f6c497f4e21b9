/*
 * Reads test case files: lines of text in which "--- KIND NAME" headers open blocks and the lines
 * outside blocks are directives. parse_cases reads one case file from disk. If that file holds a
 * "--- rows" block, every line above it is a template whose {{COLUMN}} placeholders are filled
 * from each row, giving one case per row. parse_case_lines does the parsing for all entry points.
 * An expect-as block calls it again for the named case, with no cases root, so a borrowed case
 * cannot itself borrow. Blocks marked escaped pass each line through unescape_line.
 */
#include "case_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Gives the value of one hexadecimal digit in either case; any other character makes the \x escape
// malformed.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("bad \\x escape");
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Block header "--- KIND NAME [escaped]".
struct BlockHeader {
    std::string kind;
    std::string name;
    bool escaped = false;
};

// Callers pass only lines that start with "--- ", so substr(4) drops exactly that. The name is
// everything after the first blank that follows the kind: "--- file a b.txt escaped" gives kind
// "file", name "a b.txt" and escaped set to true.
BlockHeader parse_header(const std::string& line) {
    // "--- KIND NAME", where NAME may hold blanks and may be followed by " escaped".
    const std::string rest = line.substr(4);
    const std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) throw std::runtime_error("block without a file name: " + line);
    BlockHeader header;
    header.kind = rest.substr(0, blank);
    header.name = rest.substr(blank + 1);
    const std::string flag = " escaped";
    if (header.name.size() > flag.size() && header.name.compare(header.name.size() - flag.size(), flag.size(), flag) == 0) {
        header.escaped = true;
        header.name.erase(header.name.size() - flag.size());
    }
    return header;
}

// "N*TEXT}" at `from`: appends N copies of TEXT and returns the position of
// the closing brace.
std::size_t append_repeated(const std::string& line, std::size_t from, std::string& out) {
    // The count must be one or more digits before '*', and TEXT runs up to the first '}', so TEXT
    // cannot hold a brace. Example: at "3*ab}", "ababab" is appended and the index of '}' is
    // returned.
    const std::size_t star = line.find('*', from);
    const std::size_t close = line.find('}', from);
    if (star == std::string::npos || close == std::string::npos || star > close || star == from) {
        throw std::runtime_error("bad \\{N*TEXT} escape");
    }
    std::size_t count = 0;
    for (std::size_t i = from; i < star; ++i) {
        if (line[i] < '0' || line[i] > '9') throw std::runtime_error("bad count in \\{N*TEXT} escape");
        count = count * 10 + static_cast<std::size_t>(line[i] - '0');
    }
    const std::string text = line.substr(star + 1, close - star - 1);
    for (std::size_t i = 0; i < count; ++i) out += text;
    return close;
}

}  // namespace

// A backslash at the very end of a line stays a literal character. \c clears keep_line_end, so the
// caller adds no newline after this line. That lets a block end without a final line end, or lets
// the next line continue this one. \xHH takes exactly two hex digits.
std::string unescape_line(const std::string& line, bool& keep_line_end) {
    std::string out;
    keep_line_end = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        const char code = line[++i];
        switch (code) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case '\\': out += '\\'; break;
            case 'c': keep_line_end = false; break;
            case 'x':
                // i is at the 'x', so both i + 1 and i + 2 must be valid indexes.
                if (i + 2 >= line.size()) throw std::runtime_error("short \\x escape");
                out += static_cast<char>(hex_value(line[i + 1]) * 16 + hex_value(line[i + 2]));
                i += 2;
                break;
            // append_repeated returns the index of '}', and the loop's ++i steps past it.
            case '{': i = append_repeated(line, i + 1, out); break;
            default: throw std::runtime_error(std::string("unknown escape \\") + code);
        }
    }
    return out;
}

// Each "\n" becomes line_end. A '\r' already in the text is left alone, so "\r\n" with line_end
// "\r\n" becomes "\r\r\n".
std::string with_line_ends(const std::string& text, const std::string& line_end) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += line_end;
        else out += c;
    }
    return out;
}

// Searches the inputs in file order, so with a repeated name the first one wins. A name not found
// throws out_of_range, naming the case.
const std::string& CaseFile::input(const std::string& file_name) const {
    for (const auto& [name, bytes] : inputs) {
        if (name == file_name) return bytes;
    }
    throw std::out_of_range(this->name + " writes no input " + file_name);
}

// Same search over the expected files.
const std::string& CaseFile::expected_file(const std::string& file_name) const {
    for (const auto& [name, bytes] : expected) {
        if (name == file_name) return bytes;
    }
    throw std::out_of_range(this->name + " expects no file " + file_name);
}

namespace {

// getline drops each '\n' but keeps a '\r', since the files are read in binary. A last line with
// no newline is still returned.
std::vector<std::string> lines_of(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Declared ahead because expected_files_of and parse_case_lines call each other.
CaseFile parse_case_lines(const std::vector<std::string>& lines, const std::string& name,
                          const std::optional<std::filesystem::path>& cases_root);

// The expected files of the case `reference` ("FOLDER/NAME") under
// `cases_root`, which states them itself.
std::vector<std::pair<std::string, std::string>> expected_files_of(
    const std::string& reference, const std::optional<std::filesystem::path>& cases_root) {
    // Only parse_cases supplies a cases root. The reference resolves to
    // cases_root/FOLDER/NAME.case.
    if (!cases_root) throw std::runtime_error("expect-as outside a folder of cases: " + reference);
    const std::filesystem::path path = *cases_root / (reference + ".case");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("expect-as names no case: " + reference);
    const std::vector<std::string> lines = lines_of(in);
    // The named case must hold neither a table nor another expect-as, which keeps borrowing one
    // level deep.
    for (const std::string& line : lines) {
        if (starts_with(line, "--- rows ") || starts_with(line, "--- expect-as ")) {
            throw std::runtime_error("expect-as names a case that does not state its files itself: " + reference);
        }
    }
    return parse_case_lines(lines, reference, std::nullopt).expected;
}

// One case from its lines, the rows block already taken off.
CaseFile parse_case_lines(const std::vector<std::string>& lines, const std::string& name,
                          const std::optional<std::filesystem::path>& cases_root) {
    CaseFile result;
    result.name = name;

    // Points to the list that body lines go to. It is null outside file and expect blocks, and
    // lines there are read as directives.
    std::vector<std::pair<std::string, std::string>>* block = nullptr;
    bool escaped = false;
    for (const std::string& line : lines) {
        if (starts_with(line, "--- ")) {
            const BlockHeader header = parse_header(line);
            escaped = header.escaped;
            // Any header closes the block before it. keep, absent, folder and expect-as use only
            // their name and open no body.
            block = nullptr;
            if (header.kind == "file") block = &result.inputs;
            else if (header.kind == "expect") block = &result.expected;
            else if (header.kind == "keep") result.kept.push_back(header.name);
            else if (header.kind == "absent") result.absent.push_back(header.name);
            else if (header.kind == "folder") result.folders.push_back(header.name);
            else if (header.kind == "expect-as") {
                for (auto& file : expected_files_of(header.name, cases_root)) result.expected.push_back(std::move(file));
            }
            else throw std::runtime_error("unknown block kind: " + line);
            // Each file or expect block starts an entry with empty content; body lines are
            // appended to the last entry.
            if (block) block->emplace_back(header.name, "");
            continue;
        }
        if (block) {
            bool keep_line_end = true;
            // Each body line gets back the '\n' that getline removed, unless an escaped line ended
            // in \c. For example, body lines "a" and "b" give "a\nb\n".
            block->back().second += escaped ? unescape_line(line, keep_line_end) : line;
            if (keep_line_end) block->back().second += '\n';
            continue;
        }
        // Blank lines and lines starting with '#' are comments only outside blocks; inside a block
        // they are content.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        // library and returns take only the next blank-separated word; anything after it on the
        // line is ignored.
        if (key == "library") words >> result.library;
        else if (key == "returns") words >> result.returns;
        else if (key == "stdout") {
            std::string text;
            // The value is the rest of the line after the blanks that follow the key, so the
            // expected stdout text may hold blanks.
            std::getline(words >> std::ws, text);
            result.stdout_line = text;
        } else throw std::runtime_error("unknown directive: " + line);
    }
    // A case read for expect-as must name a library too.
    if (result.library.empty()) throw std::runtime_error("case without a library: " + name);
    return result;
}

// Splits on any run of white space; empty or blank text gives no fields.
std::vector<std::string> blank_separated(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> fields;
    for (std::string field; words >> field;) fields.push_back(field);
    return fields;
}

// A row of a table: its name, and a value for each column.
struct TableRow {
    std::string name;
    std::vector<std::string> values;
};

// The lines of a case with every "{{COLUMN}}" replaced by the row's value.
std::vector<std::string> filled_in(std::vector<std::string> lines, const std::vector<std::string>& columns,
                                   const TableRow& row) {
    for (std::string& line : lines) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string placeholder = "{{" + columns[c] + "}}";
            // The search resumes after the inserted value, so a value that itself contains the
            // placeholder, such as "{{x}}" for column x, is not replaced again and the loop ends.
            for (std::size_t at = line.find(placeholder); at != std::string::npos;
                 at = line.find(placeholder, at + row.values[c].size())) {
                line.replace(at, placeholder.size(), row.values[c]);
            }
        }
        // A "{{" that is left once every column is filled names no column, so a literal "{{" in a
        // template is refused as well.
        if (line.find("{{") != std::string::npos) throw std::runtime_error("unknown column in: " + line);
    }
    return lines;
}

}  // namespace

// Names the case FOLDER/STEM and takes the folder above FOLDER as the cases root. Example:
// root/io/basic.case gives the name "io/basic" and the cases root "root".
std::vector<CaseFile> parse_cases(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    const std::string name = path.parent_path().filename().string() + "/" + path.stem().string();
    const std::filesystem::path cases_root = path.parent_path().parent_path();

    const std::vector<std::string> lines = lines_of(in);
    const auto rows_block = std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& line) { return starts_with(line, "--- rows "); });
    // A file without a rows block is a single case.
    if (rows_block == lines.end()) return {parse_case_lines(lines, name, cases_root)};

    // substr(9) drops "--- rows "; the rest of the line names the columns.
    const std::vector<std::string> columns = blank_separated(rows_block->substr(9));
    if (columns.empty()) throw std::runtime_error("rows block without columns: " + name);
    std::vector<CaseFile> cases;
    // Every later line is a row: a name, then one value per column, split on blanks, so values
    // cannot hold blanks. Rows run to the end of the file, and a header after them is an error.
    for (auto line = std::next(rows_block); line != lines.end(); ++line) {
        if (line->empty() || (*line)[0] == '#') continue;
        if (starts_with(*line, "--- ")) throw std::runtime_error("a block after the rows: " + *line);
        std::vector<std::string> fields = blank_separated(*line);
        if (fields.size() != columns.size() + 1) throw std::runtime_error("row without a value per column: " + *line);
        TableRow row{fields.front(), std::vector<std::string>(fields.begin() + 1, fields.end())};
        // Each row gets its own filled copy of the lines above the rows block, and its case is
        // named NAME/ROW.
        const std::vector<std::string> template_lines(lines.begin(), rows_block);
        cases.push_back(parse_case_lines(filled_in(template_lines, columns, row), name + "/" + row.name, cases_root));
    }
    if (cases.empty()) throw std::runtime_error("table without rows: " + name);
    return cases;
}

// Parses one case from text in memory with no cases root. It may not hold a table, and any
// expect-as block in it throws.
CaseFile parse_case_text(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    const std::vector<std::string> lines = lines_of(in);
    for (const std::string& line : lines) {
        if (starts_with(line, "--- rows ")) throw std::runtime_error("a table where one case is wanted: " + name);
    }
    return parse_case_lines(lines, name, std::nullopt);
}

}  // namespace testsupport
