/*
 * Fills the shared report_state with the descriptors and the DEFAULT record that the listing code
 * reads directly, so report_open must have succeeded before any name look-up by row.
 */
#include "report_files.h"

#include <cstring>
#include <fcntl.h>
#include "report_messages.h"
#include "velor/datafile.h"
#include "velor/vocabulary.h"

report_files report_state;

status_code report_open()
{
    report_files& f = report_state;
    status_code st = velor_open_fd(&f.config, O_RDONLY, 0, nullptr, VELOR_FID_CONFIG);
    if (st != VELOR_ER_NORMAL) return st;
    // The record serves as both key and result: it is cleared, given the node name to match, and
    // then filled by the read.
    std::memset(&f.setup_record, 0, sizeof f.setup_record);
    velor_copy_text(f.setup_record.node, "DEFAULT");
    st = velor_read_eq_setup(f.config, &f.setup_record, SETUP_MATCH_NODE);
    if (st == VELOR_ER_RNF) {
        return velor_report(RPT_ER_NEXDEF);
    }
    if (st != VELOR_ER_NORMAL) {
        return velor_report(st, "A_config.sys");
    }
    const struct {
        int* fd;
        data_file_id id;
    } files[] = {
        {&f.imgmap, VELOR_FID_IMGMAP},     {&f.queuemap, VELOR_FID_QUEUEMAP}, {&f.shift, VELOR_FID_SHIFT},
        {&f.rates, VELOR_FID_TARIFF},      {&f.uaf, VELOR_FID_UAF},           {&f.odb_user, VELOR_FID_ODB_USER},
        {&f.odb_base, VELOR_FID_ODB_BASE}, {&f.term_par, VELOR_FID_TERM_PAR},
    };
    // The first failed open ends the loop, so the members after it keep their -1.
    for (const auto& file : files) {
        st = velor_open_fd(file.fd, O_RDONLY, 0, nullptr, file.id);
        if (st != VELOR_ER_NORMAL) return st;
    }
    return RPT_ER_NORMAL;
}
