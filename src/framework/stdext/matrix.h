#pragma once

#include <array>
#include <cstdint>

// A 3x3 float matrix in row order that carries a hash of its elements, so that
// draw states compare matrices with one 64-bit compare. Every operation that
// produces a matrix recomputes the hash; nothing else changes the elements.
class Matrix3
{
public:
    // The identity.
    Matrix3();
    explicit Matrix3(const std::array<float, 9>& m) { assign(m); }

    // Shared, so that "no matrix" can be uploaded without building one.
    static const Matrix3& identity();

    void assign(const std::array<float, 9>& m);

    Matrix3 transposed() const;
    Matrix3 operator*(const Matrix3& o) const;

    // Equality is equality of the hashes.
    bool operator==(const Matrix3& o) const { return m_hash == o.m_hash; }
    bool operator!=(const Matrix3& o) const { return m_hash != o.m_hash; }

    float operator()(int row, int column) const { return m_m[row * 3 + column]; }
    const float* data() const { return m_m.data(); }
    const std::array<float, 9>& elements() const { return m_m; }
    uint64_t hash() const { return m_hash; }

private:
    void updateHash();

    std::array<float, 9> m_m;
    uint64_t m_hash = 0;
};
