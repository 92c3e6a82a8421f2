/*
 * Compares the Lua registrations captured from each unit with the lines of a text manifest and
 * describes each difference in one line. Entries are matched by a key made of kind and name, so a
 * changed signature shows as mis-typed instead of as one missing and one extra entry. Order is
 * judged separately, on the keys both sides share. Commented-out entries and registration calls
 * are searched for with regular expressions.
 */
#include "registration_manifest_helpers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <regex>
#include <set>

namespace {

// What names an entry in a manifest line: kind and owner.name, before the
// signature or base.
std::string keyOf(const std::string& line)
{
    // The key ends at the second space: static g_ui.load (x) gives static g_ui.load. A line with
    // fewer than two spaces is its own key.
    const size_t first = line.find(' ');
    if (first == std::string::npos)
        return line;
    const size_t second = line.find(' ', first + 1);
    return second == std::string::npos ? line : line.substr(0, second);
}

// The positions of a and b that form one longest common subsequence.
std::vector<bool> inCommonOrder(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    const size_t n = a.size(), m = b.size();
    // length[i][j] is the longest common subsequence of a from i on and b from j on. The extra row
    // and column of zeros stand for an empty rest, so filling runs from the ends backwards.
    std::vector<std::vector<unsigned>> length(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            length[i][j] = a[i] == b[j] ? length[i + 1][j + 1] + 1 : std::max(length[i + 1][j], length[i][j + 1]);
    std::vector<bool> kept(n, false);
    // Walks forward along one best match. With a = A B C and b = B C A, skipping A keeps a length
    // of 2 against 1 for skipping B, so B and C are kept and only A counts as moved.
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j]) {
            kept[i] = true;
            ++i;
            ++j;
        } else if (length[i + 1][j] >= length[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return kept;
}

} // namespace

std::vector<std::string> readManifest(const std::string& name)
{
    const std::string path = std::string(ZARET_LUAAPI_MANIFESTS) + "/" + name + ".txt";
    std::ifstream file(path);
    if (!file)
        return {"(no manifest file " + path + ")"};
    return manifestLines(file);
}

std::vector<std::string> manifestLines(std::istream& text)
{
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(text, line)) {
        // Trailing spaces and carriage returns go first, because the comparison is by exact text
        // and a file with Windows line ends would otherwise never match.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line.empty())
            continue;
        if (line[0] != '#')
            lines.push_back(line);
        else if (isCommentedOutEntry(line))
            lines.push_back("(commented-out entry) " + line);
    }
    return lines;
}

bool isCommentedOutEntry(std::string_view manifestLine)
{
    // The shapes of LuaRegistration::line(), anywhere in the comment.
    static const std::regex entry(R"((^|[^\w])((global|function|static|member|field) [\w:]+(\.\w+)? \(|class \w+ : \w|table \w+$))");
    return !manifestLine.empty() && manifestLine[0] == '#' && std::regex_search(manifestLine.begin(), manifestLine.end(), entry);
}

bool isCommentedOutRegistration(std::string_view sourceLine)
{
    // A binder or registrar called with a quoted Lua name, after "//".
    static const std::regex call(R"(\b(bind|register)\w*\s*(<[^;]*>)?\s*\(\s*")");
    // The search starts at the first comment sign, so a live call with a remark after it does not
    // count.
    const size_t comment = sourceLine.find("//");
    return comment != std::string_view::npos && std::regex_search(sourceLine.begin() + static_cast<std::ptrdiff_t>(comment), sourceLine.end(), call);
}

std::vector<std::string> commentedOutRegistrations(const std::string& folder)
{
    std::vector<std::string> found;
    // Only the folder itself is read, not its subfolders, and the order of the files is
    // unspecified.
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() != ".cpp")
            continue;
        std::ifstream in(file.path());
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (isCommentedOutRegistration(line))
                found.push_back(file.path().filename().string() + ":" + std::to_string(number) + ": " + line);
        }
    }
    return found;
}

std::vector<std::string> manifestDifferences(const std::vector<LuaRegistration>& actual, const std::vector<std::string>& expected)
{
    std::vector<std::string> differences;
    std::map<std::string, std::string> expectedByKey;
    for (const std::string& line : expected)
        expectedByKey.emplace(keyOf(line), line);
    std::map<std::string, std::string> actualByKey;
    std::vector<std::string> actualCommon;
    for (const LuaRegistration& entry : actual) {
        const std::string key = entry.key();
        const std::string line = entry.line();
        // A repeated key is reported and then left out, so it enters the order comparison once.
        if (!actualByKey.emplace(key, line).second) {
            differences.push_back("bound twice: " + line);
            continue;
        }
        const auto wanted = expectedByKey.find(key);
        if (wanted == expectedByKey.end())
            differences.push_back("extra: " + line);
        else if (wanted->second != line)
            differences.push_back("mis-typed: " + wanted->second + " / got " + line);
        // Mis-typed entries take part too: order compares keys alone, so a wrong signature is not
        // also reported as out of order.
        if (wanted != expectedByKey.end())
            actualCommon.push_back(key);
    }
    std::vector<std::string> expectedCommon;
    for (const std::string& line : expected) {
        if (actualByKey.count(keyOf(line)))
            expectedCommon.push_back(keyOf(line));
        else
            differences.push_back("missing: " + line);
    }
    // Both lists hold shared keys only, so a missing or extra entry does not make its neighbours
    // look moved.
    const std::vector<bool> kept = inCommonOrder(actualCommon, expectedCommon);
    for (size_t i = 0; i < actualCommon.size(); ++i)
        if (!kept[i])
            differences.push_back("out of order: " + actualByKey[actualCommon[i]]);
    return differences;
}

std::map<std::string, std::vector<LuaRegistration>> captureUnits(std::span<const FrameworkLuaUnit> units)
{
    std::map<std::string, std::vector<LuaRegistration>> captured;
    for (const FrameworkLuaUnit& unit : units) {
        // Each unit gets a capture of its own, closed before the next begins, which keeps its
        // registrations apart. Two units of the same name would leave only the later one's list.
        luamanifest::beginCapture();
        unit.registerUnit();
        captured[unit.name] = luamanifest::endCapture();
    }
    return captured;
}

std::string manifestText(const std::vector<LuaRegistration>& entries)
{
    std::string text;
    for (const LuaRegistration& entry : entries)
        text += entry.line() + "\n";
    return text;
}
