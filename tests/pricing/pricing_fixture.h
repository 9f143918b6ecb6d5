// A small priced installation: rate file, shift file, image and database
// base maps and authorization file in a temporary data directory, written
// through the library's own writers.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "../library/data_dir_fixture.h"
#include "fixtures.h"
#include "rate_tree.h"
#include "support.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/maps.h"
#include "velor/rates.h"
#include "velor/setup.h"
#include "velor/uaf.h"

namespace pricing_fixture {

using data_dir::put;

inline int open_rw(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0) << path;
    return fd;
}

// A rate record whose first rate is marker, so that the charge of a
// counter block holding 1 in slot 0 tells which record was chosen.
inline rate_record rate(const std::string& table, char type, float marker, int key1 = 0, int key2 = 0, int key3 = 0,
                        int key4 = 0)
{
    return vt::rate_row(table, type, key1, key2, key3, key4, {marker});
}

inline void write_rates(const std::string& path, const std::vector<rate_record>& records)
{
    const int fd = open_rw(path);
    for (const auto& r : records) EXPECT_EQ(velor_write_rates(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(fd);
}

// Shift rows: 0 the placeholder, then the named rows in order.
inline void write_shifts(const std::string& path, const std::vector<std::string>& names)
{
    std::string bytes;
    shift_record placeholder{};
    placeholder.version = SHIFT_VERSION;
    placeholder.day = SHIFT_PLACEHOLDER_DAY;
    bytes += velor_columns::format_line(&placeholder, shift_layout);
    int day = 0;
    for (const auto& n : names) {
        shift_record s{};
        s.version = SHIFT_VERSION;
        put(s.shift_name, n);
        s.day = day++ % 7;
        bytes += velor_columns::format_line(&s, shift_layout);
    }
    vt::write_file(path, bytes);
}

// Image map rows: 0 without a name, then (image, package) pairs.
inline void write_images(const std::string& path, const std::vector<std::pair<std::string, std::string>>& rows)
{
    const int fd = open_rw(path);
    image_map_record r{};
    r.version = MAP_VERSION;
    EXPECT_EQ(velor_write_image_map(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    for (const auto& [image, package] : rows) {
        r = image_map_record{};
        r.version = MAP_VERSION;
        put(r.image_name, image);
        put(r.package_name, package);
        EXPECT_EQ(velor_write_image_map(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    }
    ::close(fd);
}

// Database base rows: 0 DEFAULT, then the names.
inline void write_bases(const std::string& path, const std::vector<std::string>& names)
{
    const int fd = open_rw(path);
    odb_base_record r{};
    r.version = MAP_VERSION;
    put(r.base_name, "DEFAULT");
    EXPECT_EQ(velor_write_odb_base(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    for (const auto& n : names) {
        r = odb_base_record{};
        r.version = MAP_VERSION;
        put(r.base_name, n);
        EXPECT_EQ(velor_write_odb_base(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    }
    ::close(fd);
}

inline uaf_record user(const std::string& name, const std::string& node = "", const std::string& table = "")
{
    uaf_record u;
    velor_new_default_user(&u, "root", 1000);
    put(u.user, name);
    put(u.node, node);
    put(u.rate_table, table);
    return u;
}

inline uaf_record project(const std::string& name, const std::string& node = "", const std::string& table = "",
                          int gid = 200)
{
    uaf_record p;
    velor_new_default_project(&p, "root", 1000);
    put(p.project, name);
    put(p.node, node);
    put(p.rate_table, table);
    p.gid = gid;
    return p;
}

inline void write_uaf(const std::string& path, const std::vector<uaf_record>& records)
{
    const int fd = open_rw(path);
    for (const auto& r : records) EXPECT_EQ(velor_write_uaf(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(fd);
}

}  // namespace pricing_fixture
