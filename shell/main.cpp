/*
 * Hands argc and argv to runShell and exits with its code.
 */
#include "shell/shell.h"

int main(int argc, char** argv) { return kesmaint::runShell(argc, argv); }
