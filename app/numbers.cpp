#include "app/numbers.h"

#include <cstdlib>

namespace {

// The length of the run of digits at text.
int Digits(const char* text)
{
    int n = 0;
    while (text[n] >= '0' && text[n] <= '9')
        n++;
    return n;
}

}  // namespace

int ParseDecimal(const char* text, double low, double high, double* value)
{
    const int whole = Digits(text);
    const char* rest = text + whole;
    int fraction = 0;
    if (*rest == '.') {
        fraction = Digits(rest + 1);
        rest += 1 + fraction;
    }
    if (whole + fraction == 0 || *rest)
        return 0;
    // Only digits and one point are left, which strtod reads in any locale's C default.
    const double v = strtod(text, nullptr);
    if (!(v >= low) || v > high)
        return 0;
    *value = v;
    return 1;
}

int ParseWhole(const char* text, int low, int high, int* value)
{
    const int n = Digits(text);
    if (n == 0 || text[n])
        return 0;
    long long v = 0;
    for (int i = 0; i < n; i++) {
        v = v * 10 + (text[i] - '0');
        if (v > high)
            return 0;
    }
    if (v < low)
        return 0;
    *value = (int)v;
    return 1;
}
