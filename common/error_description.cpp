/*
 * Formats error codes as diagnostic text; a bare errno value is first wrapped as a system-category
 * code, so both functions give the same wording.
 */
#include "common/error_description.h"

#include <cstring>

namespace zav {

std::string describe_error(const std::error_code& error) {
    // Both categories hold errno values on Linux; other categories number their errors
    // independently, so their name is printed instead.
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        // Null when glibc knows no such errno.
        const char* name = ::strerrorname_np(error.value());
        return "os error " + std::to_string(error.value()) + " (" + (name ? name : "unknown") +
               "): " + error.message();
    }
    return std::string(error.category().name()) + " error " + std::to_string(error.value()) + ": " +
           error.message();
}

std::string describe_errno(int error_number) {
    return describe_error(std::error_code(error_number, std::system_category()));
}

}  // namespace zav
