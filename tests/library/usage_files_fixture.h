// A data directory for the usage record file tests, and byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "data_dir_fixture.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/env.h"

namespace usage_test {

// Points the environment's data directory at a fresh temporary home.
class data_dir_test : public ::testing::Test {
protected:
    void SetUp() override { data_dir::point_data_at(home_.data()); }
    void TearDown() override
    {
        for (int fd : fds_) ::close(fd);
    }

    std::string path(const std::string& name) const { return home_.data() + "/" + name; }
    std::string contents(const std::string& name) const { return vt::read_file(path(name)); }
    unsigned mode_of(const std::string& name) const
    {
        struct stat st {};
        if (::stat(path(name).c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }
    // Opens a file of the data directory read-write; closed at tear-down.
    int open_rw(const std::string& name)
    {
        int fd = ::open(path(name).c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0) << name;
        if (fd >= 0) fds_.push_back(fd);
        return fd;
    }
    void cut_to(const std::string& name, off_t length) { ASSERT_EQ(::truncate(path(name).c_str(), length), 0); }

    vt::temp_home home_;
    std::vector<int> fds_;
};

// A blank line of length bytes ending in a newline.
inline std::string blank_line(std::size_t length)
{
    std::string s(length, ' ');
    s.back() = '\n';
    return s;
}

inline void put(std::string& line, std::size_t offset, const std::string& text)
{
    line.replace(offset, text.size(), text);
}

template <std::size_t N>
void set_text(char (&dst)[N], const char* text)
{
    std::size_t n = strnlen(text, N - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

inline off_t file_size(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

}  // namespace usage_test
