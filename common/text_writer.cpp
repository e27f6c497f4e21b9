/*
 * Text gathers in a buffer of `buffer_size` bytes, taken once by `reserve`, and goes out in large
 * writes. `integer`, `real`, `text` and `end_line` all pass through `append`, which flushes what
 * is pending when a piece would not fit. A failed write sets `failed_`, later writes still go on,
 * and `close` reports it. `adopt` needs the buffer reserved first.
 */
#include "text_writer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "number_text.h"

namespace common {
namespace {

#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view line_end = "\n";
#endif

}  // namespace

bool TextWriter::reserve() {
    // A second call keeps the buffer it already has; nothrow new yields null instead of throwing,
    // so lack of memory becomes false.
    if (!buffer_) buffer_.reset(new (std::nothrow) char[buffer_size]);
    return buffer_ != nullptr;
}

bool TextWriter::open(const std::string& path) {
    // Both are reset first, so a writer reused after a failure starts clean.
    pending_ = 0;
    failed_ = false;
    if (!reserve()) return false;
    file_ = open_for_writing(path.c_str());
    return file_ != nullptr;
}

void TextWriter::adopt(FileHandle file) {
    file_ = std::move(file);
    pending_ = 0;
    failed_ = false;
}

TextWriter& TextWriter::integer(std::int64_t value) {
    char digits[integer_room];
    append({digits, static_cast<std::size_t>(format_integer(digits, value) - digits)});
    return *this;
}

TextWriter& TextWriter::real(double value) {
    char digits[fixed6_room];
    append({digits, static_cast<std::size_t>(format_fixed6(digits, value) - digits)});
    return *this;
}

TextWriter& TextWriter::text(std::string_view characters) {
    append(characters);
    return *this;
}

TextWriter& TextWriter::end_line() {
    append(line_end);
    return *this;
}

// The buffer never grows: what does not fit pushes out what is pending, and
// a piece larger than the whole buffer goes out on its own.
void TextWriter::append(std::string_view characters) {
    // With 65530 bytes pending and a 10-byte piece, the 65530 go out first and the piece starts an
    // empty buffer.
    if (characters.size() > buffer_size - pending_) flush_pending();
    if (characters.size() > buffer_size) {
        write_out(characters);
        return;
    }
    std::memcpy(buffer_.get() + pending_, characters.data(), characters.size());
    pending_ += characters.size();
}

void TextWriter::write_out(std::string_view characters) {
    // A short count from fwrite marks the failure; an empty piece makes no call at all.
    if (!characters.empty() && std::fwrite(characters.data(), 1, characters.size(), file_.get()) != characters.size()) {
        failed_ = true;
    }
}

void TextWriter::flush_pending() {
    write_out({buffer_.get(), pending_});
    pending_ = 0;
}

bool TextWriter::close(Sync sync) {
    if (!file_) return false;
    flush_pending();
    // After a failed write the sync is skipped, since close returns false anyway.
    if (sync == Sync::to_disk && !failed_ && !sync_to_disk(file_.get())) failed_ = true;
    const bool closed = close_now(file_);
    return closed && !failed_;
}

void TextWriter::drop() {
    pending_ = 0;
    close_now(file_);
}

}  // namespace common
