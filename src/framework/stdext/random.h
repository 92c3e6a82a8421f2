#pragma once

#include <random>

// Every thread draws from its own generator, seeded from the system's random
// source on the thread's first draw; nothing is shared or locked.
namespace stdext {

std::mt19937& random_generator();

// Uniform over the closed range between a and b, given in either order.
template<typename T>
T random_range(T a, T b);

// True with probability p; p outside [0, 1] throws stdext::exception.
bool random_chance(double p);

// An integer of the closed range, bell-shaped around its middle.
int random_range_normal(int a, int b);

} // namespace stdext
