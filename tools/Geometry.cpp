// SPDX-License-Identifier: Apache-2.0
#include "Geometry.h"

#include <algorithm>
#include <cmath>

namespace zorv {
namespace check {

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool normalised(const Vec3& a, Vec3& out)
{
    const double n = norm(a);
    // The writer writes eight decimals, so the shortest vector a file holds
    // that is not zero is 1e-8 long: one below 1e-12 is a zero, and has no
    // direction to draw.
    if (!(n > 1e-12) || !std::isfinite(n))
        return false;
    out = a * (1.0 / n);
    return true;
}

void frame(const Camera& c, Vec3& right, Vec3& up, Vec3& dir)
{
    if (!normalised(c.direction, dir) && !normalised(c.target - c.origin, dir))
        dir = {0, 0, -1};
    Vec3 u;
    if (!normalised(c.up, u) || !normalised(u - dir * dot(u, dir), up)) {
        const Vec3 helper = std::fabs(dir.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        normalised(helper - dir * dot(helper, dir), up);
    }
    right = cross(dir, up);
}

Camera isometricCamera()
{
    Camera c;
    c.perspective = false;
    c.direction = {-1, -1, -1};
    c.up = {0, 0, 1};
    c.target = {0, 0, 0};
    c.origin = {1, 1, 1};
    return c;
}

bool project(const Camera& camera, const Vec3& p, double& x, double& y)
{
    Vec3 right, up, dir;
    frame(camera, right, up, dir);
    const Vec3 v = p - camera.origin;
    const double zoom = camera.zoom > 0 && std::isfinite(camera.zoom) ? camera.zoom : 1.0;
    if (!camera.perspective) {
        x = dot(v, right) * zoom;
        y = dot(v, up) * zoom;
        return true;
    }
    const double depth = dot(v, dir);
    if (!(depth > 1e-9 * std::max(1.0, norm(v))))
        return false;
    // A view angle outside (0, 180) degrees cannot be a full opening angle:
    // the picture then takes a moderate 45 degrees, so that the view is
    // drawn rather than left out.
    const double angle = camera.viewAngle > 0 && camera.viewAngle < 180 ? camera.viewAngle : 45.0;
    const double t = std::tan(angle * 3.14159265358979323846 / 360.0);
    x = dot(v, right) / depth / t * zoom;
    y = dot(v, up) / depth / t * zoom;
    return true;
}

} // namespace check
} // namespace zorv
