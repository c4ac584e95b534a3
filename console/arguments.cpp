#include "console/arguments.h"

#include "control/failure.h"

#include <algorithm>

namespace console {

ArgumentValues fill_arguments(const Arguments& args, std::initializer_list<int> current) {
    if (args.size() > current.size()) control::raise_error(control::error::SyntaxError);
    if (!args.empty() && !args.back()) control::raise_error(control::error::SyntaxError);
    ArgumentValues values{};
    std::copy(current.begin(), current.end(), values.begin());
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i]) continue;
        if (*args[i] < 0 || *args[i] > 255) control::raise_error(control::error::IllegalFunctionCall);
        values[i] = *args[i];
    }
    return values;
}

} // namespace console
