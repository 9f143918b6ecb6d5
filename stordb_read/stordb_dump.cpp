/*
 * Runs the dump: it sets up the environment, reads the arguments, opens the file and passes the
 * records through decoding to printing. Without aggregate a record is handled for output as soon
 * as it is read; with it, segment sums gather in the printer and come out after the last read.
 * Arguments are parsed before the file is opened, since they choose both the path and the mode.
 */
#include "stordb_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/io.h"
#include "velor/raw_reader.h"

const char stordb_usage[] =
    "A_stordump: Usage - A_stordump [<filename>] [enterprise [aggregate] | MV_enterprise [aggregate | dfile]]\n";

namespace {

constexpr char DEFAULT_FILE[] = "A_dbstorage.sys";

// Reads whole records until the end of the file. A tail shorter than a
// record, or a failed read, is reported: those bytes are not printed.
bool dump_records(stordb_printer& p, std::FILE* in, const std::string& path)
{
    // The reader works on the descriptor beneath the stream, so nothing may be read through the
    // FILE before this.
    raw_record_reader reader(fileno(in), path.c_str(), STORDB_RECORD_LENGTH);
    for (;;) {
        const unsigned char* raw = nullptr;
        const status_code st = reader.next(&raw);
        if (st == VELOR_ER_EOF) {
            // A file of 1000 bytes gives one record of 944 and leaves 56 over; that record is
            // still handled, but the run fails.
            if (reader.cut_short() == 0) return true;
            velor_type_error_message(VELOR_ER_READERR, path);
            return false;
        }
        if (st != VELOR_ER_NORMAL) return false;  // printed by the reader
        stordb_record rec;
        stordb_decode(raw, &rec);
        if (!p.mode.aggregate) {
            stordb_print_storage(p, rec);
        } else if (stordb_load_agg(p, rec) != VELOR_ER_NORMAL) {
            return false;
        }
    }
}

}  // namespace

bool stordb_parse_arguments(int argc, const char* const* argv, stordb_mode* mode, std::string* file)
{
    if (argc > 4) return false;
    stordb_mode m;
    std::string name;
    // Keywords are matched before the file name, so a file called dfile has to be given as
    // ./dfile.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "enterprise") == 0)
            m.enterprise = true;
        else if (std::strcmp(a, "MV_enterprise") == 0)
            m.mv_enterprise = true;
        else if (std::strcmp(a, "aggregate") == 0)
            m.aggregate = true;
        else if (std::strcmp(a, "dfile") == 0)
            m.dfile = true;
        else if (i == 1 && a[0] != '-')  // "--help" is an option it does not take, not a file
            name = a;
        else
            return false;
    }
    // The outputs are written only once these checks pass, so a refused command line leaves them
    // as they were.
    if (m.enterprise && m.mv_enterprise) return false;
    if (m.dfile && (!m.mv_enterprise || m.aggregate)) return false;
    if (m.aggregate && !m.enterprise && !m.mv_enterprise) return false;
    *mode = m;
    *file = name;
    return true;
}

int stordb_run(int argc, const char* const* argv)
{
    const status_code env = morvg_estab_env(0);
    if (env == VELOR_ER_OPENERR) return static_cast<int>(env & 0xffu);  // no installation
    if (env != MORVG_ER_NORMAL && env != VELOR_ER_NORMAL) {
        velor_type_error_message(MORVG_ER_ESTABENV);
        return static_cast<int>(MORVG_ER_ESTABENV & 0xffu);
    }

    stordb_printer p;
    p.node = stordb_node_name();
    std::string path;
    if (!stordb_parse_arguments(argc, argv, &p.mode, &path)) {
        std::fputs(stordb_usage, stderr);
        return 1;
    }
    if (path.empty()) path = velor_data_path(DEFAULT_FILE);

    velor_io::unique_file in;
    if (velor_open_fp(in.put(), O_RDONLY, 0, "rb", path.c_str(), VELOR_FP_PATH) != VELOR_ER_NORMAL) return 1;

    bool whole = dump_records(p, in.get(), path);
    // Totals gathered before a failed read are still printed; the exit status then tells that the
    // input was not read whole.
    if (p.mode.aggregate) stordb_print_agg(p);
    // Lines may still sit in the buffer here, so a write that fails in this flush turns the exit
    // status to 1.
    if (std::fflush(stdout) != 0) whole = false;
    return whole ? 0 : 1;
}
