#include "text_writer.h"

#include <cstdio>

#include "number_text.h"

namespace common {
namespace {

#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view line_end = "\n";
#endif

// Lines are held until this many bytes have gathered, then written in one go.
constexpr std::size_t write_chunk = std::size_t{1} << 16;

}  // namespace

bool TextWriter::open(const std::string& path) {
    file_ = open_for_writing(path.c_str());
    pending_.clear();
    failed_ = false;
    return file_ != nullptr;
}

TextWriter& TextWriter::integer(std::int64_t value) {
    append_integer(pending_, value);
    return *this;
}

TextWriter& TextWriter::real(double value) {
    append_fixed6(pending_, value);
    return *this;
}

TextWriter& TextWriter::text(std::string_view characters) {
    pending_.append(characters);
    return *this;
}

TextWriter& TextWriter::end_line() {
    pending_.append(line_end);
    if (pending_.size() >= write_chunk) flush_pending();
    return *this;
}

void TextWriter::flush_pending() {
    if (!pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), file_.get()) != pending_.size()) {
        failed_ = true;
    }
    pending_.clear();
}

bool TextWriter::close() {
    if (!file_) return false;
    flush_pending();
    const bool closed = close_now(file_);
    return closed && !failed_;
}

}  // namespace common
