/*
 * Matches the name ".RESULT.P-C.part" against a result name. For "out.txt", ".out.txt.12-3.part"
 * matches, while ".out.txt.12.part" (no dash) and ".out.txt.-3.part" (empty number) do not.
 */
#include "staged_name.h"

namespace testsupport {

bool is_staged_name(const std::string& name, const std::string& result) {
    const std::string start = "." + result + ".";
    const std::string end = ".part";
    if (name.size() < start.size() + end.size() || !name.starts_with(start) || !name.ends_with(end)) return false;
    const std::string numbers = name.substr(start.size(), name.size() - start.size() - end.size());
    const std::size_t dash = numbers.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    // find returns the first dash, so "1-2-3" fails, because the text after that dash still holds
    // a '-'.
    return dash != std::string::npos && digits(numbers.substr(0, dash)) && digits(numbers.substr(dash + 1));
}

}  // namespace testsupport
