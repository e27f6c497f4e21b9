#include "case_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("bad \\x escape");
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Block header "--- KIND NAME [escaped]".
struct BlockHeader {
    std::string kind;
    std::string name;
    bool escaped = false;
};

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
                if (i + 2 >= line.size()) throw std::runtime_error("short \\x escape");
                out += static_cast<char>(hex_value(line[i + 1]) * 16 + hex_value(line[i + 2]));
                i += 2;
                break;
            case '{': i = append_repeated(line, i + 1, out); break;
            default: throw std::runtime_error(std::string("unknown escape \\") + code);
        }
    }
    return out;
}

std::string with_line_ends(const std::string& text, const std::string& line_end) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += line_end;
        else out += c;
    }
    return out;
}

CaseFile parse_case(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    CaseFile result;
    result.name = path.parent_path().filename().string() + "/" + path.stem().string();

    std::string line;
    std::vector<std::pair<std::string, std::string>>* block = nullptr;
    bool escaped = false;
    while (std::getline(in, line)) {
        if (starts_with(line, "--- ")) {
            const BlockHeader header = parse_header(line);
            escaped = header.escaped;
            block = nullptr;
            if (header.kind == "file") block = &result.inputs;
            else if (header.kind == "expect") block = &result.expected;
            else if (header.kind == "keep") result.kept.push_back(header.name);
            else if (header.kind == "absent") result.absent.push_back(header.name);
            else if (header.kind == "folder") result.folders.push_back(header.name);
            else throw std::runtime_error("unknown block kind: " + line);
            if (block) block->emplace_back(header.name, "");
            continue;
        }
        if (block) {
            bool keep_line_end = true;
            block->back().second += escaped ? unescape_line(line, keep_line_end) : line;
            if (keep_line_end) block->back().second += '\n';
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "library") words >> result.library;
        else if (key == "returns") words >> result.returns;
        else if (key == "stdout") {
            std::string text;
            std::getline(words >> std::ws, text);
            result.stdout_line = text;
        } else throw std::runtime_error("unknown directive: " + line);
    }
    if (result.library.empty()) throw std::runtime_error("case without a library: " + path.string());
    return result;
}

}  // namespace testsupport
