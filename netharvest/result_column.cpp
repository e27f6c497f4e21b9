#include "result_column.h"

#include <cstdio>

#include "number_text.h"

namespace netharvest {
namespace {

#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view line_end = "\n";
#endif

// Lines are held until this many bytes have gathered, then written in one go.
constexpr std::size_t write_chunk = std::size_t{1} << 16;

}  // namespace

bool ResultColumn::create(const std::string& path) {
    file_ = open_for_writing(path.c_str());
    held_.clear();
    write_failed_ = false;
    return file_ != nullptr;
}

Status ResultColumn::append_line(std::string_view text) {
    if (write_failed_ || !file_) return Status::fault;
    held_.append(text);
    held_.append(line_end);
    if (held_.size() >= write_chunk) write_held_lines();
    return write_failed_ ? Status::fault : Status::ok;
}

void ResultColumn::write_held_lines() {
    if (!held_.empty() && std::fwrite(held_.data(), 1, held_.size(), file_.get()) != held_.size()) {
        write_failed_ = true;
    }
    held_.clear();
}

bool ResultColumn::close() {
    if (!file_) return true;
    write_held_lines();
    const bool closed = close_now(file_);
    return closed && !write_failed_;
}

Status write_integer_line(ResultColumn& result, std::int32_t value) {
    std::string text;
    append_integer_text(text, value);
    return result.append_line(text);
}

Status write_real_line(ResultColumn& result, double value) {
    std::string text;
    append_real_text(text, value);
    return result.append_line(text);
}

}  // namespace netharvest
