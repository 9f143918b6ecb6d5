#include "proc_print.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "format_messages.h"
#include "format_output.h"
#include "velor/accounting_record.h"

namespace {
constexpr std::size_t line_max = 255;
constexpr std::size_t user_max = 32;
constexpr std::size_t printer_max = 35;
}  // namespace

bool format_read_line(FILE* in, std::string& line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n') return true;
        if (line.size() < line_max) line.push_back(static_cast<char>(c));
    }
    return any;
}

bool format_update_prt(format_prt_table& table, const char* user, const char* printer, float pages)
{
    try {
        const std::string pname(printer, strnlen(printer, printer_max));
        auto p = table.index.find(pname);
        if (p == table.index.end()) {
            table.printers.push_back(format_prt_printer{pname, {}, {}});
            p = table.index.emplace(pname, table.printers.size() - 1).first;
        }
        format_prt_printer& node = table.printers[p->second];
        const std::string uname(user, strnlen(user, user_max));
        auto u = node.index.find(uname);
        if (u == node.index.end()) {
            node.users.push_back(format_prt_user{uname, 0, 0.0f});
            u = node.index.emplace(uname, node.users.size() - 1).first;
        }
        format_prt_user& entry = node.users[u->second];
        entry.pages += pages;
        entry.jobs += 1;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

status_code format_proc_prt(FILE* log, format_prt_table& table, const char* printer)
{
    std::string line;
    while (format_read_line(log, line)) {
        float pages = 0;
        char owner[line_max + 1] = {};
        if (std::sscanf(line.c_str(), "%f %255s", &pages, owner) != 2 || !std::isfinite(pages)) {
            velor_type_error_message(FRMT_ER_READPRTBUFF);
            return FRMT_ER_READPRTBUFF;
        }
        const char* colon = std::strrchr(owner, ':');
        const char* user = colon ? colon + 1 : "UNKNOWN";
        if (!format_update_prt(table, user, printer, pages)) {
            velor_type_error_message(FRMT_ER_PRTUPDATE);
            return FRMT_ER_PRTUPDATE;
        }
    }
    return VELOR_ER_NORMAL;
}

status_code format_write_prt(const format_prt_table& table, FILE* out)
{
    format_stamp_cache stamps;
    for (const auto& p : table.printers) {
        for (const auto& u : p.users) {
            accrec_print r;
            r.user = u.user;
            r.printer = p.name;
            r.jobs = u.jobs;
            r.pages = u.pages;
            const status_code st = velor_write_print_record(out, stamps.stamp(std::time(nullptr)), r);
            if (st != VELOR_ER_NORMAL) return st;
        }
    }
    return VELOR_ER_NORMAL;
}
