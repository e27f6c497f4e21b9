/*
 * Parses the built-in worked example text once, on first use, and returns that same case.
 */
#include "worked_example.h"

#include "worked_example_case.h"

namespace testsupport {

const CaseFile& worked_example() {
    static const CaseFile example = parse_case_text(worked_example_case_text, "grovelink/worked_example");
    return example;
}

}  // namespace testsupport
