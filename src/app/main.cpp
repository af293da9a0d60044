/*
 * Hands the arguments to AppDelegate::main and returns its result.
 */
#include "app/AppDelegate.h"

int main(int argc, char *argv[])
{
    return AppDelegate::main(argc, argv);
}
