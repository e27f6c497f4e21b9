#include "text_writer.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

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
    if (!buffer_) buffer_.reset(new (std::nothrow) char[buffer_size]);
    return buffer_ != nullptr;
}

bool TextWriter::open(const std::string& path) {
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
    if (characters.size() > buffer_size - pending_) flush_pending();
    if (characters.size() > buffer_size) {
        write_out(characters);
        return;
    }
    std::memcpy(buffer_.get() + pending_, characters.data(), characters.size());
    pending_ += characters.size();
}

void TextWriter::write_out(std::string_view characters) {
    if (!characters.empty() && std::fwrite(characters.data(), 1, characters.size(), file_.get()) != characters.size()) {
        failed_ = true;
    }
}

void TextWriter::flush_pending() {
    write_out({buffer_.get(), pending_});
    pending_ = 0;
}

bool TextWriter::close() {
    if (!file_) return false;
    flush_pending();
    const bool closed = close_now(file_);
    return closed && !failed_;
}

namespace {

// Closes the files opened so far without a write, then removes those that
// the call created (a file is removed only once closed, as Windows
// requires, and the same name may stand twice in a set).
void give_back(std::vector<KeptFile>& kept) {
    for (KeptFile& file : kept) close_now(file.file);
    for (const KeptFile& file : kept) {
        if (file.created) remove_created_file(*file.created);
    }
}

}  // namespace

bool open_all_or_none(std::initializer_list<WriterPath> files) {
    // Everything that takes memory comes before the first file is touched.
    for (const WriterPath& entry : files) {
        if (!entry.writer.reserve()) return false;
    }
    std::vector<KeptFile> kept;
    kept.reserve(files.size());
    for (const WriterPath& entry : files) {
        std::optional<KeptFile> file = open_keeping_content(entry.path.c_str());
        if (!file) {
            give_back(kept);
            return false;
        }
        kept.push_back(std::move(*file));
    }
    for (KeptFile& file : kept) {
        if (!empty_file(file.file.get())) {
            give_back(kept);
            return false;
        }
    }
    const WriterPath* entry = files.begin();
    for (KeptFile& file : kept) (entry++)->writer.adopt(std::move(file.file));
    return true;
}

}  // namespace common
