// A_digest: the report program.
#include "report_commands.h"

int main(int argc, char** argv) { return report_main(argc, argv); }
