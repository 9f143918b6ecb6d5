// A temporary data directory for the record-file tests, and a bounded text
// setter for the fixed text fields of the records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "support.h"
#include "velor/env.h"
#include "velor/vocabulary.h"

namespace data_dir {

// Sets a fixed text field to value, NUL-filled; the value must fit.
template <std::size_t N>
void put(char (&field)[N], const std::string& value)
{
    ASSERT_LT(value.size(), N);
    velor_copy_text(field, value);
}

// Points the environment's data directory at dir.
inline void point_data_at(const std::string& dir) { vt::point_data_at(dir); }

// A fresh temporary home whose data directory the library uses.
class data_dir_test : public ::testing::Test {
protected:
    void SetUp() override { point_data_at(home.data()); }
    std::string file(const std::string& name) const { return home.data() + "/" + name; }

    vt::temp_home home{false};
};

}  // namespace data_dir
