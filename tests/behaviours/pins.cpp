// behaviour_pins SOURCE_DIR: checks that the names tying the player's FT2 and
// ProTracker behaviours to their tests stay true.
//
// In the player's comments a behaviour names what pins it with a tag,
// `(fixture: NAME)` or `(fixtures: NAME, NAME)`, where NAME is a behaviour
// module of tests/support (ft2_fixtures, mod_fixtures) or a test as
// Suite.Name (TEST(Suite, Name) anywhere in tests/). docs/ft2-behaviours.md
// has a row per behaviour (rows with only a bold first cell head a group):
// what it is, `file` (under player/) and the `Functions` in it, the names
// that pin it, and whether libopenmpt agrees, which follows from
// tests/ft2/expected_differences.h: "differs" where a module pinning it is
// listed there, "agrees" where none is, "not compared" where only unit tests
// pin it.
//
// Fails, naming each fault, when a tag or a row names something that does
// not exist, a row's code is not where it says, its libopenmpt column is not
// what the lists say, or the page leaves out a fixture or a name the code
// tags. Exit status 0 all hold, 1 some do not, 2 bad arguments.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ft2_fixtures.h"
#include "mod_fixtures.h"
#include "tests/ft2/expected_differences.h"

namespace {

namespace fs = std::filesystem;

int faults = 0;

void Fault(const std::string& where, const std::string& what) {
  std::printf("%s: %s\n", where.c_str(), what.c_str());
  ++faults;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> FilesUnder(const fs::path& root, std::initializer_list<const char*> extensions) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    for (const char* extension : extensions)
      if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  return files;
}

// Every TEST, TEST_F and TEST_P in tests/, as Suite.Name.
std::set<std::string> UnitTests(const fs::path& tests) {
  static const std::regex test(R"(\bTEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\))");
  std::set<std::string> names;
  for (const fs::path& path : FilesUnder(tests, {".cpp"})) {
    const std::string text = ReadFile(path);
    for (std::sregex_iterator it(text.begin(), text.end(), test), end; it != end; ++it)
      names.insert((*it)[1].str() + "." + (*it)[2].str());
  }
  return names;
}

enum class Kind { MISSING, FT2_FIXTURE, MOD_FIXTURE, UNIT_TEST };

Kind KindOf(const std::string& name, const std::set<std::string>& unitTests) {
  if (name.find('.') != std::string::npos) return unitTests.count(name) ? Kind::UNIT_TEST : Kind::MISSING;
  if (ft2::FindFixture(name)) return Kind::FT2_FIXTURE;
  if (modfix::FindFixture(name)) return Kind::MOD_FIXTURE;
  return Kind::MISSING;
}

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  static const std::regex name(R"([\w.-]+)");
  for (std::sregex_iterator it(list.begin(), list.end(), name), end; it != end; ++it) names.push_back(it->str());
  return names;
}

// The tags of one source file; comments that wrap a tag are joined first.
std::vector<std::string> TagsIn(const std::string& source) {
  static const std::regex wrap(R"(\n\s*// ?)");
  static const std::regex tag(R"(\(fixtures?: ([^)]*)\))");
  const std::string joined = std::regex_replace(source, wrap, " ");
  std::vector<std::string> names;
  for (std::sregex_iterator it(joined.begin(), joined.end(), tag), end; it != end; ++it)
    for (const std::string& name : SplitNames((*it)[1].str())) names.push_back(name);
  return names;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream row(line.substr(1));
  std::string cell;
  while (std::getline(row, cell, '|')) cells.push_back(cell);
  return cells;
}

// A row that only names the group of rows below it: `| **Group** | | | |`.
bool IsGroupHeading(const std::vector<std::string>& cells) {
  for (size_t i = 1; i < cells.size(); ++i)
    if (cells[i].find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

std::vector<std::string> Quoted(const std::string& cell) {
  static const std::regex quoted("`([^`]+)`");
  std::vector<std::string> words;
  for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it) words.push_back((*it)[1].str());
  return words;
}

template <typename List>
bool Listed(const List& list, const std::string& name) {
  for (const auto& entry : list)
    if (name == entry.name) return true;
  return false;
}

// What the libopenmpt column must begin with for a row pinned by these names.
std::string Comparison(const std::vector<std::string>& names, const std::set<std::string>& unitTests) {
  bool compared = false, differs = false;
  for (const std::string& name : names) {
    const Kind kind = KindOf(name, unitTests);
    if (kind == Kind::FT2_FIXTURE || kind == Kind::MOD_FIXTURE) compared = true;
    if (kind == Kind::FT2_FIXTURE && Listed(ft2::EXPECTED_TO_DIFFER, name)) differs = true;
    if (kind == Kind::MOD_FIXTURE && Listed(ft2::MOD_EXPECTED_TO_DIFFER, name)) differs = true;
  }
  return !compared ? "not compared" : differs ? "differs" : "agrees";
}

struct Columns {
  int code = -1, pins = -1, comparison = -1;
};

// One row of the page: its code is where it says, its names exist, its
// libopenmpt column follows the lists. Returns the names it pins with.
std::vector<std::string> CheckRow(const std::string& where, const std::vector<std::string>& cells,
                                  const Columns& columns, const fs::path& player,
                                  const std::set<std::string>& unitTests) {
  if (int(cells.size()) <= std::max({columns.code, columns.pins, columns.comparison})) {
    Fault(where, "a row with too few cells");
    return {};
  }
  const std::vector<std::string> code = Quoted(cells[size_t(columns.code)]);
  if (code.empty()) Fault(where, "no `file` in the code column");
  for (size_t i = 0; i < code.size(); ++i) {
    if (i == 0 && !fs::is_regular_file(player / code[0])) Fault(where, "no file player/" + code[0]);
    if (i == 0 || !fs::is_regular_file(player / code[0])) continue;
    static const std::regex word(R"(\w+)");
    if (!std::regex_match(code[i], word) ||
        !std::regex_search(ReadFile(player / code[0]), std::regex("\\b" + code[i] + "\\b")))
      Fault(where, "player/" + code[0] + " has no " + code[i]);
  }
  const std::vector<std::string> names = Quoted(cells[size_t(columns.pins)]);
  if (names.empty()) Fault(where, "a behaviour that nothing pins");
  for (const std::string& name : names)
    if (KindOf(name, unitTests) == Kind::MISSING) Fault(where, "no fixture or test " + name);
  const std::string expected = Comparison(names, unitTests);
  const std::string said = cells[size_t(columns.comparison)];
  if (said.find_first_not_of(' ') == std::string::npos || said.substr(said.find_first_not_of(' '), expected.size()) != expected)
    Fault(where, "the libopenmpt column should say " + expected);
  return names;
}

// The page's tables; returns every name its rows pin with.
std::set<std::string> CheckPage(const fs::path& page, const fs::path& player, const std::set<std::string>& unitTests) {
  std::ifstream file(page);
  if (!file) {
    Fault(page.string(), "cannot be read");
    return {};
  }
  std::set<std::string> pinned;
  Columns columns;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] != '|') {
      columns = {};
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (columns.pins < 0) {  // the header row of a table
      for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].find("Code") != std::string::npos) columns.code = int(i);
        if (cells[i].find("Pinned by") != std::string::npos) columns.pins = int(i);
        if (cells[i].find("libopenmpt") != std::string::npos) columns.comparison = int(i);
      }
      if (columns.pins < 0 || columns.code < 0 || columns.comparison < 0)
        Fault(page.string() + ":" + std::to_string(number), "a table without Code, Pinned by and libopenmpt columns");
      std::getline(file, line);  // the rule under the header
      ++number;
      continue;
    }
    if (IsGroupHeading(cells)) continue;
    for (const std::string& name :
         CheckRow(page.string() + ":" + std::to_string(number), cells, columns, player, unitTests))
      pinned.insert(name);
  }
  return pinned;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: behaviour_pins SOURCE_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path player = root / "player", page = root / "docs" / "ft2-behaviours.md";
  const std::set<std::string> unitTests = UnitTests(root / "tests");
  const std::set<std::string> pinned = CheckPage(page, player, unitTests);

  int tags = 0;
  for (const fs::path& path : FilesUnder(player, {".h", ".cpp"})) {
    const std::string where = fs::relative(path, root).string();
    for (const std::string& name : TagsIn(ReadFile(path))) {
      ++tags;
      if (KindOf(name, unitTests) == Kind::MISSING) Fault(where, "tags " + name + ", which is no fixture or test");
      else if (!pinned.count(name)) Fault(where, "tags " + name + ", which the page does not list");
    }
  }
  for (const ft2::Fixture& fixture : ft2::Fixtures())
    if (!pinned.count(fixture.name)) Fault(page.string(), std::string("has no row for the fixture ") + fixture.name);
  for (const modfix::Fixture& fixture : modfix::Fixtures())
    if (!pinned.count(fixture.name)) Fault(page.string(), std::string("has no row for the fixture ") + fixture.name);

  std::printf("%d tags in the player, %zu names on the page, %d faults\n", tags, pinned.size(), faults);
  return faults ? 1 : 0;
}
