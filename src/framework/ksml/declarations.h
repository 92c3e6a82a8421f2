#pragma once

#include <memory>

class KSMLNode;

using KSMLNodePtr = std::shared_ptr<KSMLNode>;
