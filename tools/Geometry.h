// SPDX-License-Identifier: Apache-2.0
// Vectors, cameras and the projection of a model point onto a view's image
// plane, for the pictures of the report.
#pragma once

namespace zorv {
namespace check {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

Vec3 operator-(const Vec3& a, const Vec3& b);
Vec3 operator*(const Vec3& a, double s);
double dot(const Vec3& a, const Vec3& b);
Vec3 cross(const Vec3& a, const Vec3& b);
double norm(const Vec3& a);
bool finite(const Vec3& p);
// `a` scaled to length 1 into `out`; false for a zero, tiny or not finite
// vector.
bool normalised(const Vec3& a, Vec3& out);

// A camera as the file stores it. The writer scales all four vectors, so
// the two directions are normalised before use.
struct Camera {
    bool perspective = false;
    Vec3 origin;           // the eye
    Vec3 target;           // the point looked at
    Vec3 direction;        // the direction of view
    Vec3 up;               // the up direction
    double viewAngle = 45; // degrees, for a perspective camera
    double zoom = 1;
};

// The default view: orthographic, looking along (-1, -1, -1) with Z up.
Camera isometricCamera();

// The camera's frame: right, up and the direction of view, orthonormal. A
// missing or degenerate direction falls back to the line from the eye to
// the target, then to -Z; an up direction along the view to any
// perpendicular.
void frame(const Camera& c, Vec3& right, Vec3& up, Vec3& dir);

// Projects `p` through `camera` onto its image plane: x to the right, y up,
// in model units for an orthographic camera and in units of the half-angle
// tangent for a perspective one, both times the zoom. Returns false for a
// point at or behind a perspective eye.
bool project(const Camera& camera, const Vec3& p, double& x, double& y);

} // namespace check
} // namespace zorv
