// The result column file: one number per line, written through the shared
// text writer, so that each line ends with the platform's text line end,
// to a staged file that replaces the result column file only when the run
// completes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "status.h"
#include "result_files.h"
#include "text_writer.h"

namespace netharvest {

class ResultColumn {
public:
    // `at_write_point` is called at each moment of the writing (see
    // common::WritePoint), for tests that stop a run there.
    explicit ResultColumn(common::WritePointHook at_write_point = {}) : files_(std::move(at_write_point)) {}
    ResultColumn(const ResultColumn&) = delete;
    ResultColumn& operator=(const ResultColumn&) = delete;
    // A run cut short leaves the result column file as it was.
    ~ResultColumn() = default;

    // Opens the file's staged copy (or, where none can take its place, the
    // file itself, emptied); false when it cannot be opened.
    bool create(const std::string& path) { return files_.open({{writer_, path}}); }

    // Appends a 32-bit integer as a line of its own ("%ld"), or a real in
    // fixed notation with six decimals ("%lf"); a fault once a write has
    // failed.
    Status write_integer_line(std::int32_t value);
    Status write_real_line(double value);

    // Writes out the lines still held and moves the whole column into
    // place; false when any write, the close or the move failed, and then
    // the result column file is as it was. True when it was never opened.
    bool commit() { return !writer_.is_open() || files_.commit(); }

private:
    bool writable() const { return writer_.is_open() && !writer_.failed(); }
    Status after_write() const { return writer_.failed() ? Status::fault : Status::ok; }

    common::TextWriter writer_;
    // After the writer, so that it is gone before it.
    common::ResultFiles files_;
};

}  // namespace netharvest
