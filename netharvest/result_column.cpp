#include "result_column.h"

#include "number_text.h"

namespace netharvest {

Status ResultColumn::append_line(std::string_view text) {
    if (!writer_.is_open() || writer_.failed()) return Status::fault;
    writer_.text(text).end_line();
    return writer_.failed() ? Status::fault : Status::ok;
}

Status write_integer_line(ResultColumn& result, std::int32_t value) {
    std::string text;
    common::append_integer(text, value);
    return result.append_line(text);
}

Status write_real_line(ResultColumn& result, double value) {
    std::string text;
    common::append_fixed6(text, value);
    return result.append_line(text);
}

}  // namespace netharvest
