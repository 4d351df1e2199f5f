/*
 * Folds the recorded blocks into costs per function and source line, then prints them as callgrind
 * text. All costs are summed in ordered maps before the first function is written, since several
 * blocks can share a line. The calls follow each function's own lines, taken from the same record.
 */
#include "instruments/callgrind_writer.h"

#include <map>

namespace fgsim {

namespace {

using Line = std::pair<std::uint32_t, std::uint32_t>;  // (file, line)

struct FunctionCosts {
  std::map<Line, Cost> self;
};

// callgrind's name compression: "(id) name" the first time, "(id)" after.
class Names {
 public:
  std::string operator()(std::uint32_t index, const std::string& name) {
    // The size is read before the insertion, so ids start at 1.
    const auto [at, added] = ids_.emplace(index, ids_.size() + 1);
    return "(" + std::to_string(at->second) + ")" + (added ? " " + name : "");
  }

 private:
  std::map<std::uint32_t, std::size_t> ids_;
};

}  // namespace

void writeCallgrind(std::ostream& out, const FlowRecord& run, const std::string& command) {
  const DebugInfo& debug = run.debug();
  const auto lineOf = [&](std::uint32_t address) {
    const SourceLine at = debug.lineAt(address);
    return Line{at.file, at.line};
  };
  std::map<std::uint32_t, FunctionCosts> functions;
  for (const auto& [key, block] : run.blocks()) {
    if (block.turns == 0) continue;
    FunctionCosts& f = functions[block.function];
    for (const auto& [address, cycles] : block.code) {
      // A block stores each instruction's cycles for one turn: 2 cycles in a block of 10 turns add
      // 20 cycles and 10 instructions.
      Cost& cost = f.self[lineOf(address)];
      cost.cycles += cycles * block.turns;
      cost.instructions += block.turns;
    }
    // The cycles of leaving by the taken branch belong to the block's last instruction; they add
    // no instruction, as the loop has counted it.
    f.self[lineOf(block.last)].cycles += block.takenOut;
  }
  for (const auto& [address, extra] : run.extraCycles())
    functions[extra.function].self[lineOf(address)].cycles += extra.cycles;
  const auto calls = run.calls();
  // Indexing creates an empty entry, so a caller without costs of its own still gets its calls
  // printed.
  for (const auto& [arc, call] : calls) functions[std::get<0>(arc)];

  const Cost total = run.total();
  out << "# callgrind format\nversion: 1\ncreator: fgsim\ncmd: " << command
      << "\npositions: line\nevents: Cycles Instructions\nsummary: " << total.cycles << ' '
      << total.instructions << "\n\n";
  Names files, names;
  const auto fileName = [&](std::uint32_t file) {
    return files(file, file == 0 ? std::string("???") : debug.files()[file]);
  };
  const std::vector<FunctionRecord>& records = run.functions();
  for (const auto& [index, costs] : functions) {
    const FunctionRecord& f = records[index];
    std::uint32_t current = f.declared.file;
    out << "fl=" << fileName(current) << "\nfn=" << names(index, f.name) << '\n';
    // Costs belong to the file named last, so code from another file, such as an inlined header
    // function, needs an `fi=` line first. `current` carries over from the cost lines to the
    // calls.
    const auto inFile = [&](std::uint32_t file) {
      if (file == current) return;
      current = file;
      out << "fi=" << fileName(file) << '\n';
    };
    for (const auto& [line, cost] : costs.self) {
      inFile(line.first);
      out << line.second << ' ' << cost.cycles << ' ' << cost.instructions << '\n';
    }
    // Arcs are ordered by caller first, so those of one function lie together from {index, 0, 0}
    // on.
    for (auto arc = calls.lower_bound({index, 0, 0}); arc != calls.end() && std::get<0>(arc->first) == index;
         ++arc) {
      const auto [caller, site, callee] = arc->first;
      const FunctionRecord& g = records[callee];
      const Line at = lineOf(site);
      inFile(at.first);
      out << "cfi=" << fileName(g.declared.file) << "\ncfn=" << names(callee, g.name)
          << "\ncalls=" << arc->second.count << ' ' << g.declared.line << '\n'
          << at.second << ' ' << arc->second.inclusive.cycles << ' ' << arc->second.inclusive.instructions
          << '\n';
    }
    out << '\n';
  }
}

}  // namespace fgsim
