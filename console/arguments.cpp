#include "console/arguments.h"

#include "control/failure.h"

namespace console {

std::vector<int> fill_arguments(const Arguments& args, std::initializer_list<int> current) {
    if (args.size() > current.size()) control::raise_error(control::error::SyntaxError);
    if (!args.empty() && !args.back()) control::raise_error(control::error::SyntaxError);
    std::vector<int> values(current);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i]) continue;
        if (*args[i] < 0 || *args[i] > 255) control::raise_error(control::error::IllegalFunctionCall);
        values[i] = *args[i];
    }
    return values;
}

} // namespace console
