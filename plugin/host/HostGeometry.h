// Geometry types of the host interface: points, vectors and 4 x 4 matrices of 64-bit reals in
// scene metres. Matrices act on column vectors (a point p is placed at M * p).
#pragma once

#include <Eigen/Core>

using AcGePoint3d = Eigen::Vector3d;
using AcGeVector3d = Eigen::Vector3d;
using AcGeMatrix3d = Eigen::Matrix4d;
