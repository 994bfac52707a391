// paramreport: converts a parameter table between its text form and its HTML page.
#include "param_convert.h"

int main(int argc, char** argv) { return convert_parameter_file(argc, argv); }
