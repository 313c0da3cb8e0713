// Numbers given on the command line: plain decimal digits only, so that "0x10",
// "1e2", " 12", "+5" and "-0" are refused rather than read as something else.
#pragma once

// DIGITS[.DIGITS] (or .DIGITS) within low..high.
int ParseDecimal(const char* text, double low, double high, double* value);
// DIGITS within low..high.
int ParseWhole(const char* text, int low, int high, int* value);
