/*
 * Lays out the ten texts and six Numbers that the job treats as fixed, and returns a JobConstants
 * that says where each one lies.
 */
#include "sortjob/job_data.h"

#include "values/text.h"

namespace sortjob {

JobConstants lay_out_constants(values::DataArea& data) {
    values::ConstantArea constants(data);
    JobConstants c{};
    c.title = constants.add_text("TALVEN SORT");
    c.rule = constants.add_text("-----------");
    c.first_credit = constants.add_text(kFirstCredit);
    c.entry_limit = constants.add_text("5000 entry limit.");
    // Printing this text gives a blank line: the driver uses it to space out the title screen and
    // the prompts.
    c.empty = constants.add_text("");
    c.input_prompt = constants.add_text("Enter input file name... -->");
    c.output_note =
        constants.add_text("Enter output file name. Use 'LPT1:' for printer and 'SCRN:' for screen output.");
    c.output_prompt = constants.add_text("---->");
    c.working_text = constants.add_text("-TALVEN WORKING-");
    c.second_credit = constants.add_text(kSecondCredit);
    // Stores the Number's bytes and yields their offset, so these fields are read through
    // Job::number, not used as values.
    auto number = [&](double value) {
        const values::Number n = values::number_from_double(value);
        return constants.add_bytes(n.bytes);
    };
    c.half = number(0.5);
    c.forty = number(40);
    c.one = number(1);
    c.two = number(2);
    c.nine = number(9);
    c.minus_one = number(-1);
    return c;
}

} // namespace sortjob
