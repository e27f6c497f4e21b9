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
    return read_integer(records, unused)
        .and_then([&] { return read_integer(records, unused); })
        .and_then([&] { return read_integer(records, third); })
        .and_then([&] { return pass_over_real(records); })
        .and_then([&] { return pass_over_real(records); });
}

// An epoch row is "%ld %lf %lf"; its first real is written.
Status read_epoch_row(TokenFile& epoch_log, double& first_real) {
    std::int32_t row_number = 0;
    return read_integer(epoch_log, row_number)
        .and_then([&] { return read_real(epoch_log, first_real); })
        .and_then([&] { return pass_over_real(epoch_log); });
}

}  // namespace

Status harvest_epoch_log(TokenFile& epoch_log, std::int32_t epoch_count, ResultColumn& result) {
    // The header is sought whatever the count says.
    double first_real = 0.0;
    return skip_to_marker(epoch_log, epoch_marker)
        .and_then([&] { return pass_over_tokens(epoch_log, epoch_header_tokens); })
        .and_then([&] {
            return repeat(epoch_count, [&] {
                return read_epoch_row(epoch_log, first_real).and_then([&] { return result.write_real_line(first_real); });
            });
        });
}

Status harvest_records(TokenFile& records, std::int64_t skip, std::int64_t take, ResultColumn& result) {
    // Each record read takes the file forward, so a count far beyond the
    // file's records ends at the file's end.
    std::int32_t third_field = 0;
    return repeat(skip, [&] { return read_record_third_field(records, third_field); }).and_then([&] {
        return repeat(take, [&] {
            return read_record_third_field(records, third_field).and_then([&] {
                return result.write_integer_line(third_field);
            });
        });
    });
}

std::int64_t records_before_last_epoch(std::int32_t epoch_count, std::int32_t records_per_epoch) {
    // |epoch_count - 1| <= 2^31 and |records_per_epoch| <= 2^31, so the
    // product stays within 2^62.
    return (std::int64_t{epoch_count} - 1) * std::int64_t{records_per_epoch};
}

}  // namespace netharvest
