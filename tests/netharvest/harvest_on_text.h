// Runs one reader over a file that holds a given text and hands back what it
// wrote to a result column file.
#pragma once

#include <stdexcept>
#include <string>

#include "reading.h"
#include "result_column.h"
#include "status.h"
#include "temp_folder.h"

namespace netharvest_test {

struct Harvested {
    netharvest::Status status;
    std::string lines;  // the result column file, "\n" line ends on this platform
};

template <typename Harvest>
Harvested harvest_on_text(const std::string& content, Harvest harvest) {
    testsupport::TempFolder folder;
    folder.write("input.txt", content);
    netharvest::TokenFile input;
    if (!input.open(folder.text("input.txt"))) throw std::runtime_error("cannot open the input");
    netharvest::ResultColumn result;
    if (!result.create(folder.text("result.txt"))) throw std::runtime_error("cannot create the result");
    const netharvest::Status status = harvest(input, result);
    if (!result.commit()) throw std::runtime_error("cannot close the result");
    return {status, folder.read_text("result.txt")};
}

}  // namespace netharvest_test
