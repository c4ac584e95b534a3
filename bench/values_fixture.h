// A data area laid out as the job leaves it after loading: the rule text, two names, a disk channel
// record cut from the top and the entries in slots 1..n; for the microbenchmarks of the values layer.
#pragma once

#include "values/data_area.h"
#include "values/string_area.h"
#include "values/text.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench_values {

using values::TextDescriptor;

struct LoadedArea {
    std::unique_ptr<values::DataArea> data = std::make_unique<values::DataArea>(65536);
    values::StringArea area{*data};
    values::ConstantArea constants{*data};
    TextDescriptor display{values::layout::kJobVariables};
    TextDescriptor input_name{values::layout::kJobVariables + 4};
    TextDescriptor output_name{values::layout::kJobVariables + 8};

    TextDescriptor slot(int k) const {
        return TextDescriptor{static_cast<values::Offset>(values::layout::kJobVariables + 16 + 4 * k)};
    }

    void hold(TextDescriptor target, std::string_view text) {
        values::assign_text(
            area, target,
            values::make_text(area, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    }

    // Entries of the given lengths with random printing characters, as the loader stores them.
    explicit LoadedArea(const std::vector<int>& lengths, unsigned seed = 1) {
        values::assign_text(area, display, constants.add_text("TALVEN SORT"));
        values::assign_text(area, display, constants.add_text("-----------"));
        hold(input_name, "IN.TXT");
        hold(output_name, "OUT.TXT");
        area.take_from_top(194);
        std::mt19937 rng(seed);
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            std::string text(lengths[k], ' ');
            for (char& c : text)
                c = static_cast<char>(0x21 + rng() % 94);
            hold(slot(static_cast<int>(k) + 1), text);
        }
    }

    // The working text replaces the rule, as the working screen is drawn.
    void working_screen() { values::assign_text(area, display, constants.add_text("-TALVEN WORKING-")); }

    // One marquee step's three pieces, each made and released before the next.
    void marquee(int& p) {
        area.release_temporary(values::left_text(area, display, static_cast<std::int16_t>(p - 1)));
        area.release_temporary(values::middle_text(area, display, static_cast<std::int16_t>(p), 1));
        area.release_temporary(values::right_text(area, display, static_cast<std::int16_t>(16 - p)));
        p = p == 15 ? 2 : p + 1;
    }
};

} // namespace bench_values
