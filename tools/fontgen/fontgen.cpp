// fontgen: rasterises printable ASCII of a TrueType face with FreeType into
// our compact font format (lib/grlib/include/grlib/font.h) and writes it as a
// C++ source, or checks that a committed source is what it would write.
//
//   fontgen --font F.ttf --pixels N --height H --baseline B --symbol NAME
//           (--output FILE | --check FILE) [--preview FILE.pgm]
//
// Glyphs are rendered monochrome (FreeType's 1-bit rasteriser, auto-hinted),
// so the output is a pure function of the face file and the arguments. The
// tables are fenced by clang-format off/on: the source passes the format check
// as written, whatever clang-format's version packs long initialiser lists like.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = 0x20;
constexpr int kLast = 0x7E;

struct Options {
  std::string font;
  int pixels = 0;
  int height = 0;
  int baseline = 0;
  std::string symbol;
  std::string output;
  std::string check;
  std::string preview;
};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

Options Parse(int argc, char** argv) {
  Options options;
  std::map<std::string, std::string> values;
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (i + 1 >= argc) Fail("argument " + key + " has no value");
    values[key] = argv[i + 1];
  }
  auto take = [&](const char* key, bool required) {
    auto it = values.find(key);
    if (it == values.end()) {
      if (required) Fail(std::string("missing ") + key);
      return std::string();
    }
    std::string value = it->second;
    values.erase(it);
    return value;
  };
  auto number = [&](const char* key) {
    const std::string text = take(key, true);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || value <= 0 || value > 64) Fail(std::string(key) + " " + text);
    return static_cast<int>(value);
  };
  options.font = take("--font", true);
  options.pixels = number("--pixels");
  options.height = number("--height");
  options.baseline = number("--baseline");
  options.symbol = take("--symbol", true);
  options.output = take("--output", false);
  options.check = take("--check", false);
  options.preview = take("--preview", false);
  if (!values.empty()) Fail("unknown argument " + values.begin()->first);
  if (options.output.empty() == options.check.empty()) Fail("give exactly one of --output and --check");
  if (options.baseline >= options.height) Fail("baseline must lie inside the cell");
  return options;
}

// One glyph as cell rows of inked columns (relative to the pen position).
struct Glyph {
  int advance = 0;
  std::vector<std::vector<bool>> rows;  // [cell row][column - left]
  int left = 0;                         // column of rows[..][0]
  bool clipped = false;                 // ink above or below the cell was dropped
};

Glyph Render(FT_Face face, int code, const Options& options) {
  if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_FORCE_AUTOHINT) != 0) {
    Fail(options.font + ": cannot render character " + std::to_string(code));
  }
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.rows > 0 && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
    Fail(options.font + ": character " + std::to_string(code) + " did not render as 1-bit");
  }
  Glyph glyph;
  glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  glyph.left = slot->bitmap_left;
  glyph.rows.assign(options.height, std::vector<bool>(bitmap.width, false));
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    const int cellRow = options.baseline - slot->bitmap_top + static_cast<int>(r);
    for (unsigned c = 0; c < bitmap.width; ++c) {
      const unsigned char* line = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
      if (((line[c / 8] >> (7 - c % 8)) & 1) == 0) continue;
      if (cellRow < 0 || cellRow >= options.height) {
        glyph.clipped = true;
        continue;
      }
      glyph.rows[cellRow][c] = true;
    }
  }
  const int lastColumn = glyph.left + static_cast<int>(bitmap.width);
  if (glyph.left < -128 || lastColumn > 127 || glyph.advance > 255) {
    Fail(options.font + ": character " + std::to_string(code) + " too wide for the format");
  }
  return glyph;
}

// The glyph's byte stream in the layout of font.h.
std::vector<int> Encode(const Glyph& glyph) {
  int top = -1, bottom = -1;
  for (int r = 0; r < static_cast<int>(glyph.rows.size()); ++r) {
    for (bool ink : glyph.rows[r]) {
      if (ink) {
        if (top < 0) top = r;
        bottom = r;
        break;
      }
    }
  }
  std::vector<int> out{glyph.advance, top < 0 ? 0 : top, top < 0 ? 0 : bottom - top + 1};
  for (int r = top; top >= 0 && r <= bottom; ++r) {
    std::vector<std::pair<int, int>> runs;
    const std::vector<bool>& row = glyph.rows[r];
    for (int c = 0; c < static_cast<int>(row.size());) {
      if (!row[c]) {
        ++c;
        continue;
      }
      int end = c;
      while (end < static_cast<int>(row.size()) && row[end]) ++end;
      runs.emplace_back(glyph.left + c, end - c);
      c = end;
    }
    out.push_back(static_cast<int>(runs.size()));
    for (const auto& [x, length] : runs) {
      out.push_back(x & 0xFF);
      out.push_back(length);
    }
  }
  return out;
}

std::string CharName(int code) {
  if (code == '\\') return "'\\\\'";
  if (code == '\'') return "'\\''";
  return std::string("'") + static_cast<char>(code) + "'";
}

std::string Generate(const Options& options, std::vector<Glyph>* glyphs) {
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) Fail("FreeType failed to start");
  FT_Face face;
  if (FT_New_Face(library, options.font.c_str(), 0, &face) != 0)
    Fail(options.font + ": cannot open the face");
  if (FT_Set_Pixel_Sizes(face, 0, options.pixels) != 0) Fail(options.font + ": cannot set the pixel size");

  std::ostringstream data, offsets;
  std::string clipped;
  int offset = 0;
  for (int code = kFirst; code <= kLast; ++code) {
    glyphs->push_back(Render(face, code, options));
    if (glyphs->back().clipped) clipped += " " + CharName(code);
    const std::vector<int> bytes = Encode(glyphs->back());
    offsets << (code == kFirst ? "\n    " : (code - kFirst) % 12 == 0 ? ",\n    " : ", ") << offset;
    data << "    // " << CharName(code);
    for (size_t i = 0; i < bytes.size(); ++i) data << (i % 24 == 0 ? "\n   " : "") << " " << bytes[i] << ",";
    data << "\n";
    offset += static_cast<int>(bytes.size());
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (offset > 0xFFFF) Fail(options.font + ": glyph data exceeds 64 KiB");

  const std::string file = options.font.substr(options.font.find_last_of('/') + 1);
  std::ostringstream out;
  out << "// Generated by tools/fontgen from " << file << " at " << options.pixels
      << " pixels; do not edit.\n"
      << "// Regenerate: make BUILD_DIR=<dir> host && cmake --build <dir>/host --target regenerate_fonts\n"
      << "// " << options.height << " rows, baseline " << options.baseline << ", characters 0x20 to 0x7E, "
      << offset << " bytes of glyph data.\n"
      << (clipped.empty() ? ""
                          : "// Ink beyond the cell's top or bottom row is cut off in:" + clipped + ".\n")
      << "#include \"grlib/font.h\"\n#include \"grlib/grlib.h\"\n\nnamespace {\n\n"
      << "// clang-format off\nconstexpr std::uint8_t kData[] = {\n"
      << data.str() << "};\n\nconstexpr std::uint16_t kOffset[] = {" << offsets.str() << "};\n"
      << "// clang-format on\n\n"
      << "static_assert(sizeof(kOffset) / sizeof(kOffset[0]) == 0x7E - 0x20 + 1);\n\n}  // namespace\n\n"
      << "constinit const tFont " << options.symbol << "{" << options.height << ", " << options.baseline
      << ", 0x20, 0x7E, kOffset, kData};\n";
  return out.str();
}

// All glyphs side by side, one cell each, as a binary PGM (for looking at the result).
void WritePreview(const std::vector<Glyph>& glyphs, const Options& options) {
  int width = 0;
  for (const Glyph& g : glyphs) width += g.advance + 2;
  std::vector<unsigned char> image(static_cast<size_t>(width) * options.height, 255);
  int pen = 1;
  for (const Glyph& g : glyphs) {
    for (int r = 0; r < options.height; ++r) {
      for (int c = 0; c < static_cast<int>(g.rows[r].size()); ++c) {
        const int x = pen + g.left + c;
        if (g.rows[r][c] && x >= 0 && x < width) image[static_cast<size_t>(r) * width + x] = 0;
      }
    }
    pen += g.advance + 2;
  }
  std::ofstream file(options.preview, std::ios::binary);
  file << "P5\n" << width << " " << options.height << "\n255\n";
  file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!file) Fail(options.preview + ": cannot write the preview");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = Parse(argc, argv);
    std::vector<Glyph> glyphs;
    const std::string source = Generate(options, &glyphs);
    if (!options.preview.empty()) WritePreview(glyphs, options);
    if (!options.output.empty()) {
      std::ofstream file(options.output, std::ios::binary);
      file << source;
      if (!file) Fail(options.output + ": cannot write");
      return 0;
    }
    std::ifstream file(options.check, std::ios::binary);
    if (!file) Fail(options.check + ": cannot read");
    std::ostringstream committed;
    committed << file.rdbuf();
    if (committed.str() != source) {
      Fail(options.check + " differs from what fontgen generates now; regenerate it (see its first lines)");
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fontgen: %s\n", error.what());
    return 1;
  }
}
