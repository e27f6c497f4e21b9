/*
 * Each write appends one number and a line end; a closed or failed writer refuses, and a write
 * that fails reports a fault.
 */
#include "result_column.h"

namespace netharvest {

Status ResultColumn::write_integer_line(std::int32_t value) {
    if (!writable()) return Status::fault;
    writer_.integer(value).end_line();
    return after_write();
}

Status ResultColumn::write_real_line(double value) {
    if (!writable()) return Status::fault;
    writer_.real(value).end_line();
    return after_write();
}

}  // namespace netharvest
