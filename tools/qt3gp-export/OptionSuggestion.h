// The option a mistyped one most likely meant, for the hint after a usage error.
#pragma once

#include <string>
#include <vector>

// The known option nearest to typed (a letter left out, added, changed or two swapped,
// at most two such slips, or the start of just one option), or empty when none is near.
std::string NearestOption(const std::string& typed, const std::vector<std::string>& known);
