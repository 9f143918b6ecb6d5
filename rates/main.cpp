// A_tariff: the rate table program.
#include "rates_verbs.h"

int main(int argc, char** argv) { return rates_main(argc, argv); }
