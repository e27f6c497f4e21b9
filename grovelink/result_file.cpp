/*
 * Collects numbers and text in a pending string, writing it to the stream only at a line end that
 * takes it to 64 KiB or more, and on close. A failed write is remembered so that close reports it.
 */
#include "result_file.h"

#include "decimal_text.h"

namespace grovelink {
namespace {

#ifdef _WIN32
// The stream is opened in binary mode, so the platform's line end is written out here rather than
// translated by the stream.
constexpr char line_end[] = "\r\n";
#else
constexpr char line_end[] = "\n";
#endif

constexpr std::size_t flush_threshold = 1 << 16;

}  // namespace

bool ResultFile::open(const std::string& path) {
    stream_.reset(std::fopen(path.c_str(), "wb"));
    return stream_ != nullptr;
}

ResultFile& ResultFile::integer(std::int64_t value) {
    append_integer(pending_, value);
    return *this;
}

ResultFile& ResultFile::real(double value) {
    append_fixed6(pending_, value);
    return *this;
}

ResultFile& ResultFile::text(const char* characters) {
    pending_ += characters;
    return *this;
}

ResultFile& ResultFile::end_line() {
    pending_ += line_end;
    if (pending_.size() >= flush_threshold) flush_pending();
    return *this;
}

void ResultFile::flush_pending() {
    // A short write sets failed_, yet the pending text is still cleared, so later lines keep being
    // written and only close returns false.
    if (!pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), stream_.get()) != pending_.size()) {
        failed_ = true;
    }
    pending_.clear();
}

bool ResultFile::close() {
    if (!stream_) return false;
    flush_pending();
    const bool closed = std::fclose(stream_.release()) == 0;
    return closed && !failed_;
}

}  // namespace grovelink
