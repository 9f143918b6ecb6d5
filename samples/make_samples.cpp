// Writes the bundled sample raw files into a directory (default "samples").
//
//   cmake --build build --target make_samples && build/samples/make_samples samples
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sample_files.h"

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "samples";
    for (const auto& [name, bytes] : samples::files()) {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::fprintf(stderr, "make_samples: %s: %s\n", path.c_str(), std::strerror(errno));
            return 2;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) != 0 || !written) {
            std::fprintf(stderr, "make_samples: %s: %s\n", path.c_str(), std::strerror(errno));
            return 2;
        }
    }
    return 0;
}
