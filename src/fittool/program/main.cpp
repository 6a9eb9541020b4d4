// quillmere-fit: the data tool; everything but the process's entry is in the fittool library.
#include "fittool/program/cli.h"

int main(int argc, char** argv) { return quillmere::fittool::tool_main(argc, argv); }
