// The mathematical natives: exponent, logarithms, square root and the
// trigonometric functions (degrees unless /radians).

#include <cmath>

#include "eval/error.h"
#include "natives/natives.h"
#include "types/compare.h"

namespace {

constexpr double Pi = 3.141592653589793;
// Results smaller than this in magnitude count as rounding noise; see tiny_to_zero.
constexpr double TinyResult = 2.220446049250313e-16;

double number_arg(Frame frame) {
    const ValueCell* v = frame_arg(frame, 0);
    return v->type == TypeInteger ? static_cast<double>(cell_int(v)) : cell_decimal(v);
}

bool radians(Frame frame) { return arg_given(frame, 1); }

// The common exit for results: NaN and infinity raise overflow here, so callers such as native_exp
// need no range test.
ValueCell* decimal_out(double d) {
    if (!std::isfinite(d)) raise(ErrorCode::Overflow);
    ValueCell* out = result_cell();
    set_decimal(out, d);
    return out;
}

// Brings a non-negative angle into (-pi, pi].
double reduce_angle(double a) {
    // 450 degrees becomes 90 by fmod; 270 becomes -90 by the subtraction below.
    if (a >= 2 * Pi) a = std::fmod(a, 2 * Pi);
    if (a > Pi) a -= 2 * Pi;
    return a;
}

double angle_arg(Frame frame) {
    const double v = number_arg(frame);
    if (!std::isfinite(v)) raise(ErrorCode::Overflow);
    return radians(frame) ? v : v * Pi / 180.0;
}

// Pi is not exact in a double, so the sine of 180 degrees comes out near 1.2e-16; this makes it 0.
double tiny_to_zero(double d) { return std::fabs(d) < TinyResult ? 0.0 : d; }

// The inverse functions yield radians: 0.785398 becomes 45 degrees unless /radians is given.
ValueCell* arc_result(Frame frame, double r) { return decimal_out(radians(frame) ? r : r * 360.0 / (2 * Pi)); }

}  // namespace

ValueCell* native_exp(Frame frame, EvalPos*) { return decimal_out(std::pow(2.718281828459045, number_arg(frame))); }

ValueCell* native_log_10(Frame frame, EvalPos*) {
    const double v = number_arg(frame);
    // Written as a negation so that NaN is refused as well.
    if (!(v > 0)) raise(ErrorCode::Positive);
    return decimal_out(std::log10(v));
}

ValueCell* native_log_2(Frame frame, EvalPos*) {
    const double v = number_arg(frame);
    if (!(v > 0)) raise(ErrorCode::Positive);
    // The factor is 1 / ln 2: for 8, 2.0794 * 1.4427 gives 3.
    return decimal_out(std::log(v) * 1.4426950408889634);
}

ValueCell* native_log_e(Frame frame, EvalPos*) {
    const double v = number_arg(frame);
    if (!(v > 0)) raise(ErrorCode::Positive);
    return decimal_out(std::log(v));
}

ValueCell* native_square_root(Frame frame, EvalPos*) {
    const double v = number_arg(frame);
    if (v < 0) raise(ErrorCode::Positive);
    return decimal_out(std::sqrt(v));
}

ValueCell* native_cosine(Frame frame, EvalPos*) {
    // Cosine is even, so the sign can be dropped before reducing.
    const double a = reduce_angle(std::fabs(angle_arg(frame)));
    return decimal_out(tiny_to_zero(std::cos(a)));
}

ValueCell* native_sine(Frame frame, EvalPos*) {
    double a = angle_arg(frame);
    // For -30 degrees this gives 210, reduced to -150, whose sine is -0.5.
    if (a < 0) a = -a + Pi;  // sin(-x) = sin(x + pi)
    return decimal_out(tiny_to_zero(std::sin(reduce_angle(a))));
}

ValueCell* native_tangent(Frame frame, EvalPos*) {
    const double v = angle_arg(frame);
    const double a = reduce_angle(std::fabs(v));
    // At 90 or 270 degrees std::tan would give a huge but finite number that decimal_out accepts,
    // so the pole is caught here.
    if (almost_equal(std::fabs(a), Pi / 2)) raise(ErrorCode::Overflow);
    const double t = std::tan(a);
    // Tangent is odd: it was taken of the magnitude, and the sign returns here.
    return decimal_out(v < 0 ? -t : t);
}

ValueCell* native_arcsine(Frame frame, EvalPos*) {
    const double v = number_arg(frame);
    // The negated test also refuses NaN.
    if (!(v >= -1 && v <= 1)) raise(ErrorCode::Overflow);
    return arc_result(frame, std::asin(v));
}

ValueCell* native_arccosine(Frame frame, EvalPos*) {
    const double v = number_arg(frame);
    if (!(v >= -1 && v <= 1)) raise(ErrorCode::Overflow);
    return arc_result(frame, std::acos(v));
}

ValueCell* native_arctangent(Frame frame, EvalPos*) { return arc_result(frame, std::atan(number_arg(frame))); }
