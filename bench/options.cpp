/*
 * Walks argv from argv[1] as name, value pairs, letting take decide which names are known.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

void read_options(int argc, char** argv, const std::function<bool(const std::string&, const std::string&)>& take) {
    // A last name without a value is skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (!take(name, argv[i + 1])) {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            std::exit(2);
        }
    }
}

}  // namespace bench
