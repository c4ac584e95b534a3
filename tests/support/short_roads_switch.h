// The short roads' switch set for one scope, as a test needs it whatever the build starts with, and
// put back as it was at the end: tests of a road itself hold it on.
#pragma once

#include "values/short_roads.h"

namespace test_support {

class ShortRoadsSetTo {
  public:
    explicit ShortRoadsSetTo(bool on) : was_(values::short_roads::enabled()) {
        values::short_roads::set_enabled(on);
    }
    ~ShortRoadsSetTo() { values::short_roads::set_enabled(was_); }
    ShortRoadsSetTo(const ShortRoadsSetTo&) = delete;
    ShortRoadsSetTo& operator=(const ShortRoadsSetTo&) = delete;

  private:
    bool was_;
};

} // namespace test_support
