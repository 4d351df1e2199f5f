/*
 * Merges the flow records of several runs and writes them as one tracefile. Counts are first
 * summed by address and source line, then spread over tables per file that are built from the
 * debug information, so code that never ran still appears with zero. The last pass prints these
 * tables, and its totals are counted from the lines it writes. With no runs the report is complete
 * but shows nothing as reached.
 */
#include "instruments/lcov_writer.h"

#include <map>
#include <set>

namespace fgsim {

namespace {

struct Outcomes {
  std::uint64_t yes = 0;
  std::uint64_t no = 0;
};

struct FileCoverage {
  std::map<std::uint32_t, std::uint64_t> lines;  // line -> hits
  std::vector<std::pair<const Function*, std::uint64_t>> functions;
  std::map<std::uint32_t, std::vector<Outcomes>> branches;  // line -> its sites in address order
};

}  // namespace

void writeLcov(std::ostream& out, const DebugInfo& debug, const std::vector<const FlowRecord*>& runs,
               const std::function<std::uint16_t(std::uint32_t)>& code) {
  // What ran, by address.
  std::map<std::uint32_t, std::uint64_t> entries;  // function entry -> times entered
  std::map<std::uint32_t, Outcomes> sites;         // branch or IT address -> outcomes
  // SourceLine has no ordering of its own, so the map is given one by file, then line.
  std::map<SourceLine, std::uint64_t, bool (*)(const SourceLine&, const SourceLine&)> hits(
      [](const SourceLine& a, const SourceLine& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
      });
  for (const FlowRecord* run : runs) {
    for (const FunctionRecord& f : run->functions()) entries[f.entry] += f.entered;
    for (const auto& [key, block] : run->blocks()) {
      if (block.turns == 0) continue;
      // Keeps a line with several instructions in one block from counting more than once: 5 turns
      // with three instructions on a line add 5, not 15. Different blocks on the same line still
      // add up.
      std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
      for (const auto& [address, cycles] : block.code) {
        const SourceLine line = debug.lineAt(address);
        if (line.line != 0 && seen.emplace(line.file, line.line).second) hits[line] += block.turns;
      }
      if (block.exit == BlockExit::kConditional) {
        // Keyed by the branch's address, so blocks of different start or size that end in the same
        // branch are summed.
        sites[block.last].yes += block.branchTaken;
        sites[block.last].no += block.branchNotTaken;
      }
    }
    for (const auto& [address, it] : run->its()) {
      sites[address].yes += it.held;
      sites[address].no += it.failed;
    }
  }

  std::map<std::uint32_t, FileCoverage> files;
  // Enters every own line with zero hits first; the counts that follow overwrite those that ran.
  for (const auto& [address, line] : debug.lines()) {
    if (line.line != 0 && debug.own(line.file)) files[line.file].lines.emplace(line.line, 0);
  }
  for (const auto& [line, count] : hits)
    if (debug.own(line.file)) files[line.file].lines[line.line] = count;
  for (const Function& f : debug.functions()) {
    // Falls back to the line of the first instruction where no declaration is known. The FN record
    // below repeats this choice and must agree with it, since the function is filed under this
    // file.
    const SourceLine at = f.declared.file != 0 ? f.declared : debug.lineAt(f.low);
    if (at.file == 0 || !debug.own(at.file)) continue;
    const auto entered = entries.find(f.low);
    files[at.file].functions.emplace_back(&f, entered == entries.end() ? 0 : entered->second);
    for (const BranchSite& site : ownBranchSites(debug, f, code)) {
      const auto ran = sites.find(site.address);
      // Filed under the branch's own line, which may lie in another file than the function, as
      // with code inlined from a header. A site without counts gets two zeros, which print as "-".
      files[site.line.file].branches[site.line.line].push_back(ran == sites.end() ? Outcomes{} : ran->second);
    }
  }

  out << "TN:\n";
  for (const auto& [file, coverage] : files) {
    out << "SF:" << debug.files()[file] << '\n';
    unsigned hitFunctions = 0;
    for (const auto& [f, count] : coverage.functions) {
      const SourceLine at = f->declared.file != 0 ? f->declared : debug.lineAt(f->low);
      out << "FN:" << at.line << ',' << f->symbol << '\n';
    }
    for (const auto& [f, count] : coverage.functions) {
      out << "FNDA:" << count << ',' << f->symbol << '\n';
      hitFunctions += count != 0;
    }
    out << "FNF:" << coverage.functions.size() << "\nFNH:" << hitFunctions << '\n';
    unsigned branchCount = 0, branchHit = 0;
    for (const auto& [line, list] : coverage.branches) {
      for (std::size_t block = 0; block < list.size(); ++block) {
        const Outcomes& o = list[block];
        // Separates an instruction that never counted from one whose single outcome is missing,
        // which prints 0.
        const bool ran = o.yes + o.no != 0;
        for (unsigned branch = 0; branch < 2; ++branch) {
          const std::uint64_t taken = branch == 0 ? o.yes : o.no;
          out << "BRDA:" << line << ',' << block << ',' << branch << ',';
          if (ran)
            out << taken;
          else
            out << '-';
          out << '\n';
          ++branchCount;
          branchHit += taken != 0;
        }
      }
    }
    out << "BRF:" << branchCount << "\nBRH:" << branchHit << '\n';
    unsigned lineHit = 0;
    for (const auto& [line, count] : coverage.lines) {
      out << "DA:" << line << ',' << count << '\n';
      lineHit += count != 0;
    }
    out << "LF:" << coverage.lines.size() << "\nLH:" << lineHit << "\nend_of_record\n";
  }
}

}  // namespace fgsim
