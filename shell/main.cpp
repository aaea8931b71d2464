#include "shell/startup.h"

int main(int, char** argv) { return zav::run_desktop_client(argv[0]); }
