// The worked example of grovelink, three objects at 0, 10 and 1 under single
// linkage, as tests/cases/grovelink/worked_example.case states it: the one
// place its job and its four result files are written down. The case is
// built into the tests, so that they find it on any machine they run on.
#pragma once

#include "case_file.h"

namespace testsupport {

const CaseFile& worked_example();

}  // namespace testsupport
