/*
 * Turns records into sorted, typed Lua dumps and compares them with golden text files. Setting up
 * a test defines the Lua function `dump`; each row then leaves its record in the global `record`,
 * from where its dump goes into m_rows and its checks are evaluated. At the end the collected rows
 * are either written to the golden file or compared with the rows read back from it. That
 * comparison goes by position, so a test must add its rows in a fixed order and ask for the golden
 * file last.
 */
#include "record_form_helpers.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "client/game/game.h"

namespace {

// Keys sorted numbers first, then strings; nested tables indented by two.
constexpr const char* DumpPrelude = R"lua(
local function scalar(v)
  local t = type(v)
  if t == 'string' then return string.format('%q', v) end
  if t == 'number' then return string.format('%.17g', v) end
  if t == 'boolean' then return tostring(v) end
  if t == 'userdata' then
    local ok, class = pcall(function() return v:getClassName() end)
    local hasId, id = pcall(function() return v:getId() end)
    return '<' .. (ok and class or 'object') .. (hasId and (' ' .. string.format('%.17g', id)) or '') .. '>'
  end
  return '<' .. t .. '>'
end
local function before(a, b)
  if type(a) ~= type(b) then return type(a) == 'number' end
  return a < b
end
function dump(v, indent)
  if type(v) ~= 'table' then return scalar(v) end
  indent = indent or ''
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  if #keys == 0 then return '{}' end
  table.sort(keys, before)
  local lines = {'{'}
  for _, k in ipairs(keys) do
    local name = type(k) == 'number' and ('[' .. string.format('%.17g', k) .. ']') or tostring(k)
    lines[#lines + 1] = indent .. '  ' .. name .. ' = ' .. dump(v[k], indent .. '  ')
  end
  lines[#lines + 1] = indent .. '}'
  return table.concat(lines, '\n')
end
)lua";

constexpr const char* RowMark = "== ";

// Splits a golden file into names and texts. A line that starts with the mark opens a row, the
// lines after it are joined with newlines into its text, and anything before the first mark is
// dropped.
std::vector<std::pair<std::string, std::string>> readRows(std::istream& in)
{
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(RowMark, 0) == 0) {
            // 3 is the length of RowMark, so "== transfer" gives the name "transfer". Change both
            // together.
            rows.emplace_back(line.substr(3), std::string());
            continue;
        }
        if (rows.empty())
            continue;
        // Blank lines ahead of the text are skipped; one in the middle still adds its newline.
        std::string& text = rows.back().second;
        if (!text.empty() || !line.empty())
            text += (text.empty() ? "" : "\n") + line;
    }
    // the blank line between rows
    for (auto& [name, text] : rows)
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
    return rows;
}

bool regenerating()
{
    // Only the exact value "1" writes files: an unset variable, "0" or "true" all lead to a
    // comparison.
    const char* flag = std::getenv("ZARET_UPDATE_RECORD_GOLDENS");
    return flag && std::string(flag) == "1";
}

} // namespace

void RecordFormTest::SetUp()
{
    WorldTest::SetUp();
    // A failed load ends the setup here; GoogleTest then skips the test body but still runs
    // TearDown.
    ASSERT_TRUE(loadStandardThings());
    run(DumpPrelude);
    useVersion(1310);
}

void RecordFormTest::TearDown()
{
    // g_game is global, so the version is put back before the next test can see it.
    g_game.setClientVersion(0);
    WorldTest::TearDown();
}

// The thing types stay loaded: a version change only selects the store layout.
void RecordFormTest::useVersion(uint16_t version) { g_game.setClientVersion(version); }

std::string RecordFormTest::dumpOf(const std::string& expression) { return eval("dump(" + expression + ")"); }

// Expects the pushed record on top of the Lua stack. The dump is taken before the checks run, so a
// check that alters `record` can't change the row, and a failed check still leaves the row in
// place for the golden comparison.
void RecordFormTest::keepTop(const std::string& name, const Checks& checks)
{
    g_lua.setGlobal("record");
    m_rows.emplace_back(name, dumpOf("record"));
    for (const auto& [expression, expected] : checks)
        EXPECT_EQ(eval(expression), expected) << name << ": " << expression;
}

void RecordFormTest::expectGolden(const std::string& file)
{
    const std::string path = std::string(ZARET_RECORD_GOLDENS) + "/" + file;
    if (regenerating()) {
        // Binary mode keeps "\n" as it is on every platform, which the line splitting in readRows
        // relies on.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& [name, text] : m_rows)
            out << RowMark << name << "\n" << text << "\n\n";
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        std::cout << "regenerated " << path << "\n";
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden file " << path << " (write it with ZARET_UPDATE_RECORD_GOLDENS=1 and review it)";
    const auto golden = readRows(in);
    // A row past the end of the golden file is reported by name and the loop goes on, so one run
    // lists them all.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const auto& [name, text] = m_rows[i];
        if (i >= golden.size()) {
            ADD_FAILURE() << "row \"" << name << "\" is missing from " << path;
            continue;
        }
        EXPECT_EQ(golden[i].first, name) << "rows out of order in " << path;
        EXPECT_EQ(text, golden[i].second) << "row \"" << name << "\" differs from " << path;
    }
    // Catches the opposite case, which the loop can't see: four rows in the file against three in
    // the test.
    EXPECT_EQ(golden.size(), m_rows.size()) << "rows in " << path;
}
