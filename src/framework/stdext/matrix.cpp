/*
 * Builds, transposes and multiplies matrices. Results are made through the array constructor,
 * whose assign refreshes the hash that comparisons rely on.
 */
#include "framework/stdext/matrix.h"

#include "framework/stdext/hash.h"

Matrix3::Matrix3() : m_m{1, 0, 0, 0, 1, 0, 0, 0, 1} { updateHash(); }

const Matrix3& Matrix3::identity()
{
    static const Matrix3 m;
    return m;
}

void Matrix3::assign(const std::array<float, 9>& m)
{
    m_m = m;
    updateHash();
}

Matrix3 Matrix3::transposed() const
{
    return Matrix3({m_m[0], m_m[3], m_m[6], m_m[1], m_m[4], m_m[7], m_m[2], m_m[5], m_m[8]});
}

Matrix3 Matrix3::operator*(const Matrix3& o) const
{
    std::array<float, 9> out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            // Row i of this matrix times column j of the other, so the order of the operands
            // matters.
            for (int k = 0; k < 3; ++k)
                sum += m_m[i * 3 + k] * o.m_m[k * 3 + j];
            out[i * 3 + j] = sum;
        }
    return Matrix3(out);
}

void Matrix3::updateHash()
{
    uint64_t h = 0;
    // Folding is order-dependent, so equal elements in other places normally hash differently.
    for (const float e : m_m)
        h = stdext::hash_combine(h, stdext::hash_float(e));
    m_hash = h;
}
