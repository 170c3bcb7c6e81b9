// The arguments are UTF-8 already: the ANSI code page is UTF-8 here.
#include "platform/Arguments.h"

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}
