// Benchmark: walks a tree of many small files as the sampler does and
// prints the time beside the time "du -s" takes on the same tree in the
// same run (both with a warm cache), and the peak memory of the walk.
// The walk goes through the tree again until it has settled, as A_probe's
// does; VELOR_BENCH_ROUNDS=0 times the first reading alone.
//
//   cmake --build build --target probe_bench && build/home/bin/probe_bench [files] [directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage_walk.h"

namespace {

constexpr long files_per_directory = 200;

bool build_tree(const std::string& root, long files)
{
    if (mkdir(root.c_str(), 0755) != 0) return false;
    std::string dir;
    for (long i = 0; i < files; ++i) {
        if (i % files_per_directory == 0) {
            dir = root + "/d" + std::to_string(i / files_per_directory);
            if (mkdir(dir.c_str(), 0755) != 0) return false;
        }
        const std::string path = dir + "/f" + std::to_string(i);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        const char data[100] = {'x'};
        const bool ok = write(fd, data, 1 + i % sizeof data) > 0;
        close(fd);
        if (!ok) return false;
    }
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpu_seconds(const rusage& u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The processor time a run took, which a busy host disturbs less than the
// time on the clock.
double cpu_of_self()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpu_seconds(u);
}

double time_du(const std::string& root, double* cpu)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        execlp("du", "du", "-s", root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    *cpu = cpu_seconds(u);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds_since(start) : -1.0;
}

double time_walk(const std::string& root, std::int64_t* blocks, std::int64_t* files, double* cpu)
{
    struct stat st;
    stat(root.c_str(), &st);
    storage_walk_options options;
    options.head_device = st.st_dev;
    if (const char* rounds = std::getenv("VELOR_BENCH_ROUNDS")) options.rounds = std::atoi(rounds);
    storage_usage_tree tree;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_of_self();
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    storage_walk(root, fd, options, &tree);
    const double t = seconds_since(start);
    *cpu = cpu_of_self() - cpu_start;
    *blocks = *files = 0;
    for (const auto& [key, totals] : tree) {
        *blocks += totals.blocks;
        *files += totals.files;
    }
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    const long files = argc > 1 ? std::atol(argv[1]) : 200000;
    std::string root = argc > 2 ? argv[2] : "";
    if (root.empty()) {
        char pattern[] = "/tmp/probe_bench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        root = std::string(pattern) + "/tree";
        if (!build_tree(root, files)) {
            std::fprintf(stderr, "cannot build the tree under %s\n", pattern);
            return 1;
        }
    }
    std::int64_t blocks = 0, counted = 0;
    double du_cpu = 1e9, walk_cpu = 1e9, cpu = 0;
    time_du(root, &cpu);  // warm the cache
    time_walk(root, &blocks, &counted, &cpu);
    double du = 1e9, walk = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double d = time_du(root, &cpu);
        if (d >= 0 && d < du) du = d;
        if (d >= 0 && cpu < du_cpu) du_cpu = cpu;
        const double w = time_walk(root, &blocks, &counted, &cpu);
        if (w < walk) walk = w;
        if (cpu < walk_cpu) walk_cpu = cpu;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("tree %s: %ld files\n", root.c_str(), files);
    std::printf("du -s: %.3f s   walk: %.3f s   ratio %.2f\n", du, walk, walk / du);
    std::printf("processor time: du -s %.3f s   walk %.3f s   ratio %.2f\n", du_cpu, walk_cpu, walk_cpu / du_cpu);
    std::printf("walk counted %lld entries, %lld blocks; peak memory %ld KiB\n", static_cast<long long>(counted),
                static_cast<long long>(blocks), usage.ru_maxrss);
    return 0;
}
