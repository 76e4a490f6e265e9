#include <iostream>

#include "check/check.h"

int main(int argc, char **argv)
{
    return check::fsbcheck(argc, argv, std::cin, std::cout, std::cerr);
}
