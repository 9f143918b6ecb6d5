// Look-up of a setup node record by name.
#include "maintenance.h"

#include <cstring>
#include <fcntl.h>

#include <openssl/crypto.h>

#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/vocabulary.h"

status_code velor_get_setup(setup_node_record* rec, int mode)
{
    velor_io::unique_fd fd;
    status_code st = velor_open_fd(fd.put(), O_RDONLY, 0, nullptr, VELOR_FID_CONFIG);
    if (st != VELOR_ER_NORMAL) return st;
    // The search runs on a zeroed copy that carries only the node name, so rec keeps its contents
    // on any failure.
    setup_node_record found{};
    velor_copy_text(found.node, rec->node);
    st = velor_read_eq_setup(fd.get(), &found, mode);
    fd.reset();
    if (st == VELOR_ER_NORMAL) *rec = found;
    // OPENSSL_cleanse is not optimised away, as a plain memset of a local about to go out of use
    // may be.
    OPENSSL_cleanse(&found, sizeof found);
    return st;
}
