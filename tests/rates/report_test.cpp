/*
 * Checks what the report command of A_tariff prints: the exact layout of a section, the effect of
 * filters, the order of tables, paging into listing files and the refusals. SetUp fills T with
 * entries that the filters must tell apart and adds A after it, so that name order differs from
 * the order of adding. Reports to standard output are compared as text from r.out. Listing files
 * are written relative to the working directory, so the paging test runs the program from inside
 * the home.
 */
#include "rates_fixture.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

using rt::RatesHome;

class RatesReport : public RatesHome {
protected:
    // The queue name both stands in the fixture's map as a batch queue and as a print queue, so
    // the entry added here with /print must be found again through the print one.
    void SetUp() override
    {
        RatesHome::SetUp();
        for (const auto& c : std::vector<std::vector<std::string>>{
                 {"add", "T"},
                 {"add", "T", "/print", "/queue=laser"},
                 {"add", "T", "/print", "/queue=both"},
                 {"add", "T", "/batch", "/queue=fast", "/shift=PRIME"},
                 {"add", "T", "/shift=PRIME"},
                 {"add", "T", "/shift=NIGHT", "/terminal=\"pts/1\""},
                 {"add", "A"},
             })
            ASSERT_EQ(tariff(c).status, rt::SUCCESS);
    }
};

// Builds a name line as the report prints it, with the name padded to 32 characters. A
// 15-character label gives 4 + 15 + 2 + 32 + 1 = 54 characters, well within the buffer. The
// padding and the newline make a search match the whole name and not the start of a longer one.
std::string name_line(const std::string& label, const std::string& name)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "    %s: %-32s\n", label.c_str(), name.c_str());
    return buf;
}

TEST_F(RatesReport, APrintSectionOnStandardOutput)
{
    vt::run_result r = tariff({"report", "T", "/print"});
    EXPECT_EQ(r.status, rt::SUCCESS) << r.err;
    const std::string stars(80, '*');
    // The heading is centred in 80 columns: "Jobtype: PRINT" has 14 characters, and (80 - 14) / 2
    // = 33 blanks precede it and its underline. The base record comes first, with its queue key 0
    // shown as DEFAULT.
    EXPECT_EQ(r.out,
              "\n\n" + stars + "\nRate Table..: T\n" + stars + "\n\n" + std::string(33, ' ') + "Jobtype: PRINT\n" +
                  std::string(33, ' ') + std::string(14, '-') + "\n\n" + name_line("Queue..........", "DEFAULT") +
                  "\n" + "pages...........:    0.800 prt_jobs........:    0.000\n\n" +
                  name_line("Queue..........", "laser") + "\n" +
                  "pages...........:    0.800 prt_jobs........:    0.000\n\n" + name_line("Queue..........", "both") +
                  "\n" + "pages...........:    0.800 prt_jobs........:    0.000\n\n\n");

    // A queue filter shows that entry alone, and no base record.
    r = tariff({"report", "T", "/print", "/queue=both"});
    EXPECT_EQ(r.out.find("DEFAULT"), std::string::npos);
    EXPECT_EQ(r.out.find("laser"), std::string::npos);
    EXPECT_NE(r.out.find(name_line("Queue..........", "both")), std::string::npos);
}

TEST_F(RatesReport, ShiftAndBatchFilters)
{
    // A shift alone: the interactive entries of that shift without a terminal.
    vt::run_result r = tariff({"report", "T", "/shift=PRIME"});
    EXPECT_EQ(r.status, rt::SUCCESS);
    EXPECT_NE(r.out.find("Jobtype: INTERACTIVE"), std::string::npos);
    EXPECT_NE(r.out.find(name_line("Shift..........", "PRIME")), std::string::npos);
    // The NIGHT entry is interactive too, but belongs to the other shift.
    EXPECT_EQ(r.out.find("NIGHT"), std::string::npos);
    // One entry (its terminal key 0 names the terminal of row 0), no base record.
    const auto first = r.out.find("Terminal Name..");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(r.out.find("Terminal Name..", first + 1), std::string::npos);
    EXPECT_EQ(r.out.find("Jobtype: PRINT"), std::string::npos);

    r = tariff({"report", "T", "/batch", "/shift=PRIME"});
    // The one batch entry SetUp adds is for fast, so the DEFAULT line comes from the base record:
    // a shift filter with /batch still shows it, unlike the queue filter on the print section.
    EXPECT_NE(r.out.find(name_line("Queue Name.....", "DEFAULT")), std::string::npos);
    EXPECT_NE(r.out.find(name_line("Queue Name.....", "fast")), std::string::npos);

    // A section whose records are all filtered out.
    r = tariff({"report", "T", "/background", "/shift=NIGHT"});
    // The heading stays even when no record is left to show. Its 19 characters leave 61 columns,
    // and half of that, rounded down, gives the 30 blanks.
    EXPECT_NE(r.out.find("Jobtype: BACKGROUND\n" + std::string(30, ' ') + std::string(19, '-') + "\n\n(None)\n\n"),
              std::string::npos);
}

TEST_F(RatesReport, EveryTableInNameOrderWithEveryRateShown)
{
    vt::run_result r = tariff({"report", "*"});
    EXPECT_EQ(r.status, rt::SUCCESS);
    const auto a = r.out.find("Rate Table..: A\n"), d = r.out.find("Rate Table..: DEFAULT_RATES\n"),
               t = r.out.find("Rate Table..: T\n");
    // npos is the largest value of its type, so once t is known to be found, a < d < t also proves
    // that A and DEFAULT_RATES were found.
    ASSERT_NE(t, std::string::npos);
    EXPECT_LT(a, d);
    EXPECT_LT(d, t);
    EXPECT_NE(r.out.find("dio.............:    0.600 cio.............:    0.200 image_time......:    1.000\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("block_weeks.....:    0.013\n"), std::string::npos);
    EXPECT_NE(r.out.find("or_messages_rec.:    0.000\n"), std::string::npos);
    // Labels take 16 characters: shorter ones are filled with dots, and longer ones are cut, as
    // qsl_sort_overflows is here.
    EXPECT_NE(r.out.find("qsl_int_deadlock:    0.200 qsl_total_sorts.:    0.200 qsl_sort_overflo:    0.200\n"),
              std::string::npos);
    // Form feeds belong to listing files; standard output is not paged.
    EXPECT_EQ(r.out.find('\f'), std::string::npos);

    // A rate too wide for its column fills it with stars.
    ASSERT_EQ(tariff({"modify", "A", "/print", "/pages=123456789"}).status, rt::SUCCESS);
    r = tariff({"report", "A", "/print"});
    EXPECT_NE(r.out.find("pages...........: ************ prt_jobs"), std::string::npos);
}

TEST_F(RatesReport, ListingFilesArePagedAndNeverOverwritten)
{
    const std::string cwd = home.path();
    // Runs A_tariff with the home as working directory, so that relative listing names land there.
    // The "sh" after the script becomes $0, which leaves "$@" with exactly the given arguments,
    // and exec makes the exit status that of A_tariff.
    auto in_home = [&](const std::vector<std::string>& args) {
        std::vector<std::string> full = {"-c", "cd '" + cwd + "' && exec '" + vt::build_bin("A_tariff") + "' \"$@\"",
                                         "sh"};
        full.insert(full.end(), args.begin(), args.end());
        return vt::run("/bin/sh", full, home.env());
    };
    vt::run_result r = in_home({"report", "*", "/output=x.lis", "/lines=23"});
    EXPECT_EQ(r.status, rt::ERROR);
    EXPECT_NE(r.err.find("Minimum - 24"), std::string::npos);
    // The line count is refused before the listing file is created.
    EXPECT_FALSE(vt::file_exists(cwd + "/x.lis"));

    // A check that fails leaves no listing file.
    r = in_home({"report", "T", "/output=x.lis", "/queue=fast"});
    EXPECT_EQ(r.status, rt::ERROR);
    EXPECT_FALSE(vt::file_exists(cwd + "/x.lis"));

    // /output without a name writes A_tariff.lis in the working directory.
    r = in_home({"report", "*", "/output", "/lines=24"});
    EXPECT_EQ(r.status, rt::SUCCESS) << r.err;
    const std::string listing = vt::read_file(cwd + "/A_tariff.lis");
    EXPECT_NE(r.err.find("writing report file to A_tariff.lis"), std::string::npos);
    EXPECT_NE(r.err.find("report file A_tariff.lis is complete"), std::string::npos);
    // Pages of at most 24 lines, each after a form feed with its header.
    std::size_t pages = 1, start = 0;
    // Each turn cuts out the text up to the next form feed and continues just behind it, so pages
    // ends as the number of form feeds plus one.
    for (std::size_t ff; (ff = listing.find('\f', start)) != std::string::npos; start = ff + 1) {
        const std::string page = listing.substr(start, ff - start);
        EXPECT_LE(static_cast<int>(std::count(page.begin(), page.end(), '\n')), 24);
        ++pages;
    }
    EXPECT_GT(pages, 3u);
    EXPECT_NE(listing.find("Page 2\n"), std::string::npos);

    r = in_home({"report", "*", "/output"});
    // The same command again finds A_tariff.lis in place: it must fail and leave the first
    // listing's text as it was.
    EXPECT_NE(r.status, rt::SUCCESS);
    EXPECT_EQ(vt::read_file(cwd + "/A_tariff.lis"), listing);
}

TEST_F(RatesReport, Refusals)
{
    // A queue or base name needs its category, and /oracle and /orn_qsl cannot be given together.
    // NONE and DAY are well formed but name nothing that exists.
    struct refusal {
        std::vector<std::string> command;
        std::string message;
    } refusals[] = {
        {{"report", "T", "/queue=fast"}, "Conflicting or missing command line elements."},
        {{"report", "T", "/basename=SALES"}, "Conflicting or missing command line elements."},
        {{"report", "T", "/oracle", "/orn_qsl", "/basename=SALES"}, "Conflicting or missing command line elements."},
        {{"report", "NONE"}, "No matching record found."},
        {{"report", "T", "/shift=DAY"}, "No matching record found."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.command.back());
        vt::run_result r = tariff(c.command);
        EXPECT_EQ(r.status, rt::ERROR);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused report writes nothing to standard output, not even a heading.
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
