// The main function of the login and switch commands. The builds for the
// tests that run them with real privileges define VELOR_TEST_CONFIG_PATH:
// their configuration file then comes from the build tree instead of the
// system's. Included by one main file per program only.
#pragma once

#include "login_system.h"

#ifdef VELOR_TEST_CONFIG_PATH
#include "env_internal.h"
#endif

static inline int login_command_main(int (*command)(int, char**, login_system&), int argc, char** argv)
{
#ifdef VELOR_TEST_CONFIG_PATH
    velor_set_config_path_for_tests(VELOR_TEST_CONFIG_PATH);
#endif
    return command(argc, argv, login_real_system());
}
