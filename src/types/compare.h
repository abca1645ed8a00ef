#pragma once
// The one ordering of values used by comparisons, sort, find, the set
// natives and parse.

#include "values/value.h"

// Negative, zero or positive. Values of different datatypes order by
// datatype code, except integers and decimals, which compare by value.
// Without [case_sensitive], strings and chars fold through upper_case_table
// and words compare their canonical symbols. Raises 902 on nesting deeper
// than the host stack allows (a block that holds itself, say).
int compare_values(const ValueCell* a, const ValueCell* b, bool case_sensitive);

// Equality of two doubles as decimal! and money! see it: within 2^-51, or
// the same binary exponent and mantissas within 2 x 2^-51.
bool almost_equal(double a, double b);
