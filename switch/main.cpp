// A_change: the project switch command, installed set-user-id to the
// super-user.
#include "change.h"

#ifdef VELOR_TEST_CONFIG_PATH
#include "env_internal.h"
#endif

int main(int argc, char** argv)
{
#ifdef VELOR_TEST_CONFIG_PATH
    velor_set_config_path_for_tests(VELOR_TEST_CONFIG_PATH);
#endif
    return switch_main(argc, argv, login_real_system());
}
