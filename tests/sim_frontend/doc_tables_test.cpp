// The README's and docs/fgsim.md's tables of script commands and of exit
// codes list exactly what the runner has: one row per command of
// ScriptRunner::commands() with its usage and its "time passes" and
// "monitor" columns, one row per exit code of kExitCodes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/exit_codes.h"
#include "frontend/script.h"
#include "sim_support/command_output.h"

namespace fgsim {
namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" `");
  const auto last = text.find_last_not_of(" `");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The rows of the markdown table whose header row starts with `header`
// (compared in lower case), as their cells without blanks and backticks.
std::vector<std::vector<std::string>> tableRows(const std::string& markdown, const std::string& header) {
  std::istringstream lines(markdown);
  std::string line;
  while (std::getline(lines, line) && lowered(line).rfind(header, 0) != 0) {
  }
  std::vector<std::vector<std::string>> rows;
  if (!std::getline(lines, line)) return rows;  // the |---| line
  while (std::getline(lines, line) && line.rfind('|', 0) == 0) {
    // Cells split at each `|` but an escaped one (`\|`), which stands for itself.
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
        cell += line[++i];
      } else if (line[i] == '|') {
        cells.push_back(trimmed(cell));
        cell.clear();
      } else {
        cell += line[i];
      }
    }
    if (!trimmed(cell).empty()) cells.push_back(trimmed(cell));
    rows.push_back(cells);
  }
  return rows;
}

// What `markdown` lists differently from the runner, one line each.
std::vector<std::string> mismatches(const std::string& markdown) {
  std::vector<std::string> found;
  std::map<std::string, std::string> commands;  // usage -> "time passes|monitor"
  for (const auto& row : tableRows(markdown, "| command | time passes | monitor |")) {
    if (row.size() < 3) {
      found.push_back("short row: " + (row.empty() ? std::string() : row[0]));
      continue;
    }
    if (!commands.emplace(row[0], row[1] + "|" + row[2]).second) found.push_back("twice: " + row[0]);
  }
  for (const ScriptRunner::Command& c : ScriptRunner::commands()) {
    const std::string usage =
        std::string(c.name) + (c.arguments.empty() ? "" : " ") + std::string(c.arguments);
    const std::string columns = std::string(c.timePasses ? "yes" : "no") + "|" + (c.monitor ? "yes" : "no");
    const auto row = commands.find(usage);
    if (row == commands.end()) {
      found.push_back("missing: " + usage);
      continue;
    }
    if (row->second != columns) found.push_back(usage + ": " + row->second + ", not " + columns);
    commands.erase(row);
  }
  for (const auto& [usage, columns] : commands) found.push_back("extra: " + usage);

  std::map<std::string, bool> codes;
  for (const auto& row : tableRows(markdown, "| code | meaning |")) codes[row.empty() ? "" : row[0]] = true;
  for (const auto& [code, meaning] : kExitCodes) {
    if (codes.erase(std::to_string(code)) == 0) found.push_back("exit code missing: " + std::to_string(code));
  }
  for (const auto& [code, listed] : codes) found.push_back("exit code extra: " + code);
  return found;
}

TEST(DocTables, ListWhatTheRunnerHas) {
  for (const char* path : {README_PATH, FGSIM_DOC_PATH}) {
    const std::string text = fileText(path);
    ASSERT_FALSE(text.empty()) << path;
    EXPECT_EQ(mismatches(text), std::vector<std::string>()) << path;
  }
}

TEST(DocTables, ARowMissingOrExtraIsFound) {
  std::string text = fileText(README_PATH);
  const auto row = text.find("| `stats` |");
  ASSERT_NE(row, std::string::npos);
  text.erase(row, text.find('\n', row) + 1 - row);
  const auto code = text.find("\n| 7 |");
  ASSERT_NE(code, std::string::npos);
  text.insert(code + 1, "| 9 | none |\n");
  EXPECT_EQ(mismatches(text), (std::vector<std::string>{"missing: stats", "exit code extra: 9"}));
  const auto header = text.find("| Command | Time passes | Monitor |");
  ASSERT_NE(header, std::string::npos);
  const auto firstRow = text.find('\n', text.find('\n', header) + 1) + 1;
  text.insert(firstRow, "| `jump X` | no | no | nothing |\n| `uart` | no | yes | twice |\n");
  EXPECT_EQ(mismatches(text), (std::vector<std::string>{"twice: uart", "missing: stats", "extra: jump X",
                                                        "exit code extra: 9"}));
}

}  // namespace
}  // namespace fgsim
