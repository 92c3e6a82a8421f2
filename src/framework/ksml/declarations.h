/*
 * Forward declarations and shared-pointer aliases let other headers name KSML types without
 * including their definitions.
 */
#pragma once

#include <memory>
#include <string>

class KSMLNode;
class KSMLDocument;
class KSMLParser;
class KSMLEmitter;
class KSMLException;

using KSMLNodePtr = std::shared_ptr<KSMLNode>;
using KSMLDocumentPtr = std::shared_ptr<KSMLDocument>;
