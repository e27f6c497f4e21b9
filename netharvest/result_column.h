// The result column file: one number per line, written through the shared
// text writer, so that each line ends with the platform's text line end.
#pragma once

#include <cstdint>
#include <string>

#include "status.h"
#include "text_writer.h"

namespace netharvest {

class ResultColumn {
public:
    ResultColumn() = default;
    ResultColumn(const ResultColumn&) = delete;
    ResultColumn& operator=(const ResultColumn&) = delete;
    // Lines already appended reach the file even when a run is cut short.
    ~ResultColumn() { static_cast<void>(close()); }

    // Creates the file or empties it; false when it cannot be created.
    bool create(const std::string& path) { return writer_.open(path); }

    // Appends a 32-bit integer as a line of its own ("%ld"), or a real in
    // fixed notation with six decimals ("%lf"); a fault once a write has
    // failed.
    Status write_integer_line(std::int32_t value);
    Status write_real_line(double value);

    // Writes out the lines still held and closes the file; false when any
    // write or the close failed. True when the file was never created.
    bool close() { return !writer_.is_open() || writer_.close(); }

private:
    bool writable() const { return writer_.is_open() && !writer_.failed(); }
    Status after_write() const { return writer_.failed() ? Status::fault : Status::ok; }

    common::TextWriter writer_;
};

}  // namespace netharvest
