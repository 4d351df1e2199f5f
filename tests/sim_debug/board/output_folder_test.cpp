// Where a debugger's monitor commands may write: below one folder, never
// through a symbolic link, never over a file this run did not write; and the
// same through gdb-multiarch's `monitor screenshot`.
#include "frontend/output_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "sim_debug/board/gdb_harness.h"
#include "sim_debug/gdb_multiarch.h"

namespace fgsim {
namespace {

namespace fs = std::filesystem;

// One row of the refusal table; `why` is a part of the exception's message, not the whole of it.
struct Refusal {
  const char* name;
  const char* path;  // below the folder unless absolute; @OUT@ is a folder outside it
  const char* why;
};

// Lays out links and files that lead outside the folder or were there beforehand, tries to open
// each, then confirms that none was altered. The second half shows that ordinary paths still work,
// including writing the same file again.
TEST(OutputFolder, RefusesWhatLeavesTheFolderOrIsNotItsOwn) {
  const std::string base = freshFolder();
  const std::string root = base + "root";
  const std::string outside = base + "outside";
  fs::create_directories(root + "/sub");
  fs::create_directories(outside);
  std::ofstream(outside + "/victim.txt") << "the user's own text\n";
  std::ofstream(root + "/foreign.txt") << "written before this run\n";
  fs::create_symlink(outside, root + "/linked");
  fs::create_symlink(outside + "/victim.txt", root + "/link.png");
  // The target does not exist: following this link for writing would create it outside the folder,
  // which the check for new.png below would catch.
  fs::create_symlink(outside + "/new.png", root + "/dangling.png");
  // Constructed after foreign.txt is written, so that file counts as one from before the run.
  OutputFolder folder(root);
  const Refusal cases[] = {
      {"a symlinked folder", "linked/victim.txt", "symbolic link"},
      {"a symlink to a file", "link.png", "did not write it in this run"},
      {"a dangling symlink", "dangling.png", "did not write it in this run"},
      {"dot-dot", "../outside/victim.txt", "'..'"},
      {"dot-dot inside", "sub/../../outside/x.png", "'..'"},
      {"absolute outside", "@OUT@/victim.txt", "outside the output folder"},
      {"a foreign file", "foreign.txt", "did not write it in this run"},
      {"a missing folder", "nosuch/x.png", "No such file"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path;
    // The outside folder's name is known only at run time. Dropping the five characters of the
    // marker turns "@OUT@/victim.txt" into the absolute path of victim.txt.
    if (path.rfind("@OUT@", 0) == 0) path = outside + path.substr(5);
    try {
      folder.open(path);
      ADD_FAILURE() << "opened " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(fileText(outside + "/victim.txt"), "the user's own text\n");
  EXPECT_EQ(fileText(root + "/foreign.txt"), "written before this run\n");
  EXPECT_FALSE(fs::exists(outside + "/new.png"));

  // Its own files, relative or absolute below the folder, again and again.
  for (const std::string& path :
       {std::string("sub/shot.png"), root + "/sub/shot.png", std::string("shot.png")}) {
    SCOPED_TRACE(path);
    for (const char* text : {"first\n", "second\n"}) {
      // `file` stays in scope until the text is written through its name. Three paths with two
      // texts make six opens, four of them on sub/shot.png, first by relative and then by absolute
      // path.
      const OutputFolder::File file = folder.open(path);
      std::ofstream(file.name()) << text;
    }
  }
  EXPECT_EQ(fileText(root + "/sub/shot.png"), "second\n");
  EXPECT_EQ(fileText(root + "/shot.png"), "second\n");
}

class MonitorFiles : public NeedsGdbMultiarch {};

TEST_F(MonitorFiles, AScreenshotGoesOnlyWhereTheDebuggerMayWrite) {
  const std::string dir = freshFolder();
  std::ofstream(dir + "notes.txt") << "keep me\n";
  fs::create_symlink(dir + "notes.txt", dir + "link.png");
  // gdb stops a script at the first command that fails, so "again ok" appears only if both
  // screenshots were accepted, the second over the file of the first.
  const std::string commands =
      "monitor screenshot shot.png\nmonitor screenshot shot.png\nprintf \"again ok\\n\"\n";
  const Session ok = debug(commands + "detach\n", kTimeout, {}, {"--output-dir", dir});
  expectInOrder(ok.gdbOutput, {"again ok"});
  // Byte 0 of a PNG file is 0x89, so the letters are at 1 to 3.
  EXPECT_EQ(fileText(dir + "shot.png").substr(1, 3), "PNG");
  // Each target needs its own session, because the refused command ends gdb's script.
  for (const char* target : {"notes.txt", "link.png", "../escape.png", "/tmp/fgsim_escape.png"}) {
    SCOPED_TRACE(target);
    const Session s =
        debug("monitor screenshot " + std::string(target) + "\nprintf \"after it\\n\"\ndetach\n", kTimeout,
              {}, {"--output-dir", dir});
    EXPECT_NE(s.gdbOutput.find("cannot write '" + std::string(target) + "' from the debugger"),
              std::string::npos)
        << s.gdbOutput;
    // Had the refusal come back as plain text instead of an error, gdb would have gone on to the
    // printf.
    EXPECT_EQ(s.gdbOutput.find("after it"), std::string::npos) << "an error packet: " << s.gdbOutput;
  }
  EXPECT_EQ(fileText(dir + "notes.txt"), "keep me\n");
  EXPECT_FALSE(fs::exists("/tmp/fgsim_escape.png"));
}

}  // namespace
}  // namespace fgsim
