/*
 * Names, groups and types the registers for gdb and renders them once as the target description
 * XML. The lookups compare a register number with the header's constants, so the number ranges
 * there decide which feature, name and type a register gets.
 */
#include "debug/cortex_m4f_registers.h"

namespace fgsim::cortex_m4f {
namespace {

// Indexed by number - kMsp, so the order must follow the numbering: 19 (primask) picks index 2.
constexpr std::string_view kSystemNames[] = {"msp", "psp", "primask", "basepri", "faultmask", "control"};
static_assert(std::size(kSystemNames) == kD0 - kMsp);

std::string_view featureOf(int number) {
  if (number <= kXpsr) return "org.gnu.gdb.arm.m-profile";
  if (number < kD0) return "org.gnu.gdb.arm.m-system";
  return "org.gnu.gdb.arm.vfp";
}

std::string_view typeOf(int number) {
  if (number == kSp) return "data_ptr";
  if (number == kPc) return "code_ptr";
  if (registerBytes(number) == 8) return "ieee_double";
  return "int";
}

}  // namespace

// The tests run in ascending order and each relies on the earlier ones having failed; 24 reaches
// the d branch and becomes "d1".
std::string registerName(int number) {
  if (number < kSp) return "r" + std::to_string(number);
  if (number == kSp) return "sp";
  if (number == kLr) return "lr";
  if (number == kPc) return "pc";
  if (number == kXpsr) return "xpsr";
  if (number < kD0) return std::string(kSystemNames[number - kMsp]);
  if (number < kFpscr) return "d" + std::to_string(number - kD0);
  return "fpscr";
}

const std::string& targetDescription() {
  static const std::string xml = [] {
    std::string text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
        "<target version=\"1.0\">\n<architecture>arm</architecture>\n";
    std::string_view open;
    for (int number = 0; number < kRegisterCount; ++number) {
      // A feature opens where the group changes, which yields one element per feature only because
      // each group's numbers are contiguous.
      if (featureOf(number) != open) {
        if (!open.empty()) text += "</feature>\n";
        open = featureOf(number);
        text += "<feature name=\"" + std::string(open) + "\">\n";
      }
      text += "<reg name=\"" + registerName(number) + "\" bitsize=\"" +
              std::to_string(registerBytes(number) * 8) + "\" regnum=\"" + std::to_string(number) +
              "\" type=\"" + std::string(typeOf(number)) + "\"/>\n";
    }
    return text + "</feature>\n</target>\n";
  }();
  return xml;
}

}  // namespace fgsim::cortex_m4f
