/*
 * Hands the arguments to runKorvane and returns its exit code.
 */
#include "startup.h"

int main(int argc, char *argv[])
{
    return runKorvane(argc, argv);
}
