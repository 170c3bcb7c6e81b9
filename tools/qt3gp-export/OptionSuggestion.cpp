#include "tools/qt3gp-export/OptionSuggestion.h"

#include <algorithm>

namespace {

constexpr size_t kMostSlips = 2;
// A shorter start matches too many options to mean one.
constexpr size_t kShortestStart = 4;

// Edits between the two names, a swap of neighbours counting as one.
size_t Slips(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string NearestOption(const std::string& typed, const std::vector<std::string>& known)
{
    std::string nearest;
    size_t fewest = kMostSlips + 1;
    for (const std::string& option : known) {
        const size_t slips = Slips(typed, option);
        // Slips that make up most of a short name are another option, not a slip.
        if (slips < fewest && slips * 2 < option.size()) {
            fewest = slips;
            nearest = option;
        }
    }
    // One slip is the likeliest; the start of just one option beats two.
    if (fewest <= 1 || typed.size() < kShortestStart)
        return nearest;
    std::string started;
    for (const std::string& option : known)
        if (option.compare(0, typed.size(), typed) == 0) {
            if (!started.empty())
                return nearest;
            started = option;
        }
    return started.empty() ? nearest : started;
}
