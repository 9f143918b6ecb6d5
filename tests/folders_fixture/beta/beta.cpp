// A program that reaches into another program's folder.
#include "../alpha/alpha.h"
