#include "epoch_files.h"

namespace netharvest {
namespace {

// The header of the epoch log: its marker and the column titles after it.
constexpr std::string_view epoch_marker = "EPOCH";
constexpr int epoch_header_tokens = 4;

// A record is "%ld %ld %ld %lf %lf" and its third field is the one written.
// Every field must read for the record to count as read; the other fields
// are never used.
Status read_record_third_field(TokenFile& records, std::int32_t& third) {
    std::int32_t unused = 0;
    if (read_integer(records, unused) != Status::ok || read_integer(records, unused) != Status::ok) {
        return Status::fault;
    }
    if (read_integer(records, third) != Status::ok) return Status::fault;
    if (pass_over_real(records) != Status::ok) return Status::fault;
    return pass_over_real(records);
}

// An epoch row is "%ld %lf %lf"; its first real is written.
Status read_epoch_row(TokenFile& epoch_log, double& first_real) {
    std::int32_t row_number = 0;
    if (read_integer(epoch_log, row_number) != Status::ok) return Status::fault;
    if (read_real(epoch_log, first_real) != Status::ok) return Status::fault;
    return pass_over_real(epoch_log);
}

}  // namespace

Status harvest_epoch_log(TokenFile& epoch_log, std::int32_t epoch_count, ResultColumn& result) {
    // The header is sought whatever the count says.
    if (skip_to_marker(epoch_log, epoch_marker) != Status::ok) return Status::fault;
    if (pass_over_tokens(epoch_log, epoch_header_tokens) != Status::ok) return Status::fault;
    for (std::int32_t row = 0; row < epoch_count; ++row) {
        double first_real = 0.0;
        if (read_epoch_row(epoch_log, first_real) != Status::ok) return Status::fault;
        if (write_real_line(result, first_real) != Status::ok) return Status::fault;
    }
    return Status::ok;
}

Status harvest_records(TokenFile& records, std::int64_t skip, std::int64_t take, ResultColumn& result) {
    // Each record read takes the file forward, so a count far beyond the
    // file's records ends at the file's end.
    std::int32_t third_field = 0;
    for (std::int64_t i = 0; i < skip; ++i) {
        if (read_record_third_field(records, third_field) != Status::ok) return Status::fault;
    }
    for (std::int64_t i = 0; i < take; ++i) {
        if (read_record_third_field(records, third_field) != Status::ok) return Status::fault;
        if (write_integer_line(result, third_field) != Status::ok) return Status::fault;
    }
    return Status::ok;
}

std::int64_t records_before_last_epoch(std::int32_t epoch_count, std::int32_t records_per_epoch) {
    // |epoch_count - 1| <= 2^31 and |records_per_epoch| <= 2^31, so the
    // product stays within 2^62.
    return (std::int64_t{epoch_count} - 1) * std::int64_t{records_per_epoch};
}

}  // namespace netharvest
