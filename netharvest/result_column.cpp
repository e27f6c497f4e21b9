#include "result_column.h"

namespace netharvest {

Status ResultColumn::append_integer_line(std::int32_t value) {
    if (!writable()) return Status::fault;
    writer_.integer(value).end_line();
    return after_write();
}

Status ResultColumn::append_real_line(double value) {
    if (!writable()) return Status::fault;
    writer_.real(value).end_line();
    return after_write();
}

Status write_integer_line(ResultColumn& result, std::int32_t value) { return result.append_integer_line(value); }

Status write_real_line(ResultColumn& result, double value) { return result.append_real_line(value); }

}  // namespace netharvest
