// A program's arguments in UTF-8, whatever the ANSI code page holds. Apart from the
// module, which has no command line.
#pragma once

#include <string>
#include <vector>

// The program's name first: from the wide command line on Windows, as given elsewhere.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
