// A_signon: the project login command, installed set-user-id to the
// super-user as the login shell of users whose work is charged to projects.
#include "signon.h"

#ifdef VELOR_TEST_CONFIG_PATH
#include "env_internal.h"
#endif

int main(int argc, char** argv)
{
#ifdef VELOR_TEST_CONFIG_PATH
    velor_set_config_path_for_tests(VELOR_TEST_CONFIG_PATH);
#endif
    return login_main(argc, argv, login_real_system());
}
