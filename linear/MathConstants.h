// pi and 2 pi, defined once for every angle the program and its tests form.
//
// The double values are the doubles nearest to pi and 2 pi. The float values are the
// doubles rounded to float (bit patterns 0x40490FDB and 0x40C90FDB): the meshes do
// their angle arithmetic in float on them, so their vertices depend on these exact
// roundings.
#ifndef MATH_CONSTANTS_H
#define MATH_CONSTANTS_H

namespace vellora {

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 2.0 * pi;

constexpr float piFloat = static_cast<float>(pi);
constexpr float twoPiFloat = static_cast<float>(twoPi);

} // namespace vellora

#endif
