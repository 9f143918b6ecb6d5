// The listing of a REPORT command: one road for every program's listing.
#include "velor/listing.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/vocabulary.h"

namespace {

// The value of a qualifier given with one; *given says whether it was.
std::string value_of(const char* qualifier, bool* given)
{
    char* value = nullptr;
    std::int32_t length = 0;
    *given = velor_get_value(qualifier, &value, &length) == VELOR_ER_PRESENT && value;
    return *given ? std::string(value, static_cast<std::size_t>(length)) : std::string();
}

// A page length: a whole decimal number within the plan's bounds.
bool read_lines(const velor_listing_plan& plan, const std::string& text, int* lines)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < plan.min_lines || n > plan.max_lines) return false;
    *lines = static_cast<int>(n);
    return true;
}

}  // namespace

velor_listing::~velor_listing()
{
    // A failed report on standard output still shows how far it got.
    const int saved = errno;
    if (spool_.fp) {
        (void)deliver_spool();
        // The command failed already: a write that fails too is not
        // charged to the next one.
        std::fflush(stdout);
        std::clearerr(stdout);
    }
    errno = saved;
    discard();
}

FILE* velor_listing::out() const
{
    if (file_) return file_;
    // Memory that cannot be had at all leaves the listing on standard
    // output as it is written.
    if (!spool_.fp) spool_.fp = ::open_memstream(&spool_.text, &spool_.size);
    return spool_.fp ? spool_.fp : stdout;
}

status_code velor_listing::deliver_spool()
{
    if (!spool_.fp) return VELOR_ER_NORMAL;
    const bool made = std::ferror(spool_.fp) == 0;
    const bool closed = std::fclose(std::exchange(spool_.fp, nullptr)) == 0;
    if (!made || !closed) {
        drop_spool();
        return velor_report(VELOR_ER_MEMALLOC);
    }
    // A short write is seen by the flush that follows.
    if (spool_.size > 0) (void)std::fwrite(spool_.text, 1, spool_.size, stdout);
    drop_spool();
    return VELOR_ER_NORMAL;
}

void velor_listing::drop_spool()
{
    if (spool_.fp) std::fclose(std::exchange(spool_.fp, nullptr));
    std::free(std::exchange(spool_.text, nullptr));
    spool_.size = 0;
}

status_code velor_listing::choose(const velor_listing_plan& plan)
{
    discard();
    plan_ = plan;
    name_.clear();
    wanted_ = plan.output && velor_present(plan.output) == VELOR_ER_PRESENT;
    page_length_ = plan.default_lines;

    if (plan.lines && (wanted_ || plan.lines_checked_always)) {
        bool given = false;
        const std::string text = value_of(plan.lines, &given);
        if (given && !read_lines(plan, text, &page_length_)) {
            if (plan.lines_error_names_minimum)
                velor_type_error_message(plan.lines_error, plan.min_lines);
            else
                velor_type_error_message(plan.lines_error, text);
            return plan.lines_error;
        }
        // The page length counts only in a listing file.
        if (!wanted_) page_length_ = plan.default_lines;
    }
    headings_ = !plan.heading || velor_present(plan.heading) != VELOR_ER_NEGATED;
    titles_ = !plan.titles || velor_present(plan.titles) != VELOR_ER_NEGATED;

    if (!wanted_) return VELOR_ER_NORMAL;
    bool named = false;
    name_ = value_of(plan.output, &named);
    if (!named || name_.empty()) name_ = plan.default_name ? plan.default_name : "";
    if (name_.size() > VELOR_PATH_NAME_LEN) {
        if (plan.too_long_label)
            velor_type_error_message(plan.too_long, plan.too_long_label, static_cast<int>(VELOR_PATH_NAME_LEN));
        else
            velor_type_error_message(plan.too_long, name_);
        return plan.too_long;
    }
    return VELOR_ER_NORMAL;
}

status_code velor_listing::open()
{
    if (!wanted_ || file_) return VELOR_ER_NORMAL;
    auto say_writing = [&] {
        if (plan_.writing == VELOR_ER_NORMAL) return;
        if (plan_.writing_names_file)
            velor_type_error_message(plan_.writing, name_);
        else
            velor_type_error_message(plan_.writing);
    };
    if (!plan_.writing_after_open) say_writing();
    const std::string name = name_;
    const status_code st = open(name);
    if (st != VELOR_ER_NORMAL) return st;
    if (plan_.writing_after_open) say_writing();
    return VELOR_ER_NORMAL;
}

status_code velor_listing::start(const velor_listing_plan& plan)
{
    const status_code st = choose(plan);
    return st != VELOR_ER_NORMAL ? st : open();
}

status_code velor_listing::open(const std::string& name)
{
    if (file_) discard();
    FILE* fp = nullptr;
    // The opener prints its own failure with the name: once is enough.
    const status_code st =
        velor_open_fp(&fp, O_WRONLY | O_CREAT | O_EXCL, VELOR_DATA_FILE_MODE, "w", name.c_str(), VELOR_FP_PATH_OPEN);
    if (st != VELOR_ER_NORMAL) return st;
    file_ = fp;
    name_ = name;
    wanted_ = true;
    return VELOR_ER_NORMAL;
}

status_code velor_listing::finish()
{
    if (!file_) {
        const status_code st = deliver_spool();
        if (st != VELOR_ER_NORMAL) return st;
        // Standard output stays open for the next command: its error is
        // cleared once reported.
        errno = 0;
        const bool flushed = std::fflush(stdout) == 0;
        const int saved = errno != 0 ? errno : EIO;
        const bool failed = !flushed || std::ferror(stdout);
        std::clearerr(stdout);
        if (failed)
            return velor_report_syserr(VELOR_ER_WRITEERR, velor_saved_errno{flushed ? EIO : saved}, "standard output");
        return VELOR_ER_NORMAL;
    }
    errno = 0;
    const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    int saved = flushed ? 0 : (errno != 0 ? errno : EIO);
    FILE* fp = std::exchange(file_, nullptr);
    const bool closed = std::fclose(fp) == 0;
    if (flushed && !closed) saved = errno;
    if (!flushed || !closed) {
        ::unlink(name_.c_str());
        return velor_report_syserr(VELOR_ER_WRITEERR, velor_saved_errno{saved}, name_);
    }
    if (plan_.complete != VELOR_ER_NORMAL) velor_type_error_message(plan_.complete, name_);
    return VELOR_ER_NORMAL;
}

void velor_listing::discard()
{
    const int kept = errno;
    drop_spool();
    errno = kept;
    if (!file_) return;
    const int saved = errno;
    std::fclose(std::exchange(file_, nullptr));
    ::unlink(name_.c_str());
    errno = saved;
}
