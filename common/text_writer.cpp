#include "text_writer.h"

#include <cstdio>
#include <vector>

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

void TextWriter::adopt(FileHandle file) {
    file_ = std::move(file);
    pending_.clear();
    failed_ = false;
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

namespace {

// Closes the files opened so far without a write, then removes those that
// were created (a file is removed only once closed, as Windows requires,
// and the same name may stand twice in a set).
void give_back(std::vector<KeptFile>& kept, std::initializer_list<WriterPath> files) {
    for (KeptFile& file : kept) close_now(file.file);
    const WriterPath* entry = files.begin();
    for (const KeptFile& file : kept) {
        if (file.created) std::remove(entry->path.c_str());
        ++entry;
    }
}

}  // namespace

bool open_all_or_none(std::initializer_list<WriterPath> files) {
    std::vector<KeptFile> kept;
    kept.reserve(files.size());
    for (const WriterPath& entry : files) {
        std::optional<KeptFile> file = open_keeping_content(entry.path.c_str());
        if (!file) {
            give_back(kept, files);
            return false;
        }
        kept.push_back(std::move(*file));
    }
    for (KeptFile& file : kept) {
        if (!empty_file(file.file.get())) {
            give_back(kept, files);
            return false;
        }
    }
    const WriterPath* entry = files.begin();
    for (KeptFile& file : kept) (entry++)->writer.adopt(std::move(file.file));
    return true;
}

}  // namespace common
