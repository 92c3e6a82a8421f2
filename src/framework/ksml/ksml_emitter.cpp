/*
 * Turns a node tree into indented KSML text by depth-first recursion, appending everything to one
 * string. Both entry points go through emitInto, which ends without a line feed, so whoever writes
 * the next node puts the separator first. For a document only the children are written, starting
 * at depth 0; its own tag and value are left out.
 */
#include "framework/ksml/ksml_emitter.h"

#include "framework/ksml/ksml_document.h"

namespace {

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void emitInto(std::string& out, const KSMLNodePtr& node, int depth)
{
    indent(out, depth);
    const std::string& tag = node->tag();
    if (!tag.empty()) {
        out += tag;
        // A tag with no value, no key flag and no null mark stays bare, without a colon.
        if (!node->rawValue().empty() || node->isUnique() || node->isNull())
            out += ':';
    } else {
        out += '-';
    }

    if (node->isNull()) {
        out += " ~";
    } else if (!node->rawValue().empty()) {
        // Quotes and escapes are resolved here, so a quoted \n becomes a real line feed and
        // selects the block form below.
        const std::string text = node->value<std::string>();
        out += ' ';
        if (text.find('\n') == std::string::npos) {
            out += text;
        } else {
            const bool endsWithLf = text.back() == '\n';
            const bool endsWithTwo = text.size() >= 2 && text[text.size() - 2] == '\n' && endsWithLf;
            // The mark records the trailing line feeds: "a\nb" gets "|-", "a\nb\n" gets "|",
            // "a\n\n" gets "|+" and is written as "a" plus one empty line.
            out += !endsWithLf ? "|-" : (endsWithTwo ? "|+" : "|");
            // The empty piece after a final line feed is not a line.
            const size_t end = endsWithLf ? text.size() - 1 : text.size();
            size_t start = 0;
            while (true) {
                size_t lf = text.find('\n', start);
                if (lf == std::string::npos || lf > end)
                    lf = end;
                out += '\n';
                indent(out, depth + 1);
                out.append(text, start, lf - start);
                if (lf >= end)
                    break;
                start = lf + 1;
            }
        }
    }

    for (const auto& child : node->allChildren()) {
        out += '\n';
        emitInto(out, child, depth + 1);
    }
}

} // namespace

std::string KSMLEmitter::emitNode(const KSMLNodePtr& node, int depth)
{
    std::string out;
    emitInto(out, node, depth);
    return out;
}

std::string KSMLEmitter::emitDocument(const KSMLDocumentPtr& document)
{
    std::string out;
    bool first = true;
    for (const auto& child : document->allChildren()) {
        if (!first)
            out += '\n';
        first = false;
        emitInto(out, child, 0);
    }
    return out;
}
