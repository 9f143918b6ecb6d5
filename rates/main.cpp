// A_tariff: the rate table program.
#include "rates_verbs.h"
#include "velor/help.h"

int main(int argc, char** argv)
{
    // Help comes before the start-up: it reads the help file alone and
    // changes nothing.
    if (velor_help_option(argc, argv)) return static_cast<int>(velor_help_summary("A_tariff.hlp", "A_tariff"));
    return rates_main(argc, argv);
}
